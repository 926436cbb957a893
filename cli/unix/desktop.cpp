// The desktop on Linux: addresses go to `gio open`, which takes the handler
// of each scheme from the x-scheme-handler/... entries of the desktop's
// applications; where gio is missing, to xdg-open. (Debian 12's xdg-open
// reads "ed2k://..." as a file name, since its check of a scheme allows no
// digit, so gio comes first.) Messages go to standard error and to a desktop
// notification through notify-send, where it is installed.
#include "desktop.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "formatted.h"
#include "messages.h"
#include "terminal.h"

extern char** environ;

namespace {

constexpr int NotStarted = -2;

// Runs `arguments` (the program, found on PATH, first) with no shell and
// waits for it. Returns its exit status, NotStarted when it cannot start
// (errno set), or -1 when it is ended by a signal.
int RunProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    errno = error;
    return NotStarted;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `text` with <, > and & written as markup writes them: notification
// servers may read the body as markup.
std::string WithoutMarkup(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else if (c == '&') {
      escaped += "&amp;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string OpenWithSystem(const std::string& address) {
  // "--" ends gio's options, though an allowed address never begins with "-".
  int status = RunProgram({"gio", "open", "--", address});
  const char* tool = "gio open";
  if (status == NotStarted && errno == ENOENT) {
    status = RunProgram({"xdg-open", address});
    tool = "xdg-open";
    if (status == NotStarted && errno == ENOENT) return Translated("neither gio nor xdg-open is installed");
  }
  if (status == 0) return {};
  return Formatted(Translated("%s ended with status %d"), tool, status);
}

void ShowDesktopMessage(const std::string& message) {
  WriteStandardError("linkconv: " + message + "\n");
  RunProgram({"notify-send", "--app-name=linkconv", "--icon=dialog-warning", "--", Translated("Link Converter"),
              WithoutMarkup(message)});
}

std::optional<int> RunRegistrationCommand(const std::vector<std::string>&) { return std::nullopt; }
