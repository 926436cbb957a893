// Host names mapped by Windows' own IdnToAscii, as its browsers' shell
// resolves them.
#include "host_names.h"

#include <windows.h>

#include <string>

bool MapHostToAscii(std::string_view host, std::string& ascii) {
  const int size = static_cast<int>(host.size());
  std::wstring wide(host.size(), L'\0');
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, host.data(), size, wide.data(), size);
  if (units <= 0) return false;
  WCHAR mapped[256];
  const int length = IdnToAscii(0, wide.data(), units, mapped, 256);
  if (length <= 0) return false;
  ascii.clear();
  for (int i = 0; i < length; ++i) {
    if (mapped[i] >= 0x80) return false;
    ascii += static_cast<char>(mapped[i]);
  }
  return true;
}
