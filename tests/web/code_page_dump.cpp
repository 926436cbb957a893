// Prints what Windows makes of every code of a code page, for the check of
// linkconv.js's tables: one line per code, the code in hex, then the UTF-16
// units that MultiByteToWideChar gives for it, or "-" when it refuses the
// code as invalid. Single bytes 0x80 to 0xFF first, then every lead byte
// with the trail bytes 0x40 to 0xFE.
//   code_page_dump.exe CODE_PAGE
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

void PrintCode(unsigned codePage, unsigned code, const char* bytes, int size) {
  wchar_t units[4];
  const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, units, 4);
  std::printf("%X", code);
  if (count <= 0) std::printf(" -");
  for (int i = 0; i < count; ++i) std::printf(" %04X", static_cast<unsigned>(units[i]));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto codePage = static_cast<unsigned>(std::atoi(argv[1]));
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    const char bytes[] = {static_cast<char>(byte)};
    PrintCode(codePage, byte, bytes, 1);
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    if (!IsDBCSLeadByteEx(codePage, static_cast<BYTE>(lead))) continue;
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail)};
      PrintCode(codePage, lead * 256 + trail, bytes, 2);
    }
  }
  return 0;
}
