// Messages on Linux: glibc's gettext, which picks the catalogue from the
// locale's variables and hands its texts over in the locale's encoding. The
// catalogues lie in share/locale beside the bin folder that holds linkconv,
// in the build as in every install, wherever it was installed. Without
// /proc, glibc's own folder is used, that of a system install.
#include "messages.h"

#include <libintl.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

namespace {

constexpr const char* Domain = "linkconv";

// The folder two levels above `path`, a file's path, and the empty text
// when there is none.
std::string Grandparent(std::string_view path) {
  for (int level = 0; level < 2; ++level) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    path = path.substr(0, slash);
  }
  return std::string(path);
}

}  // namespace

void OpenMessageCatalogue() {
  char program[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof program) return;
  const std::string prefix = Grandparent({program, static_cast<std::size_t>(length)});
  if (!prefix.empty()) bindtextdomain(Domain, (prefix + "/share/locale").c_str());
}

const char* Translated(const char* english) { return dgettext(Domain, english); }
