// MapHostToAscii in the web module: the JavaScript engine's own URL parser
// maps the host, as the browser that fetches the address will. linkconv.js
// gives the module the function that does it (see web/imports.js).
#include "host_names.h"

#include <cstddef>

namespace {

// The mapped host is at most 253 bytes when valid; the room is larger so
// that a longer result is still seen whole, and refused by the caller's
// checks rather than cut here.
constexpr std::size_t MappedHostRoom = 2 * MaxHostTextBytes;

}  // namespace

// Writes the ASCII host that JavaScript's URL makes of the `size` bytes of
// UTF-8 at `host` at `out`, which has room for `room` bytes. Returns the
// number of bytes written, or -1 when the parser refuses the host or its
// result does not fit.
extern "C" int lc_host_to_ascii(const char* host, std::size_t size, char* out, std::size_t room);

bool MapHostToAscii(std::string_view host, std::string& ascii) {
  if (host.size() > MaxHostTextBytes) return false;
  ascii.resize(MappedHostRoom);
  const int size = lc_host_to_ascii(host.data(), host.size(), ascii.data(), ascii.size());
  if (size < 0) return false;
  ascii.resize(static_cast<std::size_t>(size));
  return true;
}
