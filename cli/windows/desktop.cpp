// The desktop on Windows: addresses go to ShellExecuteExW, which opens each
// with the program registered for its scheme; messages go to standard error,
// where there is one, and to a message box, in the user's language.
//
// --register makes linkconvw.exe, the windowed build of linkconv beside
// linkconv.exe, the current user's handler of thunder:, flashget: and qqdl:
// links, under HKCU\Software\Classes: no administrator is needed, and nothing
// is written under HKLM. linkconvw.exe, not linkconv.exe, because Windows
// gives every console program a console of its own when it is started
// without one, as a browser starts a handler: that window would flash up at
// each click. A scheme that another program has registered, for the user or
// for the machine, is left to it unless --force asks. What --force replaces
// in HKCU is kept under HKCU\Software\LinkConverter\Replaced\<scheme>;
// --unregister removes what --register wrote and puts that back.
#include "desktop.h"

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <cwchar>
#include <string>
#include <string_view>
#include <tuple>

#include "formatted.h"
#include "messages.h"
#include "terminal.h"

namespace {

constexpr int ExitRefused = 1;
constexpr int ExitUsage = 2;

constexpr std::array<std::wstring_view, 3> Schemes = {L"thunder", L"flashget", L"qqdl"};

// The program that the registered command runs, beside this one.
constexpr std::wstring_view HandlerFileName = L"linkconvw.exe";
// What follows the program's quoted path in the registered command.
constexpr std::wstring_view HandlerArguments = L" --open \"%1\"";

std::wstring ToWide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string ToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// The system's text for an error code, in the user's language.
std::string SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length != 0 ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return Formatted(Translated("error %lu"), static_cast<unsigned long>(error));
  return ToUtf8(text);
}

// ---- Registration --------------------------------------------------------

// The Reg* functions return their error rather than set the last error.
std::string RegistryErrorText(LSTATUS status) { return SystemErrorText(static_cast<DWORD>(status)); }

std::wstring ClassesKey(std::wstring_view scheme) { return L"Software\\Classes\\" + std::wstring(scheme); }

std::wstring HandlerPath() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\') + 1) + std::wstring(HandlerFileName);
}

std::wstring HandlerCommand(const std::wstring& handler) {
  return L"\"" + handler + L"\"" + std::wstring(HandlerArguments);
}

// The default value of `key` below `root`, if the key and the value are there.
bool ReadDefault(HKEY root, const std::wstring& key, std::wstring& value) {
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr,
                   &size) != ERROR_SUCCESS)
    return false;
  value.assign(size / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                   value.data(), &size) != ERROR_SUCCESS)
    return false;
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return true;
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// Whether `command` is one that --register writes: linkconvw.exe, from any
// folder, with the link as its one argument.
bool IsHandlerCommand(std::wstring_view command) {
  const std::wstring ending = L"\\" + std::wstring(HandlerFileName) + L"\"" + std::wstring(HandlerArguments);
  return command.size() > ending.size() + 1 && command.front() == L'"' &&
         CompareStringOrdinal(command.data() + command.size() - ending.size(), static_cast<int>(ending.size()),
                              ending.data(), static_cast<int>(ending.size()), TRUE) == CSTR_EQUAL;
}

// The command of another program that handles `scheme`, for the user or for
// the machine; empty when none does. A key with no command counts as
// another's too, shown as the key.
std::wstring OtherHandler(std::wstring_view scheme) {
  const std::wstring command = ClassesKey(scheme) + L"\\shell\\open\\command";
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (!KeyExists(root, ClassesKey(scheme))) continue;
    std::wstring value;
    if (!ReadDefault(root, command, value))
      return (root == HKEY_CURRENT_USER ? L"HKCU\\" : L"HKLM\\") + ClassesKey(scheme);
    if (!IsHandlerCommand(value)) return value;
  }
  return {};
}

LSTATUS WriteDefault(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY created = nullptr;
  const LSTATUS opened = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr);
  if (opened != ERROR_SUCCESS) return opened;
  const LSTATUS result = RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(created);
  return result;
}

LSTATUS WriteScheme(std::wstring_view scheme, const std::wstring& handler) {
  const std::wstring key = ClassesKey(scheme);
  const std::array<std::tuple<std::wstring, const wchar_t*, std::wstring>, 4> values = {{
      {key, nullptr, L"URL:" + std::wstring(scheme)},
      {key, L"URL Protocol", L""},
      {key + L"\\DefaultIcon", nullptr, L"\"" + handler + L"\",0"},
      {key + L"\\shell\\open\\command", nullptr, HandlerCommand(handler)},
  }};
  for (const auto& [path, name, value] : values) {
    const LSTATUS status = WriteDefault(HKEY_CURRENT_USER, path, name, value);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

// Where --force keeps the user's key of a scheme that it takes over.
constexpr std::wstring_view OwnKey = L"Software\\LinkConverter";
std::wstring ReplacedKey(std::wstring_view scheme) {
  return std::wstring(OwnKey) + L"\\Replaced\\" + std::wstring(scheme);
}

// Copies the whole tree of `from` (values, default values, subkeys) into
// `to`, both below HKCU; `to` is made when missing.
LSTATUS CopyTree(const std::wstring& from, const std::wstring& to) {
  HKEY source = nullptr, target = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, from.c_str(), 0, KEY_READ, &source);
  if (status != ERROR_SUCCESS) return status;
  status = RegCreateKeyExW(HKEY_CURRENT_USER, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegCopyTreeW(source, nullptr, target);
    RegCloseKey(target);
  }
  RegCloseKey(source);
  return status;
}

// Keeps the user's key of `scheme`, another program's, in place of any kept
// before (that one was replaced in turn), then removes it.
LSTATUS SetAside(std::wstring_view scheme) {
  const std::wstring replaced = ReplacedKey(scheme);
  LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, replaced.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  status = CopyTree(ClassesKey(scheme), replaced);
  if (status != ERROR_SUCCESS) {
    RegDeleteTreeW(HKEY_CURRENT_USER, replaced.c_str());
    return status;
  }
  return RegDeleteTreeW(HKEY_CURRENT_USER, ClassesKey(scheme).c_str());
}

void DeleteValue(const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
  RegDeleteValueW(opened, name);
  RegCloseKey(opened);
}

void DeleteKeyIfEmpty(const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
  DWORD subkeys = 0, values = 0;
  const bool empty = RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                     subkeys == 0 && values == 0;
  RegCloseKey(opened);
  if (empty) RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

// Removes what WriteScheme wrote, deepest first, and the keys it leaves
// empty; anything that was put there since stays.
void DeleteScheme(std::wstring_view scheme) {
  const std::wstring key = ClassesKey(scheme);
  DeleteValue(key + L"\\shell\\open\\command", nullptr);
  for (const wchar_t* below : {L"\\shell\\open\\command", L"\\shell\\open", L"\\shell"}) DeleteKeyIfEmpty(key + below);
  DeleteValue(key + L"\\DefaultIcon", nullptr);
  DeleteKeyIfEmpty(key + L"\\DefaultIcon");
  DeleteValue(key, L"URL Protocol");
  DeleteValue(key, nullptr);
  DeleteKeyIfEmpty(key);
}

void Say(const std::string& line) { WriteStandardOutput(line + "\n"); }

// The ProgId of the user's choice for `scheme`, which Windows follows before
// HKCU\Software\Classes; empty when there is none.
std::wstring UserChoice(std::wstring_view scheme) {
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\" + std::wstring(scheme) + L"\\UserChoice";
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"ProgId", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"ProgId", RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// The ProgId that leads to linkconv's key is the scheme's own name.
void WarnOfUserChoice(std::wstring_view scheme) {
  const std::wstring chosen = UserChoice(scheme);
  if (chosen.empty() || CompareStringOrdinal(chosen.data(), static_cast<int>(chosen.size()), scheme.data(),
                                             static_cast<int>(scheme.size()), TRUE) == CSTR_EQUAL)
    return;
  Say(Formatted(Translated("%s: warning: the user's choice of Windows (ProgId %s) still sends these links to "
                           "another program; choose linkconvw.exe for %s in Settings > Default apps > Choose "
                           "default apps by protocol"),
                ToUtf8(scheme).c_str(), ToUtf8(chosen).c_str(), ToUtf8(scheme).c_str()));
}

// Takes `scheme` for linkconv: over another program's key, which is kept,
// when `other` names one.
LSTATUS TakeScheme(std::wstring_view scheme, const std::wstring& other, const std::wstring& handler) {
  if (!other.empty() && KeyExists(HKEY_CURRENT_USER, ClassesKey(scheme))) {
    const LSTATUS status = SetAside(scheme);
    if (status != ERROR_SUCCESS) return status;
  }
  return WriteScheme(scheme, handler);
}

int Register(bool force) {
  const std::wstring handler = HandlerPath();
  if (GetFileAttributesW(handler.c_str()) == INVALID_FILE_ATTRIBUTES) {
    WriteStandardError(
        "linkconv: " +
        Formatted(Translated("%s is missing; it is the program that opens the links"), ToUtf8(handler).c_str()) + "\n");
    return ExitRefused;
  }
  int status = 0;
  for (const std::wstring_view scheme : Schemes) {
    const std::string name = ToUtf8(scheme);
    const std::wstring other = OtherHandler(scheme);
    if (!other.empty() && !force) {
      Say(Formatted(Translated("%s: is left to the program registered for it (%s); --force takes it over"),
                    name.c_str(), ToUtf8(other).c_str()));
      status = ExitRefused;
      continue;
    }
    const LSTATUS written = TakeScheme(scheme, other, handler);
    if (written != ERROR_SUCCESS) {
      Say(Formatted(Translated("%s: could not be registered: %s"), name.c_str(), RegistryErrorText(written).c_str()));
      status = ExitRefused;
      continue;
    }
    Say(Formatted(Translated("%s: links open with %s"), name.c_str(), ToUtf8(handler).c_str()));
    WarnOfUserChoice(scheme);
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return status;
}

// Puts back the key that --force replaced for `scheme`, if it kept one;
// says what it did. False when it could not.
bool Restore(std::wstring_view scheme) {
  const std::string name = ToUtf8(scheme);
  const std::wstring replaced = ReplacedKey(scheme);
  if (!KeyExists(HKEY_CURRENT_USER, replaced)) {
    Say(Formatted(Translated("%s: unregistered"), name.c_str()));
    return true;
  }
  const LSTATUS status = CopyTree(replaced, ClassesKey(scheme));
  if (status != ERROR_SUCCESS) {
    Say(Formatted(Translated("%s: unregistered, but the handler it replaced could not be put back (it is kept "
                             "under HKCU\\%s): %s"),
                  name.c_str(), ToUtf8(replaced).c_str(), RegistryErrorText(status).c_str()));
    return false;
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, replaced.c_str());
  DeleteKeyIfEmpty(std::wstring(OwnKey) + L"\\Replaced");
  DeleteKeyIfEmpty(std::wstring(OwnKey));
  std::wstring command;
  if (!ReadDefault(HKEY_CURRENT_USER, ClassesKey(scheme) + L"\\shell\\open\\command", command))
    command = L"HKCU\\" + ClassesKey(scheme);
  Say(Formatted(Translated("%s: unregistered; the handler it replaced is back (%s)"), name.c_str(),
                ToUtf8(command).c_str()));
  return true;
}

int Unregister() {
  int status = 0;
  for (const std::wstring_view scheme : Schemes) {
    const std::string name = ToUtf8(scheme);
    std::wstring command;
    if (!ReadDefault(HKEY_CURRENT_USER, ClassesKey(scheme) + L"\\shell\\open\\command", command) ||
        !IsHandlerCommand(command)) {
      Say(Formatted(OtherHandler(scheme).empty() ? Translated("%s: nothing is registered for it")
                                                 : Translated("%s: was not registered by linkconv; left as it is"),
                    name.c_str()));
      continue;
    }
    DeleteScheme(scheme);
    if (!Restore(scheme)) status = ExitRefused;
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return status;
}

}  // namespace

std::string OpenWithSystem(const std::string& address) {
  // The shell's handlers may use COM; it is set up as ShellExecuteEx asks.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = ToWide(address);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // The failure is shown by ShowDesktopMessage, in linkconv's words.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return SystemErrorText(GetLastError());
}

void ShowDesktopMessage(const std::string& message) {
  WriteStandardError("linkconv: " + message + "\n");
  MessageBoxW(nullptr, ToWide(message).c_str(), ToWide(Translated("Link Converter")).c_str(),
              MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

std::optional<int> RunRegistrationCommand(const std::vector<std::string>& arguments) {
  const std::string_view first = arguments.front();
  if (first != "--register" && first != "--unregister") return std::nullopt;
  SetTextStreams(true);
  const bool force = arguments.size() == 2 && arguments[1] == "--force";
  if (arguments.size() > (first == "--register" ? 2u : 1u) || (arguments.size() == 2 && !force)) {
    WriteStandardError(
        "linkconv: " + std::string(Translated("usage: linkconv --register [--force], or linkconv --unregister")) +
        "\n");
    return ExitUsage;
  }
  return first == "--register" ? Register(force) : Unregister();
}
