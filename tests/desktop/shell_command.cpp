// Runs the command registered for a URL scheme as the Windows shell runs it:
// the default value of HKCU\Software\Classes\SCHEME\shell\open\command, each
// "%1" replaced by the link, started with CreateProcessW and no shell. While
// it runs, a message box that it shows is read and closed. Prints the
// command line, each box's caption and text (UTF-8), and the exit status.
//   shell_command SCHEME LINK
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string ToUtf8(const std::wstring& wide) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
  return text;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

struct Search {
  DWORD process;
  HWND found;
};

// A visible dialog of the process: a message box.
BOOL CALLBACK FindBox(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (process != search->process || !IsWindowVisible(window) || std::wstring(className) != L"#32770") return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count != 3) {
    Print("usage: shell_command SCHEME LINK");
    return 2;
  }
  const std::wstring key = L"Software\\Classes\\" + std::wstring(arguments[1]) + L"\\shell\\open\\command";
  wchar_t value[4096] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    Print("no command registered");
    return 2;
  }
  std::wstring command = value;
  for (std::size_t at = command.find(L"%1"); at != std::wstring::npos; at = command.find(L"%1", at + 1))
    command.replace(at, 2, arguments[2]);
  Print("command: " + ToUtf8(value));

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    Print("CreateProcessW failed: " + std::to_string(GetLastError()));
    return 2;
  }
  // Bounded: a handler that hangs fails the test instead of stopping it.
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (WaitForSingleObject(started.hProcess, 20) == WAIT_TIMEOUT) {
    if (GetTickCount64() > deadline) {
      TerminateProcess(started.hProcess, 99);
      Print("timed out");
      return 2;
    }
    Search search = {started.dwProcessId, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) continue;
    // A message box's text is the static control of id 0xFFFF.
    const HWND text = GetDlgItem(search.found, 0xFFFF);
    Print("box: " + ToUtf8(WindowText(search.found)) + " | " + (text ? ToUtf8(WindowText(text)) : std::string()));
    PostMessageW(search.found, WM_COMMAND, IDOK, 0);
    // Not found again while it closes.
    while (IsWindowVisible(search.found) && WaitForSingleObject(started.hProcess, 20) == WAIT_TIMEOUT) {
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  Print("exit " + std::to_string(status));
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  LocalFree(arguments);
  return 0;
}
