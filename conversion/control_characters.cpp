/*
 * Reads text of a text code page one character at a time through ReadCharacter, and either escapes
 * its control characters or reports whether it holds any.
 */
#include "control_characters.h"

#include <cstdio>

#include "code_page_text.h"

bool IsControlCharacter(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F) || character == 0x061C || character == 0x200E ||
         character == 0x200F || (character >= 0x2028 && character <= 0x202E) ||
         (character >= 0x2066 && character <= 0x2069);
}

std::size_t AppendEscapingControls(std::string& out, std::string_view text, unsigned codePage) {
  std::size_t escaped = 0;
  while (!text.empty()) {
    char32_t character = 0;
    std::size_t length = ReadCharacter(text, codePage, character);
    // A byte that begins no character is copied alone, so the scan always moves on by at least one
    // byte.
    if (length == 0) {
      length = 1;
    } else if (IsControlCharacter(character)) {
      char escape[8];
      const char* format = character < 0x80 ? "\\x%02X" : "\\u%04X";
      const int size = std::snprintf(escape, sizeof escape, format, static_cast<unsigned>(character));
      out.append(escape, static_cast<std::size_t>(size));
      text.remove_prefix(length);
      ++escaped;
      continue;
    }
    out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return escaped;
}

bool HoldsControlCharacter(std::string_view text, unsigned codePage) {
  while (!text.empty()) {
    char32_t character = 0;
    const std::size_t length = ReadCharacter(text, codePage, character);
    if (length != 0 && IsControlCharacter(character)) return true;
    // Unreadable bytes are skipped one at a time, as in AppendEscapingControls.
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return false;
}
