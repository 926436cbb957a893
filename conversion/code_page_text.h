// Text in the code pages that linkconv and the web module read and write:
// every code page with a table (see code_page_tables.h) and UTF-8. Each
// converts exactly as Windows' MultiByteToWideChar and WideCharToMultiByte
// (without best fit) do, on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr unsigned Utf8CodePage = 65001;

// True for 65001 and every code page with a table.
bool IsTextCodePage(unsigned codePage);

// Reads the character that `bytes` begins with in `codePage`, a text code
// page, into `character` and returns its length in bytes; returns 0 when
// `bytes` is empty or begins with no character of the code page.
std::size_t ReadCharacter(std::string_view bytes, unsigned codePage, char32_t& character);

// What WriteUtf16 wrote.
struct Utf16Writing {
  char16_t* end;  // the end of the units written
  bool ascii;     // every byte was ASCII
  bool whole;     // every byte was part of a character: the bytes are text of the code page
};

// Writes `bytes`, text of the text code page `codePage`, as UTF-16 units at
// `out`, which has room for one unit a byte. A byte that begins no character
// becomes the lone surrogate 0xDC00 + byte, so that no byte is lost.
Utf16Writing WriteUtf16(char16_t* out, std::string_view bytes, unsigned codePage);

// True when every byte of `bytes` is part of a character of `codePage`.
bool IsCodePageText(std::string_view bytes, unsigned codePage);

// Converts `in`, text of code page `from`, into code page `to` (both text
// code pages) and puts the result in `out`. Returns false, leaving `out`
// unspecified, when `in` is not text of `from` or holds a character that `to`
// lacks. Never throws but std::bad_alloc.
bool Transcode(std::string_view in, unsigned from, unsigned to, std::string& out);
