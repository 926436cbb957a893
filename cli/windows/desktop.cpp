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
// for the machine, is left to it unless --force asks; --unregister removes
// what --register wrote and nothing else.
#include "desktop.h"

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <string>
#include <string_view>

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

bool WriteDefault(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY created = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG result = RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(created);
  return result == ERROR_SUCCESS;
}

bool WriteScheme(std::wstring_view scheme, const std::wstring& handler) {
  const std::wstring key = ClassesKey(scheme);
  return WriteDefault(HKEY_CURRENT_USER, key, nullptr, L"URL:" + std::wstring(scheme)) &&
         WriteDefault(HKEY_CURRENT_USER, key, L"URL Protocol", L"") &&
         WriteDefault(HKEY_CURRENT_USER, key + L"\\DefaultIcon", nullptr, L"\"" + handler + L"\",0") &&
         WriteDefault(HKEY_CURRENT_USER, key + L"\\shell\\open\\command", nullptr, HandlerCommand(handler));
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
    // Taken over: the user's old key goes first, so that what is left is
    // exactly what --unregister removes.
    if (!other.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, ClassesKey(scheme).c_str());
    if (!WriteScheme(scheme, handler)) {
      Say(Formatted(Translated("%s: could not be registered: %s"), name.c_str(),
                    SystemErrorText(GetLastError()).c_str()));
      status = ExitRefused;
      continue;
    }
    Say(Formatted(Translated("%s: links open with %s"), name.c_str(), ToUtf8(handler).c_str()));
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return status;
}

int Unregister() {
  for (const std::wstring_view scheme : Schemes) {
    const std::string name = ToUtf8(scheme);
    std::wstring command;
    if (!ReadDefault(HKEY_CURRENT_USER, ClassesKey(scheme) + L"\\shell\\open\\command", command) ||
        !IsHandlerCommand(command)) {
      Say(Formatted(Translated("%s: was not registered by linkconv; left as it is"), name.c_str()));
      continue;
    }
    DeleteScheme(scheme);
    Say(Formatted(Translated("%s: unregistered"), name.c_str()));
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return 0;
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
