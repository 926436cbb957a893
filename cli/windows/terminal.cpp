// The terminal on Windows: arguments come from the wide command line, and
// standard input, output and error carry UTF-8 in binary mode (no CR LF
// translation).
// Arguments are handed on as UTF-8, so that they take the same way into the
// code page as lines read from standard input.
//
// A console is different: it holds characters, and bytes written to it are
// read in its code page, which is seldom UTF-8. So a console on standard
// error, and on standard input or output unless --raw asks for bytes, is read
// with ReadConsoleW and written with WriteConsoleW, and the UTF-8 inside the
// program is turned into UTF-16 and back at that edge.
#include "terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

namespace {

std::string FromWide(unsigned codePage, std::wstring_view wide, bool& ok) {
  ok = wide.size() <= INT_MAX;
  if (!ok || wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ok = length > 0 &&
       WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, nullptr, nullptr) == length;
  return bytes;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Writes UTF-8 to a console as characters. Output is handed on in whole
// lines, so no character is split between two calls; bytes that are not
// UTF-8 show as U+FFFD.
bool WriteConsoleText(HANDLE console, std::string_view text) {
  constexpr std::size_t Piece = 16384;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), Piece);
    while (size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    if (size == 0) size = std::min(text.size(), Piece);
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), wide.data(), length);
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      errno = EIO;
      return false;
    }
    text.remove_prefix(size);
  }
  return true;
}

// Set by Ctrl+C or Ctrl+Break while standard input is a console.
std::atomic<bool> interrupted{false};
// Set while the program waits for a line typed into the console.
std::atomic<bool> waitingForConsole{false};

// Runs on a thread of its own. Everything converted so far is written before
// each wait for input, so a program that waits has nothing left to write and
// ends at once: Wine does not break off the read. One still converting ends
// at its next read, after writing what it has.
BOOL WINAPI NoteInterruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  if (waitingForConsole) ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// Standard input from a console, as UTF-8: what the user typed, line by line.
// Ctrl+Z at the start of a line ends the input, as in every Windows console
// program; Ctrl+C interrupts it (a read error with EINTR).
class ConsoleReader {
 public:
  std::ptrdiff_t Read(HANDLE console, char* buffer, std::size_t size) {
    while (next_ == pending_.size()) {
      if (interrupted) {
        errno = EINTR;
        return -1;
      }
      if (ended_ || !ReadLine(console)) return ended_ ? 0 : -1;
    }
    const std::size_t count = std::min(size, pending_.size() - next_);
    std::copy_n(pending_.data() + next_, count, buffer);
    next_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  bool ReadLine(HANDLE console) {
    wchar_t chars[4096];
    const std::size_t carried = surrogate_ != 0 ? 1 : 0;
    chars[0] = surrogate_;
    DWORD got = 0;
    waitingForConsole = true;
    if (interrupted) return true;  // came before the wait was noted
    const BOOL succeeded =
        ReadConsoleW(console, chars + carried, static_cast<DWORD>(std::size(chars) - carried), &got, nullptr);
    waitingForConsole = false;
    // A read that Ctrl+C breaks off gives no characters, maybe before the
    // handler has run; a line always gives at least its end.
    if (interrupted || (succeeded && got == 0)) {
      interrupted = true;
      return true;
    }
    if (!succeeded) {
      errno = EIO;
      return false;
    }
    std::wstring_view read(chars, carried + got);
    if (atLineStart_ && carried == 0 && read.front() == 0x1A) {
      ended_ = true;
      return true;
    }
    atLineStart_ = read.back() == L'\n';
    surrogate_ = IS_HIGH_SURROGATE(read.back()) ? read.back() : 0;
    if (surrogate_ != 0) read.remove_suffix(1);
    bool ok = false;
    pending_ = FromWide(CP_UTF8, read, ok);
    next_ = 0;
    return true;
  }

  std::string pending_;
  std::size_t next_ = 0;
  wchar_t surrogate_ = 0;  // the first half of a pair whose second is still to come
  bool atLineStart_ = true;
  bool ended_ = false;
};

struct StandardStreams {
  bool consoleInput = false;  // read as characters
  bool consoleOutput = false;
  ConsoleReader reader;
};

StandardStreams& Streams() {
  static StandardStreams streams;
  return streams;
}

}  // namespace

std::vector<std::string> StartProgram(int, char**) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Standard error ends its lines in LF alone, as standard output does and as
  // on Linux, so that a script reading both sees one kind of line end. Text
  // mode would make each LF a CR LF and a CR LF already there a CR CR LF.
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    bool ok = false;
    arguments.push_back(FromWide(CP_UTF8, wide[i], ok));
  }
  LocalFree(wide);
  return arguments;
}

bool ArgumentsAreBytes() { return false; }

void SetTextStreams(bool text) {
  Streams().consoleInput = text && IsConsole(GetStdHandle(STD_INPUT_HANDLE));
  if (Streams().consoleInput) SetConsoleCtrlHandler(NoteInterruption, TRUE);
  Streams().consoleOutput = text && IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

std::ptrdiff_t ReadStandardInput(char* buffer, std::size_t size) {
  if (Streams().consoleInput) return Streams().reader.Read(GetStdHandle(STD_INPUT_HANDLE), buffer, size);
  return _read(_fileno(stdin), buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}

int InterruptedExitStatus() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

std::size_t PrepareStandardOutput() { return std::size_t{64} << 10; }

bool WriteStandardOutput(std::string_view bytes) {
  if (Streams().consoleOutput) return WriteConsoleText(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
  while (!bytes.empty()) {
    const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int written = _write(_fileno(stdout), bytes.data(), piece);
    if (written <= 0) {
      // The C runtime calls a pipe whose reader has gone "invalid argument".
      const DWORD error = GetLastError();
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) errno = EPIPE;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void WriteStandardError(std::string_view message) {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(handle)) {
    WriteConsoleText(handle, message);
    return;
  }
  while (!message.empty()) {
    const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(message.size(), INT_MAX));
    const int written = _write(_fileno(stderr), message.data(), piece);
    if (written <= 0) return;
    message.remove_prefix(static_cast<std::size_t>(written));
  }
}

const char* TerminalEncodingName() { return "UTF-8"; }

unsigned TerminalCodePage() { return CP_UTF8; }

bool StandardOutputIsTerminal() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }
