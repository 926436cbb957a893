// Host names mapped by libidn2, as curl and wget map them: UTS #46 without
// the transitional mappings, which is what browsers follow.
#include "host_names.h"

#include <idn2.h>

#include <memory>

bool MapHostToAscii(std::string_view host, std::string& ascii) {
  char* mapped = nullptr;
  const std::string text(host);
  if (idn2_to_ascii_8z(text.c_str(), &mapped, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) return false;
  const std::unique_ptr<char, decltype(&idn2_free)> owned(mapped, idn2_free);
  ascii = mapped;
  return true;
}
