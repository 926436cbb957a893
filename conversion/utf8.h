// UTF-8 at the level of single characters, for text whose encoding is not
// known for sure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

bool IsAscii(std::string_view bytes);

// True when `bytes` is well-formed UTF-8: shortest forms only, no surrogates,
// nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

namespace utf8 {

inline bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence that starts at `p`, with `left` bytes from
// there, or 0 when it is malformed. The allowed range of the second byte
// rules out overlong forms, surrogates and values above U+10FFFF.
inline std::size_t SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char lead = p[0];
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || p[1] < low || p[1] > high) return 0;
  if (length >= 3 && !IsContinuation(p[2])) return 0;
  if (length == 4 && !IsContinuation(p[3])) return 0;
  return length;
}

// The character of the well-formed sequence of `length` bytes at `p`.
inline char32_t SequenceValue(const unsigned char* p, std::size_t length) {
  const auto bits = [p](std::size_t i) { return static_cast<char32_t>(p[i] & 0x3F); };
  switch (length) {
    case 1:
      return p[0];
    case 2:
      return static_cast<char32_t>(p[0] & 0x1F) << 6 | bits(1);
    case 3:
      return static_cast<char32_t>(p[0] & 0x0F) << 12 | bits(1) << 6 | bits(2);
    default:
      return static_cast<char32_t>(p[0] & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3);
  }
}

}  // namespace utf8

// Reads the well-formed UTF-8 character that `bytes` begins with into
// `character` and returns its length, or returns 0 when `bytes` is empty or
// begins with no well-formed character. Inline, as text is read a character
// at a time.
inline std::size_t ReadUtf8Character(std::string_view bytes, char32_t& character) {
  if (bytes.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t length = p[0] < 0x80 ? 1 : utf8::SequenceLength(p, bytes.size());
  if (length != 0) character = utf8::SequenceValue(p, length);
  return length;
}

// Writes the UTF-8 form of `character`, a Unicode scalar value, at `out`,
// which has room for four bytes; returns the end of what it wrote.
char* WriteUtf8(char* out, char32_t character);
