// How the bytes of an address decoded from a link read as text. A link
// carries bytes only; whoever made it may have written them in the code page
// or in UTF-8, and the reader must see the text its author wrote.
#pragma once

#include <string_view>

enum class TextReading {
  Ascii,     // every byte is ASCII: the same text in every code page
  Utf8,      // UTF-8 text
  CodePage,  // text of the code page
  Bytes,     // neither: no reading keeps every byte
};

// How `bytes` read, for a text code page `codePage` (see code_page_text.h).
//
// Bytes that are valid UTF-8 and text of a single-byte code page at once read
// as UTF-8: text of such a code page that happens to be valid UTF-8 is rare.
// For a double-byte code page (936) it is common: about one Chinese word in
// sixty-five is also valid UTF-8, where it stands for letters that jump from
// one script to another. Such bytes read as UTF-8 only when the UTF-8 is
// plausible and tells itself apart: every word is made of the letters of one
// script in a plausible way, and some word is more than a lone letter, or
// some character lies beyond U+07FF (such as a Han character). Two accented
// letters alone, or a two-letter Greek or Cyrillic word, also need a rare
// character in the code page's reading. Otherwise the code page, the
// default, wins.
//
// Pure; never throws.
TextReading ReadText(std::string_view bytes, unsigned codePage);

// ReadText's reading of `bytes`, and the text it reads written as UTF-16 at
// `out`, which has room for one unit a byte: as UTF-8 for Utf8, and as
// WriteUtf16 writes text of the code page otherwise (Bytes keep every byte
// that begins no character as 0xDC00 + byte). Most text is read in one pass.
struct TextInUtf16 {
  TextReading reading;
  char16_t* end;  // the end of the units written
};
TextInUtf16 WriteTextAsUtf16(char16_t* out, std::string_view bytes, unsigned codePage);
