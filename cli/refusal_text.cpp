// The refusals of download.h in the user's language. The reason the core
// gives for a host is English; those it gives are in the catalogue.
#include "refusal_text.h"

#include <string_view>
#include <utility>

#include "formatted.h"
#include "messages.h"

namespace {

// The core's reason for refusing a host, translated where it is one that
// the catalogue has; any other as the core words it.
std::string HostReasonText(std::string_view reason) {
  // Each English key must match the core's reason byte for byte, or the reason falls through
  // untranslated; Translated runs for every entry on each call.
  const std::pair<std::string_view, const char*> reasons[] = {
      {"the host is empty", Translated("the host is empty")},
      {"the host is longer than 253 bytes", Translated("the host is longer than 253 bytes")},
      {"a label of the host is longer than 63 bytes", Translated("a label of the host is longer than 63 bytes")},
      {"the host holds a character that no host name has",
       Translated("the host holds a character that no host name has")},
      {"the host cannot be mapped to ASCII", Translated("the host cannot be mapped to ASCII")},
      {"the port is not a number", Translated("the port is not a number")},
      {"the IPv6 address is not well-formed", Translated("the IPv6 address is not well-formed")},
  };
  // A plain scan in table order: the first key equal to the whole reason gives its translation.
  for (const auto& [english, translated] : reasons)
    if (reason == english) return translated;
  // A reason the table lacks, such as a new one from the core, is still shown, passed through
  // VisibleText in the core's English.
  return VisibleText(reason);
}

}  // namespace

// Relative, Host and Nul refusals each get their own text; any other refusal is told as one of the
// scheme, e.g. scheme "file" gives "not handed on: only http, https, ftp, magnet and ed2k
// addresses are, not file: ones".
std::string NotHandedOnText(const Download& download) {
  switch (download.refusal) {
    case DownloadRefusal::Relative:
      return Translated("not handed on: the address is relative, and the page it was met on is not known");
    case DownloadRefusal::Host:
      return Formatted(Translated("not handed on: %s"), HostReasonText(download.reason).c_str());
    case DownloadRefusal::Nul:
      return Translated("not handed on: the link's address holds a NUL byte; what follows it would be lost");
    // Every other refusal falls through to the scheme texts below.
    default:
      break;
  }
  // An empty scheme gets its own sentence rather than "not : ones".
  if (download.scheme.empty()) return Translated("not handed on: the address has no scheme such as http://");
  return Formatted(Translated("not handed on: only http, https, ftp, magnet and ed2k addresses are, not %s: ones"),
                   VisibleText(download.scheme).c_str());
}

// Keeps the same cases, in the same order, as NotHandedOnText, so a new refusal kind needs a text
// in both.
std::string NotOpenedText(const Download& download) {
  switch (download.refusal) {
    case DownloadRefusal::Relative:
      return Translated("not opened: the link's address is relative, and the page it was met on is not known");
    case DownloadRefusal::Host:
      return Formatted(Translated("not opened: %s"), HostReasonText(download.reason).c_str());
    case DownloadRefusal::Nul:
      return Translated("not opened: the link's address holds a NUL byte; what follows it would be lost");
    default:
      break;
  }
  if (download.scheme.empty()) return Translated("not opened: the link's address has no scheme such as http://");
  return Formatted(Translated("not opened: only http, https, ftp, magnet and ed2k addresses are, not %s: ones"),
                   VisibleText(download.scheme).c_str());
}
