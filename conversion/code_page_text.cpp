// Reading goes through the tables directly; writing through a table from
// character to code, made for each code page the first time it is written.
#include "code_page_text.h"

#include <algorithm>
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

// A character read from text: its value, and its length in bytes, which is 0
// where the text begins with no character.
struct CharacterRead {
  char32_t character;
  std::size_t length;
};

// Reads the character at `p`, of a text with `left` bytes from there, in the
// code page of `table`.
CharacterRead ReadTableCharacterAt(const unsigned char* p, std::size_t left, const CodePageTable& table) {
  const unsigned char byte = p[0];
  if (byte < 0x80) return {byte, 1};
  if (table.doubleByte != nullptr && byte >= FirstLeadByte && byte <= 0xFE) {
    if (left < 2 || p[1] < FirstTrailByte || p[1] > 0xFE) return {0, 0};
    const char32_t character = table.doubleByte[(byte - FirstLeadByte) * TrailBytesPerLead + p[1] - FirstTrailByte];
    return {character, character != 0 ? 2u : 0u};
  }
  const char32_t character = table.high[byte - 0x80];
  const bool privateUse = character >= 0xE000 && character <= 0xF8FF;
  return {character, character != 0 && !privateUse ? 1u : 0u};
}

CharacterRead ReadUtf8CharacterAt(const unsigned char* p, std::size_t left) {
  const std::size_t length = p[0] < 0x80 ? 1 : utf8::SequenceLength(p, left);
  return {length != 0 ? utf8::SequenceValue(p, length) : 0, length};
}

std::size_t ReadTableCharacter(std::string_view bytes, const CodePageTable& table, char32_t& character) {
  const CharacterRead read =
      ReadTableCharacterAt(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), table);
  if (read.length != 0) character = read.character;
  return read.length;
}

// Writes `character` at `out` in the code page whose codes are `codes`;
// returns the end of what it wrote, or null when the code page lacks the
// character.
char* WriteTableCharacter(char* out, char32_t character, const CodesOfCharacters& codes) {
  if (character > 0xFFFF) return nullptr;
  const std::uint16_t code = codes[character];
  if (code == 0) return nullptr;
  if (code > 0xFF) *out++ = static_cast<char>(code >> 8);
  *out++ = static_cast<char>(code & 0xFF);
  return out;
}

// WriteUtf16 with `read`, which reads the character at a place of the text as
// ReadTableCharacterAt does.
template <typename Read>
Utf16Writing WriteUtf16With(char16_t* out, std::string_view bytes, Read read) {
  bool ascii = true;
  bool whole = true;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p != end) {
    if (*p < 0x80) {
      *out++ = *p++;
      continue;
    }
    ascii = false;
    const CharacterRead character = read(p, static_cast<std::size_t>(end - p));
    if (character.length == 0) {
      whole = false;
      *out++ = static_cast<char16_t>(0xDC00 + *p++);
      continue;
    }
    if (character.character > 0xFFFF) {
      *out++ = static_cast<char16_t>(0xD800 + ((character.character - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (character.character & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(character.character);
    }
    p += character.length;
  }
  return {out, ascii, whole};
}

}  // namespace

bool IsTextCodePage(unsigned codePage) { return codePage == Utf8CodePage || FindCodePageTable(codePage) != nullptr; }

std::size_t ReadCharacter(std::string_view bytes, unsigned codePage, char32_t& character) {
  if (bytes.empty()) return 0;
  if (codePage == Utf8CodePage) return ReadUtf8Character(bytes, character);
  const CodePageTable* table = FindCodePageTable(codePage);
  return table != nullptr ? ReadTableCharacter(bytes, *table, character) : 0;
}

Utf16Writing WriteUtf16(char16_t* out, std::string_view bytes, unsigned codePage) {
  if (codePage == Utf8CodePage) return WriteUtf16With(out, bytes, ReadUtf8CharacterAt);
  if (const CodePageTable* table = FindCodePageTable(codePage))
    return WriteUtf16With(out, bytes, [table](const unsigned char* p, std::size_t left) {
      return ReadTableCharacterAt(p, left, *table);
    });
  return WriteUtf16With(out, bytes, [](const unsigned char*, std::size_t) { return CharacterRead{0, 0}; });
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
  const CodePageTable* fromTable = FindCodePageTable(from);
  const CodePageTable* toTable = FindCodePageTable(to);
  if ((fromTable == nullptr && from != Utf8CodePage) || (toTable == nullptr && to != Utf8CodePage)) return false;
  if (from == to) {
    out.assign(in);
    return IsCodePageText(in, from);
  }
  const CodesOfCharacters* codes = toTable != nullptr ? &CodesOf(*toTable) : nullptr;
  // A character takes at most three bytes in UTF-8 for every byte it takes
  // in a code page, and at most two in a code page for every byte of UTF-8 or
  // of another code page.
  out.resize(in.size() * (codes == nullptr ? 3 : 2));
  char* written = out.data();
  while (!in.empty()) {
    // ASCII is the same in every one of these code pages: runs of it are copied whole.
    const auto ascii = static_cast<std::size_t>(
        std::find_if(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) - in.begin());
    written = std::copy_n(in.data(), ascii, written);
    in.remove_prefix(ascii);
    if (in.empty()) break;
    char32_t character = 0;
    const std::size_t length =
        fromTable != nullptr ? ReadTableCharacter(in, *fromTable, character) : ReadUtf8Character(in, character);
    if (length == 0) return false;
    written = codes == nullptr ? WriteUtf8(written, character) : WriteTableCharacter(written, character, *codes);
    if (written == nullptr) return false;
    in.remove_prefix(length);
  }
  out.resize(static_cast<std::size_t>(written - out.data()));
  return true;
}
