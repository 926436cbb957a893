// UTF-8 at the level of single characters.
#include "utf8.h"

bool IsAscii(std::string_view bytes) {
  // Every byte is read, with no early way out, so that the compiler takes many at a step.
  unsigned char bits = 0;
  for (char c : bytes) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t length = *p < 0x80 ? 1 : utf8::SequenceLength(p, left);
    if (length == 0) return false;
    p += length;
    left -= length;
  }
  return true;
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
