// Windows' tables of the code pages that text can be read and written in,
// made from Windows' own code page files (see make_code_page_tables.py), so
// that every program converts exactly as Windows does.
#pragma once

#include <span>

// Double-byte codes run from lead byte 0x81 to 0xFE, each with the trail
// bytes 0x40 to 0xFE.
constexpr unsigned FirstLeadByte = 0x81;
constexpr unsigned FirstTrailByte = 0x40;
constexpr unsigned TrailBytesPerLead = 0xFE - 0x40 + 1;

struct CodePageTable {
  unsigned number;
  // The character of each byte 0x80 to 0xFF, or 0 where Windows has none.
  // Windows writes a private-use character listed here as its byte, but
  // refuses that byte when it reads it. Bytes below 0x80 are ASCII.
  const char16_t* high;
  // For a double-byte code page, whose lead bytes are all of 0x81 to 0xFE,
  // the character of each double-byte code in the order above, or 0 where
  // Windows has none; otherwise null.
  const char16_t* doubleByte;
};

// The table of code page `number`, or null when there is none. Code page
// 65001 (UTF-8) has none: it needs no table.
const CodePageTable* FindCodePageTable(unsigned number);

// Every table, for tests.
std::span<const CodePageTable> CodePageTables();
