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

namespace {

constexpr int ExitRefused = 1;
constexpr int ExitUsage = 2;

// The code page of the links that are clicked: they come from pages made on
// Simplified Chinese Windows, as linkconv's own default says.
constexpr unsigned LinkCodePage = 936;

constexpr std::string_view OpenOption = "--open";

bool IsSpecialLink(std::string_view link) {
  constexpr std::array<std::string_view, 3> Schemes = {"thunder://", "flashget://", "qqdl://"};
  for (const std::string_view scheme : Schemes)
    if (BeginsWithScheme(link, scheme)) return true;
  return false;
}

int Refuse(const std::string& message) {
  ShowDesktopMessage(message);
  return ExitRefused;
}

std::string RefusalMessage(const Download& download) {
  if (download.refusal == DownloadRefusal::Relative)
    return Translated("not opened: the link's address is relative, and the page it was met on is not known");
  if (download.scheme.empty()) return Translated("not opened: the link's address has no scheme such as http://");
  return Formatted(Translated("not opened: only http, https, ftp, magnet and ed2k addresses are, not %s: ones"),
                   download.scheme.c_str());
}

int OpenLink(std::string_view link) {
  if (link.size() > MaxOpenedLinkBytes)
    return Refuse(Formatted(Translated("not opened: the link is longer than %zu KiB"), MaxOpenedLinkBytes >> 10));
  if (!IsSpecialLink(link)) return Refuse(Translated("not opened: only thunder://, Flashget:// and qqdl:// links are"));
  const std::string original = ConvertLink(link, LinkType::Original, CodePage::FromNumber(LinkCodePage));
  if (original.empty()) return Refuse(Translated("not opened: the link holds no address"));
  const Download download = PlanDownload(original, {}, LinkCodePage);
  if (download.refusal != DownloadRefusal::None) return Refuse(RefusalMessage(download));
  const std::string failure = OpenWithSystem(download.address);
  if (!failure.empty())
    return Refuse(Formatted(Translated("%s was not opened: %s"), download.shown.c_str(), failure.c_str()));
  return 0;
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
  const std::string_view first = arguments.front();
  if (first != OpenOption && !(first.starts_with(OpenOption) && first[OpenOption.size()] == '=')) {
    return RunRegistrationCommand(arguments);
  }
  // The link is the option's value: "--open=LINK", or the argument after
  // "--open" whatever it begins with, so that a link never reads as an option.
  const bool attached = first.size() > OpenOption.size();
  const std::size_t count = attached ? 1 : 2;
  if (arguments.size() != count) {
    ShowDesktopMessage(Translated("usage: linkconv --open LINK, with one link and nothing else"));
    return ExitUsage;
  }
  try {
    return OpenLink(attached ? first.substr(OpenOption.size() + 1) : std::string_view(arguments[1]));
  } catch (const std::bad_alloc&) {
    ShowDesktopMessage(Translated("out of memory"));
    return ExitRefused;
  }
}
