// linkconv --open LINK, and the dispatch to the system's --register and
// --unregister. See open_link.h.
#include "open_link.h"

#include <array>
#include <new>
#include <string_view>

#include "code_page.h"
#include "desktop.h"
#include "download.h"
#include "formatted.h"
#include "link_conversion.h"
#include "messages.h"
#include "options.h"
#include "refusal_text.h"

namespace {

constexpr int ExitRefused = 1;
constexpr int ExitUsage = 2;

// The code page of the links that are clicked: they come from pages made on
// Simplified Chinese Windows, as linkconv's own default says.
constexpr unsigned LinkCodePage = 936;

// The most characters of a link that a message names: its start and its end.
constexpr std::size_t NamedLinkHead = 48;
constexpr std::size_t NamedLinkTail = 16;

bool IsSpecialLink(std::string_view link) {
  constexpr std::array<std::string_view, 3> Schemes = {"thunder://", "flashget://", "qqdl://"};
  for (const std::string_view scheme : Schemes)
    if (BeginsWithScheme(link, scheme)) return true;
  return false;
}

// Where the character that holds byte `place` of `text`, UTF-8, begins.
std::size_t CharacterStart(std::string_view text, std::size_t place) {
  for (int back = 0; back < 3 && place > 0 && place < text.size() && (text[place] & 0xC0) == 0x80; ++back) --place;
  return place;
}

// `link` as a message names it: its middle left out where it is long.
std::string NamedLink(std::string_view link) {
  if (link.size() <= NamedLinkHead + NamedLinkTail + 3) return std::string(link);
  const std::string_view head = link.substr(0, CharacterStart(link, NamedLinkHead));
  const std::string_view tail = link.substr(CharacterStart(link, link.size() - NamedLinkTail));
  return std::string(head) + "\u2026" + std::string(tail);
}

// Shows that `link` is refused, and why; whatever the link holds is shown
// visibly (VisibleText), never as controls.
int Refuse(std::string_view link, const std::string& why) {
  ShowDesktopMessage(VisibleText(Formatted(Translated("%s: %s"), NamedLink(link).c_str(), why.c_str())));
  return ExitRefused;
}

int OpenLink(std::string_view link) {
  if (link.size() > MaxOpenedLinkBytes)
    return Refuse(link, Formatted(Translated("not opened: the link is longer than %zu KiB"), MaxOpenedLinkBytes >> 10));
  if (!IsSpecialLink(link))
    return Refuse(link, Translated("not opened: only thunder://, Flashget:// and qqdl:// links are"));
  const Download download = PlanLinkDownload(link, {}, LinkCodePage);
  if (download.refusal == DownloadRefusal::None) {
    const std::string failure = OpenWithSystem(download.address);
    if (failure.empty()) return 0;
    return Refuse(link, Formatted(Translated("%s was not opened: %s"), download.shown.c_str(), failure.c_str()));
  }
  if (download.refusal != DownloadRefusal::Nul && download.shown.empty())
    return Refuse(link, Translated("not opened: the link holds no address"));
  return Refuse(link, NotOpenedText(download));
}

// --open LINK, its option shortened or not; `equals` is the place of the
// "=" in the first argument, if it has one.
int RunOpen(const std::vector<std::string>& arguments, std::size_t equals) {
  // The link is the option's value: "--open=LINK", or the argument after
  // "--open" whatever it begins with, so that a link never reads as an option.
  const bool attached = equals != std::string::npos;
  if (arguments.size() != (attached ? 1u : 2u)) {
    ShowDesktopMessage(Translated("usage: linkconv --open LINK, with one link and nothing else"));
    return ExitUsage;
  }
  try {
    return OpenLink(attached ? std::string_view(arguments[0]).substr(equals + 1) : std::string_view(arguments[1]));
  } catch (const std::bad_alloc&) {
    ShowDesktopMessage(Translated("out of memory"));
    return ExitRefused;
  }
}

}  // namespace

const char* DesktopHelpText() {
  return Translated(R"(
Clicked links: linkconv --open LINK opens a thunder://, Flashget:// or qqdl://
link as the desktop's handler of such links: the address to fetch goes to the
program of its scheme (through gio open or xdg-open on Linux), a refusal to a
desktop notification or a message box. On Windows, linkconv --register
[--force] makes linkconvw.exe the current user's handler of these links, and
linkconv --unregister undoes it.
)");
}

std::optional<int> RunDesktopCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  const std::string& first = arguments.front();
  const std::size_t equals = first.find('=');
  const std::optional<std::string> option = DesktopOptionName(first.substr(0, equals));
  if (option == "--open") return RunOpen(arguments, equals);
  if (!option || equals != std::string::npos) return std::nullopt;
  std::vector<std::string> inFull = arguments;  // as RunRegistrationCommand reads them
  for (std::string& argument : inFull)
    if (const std::optional<std::string> name = DesktopOptionName(argument)) argument = *name;
  return RunRegistrationCommand(inFull);
}
