// Reading goes through the tables directly; writing through a table from
// character to code, made for each code page the first time it is written.
#include "code_page_text.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "code_page_tables.h"
#include "utf8.h"

namespace {

using CodesOfCharacters = std::array<std::uint16_t, 0x10000>;  // 0 where the code page lacks the character

std::unique_ptr<CodesOfCharacters> MakeCodesOfCharacters(const CodePageTable& table) {
  auto codes = std::make_unique<CodesOfCharacters>();
  for (unsigned byte = 0; byte < 0x80; ++byte) (*codes)[byte] = static_cast<std::uint16_t>(byte);
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
    if (const char16_t character = table.high[byte - 0x80]) (*codes)[character] = static_cast<std::uint16_t>(byte);
  if (table.doubleByte == nullptr) return codes;
  for (unsigned lead = FirstLeadByte; lead <= 0xFE; ++lead) {
    for (unsigned trail = FirstTrailByte; trail <= 0xFE; ++trail) {
      const char16_t character = table.doubleByte[(lead - FirstLeadByte) * TrailBytesPerLead + trail - FirstTrailByte];
      if (character != 0) (*codes)[character] = static_cast<std::uint16_t>(lead << 8 | trail);
    }
  }
  return codes;
}

const CodesOfCharacters& CodesOf(const CodePageTable& table) {
  static std::array<std::unique_ptr<CodesOfCharacters>, 64> made;
  static std::array<std::once_flag, 64> once;
  const auto index = static_cast<std::size_t>(&table - CodePageTables().data());
  std::call_once(once.at(index), [&] { made[index] = MakeCodesOfCharacters(table); });
  return *made[index];
}

std::size_t ReadTableCharacter(std::string_view bytes, const CodePageTable& table, char32_t& character) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte < 0x80) {
    character = byte;
    return 1;
  }
  if (table.doubleByte != nullptr && byte >= FirstLeadByte && byte <= 0xFE) {
    if (bytes.size() < 2) return 0;
    const auto trail = static_cast<unsigned char>(bytes[1]);
    if (trail < FirstTrailByte || trail > 0xFE) return 0;
    character = table.doubleByte[(byte - FirstLeadByte) * TrailBytesPerLead + trail - FirstTrailByte];
    return character != 0 ? 2 : 0;
  }
  character = table.high[byte - 0x80];
  const bool privateUse = character >= 0xE000 && character <= 0xF8FF;
  return character != 0 && !privateUse ? 1 : 0;
}

// Appends `character` in the code page of `table`; false when it has none.
bool AppendTableCharacter(std::string& out, char32_t character, const CodePageTable& table) {
  if (character < 0x80) {
    out += static_cast<char>(character);
    return true;
  }
  if (character > 0xFFFF) return false;
  const std::uint16_t code = CodesOf(table)[character];
  if (code == 0) return false;
  if (code > 0xFF) out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
  return true;
}

}  // namespace

bool IsTextCodePage(unsigned codePage) { return codePage == Utf8CodePage || FindCodePageTable(codePage) != nullptr; }

std::size_t ReadCharacter(std::string_view bytes, unsigned codePage, char32_t& character) {
  if (bytes.empty()) return 0;
  if (codePage == Utf8CodePage) return ReadUtf8Character(bytes, character);
  const CodePageTable* table = FindCodePageTable(codePage);
  return table != nullptr ? ReadTableCharacter(bytes, *table, character) : 0;
}

bool IsCodePageText(std::string_view bytes, unsigned codePage) {
  if (codePage == Utf8CodePage) return IsValidUtf8(bytes);
  const CodePageTable* table = FindCodePageTable(codePage);
  if (table == nullptr) return false;
  char32_t character = 0;
  while (!bytes.empty()) {
    const std::size_t length = ReadTableCharacter(bytes, *table, character);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

bool Transcode(std::string_view in, unsigned from, unsigned to, std::string& out) {
  out.clear();
  const CodePageTable* fromTable = FindCodePageTable(from);
  const CodePageTable* toTable = FindCodePageTable(to);
  if ((fromTable == nullptr && from != Utf8CodePage) || (toTable == nullptr && to != Utf8CodePage)) return false;
  out.reserve(in.size() * 2);
  while (!in.empty()) {
    char32_t character = 0;
    const std::size_t length =
        fromTable != nullptr ? ReadTableCharacter(in, *fromTable, character) : ReadUtf8Character(in, character);
    if (length == 0) return false;
    if (toTable == nullptr) {
      AppendUtf8(out, character);
    } else if (!AppendTableCharacter(out, character, *toTable)) {
      return false;
    }
    in.remove_prefix(length);
  }
  return true;
}
