// Conversion between the four forms under a double-byte code page (936) and a
// single-byte one (1252).
#include "link_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hex.h"
#include "reference_base64.h"

using namespace std::string_literals;

namespace {

// Under code page 936 each byte from 0x81 to 0xFE is a lead byte that takes the next byte along as
// one character, as the last test checks.
const CodePage Gbk = CodePage::FromNumber(936);
// Code page 1252 has no lead bytes, so every byte is a character of its own and each search may
// match at any byte.
const CodePage Latin = CodePage::FromNumber(1252);

// One input and what ConvertLink should give for each of the four types; `forms` is indexed by the
// LinkType cast to int: 0 original, 1 thunder, 2 flashget, 3 qqdl.
struct FormsCase {
  const char* what;
  std::string input;
  std::array<std::string, 4> forms;  // by LinkType
};

// The plain address followed by its thunder, FlashGet and qqdl links; any one of the four converts
// to each of the others.
const std::array<std::string, 4> ServerFile = {
    "http://server/file.zip", "thunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo=",
    "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd&1926",
    "qqdl://aHR0cDovL3NlcnZlci9maWxlLnppcA=="};

// An empty original gives empty thunder and qqdl forms, but the FlashGet form still wraps the
// empty text in its markers and adds "&1926".
const std::array<std::string, 4> EmptyOriginal = {"", "", "Flashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=&1926", ""};

// These hold under both code pages: none of them has a byte above 0x7F.
const FormsCase AsciiCases[] = {
    {"original address", ServerFile[0], ServerFile},
    {"thunder link", ServerFile[1], ServerFile},
    {"flashget link", ServerFile[2], ServerFile},
    {"qqdl link", ServerFile[3], ServerFile},
    {"scheme in capitals", "THUNDER://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo=", ServerFile},
    {"scheme in mixed case", "FlashGet://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd", ServerFile},
    {"qqdl in capitals", "QQDL://aHR0cDovL3NlcnZlci9maWxlLnppcA==", ServerFile},
    {"flashget without suffix", "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd", ServerFile},
    {"flashget with another suffix", "flashget://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd&x&y",
     ServerFile},
    {"thunder link with line breaks", "thunder://QUFodHRwOi8vc2Vy\r\ndmVyL2ZpbGUuemlwWlo=", ServerFile},
    {"no scheme",
     "abc",
     {"abc", "thunder://QUFhYmNaWg==", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1926", "qqdl://YWJj"}},
    {"'://' at the start",
     "://abc",
     {"://abc", "thunder://QUE6Ly9hYmNaWg==", "Flashget://W0ZMQVNIR0VUXTovL2FiY1tGTEFTSEdFVF0=&1926",
      "qqdl://Oi8vYWJj"}},
    {"leading space is no scheme",
     " thunder://QUFhYmNaWg==",
     {" thunder://QUFhYmNaWg==", "thunder://QUEgdGh1bmRlcjovL1FVRmhZbU5hV2c9PVpa",
      "Flashget://W0ZMQVNIR0VUXSB0aHVuZGVyOi8vUVVGaFltTmFXZz09W0ZMQVNIR0VUXQ==&1926",
      "qqdl://IHRodW5kZXI6Ly9RVUZoWW1OYVdnPT0="}},
    {"thunder scheme alone", "thunder://", EmptyOriginal},
    {"flashget scheme alone", "Flashget://", EmptyOriginal},
    {"qqdl scheme alone", "qqdl://", EmptyOriginal},
    {"thunder payload of four bytes", "thunder://QUFaWg==", EmptyOriginal},
    {"thunder payload without wrapper loses two bytes each end",
     "thunder://YWJjZGVm",
     {"cd", "thunder://QUFjZFpa", "Flashget://W0ZMQVNIR0VUXWNkW0ZMQVNIR0VUXQ==&1926", "qqdl://Y2Q="}},
    {"thunder payload cut by a decoded NUL", "thunder://QUEAYWJj", EmptyOriginal},
    {"flashget payload without marker is kept whole",
     "flashget://YWJj&1926",
     {"abc", "thunder://QUFhYmNaWg==", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1926", "qqdl://YWJj"}},
    {"flashget '&' at the start is decoded with the rest",
     "flashget://&YWJj",
     {"\x01\x85\x89\x8c", "thunder://QUEBhYmMWlo=", "Flashget://W0ZMQVNIR0VUXQGFiYxbRkxBU0hHRVRd&1926",
      "qqdl://AYWJjA=="}},
    {"flashget closing marker too close gives empty",
     "flashget://W0ZMQVNIR0VUXWFi",  // "[FLASHGET]ab"
     EmptyOriginal},
    {"flashget closing bytes dropped whatever they are",
     "flashget://W0ZMQVNIR0VUXWFiYzAxMjM0NTY3ODk=",  // "[FLASHGET]abc0123456789"
     {"abc", "thunder://QUFhYmNaWg==", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1926", "qqdl://YWJj"}},
    {"other scheme passes through",
     "ed2k://|file|a|1|x|/",
     {"ed2k://|file|a|1|x|/", "thunder://QUFlZDJrOi8vfGZpbGV8YXwxfHh8L1pa",
      "Flashget://W0ZMQVNIR0VUXWVkMms6Ly98ZmlsZXxhfDF8eHwvW0ZMQVNIR0VUXQ==&1926",
      "qqdl://ZWQyazovL3xmaWxlfGF8MXx4fC8="}},
};

// Converts `input` to each of the four types under `codePage` and compares each with the matching
// entry of `forms`.
void ExpectForms(const std::string& input, const std::array<std::string, 4>& forms, const CodePage& codePage) {
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE("type " + std::to_string(type) + ", input " + Hex(input));
    EXPECT_EQ(ConvertLink(input, static_cast<LinkType>(type), codePage), forms[static_cast<std::size_t>(type)]);
  }
}

// No case input holds a byte above 0x7F, so the lead-byte rule never applies and both code pages
// must give the same forms.
TEST(ConvertLink, GivesTheFourFormsUnderBothCodePages) {
  for (const auto& c : AsciiCases) {
    SCOPED_TRACE(c.what);
    ExpectForms(c.input, c.forms, Gbk);
    ExpectForms(c.input, c.forms, Latin);
  }
}

// The converted form must be appended after what the buffer already held, leaving that prefix
// untouched.
TEST(AppendConvertedLink, AddsTheFormToWhatTheBufferHeld) {
  for (const auto& c : AsciiCases) {
    SCOPED_TRACE(c.what);
    for (int type = 0; type < 4; ++type) {
      std::string buffer = "held before|";
      AppendConvertedLink(buffer, c.input, static_cast<LinkType>(type), Gbk);
      EXPECT_EQ(buffer, "held before|" + c.forms[static_cast<std::size_t>(type)]) << "type " << type;
    }
  }
}

// WriteConvertedLink writes into a raw block and returns its end; the block is filled with a guard
// byte beyond ConvertedLinkBound, so any write past the bound shows up as a changed guard byte.
TEST(WriteConvertedLink, WritesTheFormWithinItsBound) {
  // Addresses around the encoder's short-text length, and their links, which
  // the conversion decodes first.
  std::vector<std::string> inputs;
  // Sizes 490 to 493 straddle the encoder's short-text length, so both sides of that switch are
  // exercised; 1000 is well past it.
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{40}, std::size_t{490},
                           std::size_t{491}, std::size_t{492}, std::size_t{493}, std::size_t{1000}}) {
    // 0xB0 is a lead byte under 936, so an odd size leaves the address ending in a lone lead byte.
    std::string address = "http://a/" + std::string(size, '\xB0');
    for (int type = 0; type < 4; ++type) inputs.push_back(ConvertLink(address, static_cast<LinkType>(type), Gbk));
    // Payloads made only of base64 alphabet characters that carry no wrapper, so decoding them
    // takes the unwrapped paths.
    inputs.push_back("thunder://" + std::string(size, 'Q'));
    inputs.push_back("flashget://" + std::string(size, '/'));
  }
  constexpr char Guard = '\x5A';
  for (const std::string& input : inputs) {
    for (int type = 0; type < 4; ++type) {
      SCOPED_TRACE("type " + std::to_string(type) + ", input of " + std::to_string(input.size()) + " bytes");
      const std::size_t bound = ConvertedLinkBound(input.size());
      // Eight guard bytes past the bound are enough to catch a write that overruns by a few bytes.
      std::string block(bound + 8, Guard);
      char* end = WriteConvertedLink(block.data(), input, static_cast<LinkType>(type), Gbk);
      EXPECT_EQ(std::string(block.data(), end), ConvertLink(input, static_cast<LinkType>(type), Gbk));
      // The eight bytes past the bound must still hold the guard: the write stayed inside
      // ConvertedLinkBound bytes.
      EXPECT_EQ(block.substr(bound), std::string(8, Guard));
    }
  }
}

// An empty input gives an empty result for every type, including values outside the four, such as
// -1, 4 and 1000.
TEST(ConvertLink, EmptyAddressGivesEmptyForEveryType) {
  for (int type : {0, 1, 2, 3, -1, 4, 1000}) EXPECT_EQ(ConvertLink("", static_cast<LinkType>(type), Gbk), "");
}

// Types outside the four fall back to the original form: the thunder link gives back its plain
// address.
TEST(ConvertLink, UnknownTypeGivesTheOriginal) {
  for (int type : {-1, 4, 99}) EXPECT_EQ(ConvertLink(ServerFile[1], static_cast<LinkType>(type), Gbk), ServerFile[0]);
}

// One input and its original form under 936 and under 1252, where the lead-byte rule makes them
// differ.
struct CodePageCase {
  const char* what;
  std::string input;
  std::string gbkOriginal;
  std::string latinOriginal;
};

// Where the lead-byte rule decides: a byte 0x81-0xFE takes the next one along
// under 936, never under 1252.
const CodePageCase LeadByteCases[] = {
    {"'://' hidden behind a lead byte", "x\xB0://y", "x\xB0://y", "x\xB0://y"},
    {"scheme after a lead byte is not a scheme",
     "\xB0thunder://QUFhYmNaWg==", "\xB0thunder://QUFhYmNaWg==", "\xB0thunder://QUFhYmNaWg=="},
    {"lead byte swallows the ':' of thunder's '://'",
     "thunder\xB0://QUFhYmNaWg==", "thunder\xB0://QUFhYmNaWg==", "thunder\xB0://QUFhYmNaWg=="},
    // Payload: B0 "[FLASHGET]abc[FLASHGET]"
    {"marker behind a lead byte", "flashget://sFtGTEFTSEdFVF1hYmNbRkxBU0hHRVRd&1926", "", "abc"},
    // Payload: "[FLASHGET]" D6 D0 "[FLASHGET]"
    {"GBK character inside the markers", "flashget://W0ZMQVNIR0VUXdbQW0ZMQVNIR0VUXQ==&1926", "\xD6\xD0", "\xD6\xD0"},
    // Payload: "[FLASHGET]a" B0 "[FLASHGET]", the B0 now last-but-ten.
    {"lead byte before the closing marker", "flashget://W0ZMQVNIR0VUXWGwW0ZMQVNIR0VUXQ==", "a\xB0", "a\xB0"},
    // Link text: a GBK character whose second byte is '&' is no cut under 936.
    {"'&' as the second byte of a character is no cut", "flashget://YWJ\x81&wAA", "ab\x40\x03", "ab\x40"},
    {"lead byte at the very end", "flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=\xB0", "abc", "abc"},
    {"GBK address passes through", "\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4"},
};

// The results are compared as hex, so NUL and high bytes show up readably when a case fails.
TEST(ConvertLink, StepsOverDoubleByteCharactersOnlyUnder936) {
  for (const auto& c : LeadByteCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(ConvertLink(c.input, LinkType::Original, Gbk)), Hex(c.gbkOriginal));
    EXPECT_EQ(Hex(ConvertLink(c.input, LinkType::Original, Latin)), Hex(c.latinOriginal));
  }
}

// A long FlashGet payload under a code page whose lead bytes include the
// letter "T": the search for its "&" steps over a character the "T" begins.
TEST(ConvertLink, FindsTheAmpersandOfALongPayloadCharacterByCharacter) {
  // A code page built for this test whose only lead byte is "T", so the search for "&" must skip
  // the byte after each "T" that starts a character.
  std::array<bool, 256> leadT{};
  leadT['T'] = true;
  const CodePage codePage = CodePage::WithLeadBytes(3, leadT);
  const std::string abc10 = "YWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJjYWJj";  // "abc" ten times
  const struct {
    const char* what;
    std::string link;
    std::string original;
  } cases[] = {
      {"one T before the & takes it along: no cut", "flashget://" + abc10 + "T&1926",
       "abcabcabcabcabcabcabcabcabcabcL\x0D}\xDB\xA0"},
      {"TT is a character: the & after it cuts", "flashget://" + abc10.substr(0, 39) + "TT&1926",
       "abcabcabcabcabcabcabcabcabcabSL"},
      {"no T: the & cuts", "flashget://" + abc10 + "&1926", "abcabcabcabcabcabcabcabcabcabc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(ConvertLink(c.link, LinkType::Original, codePage)), Hex(c.original));
  }
}

// The GBK bytes of the address are base64-encoded exactly as they stand; nothing re-encodes them.
TEST(ConvertLink, EncodesGbkBytesAsTheyAre) {
  const std::string address = "http://\xD6\xD0\xCE\xC4/a.zip";
  EXPECT_EQ(ConvertLink(address, LinkType::Xuanfeng, Gbk), "qqdl://aHR0cDovL9bQzsQvYS56aXA=");
  EXPECT_EQ(ConvertLink(address, LinkType::Thunder, Gbk), "thunder://QUFodHRwOi8v1tDOxC9hLnppcFpa");
}

// Round trip: every link built from a random address must convert back to what ToOriginalAddress
// makes of that address, which is not always the address itself, since a random address can look
// like a link.
TEST(ConvertLink, EveryLinkLeadsBackToItsAddress) {
  std::mt19937 random(3);
  for (const CodePage* codePage : {&Gbk, &Latin}) {
    for (int round = 0; round < 3000; ++round) {
      std::string address(1 + random() % 60, 'x');
      // Bytes run from 1 to 255 and never NUL, because decoding cuts a payload at its first NUL
      // and that would break the round trip.
      for (char& c : address) c = static_cast<char>(1 + random() % 255);
      for (int type = 1; type <= 3; ++type) {
        const std::string link = ConvertLink(address, static_cast<LinkType>(type), *codePage);
        ASSERT_EQ(Hex(ConvertLink(link, LinkType::Original, *codePage)), Hex(ToOriginalAddress(address, *codePage)))
            << "type " << type << " link " << link;
      }
    }
  }
}

// The original address by the rules written out plainly: the scheme is all
// up to the first "://" that begins a character, matched in any letter case.
std::string ReferenceOriginal(const std::string& address, const CodePage& codePage) {
  for (std::size_t i = 0; i + 3 <= address.size();
       i += codePage.IsLeadByte(static_cast<unsigned char>(address[i])) ? 2 : 1) {
    if (address.compare(i, 3, "://") != 0) continue;
    std::string scheme = address.substr(0, i + 3);
    for (char& c : scheme)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (scheme == "thunder://") return DecodeThunderLink(address);
    if (scheme == "flashget://") return DecodeFlashGetLink(address, codePage);
    if (scheme == "qqdl://") return DecodeXuanfengLink(address);
    // Only the first "://" counts; a scheme other than the three link schemes leaves the address
    // as it is.
    return address;
  }
  return address;
}

// Addresses that begin like a link, or nearly so, under code pages where the
// scheme's own letters may be lead bytes.
TEST(ConvertLink, TakesAsLinksWhatThePlainRulesTakeAsLinks) {
  std::array<bool, 256> letterLeads{};
  for (char c : "thunderflashgetqqdlTHUNDERFLASHGETQQDL"s) letterLeads[static_cast<unsigned char>(c)] = true;
  // With ":" as a lead byte, the ":" takes the "/" after it along, yet "://" is still found where
  // the ":" itself starts a character.
  std::array<bool, 256> colonLead{};
  colonLead[':'] = true;
  const CodePage codePages[] = {Gbk, Latin, CodePage::WithLeadBytes(1, letterLeads),
                                CodePage::WithLeadBytes(2, colonLead)};
  const std::string starts[] = {"thunder://",
                                "THUNDER://",
                                "tHuNdEr://",
                                "thunder:/",
                                "thunder//",
                                "thunde://",
                                "thunderr://",
                                "xthunder://",
                                " thunder://",
                                "\xB0thunder://",
                                "thunder\xB0://",
                                "thunder\x1A//",  // ':' and '/' less their 0x20 bit
                                "thunder:\x0F/",
                                "flashget://",
                                "FLASHGET://",
                                "Flashget://",
                                "flashge://",
                                "flashget:/",
                                "flashgets://",
                                "qqdl://",
                                "QqDl://",
                                "qqd://",
                                "qqdl:/",
                                "qqdl:://",
                                "qq\xB0"
                                "dl://",
                                "qqdl\xB0://",
                                "qqdl\x1A\x0F\x0F",
                                "http://",
                                "ftp://",
                                "f://",
                                "t://",
                                "q://",
                                "://",
                                "",
                                "thunder",
                                "qqdl:",
                                "flashget:"};
  // Rests: thunder, FlashGet and qqdl payloads, nothing, a second "://", and a GBK character
  // before another "://", the last two testing that only the first "://" is read.
  const std::string rests[] = {"QUFhYmNaWg==",           "W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1926", "YWJj", "", "x://y",
                               "\xD6\xD0://QUFhYmNaWg=="};
  for (const CodePage& codePage : codePages) {
    for (const std::string& start : starts) {
      for (const std::string& rest : rests) {
        const std::string address = start + rest;
        const std::string expected = ReferenceOriginal(address, codePage);
        ASSERT_EQ(Hex(ConvertLink(address, LinkType::Original, codePage)), Hex(expected))
            << "code page " << codePage.Number() << ", input " << Hex(address);
        // The thunder form must be built from the same original that the plain rules extract.
        ASSERT_EQ(ConvertLink(address, LinkType::Thunder, codePage), EncodeThunderLink(expected))
            << "code page " << codePage.Number() << ", input " << Hex(address);
      }
    }
  }
}

// The four forms by the rules written out plainly, with the reference codec:
// a link's payload decoded whole and then cut at its first NUL, every search
// a walk from character to character.
std::size_t ReferenceFind(std::string_view text, std::string_view needle, const CodePage& codePage) {
  // A match may begin only where a character begins, and none is tried once the needle no longer
  // fits in the text.
  for (std::size_t i = 0; i + needle.size() <= text.size();
       i += codePage.IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1)
    if (text.substr(i, needle.size()) == needle) return i;
  return std::string_view::npos;
}

// The payload is decoded whole first and then cut at its first NUL, wherever that NUL falls.
std::string ReferenceDecodeText(std::string_view payload) {
  const std::string decoded = reference::Base64Decode(payload);
  return decoded.substr(0, decoded.find('\0'));
}

std::string ReferenceOriginalOf(std::string_view address, const CodePage& codePage) {
  const std::size_t separator = ReferenceFind(address, "://", codePage);
  if (separator == std::string_view::npos) return std::string(address);
  std::string scheme(address.substr(0, separator + 3));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The scheme matched in lower case, so the payload starts 10 bytes in; two decoded bytes are
  // dropped at each end whatever they hold, so six decoded bytes keep their middle two, and four
  // or fewer give empty.
  if (scheme == "thunder://") {
    const std::string decoded = ReferenceDecodeText(address.substr(10));
    return decoded.size() <= 4 ? "" : decoded.substr(2, decoded.size() - 4);
  }
  if (scheme == "flashget://") {
    std::string_view payload = address.substr(11);
    const std::size_t amp = ReferenceFind(payload, "&", codePage);
    // An "&" at the very start of the payload is no cut; it is decoded with the rest.
    if (amp != std::string_view::npos && amp > 0) payload = payload.substr(0, amp);
    const std::string decoded = ReferenceDecodeText(payload);
    // The marker is searched character by character in the decoded text too, so a lead byte just
    // before it hides it and the decoded text is kept whole.
    const std::size_t marker = ReferenceFind(decoded, "[FLASHGET]", codePage);
    if (marker == std::string_view::npos) return decoded;
    const std::size_t begin = marker + 10;
    // The last ten bytes are dropped without checking them. "[FLASHGET]ab" has 12 bytes and begin
    // 10, and 10 >= 2, so it gives empty; "[FLASHGET]abc0123456789" has 23 bytes and gives "abc".
    return begin >= decoded.size() - 10 ? "" : decoded.substr(begin, decoded.size() - 10 - begin);
  }
  if (scheme == "qqdl://") return ReferenceDecodeText(address.substr(7));
  return std::string(address);
}

// Thunder and qqdl give empty for an empty original, but FlashGet always wraps the original, even
// an empty one.
std::string ReferenceConversion(std::string_view address, int type, const CodePage& codePage) {
  if (address.empty()) return "";
  const std::string original = ReferenceOriginalOf(address, codePage);
  switch (type) {
    case 1:
      return original.empty() ? "" : "thunder://" + reference::Base64Encode("AA" + original + "ZZ");
    case 2:
      return "Flashget://" + reference::Base64Encode("[FLASHGET]" + original + "[FLASHGET]") + "&1926";
    case 3:
      return original.empty() ? "" : "qqdl://" + reference::Base64Encode(original);
    default:
      return original;
  }
}

// Links and near links, whole and damaged: payloads that are the base64 of
// wrapped addresses or random text of alphabet characters with "=", line
// breaks, "&", NUL, lead bytes and groups that decode to NUL among them, of
// every length around the buffers the conversion keeps on the stack.
std::string RandomLinkish(std::mt19937& random) {
  // Real schemes in several letter cases, near misses, no scheme at all, and one scheme broken by
  // a lead byte.
  static const char* const Schemes[] = {"thunder://",  "THUNDER://", "Thunder://",     "flashget://", "Flashget://",
                                        "FLASHGET://", "qqdl://",    "QqDl://",        "http://",     "thunder:/",
                                        "qqdl:",       "",           "flashget\xB0://"};
  // Fragments that stress the decoder: padding, line breaks, cuts, NUL, lead bytes, groups, and a
  // high byte before "&".
  static const std::string Damage[] = {"=",    "==",       "\r\n", "\n", "&", "&1926", std::string(1, '\0'),
                                       "\xB0", "\xD6\xD0", "AAAA", "AA", "T", "[",     ":",
                                       "\xFF&"};
  std::string link = Schemes[random() % std::size(Schemes)];
  // One input in ten is 480 to 1099 bytes, around the conversion's stack buffers; the rest are
  // under 160 bytes.
  std::size_t size = random() % 10 == 0 ? 480 + random() % 620 : random() % 160;
  if (random() % 3 == 0) {
    std::string address(size, 'x');
    // About one byte in three is random, and may be NUL or a high byte; the others are lowercase
    // letters.
    for (char& c : address) c = static_cast<char>(random() % 3 == 0 ? random() : 'a' + random() % 26);
    const unsigned wrap = static_cast<unsigned>(random() % 3);
    link += reference::Base64Encode(wrap == 0   ? "AA" + address + "ZZ"
                                    : wrap == 1 ? "[FLASHGET]" + address + "[FLASHGET]"
                                                : address);
    if (random() % 2 == 0) link += "&1926";
  } else {
    // Otherwise random base64 alphabet characters, with a damage fragment at about one position in
    // forty.
    for (std::size_t i = 0; i < size; ++i)
      link += random() % 40 == 0 ? Damage[random() % std::size(Damage)]
                                 : std::string(1, reference::Alphabet[random() % 64]);
  }
  // Damage anywhere, now and then.
  for (int i = static_cast<int>(random() % 4) - 2; i > 0 && !link.empty(); --i)
    link[random() % link.size()] = Damage[random() % std::size(Damage)][0];
  return link;
}

TEST(ConvertLink, GivesWhatThePlainRulesGiveOnRandomAndDamagedLinks) {
  std::array<bool, 256> letterLeads{};
  // Base64 letters, "&" and ":" become lead bytes, so every search in link text has to step over
  // pairs.
  for (char c : "TQAZaz0+/&:"s) letterLeads[static_cast<unsigned char>(c)] = true;
  std::array<bool, 256> highAndA{};
  // Every high byte and "A" become lead bytes, hitting the "AA" thunder wrapper and any high bytes
  // in decoded text.
  for (unsigned byte = 0x80; byte < 0x100; ++byte) highAndA[byte] = true;
  highAndA['A'] = true;
  const CodePage codePages[] = {Gbk, Latin, CodePage::WithLeadBytes(1, letterLeads),
                                CodePage::WithLeadBytes(2, highAndA)};
  // A fixed seed makes every run draw the same inputs, so a failure can be reproduced.
  std::mt19937 random(31);
  for (int round = 0; round < 800; ++round) {
    const std::string input = RandomLinkish(random);
    for (const CodePage& codePage : codePages) {
      for (int type = 0; type < 4; ++type) {
        const std::string expected = ReferenceConversion(input, type, codePage);
        const auto linkType = static_cast<LinkType>(type);
        ASSERT_EQ(Hex(ConvertLink(input, linkType, codePage)), Hex(expected))
            << "code page " << codePage.Number() << ", type " << type << ", input " << Hex(input);
        std::string appended = "held|";
        AppendConvertedLink(appended, input, linkType, codePage);
        ASSERT_EQ(Hex(appended), Hex("held|" + expected)) << "input " << Hex(input);
        // The block is exactly ConvertedLinkBound bytes with no slack, so any write past the bound
        // lands outside the allocation.
        const auto block = std::make_unique<char[]>(ConvertedLinkBound(input.size()));
        char* end = WriteConvertedLink(block.get(), input, linkType, codePage);
        ASSERT_EQ(Hex(std::string(block.get(), end)), Hex(expected)) << "input " << Hex(input);
      }
    }
  }
}

// Under 936 the lead bytes are exactly 0x81 to 0xFE; 1252 and 65001 have none.
TEST(CodePage, KnowsTheLeadBytesOfGbkAndNoneOfSingleByteOrUtf8) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(Gbk.IsLeadByte(static_cast<unsigned char>(byte)), byte >= 0x81 && byte <= 0xFE) << byte;
    EXPECT_FALSE(Latin.IsLeadByte(static_cast<unsigned char>(byte)));
    EXPECT_FALSE(CodePage::FromNumber(65001).IsLeadByte(static_cast<unsigned char>(byte)));
  }
}

}  // namespace
