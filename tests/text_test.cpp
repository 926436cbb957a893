// How decoded bytes read as text, the code page tables, control characters
// and the flaws of links.
#include <gtest/gtest.h>

#include <string>

#include "base64.h"
#include "code_page_text.h"
#include "control_characters.h"
#include "hex.h"
#include "link_conversion.h"
#include "link_flaws.h"
#include "text_reading.h"

namespace {

// Maps each reading to a fixed word so that a failed EXPECT_STREQ prints a readable name rather
// than an enum value. The "?" after the switch covers a value outside the four enumerators, for
// which the switch returns nothing.
const char* NameOf(TextReading reading) {
  switch (reading) {
    case TextReading::Ascii:
      return "ASCII";
    case TextReading::Utf8:
      return "UTF-8";
    case TextReading::CodePage:
      return "code page";
    case TextReading::Bytes:
      return "bytes";
  }
  return "?";
}

// One row of the table: a label for the failure trace, the raw bytes, the code page they are
// judged under, and the reading that must be chosen. The ReadText test and the WriteTextAsUtf16
// test both run this table, so a new row checks both functions.
struct ReadingCase {
  const char* what;
  std::string bytes;
  unsigned codePage;
  TextReading expected;
};

// Chinese names in GBK whose bytes are valid UTF-8 as well, and UTF-8 names
// of many scripts, most of them valid GBK as well.
const ReadingCase ReadingCases[] = {
    {"ASCII", "http://server/file.zip", 936, TextReading::Ascii},
    {"GBK 图片, UTF-8 'ͼƬ' too", "http://x/\xCD\xBC\xC6\xAC.zip", 936, TextReading::CodePage},
    {"GBK 小说, UTF-8 'С˵' too", "http://x/\xD0\xA1\xCB\xB5.txt", 936, TextReading::CodePage},
    {"GBK 系统, UTF-8 'ϵͳ' too", "http://x/\xCF\xB5\xCD\xB3.iso", 936, TextReading::CodePage},
    {"GBK 学习, UTF-8 'ѧϰ' too", "\xD1\xA7\xCF\xB0", 936, TextReading::CodePage},
    {"GBK 喂喂, UTF-8 'ιι' too", "http://x/\xCE\xB9\xCE\xB9.mp3", 936, TextReading::CodePage},
    {"GBK 猫, UTF-8 lone 'è' too", "http://x/\xC3\xA8.jpg", 936, TextReading::CodePage},
    {"GBK with no UTF-8 reading", "http://x/\xCE\xC4\xBC\xFE.zip", 936, TextReading::CodePage},
    {"UTF-8 图片", "http://x/\xE5\x9B\xBE\xE7\x89\x87.zip", 936, TextReading::Utf8},
    {"UTF-8 café", "http://x/caf\xC3\xA9.pdf", 936, TextReading::Utf8},
    {"UTF-8 Größe",
     "http://x/Gr\xC3\xB6\xC3\x9F"
     "e.pdf",
     936, TextReading::Utf8},
    {"UTF-8 żółć", "http://x/\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.txt", 936, TextReading::Utf8},
    {"UTF-8 привет", "http://x/\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", 936, TextReading::Utf8},
    {"UTF-8 дом, GBK 写芯屑 too", "http://x/\xD0\xB4\xD0\xBE\xD0\xBC.txt", 936, TextReading::Utf8},
    {"UTF-8 ελληνικά", "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", 936, TextReading::Utf8},
    {"UTF-8 l'été, joined by an apostrophe", "l'\xC3\xA9t\xC3\xA9", 936, TextReading::Utf8},
    {"UTF-8 café with its accent combining (as macOS names files)", "cafe\xCC\x81", 936, TextReading::Utf8},
    {"UTF-8 Tiếng Việt", "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t", 936, TextReading::Utf8},
    {"UTF-8 with a right-to-left override",
     "\xE2\x80\xAE"
     "exe.txt",
     936, TextReading::Utf8},
    {"UTF-8 lone accented letter: the code page wins", "\xC3\xA8", 936, TextReading::CodePage},
    {"UTF-8 under a single-byte code page", "caf\xC3\xA9", 1252, TextReading::Utf8},
    {"single-byte code page text", "caf\xE9", 1252, TextReading::CodePage},
    {"GBK euro sign (0x80)", "\x80", 936, TextReading::CodePage},
    {"GBK user-defined area", "\xAA\xA1", 936, TextReading::CodePage},
    {"GBK lead byte at the end", "a\xC4", 936, TextReading::Bytes},
    {"neither UTF-8 nor GBK", "\xFF\xFF", 936, TextReading::Bytes},
    {"byte 1253 lacks", "\xAA", 1253, TextReading::Bytes},
    {"UTF-8 čí, GBK with a rare character too", "\xC4\x8D\xC3\xAD", 936, TextReading::Utf8},
    {"UTF-8 да, GBK 写坝 too", "\xD0\xB4\xD0\xB0", 936, TextReading::CodePage},
    {"UTF-8 code page, valid", "\xC3\xA9", 65001, TextReading::Utf8},
    {"UTF-8 code page, invalid", "\xCD\xBC\xC6", 65001, TextReading::Bytes},
};

// SCOPED_TRACE adds the label, the bytes in hex and the code page to any failure, so a mismatch
// names its row. Comparing names instead of enum values keeps the message readable.
TEST(ReadText, TellsTheTextItsAuthorWrote) {
  for (const ReadingCase& c : ReadingCases) {
    SCOPED_TRACE(std::string(c.what) + " " + Hex(c.bytes) + " in code page " + std::to_string(c.codePage));
    EXPECT_STREQ(NameOf(ReadText(c.bytes, c.codePage)), NameOf(c.expected));
  }
}

// The one-pass reading gives ReadText's reading, and the text in it.
TEST(WriteTextAsUtf16, WritesTheTextThatReadTextReads) {
  // The one-pass writer must agree with a two-step path: choose the reading by ReadText's rules,
  // then decode with WriteUtf16 under the code page that this reading implies.
  for (const ReadingCase& c : ReadingCases) {
    SCOPED_TRACE(std::string(c.what) + " " + Hex(c.bytes) + " in code page " + std::to_string(c.codePage));
    // The buffer is sized at one UTF-16 unit per input byte, as in the WriteUtf16 test below. The
    // end pointer that comes back then trims it to the units actually written.
    std::u16string shown(c.bytes.size(), u'?');
    const TextInUtf16 text = WriteTextAsUtf16(shown.data(), c.bytes, c.codePage);
    shown.resize(static_cast<std::size_t>(text.end - shown.data()));
    EXPECT_STREQ(NameOf(text.reading), NameOf(c.expected));
    // Only a UTF-8 reading decodes under Utf8CodePage. Every other reading, Ascii and Bytes
    // included, decodes under the row's own code page. So for the "a\xC4" row under 936, which
    // reads as Bytes, the expected text is "a" followed by whatever WriteUtf16 keeps for the lone
    // lead byte.
    const unsigned readAs = c.expected == TextReading::Utf8 ? Utf8CodePage : c.codePage;
    std::u16string expected(c.bytes.size(), u'?');
    expected.resize(static_cast<std::size_t>(WriteUtf16(expected.data(), c.bytes, readAs).end - expected.data()));
    // The strings are compared with == inside EXPECT_TRUE. A failure therefore shows the row's
    // trace but not the two strings.
    EXPECT_TRUE(shown == expected);
  }
}

// A conversion row: the input bytes, the source and target code pages, whether Transcode must
// succeed, and the exact bytes expected when it does. The out field is unused for rows that must
// fail.
struct TranscodeCase {
  const char* what;
  std::string in;
  unsigned from;
  unsigned to;
  bool ok;
  std::string out;
};

// Besides round trips and a single-byte source turning into double-byte output, the rows cover
// each way a conversion must refuse: a character the target lacks, malformed input, a byte left
// undefined, a best-fit substitute, and a code page with no table.
const TranscodeCase TranscodeCases[] = {
    {"UTF-8 to GBK", "\xE4\xBE\x8B\xE5\xAD\x90", 65001, 936, true, "\xC0\xFD\xD7\xD3"},
    {"GBK to UTF-8", "\xC0\xFD\xD7\xD3", 936, 65001, true, "\xE4\xBE\x8B\xE5\xAD\x90"},
    {"euro sign, 936's single byte 0x80", "\x80", 936, 65001, true, "\xE2\x82\xAC"},
    {"user-defined area to a private-use character", "\xAA\xA1", 936, 65001, true, "\xEE\x80\x80"},
    {"1252 to 1251 through Unicode", "\xE9", 1252, 28591, true, "\xE9"},
    {"one byte of 1252 to two of 936", "a\xE9\xE9", 1252, 936, true, "a\xA8\xA6\xA8\xA6"},
    {"a character the code page lacks", "\xF0\x9F\x98\x80", 65001, 936, false, ""},
    {"not valid UTF-8", "\xC3", 65001, 936, false, ""},
    {"lead byte without its trail byte", "a\xC0", 936, 65001, false, ""},
    {"byte that 1253 leaves undefined", "\xAA", 1253, 65001, false, ""},
    {"C1 control that 1252 passes through", "\x81", 1252, 65001, true, "\xC2\x81"},
    {"best fit is no conversion (ā in 1252)", "\xC4\x81", 65001, 1252, false, ""},
    {"code page without a table", "abc", 65001, 932, false, ""},
};

TEST(Transcode, ConvertsExactlyOrFails) {
  for (const TranscodeCase& c : TranscodeCases) {
    SCOPED_TRACE(std::string(c.what) + " " + Hex(c.in));
    std::string out;
    // ASSERT_EQ ends the whole test at the first row whose success flag is wrong. The output is
    // compared only when success is expected, since failing rows carry no expected bytes.
    ASSERT_EQ(Transcode(c.in, c.from, c.to, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(Hex(out), Hex(c.out));
    }
  }
}

// Walks the whole two-byte grid: lead bytes 0x81 to 0xFE and trail bytes 0x40 to 0xFE, which is
// 126 × 191 = 24066 pairs. Pairs that Transcode rejects are skipped. Each accepted pair must come
// back through UTF-8 as the same two bytes, so no two accepted codes share a Unicode character.
// The final count then pins exactly how many pairs decode.
TEST(Transcode, EveryCodeOf936ComesBackThroughUtf8) {
  std::size_t characters = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string code = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string text;
      std::string back;
      if (!Transcode(code, 936, Utf8CodePage, text)) continue;
      ++characters;
      ASSERT_TRUE(Transcode(text, Utf8CodePage, 936, back)) << Hex(code);
      ASSERT_EQ(Hex(back), Hex(code));
    }
  }
  EXPECT_EQ(characters, 23940u);  // GBK's double-byte codes, user-defined areas included, as Windows has them
}

// An escaping row: the input text, its code page, the exact visible rendering, and how many
// controls AppendEscapingControls must report having escaped.
struct EscapeCase {
  const char* what;
  std::string text;
  unsigned codePage;
  std::string shown;
  std::size_t escaped;
};

const EscapeCase EscapeCases[] = {
    {"plain text", "http://x/\xE4\xBE\x8B.zip", 65001, "http://x/\xE4\xBE\x8B.zip", 0},
    {"a terminal title sequence", "\x1B]0;pwn\x07", 65001, "\\x1B]0;pwn\\x07", 2},
    {"clear screen, tab, DEL", "\x1B[2J\t\x7F", 65001, "\\x1B[2J\\x09\\x7F", 3},
    {"C1 control in UTF-8",
     "a\xC2\x9B"
     "b",
     65001, "a\\u009Bb", 1},
    {"right-to-left override",
     "\xE2\x80\xAE"
     "exe.txt",
     65001, "\\u202Eexe.txt", 1},
    {"isolate",
     "\xE2\x81\xA6"
     "x",
     65001, "\\u2066x", 1},
    {"GBK text keeps its double-byte characters", "\xC0\xFD\x1B", 936, "\xC0\xFD\\x1B", 1},
    {"C1 control of ISO 8859-1", "a\x85", 28591, "a\\u0085", 1},
    {"bytes that are no text are kept", "\xFF\x1B", 65001, "\xFF\\x1B", 1},
};

TEST(AppendEscapingControls, ShowsEveryControlVisibly) {
  for (const EscapeCase& c : EscapeCases) {
    SCOPED_TRACE(std::string(c.what) + " " + Hex(c.text));
    // The string starts as "<" to show that the text is appended after existing content rather
    // than replacing it.
    std::string shown = "<";
    EXPECT_EQ(AppendEscapingControls(shown, c.text, c.codePage), c.escaped);
    EXPECT_EQ(shown, "<" + c.shown);
    // This ties the two functions together: HoldsControlCharacter must be true exactly when
    // AppendEscapingControls escaped at least one character.
    EXPECT_EQ(HoldsControlCharacter(c.text, c.codePage), c.escaped > 0);
  }
}

// A link and the flaw value that FindLinkFlaws must return for it, where 0 means no flaw.
struct FlawCase {
  const char* what;
  std::string link;
  unsigned flaws;
};

// A link long enough for several steps of sixteen characters, whose payload
// holds every base64 character: the bytes 1 to 255.
std::string LinkOfEveryCharacter() {
  // Byte 0 is left out so that the payload never triggers the NUL flaw. The 255 bytes encode as 85
  // groups of four, which is 340 base64 characters with no padding. After the seven-character
  // scheme, that makes a link of 347 characters.
  std::string bytes;
  for (int byte = 1; byte < 256; ++byte) bytes += static_cast<char>(byte);
  return "qqdl://" + Base64Encode(bytes);
}

// The text is taken by value and returned, so each row changes its own copy of LongLink at a
// single offset. Offset 9 falls inside the payload, which starts at offset 7 after the scheme.
std::string WithByte(std::string text, std::size_t at, char byte) {
  text[at] = byte;
  return text;
}

// LongLink must be defined before FlawCases, because the table's initializers read it.
// Namespace-scope objects in one file are initialized in the order they are defined.
const std::string LongLink = LinkOfEveryCharacter();

// Dropped padding on its own is tolerated and gives 0. Each of these gives its flaw: a NUL among
// the decoded bytes, a wrapper that is missing or cut short, or any character outside standard
// base64, including padding before the end. The long rows place one bad character early, mid-way
// and near the end of the 340-character payload, and each position must still be caught.
const FlawCase FlawCases[] = {
    {"no link", "http://server/file.zip", 0},
    {"well-formed thunder link", "thunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo=", 0},
    {"well-formed flashget link", "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd&1926", 0},
    {"well-formed qqdl link", "qqdl://aHR0cDovL3NlcnZlci9maWxlLnppcA==", 0},
    {"thunder link whose ZZ spans its last two groups", "thunder://QUFhYmNaWg==", 0},
    {"flashget link whose marker ends in its padded group", "Flashget://W0ZMQVNIR0VUXWFiW0ZMQVNIR0VUXQ==&1926", 0},
    {"qqdl link without padding", "qqdl://YWI", 0},
    {"scheme alone", "thunder://", 0},
    {"thunder link that lost its padding", "thunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo", 0},
    {"thunder link that lost \"==\"", "thunder://QUFhYmNaWg", 0},
    {"flashget link that lost its padding", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0&1926", 0},
    {"flashget link that lost \"==\" before its suffix", "Flashget://W0ZMQVNIR0VUXWFiW0ZMQVNIR0VUXQ&1926", 0},
    {"qqdl link that lost \"=\" after a NUL", "qqdl://YWJjAA", CutAtNul},
    {"thunder link cut short inside ZZ", "thunder://QUFhYmNaW", ThunderUnwrapped},
    {"thunder link whose lost padding leaves a byte after ZZ", "thunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlp",
     ThunderUnwrapped},
    {"flashget link whose last marker is cut short", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFV&1926", FlashGetUnmarked},
    {"thunder link without AA...ZZ", "thunder://aHR0cDovL3NlcnZlci9maWxlLnppcA==", ThunderUnwrapped},
    {"short thunder link without AA...ZZ", "thunder://YWJjZGVm", ThunderUnwrapped},
    {"thunder link without ZZ", "thunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlw", ThunderUnwrapped},
    {"flashget link without markers", "Flashget://aHR0cDovL3NlcnZlci9maWxlLnppcA==&1926", FlashGetUnmarked},
    {"URL-safe base64", "qqdl://YW-j", ForeignCharacters},
    {"space inside", "qqdl://YW Jj", ForeignCharacters},
    {"padding inside", "qqdl://YQ==YWJj", ForeignCharacters},
    {"a NUL with bytes after it", "qqdl://YQBi", CutAtNul},
    {"a NUL byte at the very end", "qqdl://YWJjAA==", CutAtNul},
    {"a NUL inside AA...ZZ", "thunder://QUEAeHl6Wlo=", CutAtNul},
    {"long, with every base64 character", LongLink, 0},
    {"long, a \"-\" among the first sixteen", WithByte(LongLink, 9, '-'), ForeignCharacters},
    {"long, a \".\" in a middle step", WithByte(LongLink, 210, '.'), ForeignCharacters},
    {"long, a byte above 0x7F", WithByte(LongLink, 120, '\xB0'), ForeignCharacters},
    {"long, \"=\" before the end", WithByte(LongLink, 300, '='), ForeignCharacters},
    {"long, a \"_\" among the last characters", WithByte(LongLink, LongLink.size() - 2, '_'), ForeignCharacters},
};

TEST(FindLinkFlaws, NamesWhatIsOff) {
  for (const FlawCase& c : FlawCases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.link);
    const CodePage gbk = CodePage::FromNumber(936);
    // Both overloads must agree. One is given the length of the link's converted original form,
    // computed here with ConvertLink; the other converts the link itself. Both run under the GBK
    // code page.
    EXPECT_EQ(FindLinkFlaws(c.link, ConvertLink(c.link, LinkType::Original, gbk).size(), gbk), c.flaws);
    EXPECT_EQ(FindLinkFlaws(c.link, gbk), c.flaws) << "converting it itself";
  }
}

// A pasted address, its code page, and linkAt: the byte offset where FindDressedLink must find the
// link beginning. The value is 0 when there is nothing to strip or no link to find.
struct DressedCase {
  const char* what;
  std::string address;
  unsigned codePage;
  std::size_t linkAt;
};

// Only dressing that lies wholly before the link is skipped, while a word, an address or a quoted
// plain address gives 0. For example, `<a href="` is 9 bytes, so the anchor row expects 9. GBK
// curly quotes take 2 bytes and UTF-8 ones take 3. In the last row, under 936, 0x81 pairs with the
// quote byte as one character, so no quote is left to strip.
const DressedCase DressedCases[] = {
    {"a link itself", "thunder://QUFhWlo=", 936, 0},
    {"a plain address", "http://server/file.zip", 936, 0},
    {"spaces alone", "   ", 936, 0},
    {"a link inside an address", "http://a/?u=thunder://QUFhWlo=", 936, 0},
    {"a quoted address", "\"http://a/b\"", 936, 0},
    {"a word before a link", "x thunder://QUFhWlo=", 936, 0},
    {"in double quotes", "\"thunder://QUFhWlo=\"", 936, 1},
    {"spaces and a tab", "  \tqqdl://YWJj", 936, 3},
    {"in single quotes, upper case", "'QQDL://YWJj'", 936, 1},
    {"an anchor tag", "<a href=\"Flashget://YWJj&1926\">get</a>", 936, 9},
    {"an anchor tag with a class", "<A class=x HREF='qqdl://YWJj'>", 936, 17},
    {"in angle brackets", "<qqdl://YWJj>", 936, 1},
    {"a UTF-8 byte order mark", "\xEF\xBB\xBFthunder://QUFhWlo=", 936, 3},
    {"a zero-width space, kept as UTF-8", "\xE2\x80\x8Bqqdl://YWJj", 936, 3},
    {"GBK curly quotes", "\xA1\xB0qqdl://YWJj\xA1\xB1", 936, 2},
    {"a GBK ideographic space", "\xA1\xA1qqdl://YWJj", 936, 2},
    {"a no-break space of 1252", "\xA0qqdl://YWJj", 1252, 1},
    {"UTF-8 curly quotes under 65001", "\xE2\x80\x9Cqqdl://YWJj\xE2\x80\x9D", 65001, 3},
    {"a lead byte that takes the quote along", "\x81\"qqdl://YWJj", 936, 0},
};

TEST(FindDressedLink, FindsTheLinkAfterWhatAPasteAdds) {
  for (const DressedCase& c : DressedCases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Hex(c.address));
    EXPECT_EQ(FindDressedLink(c.address, CodePage::FromNumber(c.codePage)), c.linkAt);
  }
}

// A row for WriteUtf16: the bytes, the code page, the exact UTF-16 units expected, and the two
// flags the call must return. In the rows, ascii is true only for the plain ASCII text and the
// empty text. whole is false wherever some byte formed no character.
struct Utf16Case {
  const char* what;
  std::string bytes;
  unsigned codePage;
  std::u16string units;
  bool ascii;
  bool whole;
};

// A byte that forms no character is kept as one unit, 0xDC00 plus the byte, so a lone lead byte
// 0xC0 becomes 0xDCC0. The UTF-8 pattern of a surrogate becomes three such units rather than one
// character. After a stranded lead byte, the trail 0x7F is still read as ASCII.
const Utf16Case Utf16Cases[] = {
    {"ASCII", "a\x01~", 936, u"a\x01~", true, true},
    {"GBK", "\xC0\xFD\x80", 936, u"例€", false, true},
    {"a lead byte at the end", "a\xC0", 936, u"a\xDCC0", false, false},
    {"a lead byte before an invalid trail byte", "\xC0\x7F", 936, u"\xDCC0\x7F", false, false},
    {"UTF-8 of two and three bytes", "\xC4\x81\xE4\xBE\x8B", 65001, u"ā例", false, true},
    {"UTF-8 beyond the BMP", "\xF0\x9F\x98\x80", 65001, u"\xD83D\xDE00", false, true},
    {"a surrogate's UTF-8 pattern is no character", "\xED\xA0\x80", 65001, u"\xDCED\xDCA0\xDC80", false, false},
    {"a byte that 1253 leaves undefined", "\xAA\xE1", 1253, u"\xDCAA\x03B1", false, false},
    {"a private-use byte of 874 read as Windows reads it", "\xDB", 874, u"\xDCDB", false, false},
    {"the empty text", "", 65001, u"", true, true},
};

TEST(WriteUtf16, ReadsEveryCharacterAndKeepsEveryOtherByte) {
  for (const Utf16Case& c : Utf16Cases) {
    SCOPED_TRACE(std::string(c.what) + " " + Hex(c.bytes));
    std::u16string units(c.bytes.size(), u'?');
    const Utf16Writing writing = WriteUtf16(units.data(), c.bytes, c.codePage);
    // The buffer holds one unit per input byte, and the returned end trims it. The beyond-the-BMP
    // row shows four bytes yielding only two units.
    units.resize(static_cast<std::size_t>(writing.end - units.data()));
    EXPECT_TRUE(units == c.units);
    EXPECT_EQ(writing.ascii, c.ascii);
    EXPECT_EQ(writing.whole, c.whole);
  }
}

}  // namespace
