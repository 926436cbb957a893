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

// Reads the well-formed UTF-8 character that `bytes` begins with into
// `character` and returns its length, or returns 0 when `bytes` is empty or
// begins with no well-formed character.
std::size_t ReadUtf8Character(std::string_view bytes, char32_t& character);

// Writes the UTF-8 form of `character`, a Unicode scalar value, at `out`,
// which has room for four bytes; returns the end of what it wrote.
char* WriteUtf8(char* out, char32_t character);
