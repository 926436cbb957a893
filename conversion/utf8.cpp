// UTF-8 at the level of single characters.
#include "utf8.h"

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence that starts at `p`, or 0 when it is malformed.
// The allowed range of the second byte rules out overlong forms, surrogates
// and values above U+10FFFF.
std::size_t SequenceLength(const unsigned char* p, std::size_t left) {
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

}  // namespace

bool IsAscii(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  return true;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t length = *p < 0x80 ? 1 : SequenceLength(p, left);
    if (length == 0) return false;
    p += length;
    left -= length;
  }
  return true;
}

std::size_t ReadUtf8Character(std::string_view bytes, char32_t& character) {
  if (bytes.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (p[0] < 0x80) {
    character = p[0];
    return 1;
  }
  const std::size_t length = SequenceLength(p, bytes.size());
  if (length == 0) return 0;
  const auto bits = [p](std::size_t i) { return static_cast<char32_t>(p[i] & 0x3F); };
  if (length == 2)
    character = static_cast<char32_t>(p[0] & 0x1F) << 6 | bits(1);
  else if (length == 3)
    character = static_cast<char32_t>(p[0] & 0x0F) << 12 | bits(1) << 6 | bits(2);
  else
    character = static_cast<char32_t>(p[0] & 0x07) << 18 | bits(1) << 12 | bits(2) << 6 | bits(3);
  return length;
}

char* WriteUtf8(char* out, char32_t character) {
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (character < 0x80) {
    *out++ = byte(character);
  } else if (character < 0x800) {
    *out++ = byte(0xC0 | (character >> 6));
    *out++ = byte(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    *out++ = byte(0xE0 | (character >> 12));
    *out++ = byte(0x80 | ((character >> 6) & 0x3F));
    *out++ = byte(0x80 | (character & 0x3F));
  } else {
    *out++ = byte(0xF0 | (character >> 18));
    *out++ = byte(0x80 | ((character >> 12) & 0x3F));
    *out++ = byte(0x80 | ((character >> 6) & 0x3F));
    *out++ = byte(0x80 | (character & 0x3F));
  }
  return out;
}
