// The code page tables against Windows itself: for every code of every code
// page, what MultiByteToWideChar gives (refusing invalid input), and for
// every character, what WideCharToMultiByte gives without best fit.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "code_page_tables.h"
#include "code_page_text.h"
#include "hex.h"
#include "utf8.h"

namespace {

// What Windows reads `code` as: one UTF-16 unit, or 0 when it refuses it.
char16_t WindowsCharacter(unsigned codePage, const std::string& code) {
  // Four units give room for whatever the conversion writes; the result is kept only when it is
  // exactly one unit.
  wchar_t units[4];
  const int count =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, code.data(), static_cast<int>(code.size()), units, 4);
  // A refused code makes MultiByteToWideChar return 0, so it comes back as 0. A code read as two
  // or more units also comes back as 0, the same as a refusal.
  return count == 1 ? static_cast<char16_t>(units[0]) : 0;
}

// What Windows writes `character` as, or "" when the code page lacks it.
std::string WindowsCode(unsigned codePage, char16_t character) {
  const wchar_t wide = static_cast<wchar_t>(character);
  char bytes[4];
  BOOL defaulted = FALSE;
  // With WC_NO_BEST_FIT_CHARS Windows writes no look-alike character. When it writes the code
  // page's default character instead, `defaulted` is set and the character counts as missing.
  const int count =
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr, &defaulted);
  return count > 0 && !defaulted ? std::string(bytes, static_cast<std::size_t>(count)) : "";
}

// Our writing of `character`: its UTF-8 form, whose length is the end pointer WriteUtf8 returns,
// transcoded from UTF-8 to the code page. A failed Transcode gives "", which matches the ""
// WindowsCode gives for a missing character.
std::string OurCode(unsigned codePage, char16_t character) {
  char utf8[4];
  const std::string_view text(utf8, static_cast<std::size_t>(WriteUtf8(utf8, character) - utf8));
  std::string code;
  return Transcode(text, Utf8CodePage, codePage, code) ? code : "";
}

TEST(CodePageTables, ReadEveryCodeAsWindowsDoes) {
  for (const CodePageTable& table : CodePageTables()) {
    SCOPED_TRACE("code page " + std::to_string(table.number));
    std::size_t differences = 0;
    const auto compare = [&](const std::string& code) {
      char32_t ours = 0;
      // A read that does not use the whole code counts as no character. It then compares equal
      // only to a Windows refusal or a multi-unit result, both of which are 0.
      if (ReadCharacter(code, table.number, ours) != code.size()) ours = 0;
      const char16_t windows = WindowsCharacter(table.number, code);
      // Every difference is counted, but only the first five of each code page are reported.
      if (ours != windows && ++differences <= 5)
        ADD_FAILURE() << Hex(code) << ": Windows U+" << std::hex << unsigned{windows} << ", ours U+" << unsigned{ours};
    };
    // A single-byte table tries all 256 bytes alone. A double-byte table tries alone only the
    // bytes below FirstLeadByte and 0xFF; the bytes from FirstLeadByte to 0xFE are tried as leads
    // below.
    for (unsigned byte = 0; byte <= 0xFF; ++byte)
      if (table.doubleByte == nullptr || byte < FirstLeadByte || byte == 0xFF)
        compare(std::string(1, static_cast<char>(byte)));
    // Each lead from FirstLeadByte to 0xFE is tried with each trail from FirstTrailByte to 0xFE.
    // The null check in the condition skips this loop for single-byte tables.
    for (unsigned lead = FirstLeadByte; table.doubleByte != nullptr && lead <= 0xFE; ++lead)
      for (unsigned trail = FirstTrailByte; trail <= 0xFE; ++trail)
        compare({static_cast<char>(lead), static_cast<char>(trail)});
    EXPECT_EQ(differences, 0u);
  }
}

TEST(CodePageTables, WriteEveryCharacterAsWindowsDoes) {
  for (const CodePageTable& table : CodePageTables()) {
    SCOPED_TRACE("code page " + std::to_string(table.number));
    std::size_t differences = 0;
    // Unit 0 is not tried, and the surrogates U+D800 to U+DFFF are skipped, since a lone one is
    // not a character.
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
      const auto character = static_cast<char16_t>(unit);
      if (character >= 0xD800 && character <= 0xDFFF) continue;
      const std::string ours = OurCode(table.number, character);
      const std::string windows = WindowsCode(table.number, character);
      if (ours != windows && ++differences <= 5)
        ADD_FAILURE() << "U+" << std::hex << unit << ": Windows " << Hex(windows) << ", ours " << Hex(ours);
    }
    EXPECT_EQ(differences, 0u);
  }
}

}  // namespace
