// The terminal on Linux and other POSIX systems: arguments are the bytes that
// main receives, and the terminal's encoding is the locale's. A plain ASCII
// locale is taken as UTF-8, since ASCII text is UTF-8 too and anything beyond
// it would otherwise be refused.
#include "terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string_view>

namespace {

// The code pages of the encodings that a locale may name, by nl_langinfo's
// names for them.
struct NamedCodePage {
  std::string_view name;
  unsigned codePage;
};

constexpr NamedCodePage LocaleEncodings[] = {
    {"UTF-8", 65001},       {"GBK", 936},          {"GB2312", 936},       {"GB18030", 936},      {"CP936", 936},
    {"ISO-8859-1", 28591},  {"ISO-8859-2", 28592}, {"ISO-8859-3", 28593}, {"ISO-8859-4", 28594}, {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597}, {"ISO-8859-8", 28598}, {"ISO-8859-9", 28599}, {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605}, {"KOI8-R", 20866},     {"KOI8-U", 21866},     {"CP1250", 1250},      {"CP1251", 1251},
    {"CP1252", 1252},       {"CP1253", 1253},      {"CP1254", 1254},      {"CP1255", 1255},      {"CP1256", 1256},
    {"CP1257", 1257},       {"CP1258", 1258},      {"IBM437", 437},       {"IBM850", 850},       {"IBM852", 852},
    {"IBM866", 866},        {"TIS-620", 874},
};

const char* TerminalEncoding() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0)
    return "UTF-8";
  return codeset;
}

}  // namespace

std::vector<std::string> StartProgram(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  signal(SIGPIPE, SIG_IGN);  // a closed pipe then shows as a write error
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool ArgumentsAreBytes() { return true; }

void SetTextStreams(bool) {}

std::ptrdiff_t ReadStandardInput(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// As a shell reports a program ended by SIGINT.
int InterruptedExitStatus() { return 128 + SIGINT; }

std::size_t PrepareStandardOutput() {
  constexpr std::size_t LargestWrite = std::size_t{128} << 10;
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  // A write that does not fit in the pipe at once waits until the reader has
  // emptied it, and the two then take turns instead of working side by side.
  // So a pipe is enlarged where the system allows, and writes are kept below
  // its capacity.
  constexpr int WantedPipeSize = 1 << 20;
  int capacity = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  if (capacity > 0 && capacity < WantedPipeSize && fcntl(STDOUT_FILENO, F_SETPIPE_SZ, WantedPipeSize) > 0)
    capacity = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  if (capacity > 0) return std::min(static_cast<std::size_t>(capacity) / 8 * 7, LargestWrite);
#endif
  return LargestWrite;
}

bool WriteStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void WriteStandardError(std::string_view message) {
  while (!message.empty()) {
    const ssize_t written = write(STDERR_FILENO, message.data(), message.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    message.remove_prefix(static_cast<std::size_t>(written));
  }
}

const char* TerminalEncodingName() { return TerminalEncoding(); }

unsigned TerminalCodePage() {
  const std::string_view name = TerminalEncoding();
  for (const NamedCodePage& encoding : LocaleEncodings)
    if (encoding.name == name) return encoding.codePage;
  return 0;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
