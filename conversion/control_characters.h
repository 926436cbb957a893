// Characters that a terminal acts on instead of showing: C0 and C1 controls
// and DEL, which can move the cursor, clear the screen or retitle the window;
// the line and paragraph separators (U+2028, U+2029), which break a line as
// a line feed does; and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which reorder what follows them and
// can hide a file's real extension.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

bool IsControlCharacter(char32_t character);

// Appends `text`, text of the text code page `codePage`, to `out` with each
// control character written visibly instead: "\x1B" for C0 controls and DEL,
// "\u0085" or "\u202E" for the others. Bytes that begin no character of the
// code page are appended as they are. Returns the number of characters
// escaped. Only what is shown changes: the caller keeps the text itself.
std::size_t AppendEscapingControls(std::string& out, std::string_view text, unsigned codePage);

// Whether `text`, text of the text code page `codePage`, holds a control
// character.
bool HoldsControlCharacter(std::string_view text, unsigned codePage);
