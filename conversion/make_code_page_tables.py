#!/usr/bin/env python3
"""Writes code_page_tables.cpp, the code page tables of every program, from
Windows' own tables in the NLS format (c_NNN.nls, as Wine ships them in
/usr/share/wine/nls). Run it again only when the list of code pages changes;
its output is kept with the sources, so that no build needs Wine.

    python3 conversion/make_code_page_tables.py [NLS_DIRECTORY] > conversion/code_page_tables.cpp
    python3 conversion/make_code_page_tables.py --code-pages    (prints the code pages covered)

Each table gives the character of every code that Windows converts both ways
(MultiByteToWideChar gives the character, and WideCharToMultiByte without
best fit gives the code back), and 0 for every other code. Best-fit mappings,
such as 1252's "ā" written as "a", are thereby left out. A single byte that
Windows maps to a private-use character is written by Windows but refused
when read; the table keeps it, and the reader refuses it as Windows does.
Bytes below 0x80 are ASCII in every code page here (checked).
"""
import struct
import sys

# The code pages that linkconv --code-page accepts, but 65001 (UTF-8).
CODE_PAGES = [
    437, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874, 936, 1250, 1251, 1252, 1253, 1254, 1255,
    1256, 1257, 1258, 20866, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605,
]
FIRST_LEAD, LAST_LEAD, FIRST_TRAIL, LAST_TRAIL = 0x81, 0xFE, 0x40, 0xFE


class NlsTable:
    def __init__(self, path):
        data = open(path, "rb").read()
        words = struct.unpack(f"<{len(data) // 2}H", data[: len(data) // 2 * 2])
        header = words[0]
        self.code_page = words[1]
        at = header
        wide_at = at + words[at] + 1
        self.single = words[at + 1 : at + 257]
        at += 257
        at += 1 + (256 if words[at] else 0)  # the glyph table, if any
        self.offsets = words[at + 1 :] if words[at] else None
        self.leads = {lead for lead in range(256) if self.offsets and self.offsets[lead]}
        if self.offsets:
            self.wide = words[wide_at : wide_at + 65536]
        else:
            self.wide = data[wide_at * 2 : wide_at * 2 + 65536]

    def to_unicode(self, code):
        if code < 256:
            return self.single[code]
        return self.offsets[self.offsets[code >> 8] + (code & 255)]

    def character(self, code):
        character = self.to_unicode(code)
        return character if self.wide[character] == code else 0


def read_table(directory, code_page):
    table = NlsTable(f"{directory}/c_{code_page}.nls")
    if table.code_page != code_page:
        sys.exit(f"c_{code_page}.nls holds code page {table.code_page}")
    for byte in range(0x80):
        if table.character(byte) != byte:
            sys.exit(f"code page {code_page}: byte {byte:#x} is not ASCII")
    if table.leads and table.leads != set(range(FIRST_LEAD, LAST_LEAD + 1)):
        sys.exit(f"code page {code_page}: lead bytes other than {FIRST_LEAD:#x} to {LAST_LEAD:#x}")
    return table


def array_lines(values):
    for start in range(0, len(values), 12):
        yield "    " + " ".join(f"0x{value:04X}," for value in values[start : start + 12])


def main():
    if sys.argv[1:] == ["--code-pages"]:
        print(" ".join(map(str, CODE_PAGES)))
        return
    directory = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/wine/nls"
    out = [
        "// Made by conversion/make_code_page_tables.py from Windows' code page tables; do not edit.",
        '#include "code_page_tables.h"',
        "",
        "#include <algorithm>",
        "#include <iterator>",
        "",
        "namespace {",
        "",
        "// clang-format off",
    ]
    entries = []
    for code_page in CODE_PAGES:
        table = read_table(directory, code_page)
        out.append(f"constexpr char16_t High{code_page}[128] = {{")
        out.extend(array_lines([table.character(byte) for byte in range(0x80, 0x100)]))
        out.append("};")
        double_name = "nullptr"
        if table.leads:
            double_name = f"Double{code_page}"
            codes = [
                table.character(lead * 256 + trail)
                for lead in range(FIRST_LEAD, LAST_LEAD + 1)
                for trail in range(FIRST_TRAIL, LAST_TRAIL + 1)
            ]
            out.append(f"constexpr char16_t {double_name}[{len(codes)}] = {{")
            out.extend(array_lines(codes))
            out.append("};")
        entries.append(f"    {{{code_page}, High{code_page}, {double_name}}},")
    out += ["", "constexpr CodePageTable Tables[] = {", *entries, "};", "// clang-format on", ""]
    out += [
        "constexpr bool NumberedBefore(const CodePageTable& table, unsigned number) { return table.number < number; }",
        "",
        "// The tables in the order of their numbers, so that a search halves them.",
        "static_assert(std::is_sorted(std::begin(Tables), std::end(Tables),",
        "                             [](const CodePageTable& a, const CodePageTable& b) { return a.number < b.number; }));",
        "",
        "}  // namespace",
        "",
        "const CodePageTable* FindCodePageTable(unsigned number) {",
        "  const CodePageTable* table = std::lower_bound(std::begin(Tables), std::end(Tables), number, NumberedBefore);",
        "  return table != std::end(Tables) && table->number == number ? table : nullptr;",
        "}",
        "",
        "std::span<const CodePageTable> CodePageTables() { return Tables; }",
    ]
    print("\n".join(out))


if __name__ == "__main__":
    main()
