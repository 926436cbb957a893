// The plausibility of UTF-8 that is text of the code page as well. Chinese
// text of code page 936 read as UTF-8 gives characters between U+0080 and
// U+07FF taken from all over that range: Latin letters next to IPA symbols,
// Greek next to Cyrillic, combining marks after nothing. Real names in UTF-8
// are words of one script, written in the ways that script allows. So the
// UTF-8 is judged word by word, with small tables of the letters that the
// world's common scripts use.
#include "text_reading.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "code_page_tables.h"
#include "code_page_text.h"
#include "utf8.h"

namespace {

// How well UTF-8 tells itself apart from text of a double-byte code page: not
// at all; a lone letter or sign; short words, or words of accented letters
// only, which UTF-8 and Chinese text both give; words that only UTF-8 gives.
enum class Verdict { Implausible, Weak, Fair, Strong };

enum class Script : std::uint8_t { None, Latin, Greek, Cyrillic, Hebrew, Arabic };

struct Range {
  char32_t first;
  char32_t last;
};

bool InRanges(char32_t c, std::initializer_list<Range> ranges) {
  for (const Range& range : ranges)
    if (c >= range.first && c <= range.last) return true;
  return false;
}

bool IsOneOf(char32_t c, std::u32string_view characters) { return characters.find(c) != std::u32string_view::npos; }

bool IsAsciiLetter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The script of a letter that names are commonly written with, or None.
Script ScriptOf(char32_t c) {
  if (c < 0x80) return IsAsciiLetter(c) ? Script::Latin : Script::None;
  if (InRanges(c, {{0xC0, 0xD6},
                   {0xD8, 0xF6},
                   {0xF8, 0x131},
                   {0x134, 0x137},
                   {0x139, 0x13E},
                   {0x141, 0x148},
                   {0x14A, 0x17E},
                   {0x1A0, 0x1A1},  // Vietnamese
                   {0x1AF, 0x1B0},
                   {0x1CD, 0x1DC},  // pinyin
                   {0x218, 0x21B},  // Romanian
                   {0x2B0, 0x2B8},  // modifier letters, as in French "Mʳ", "XIXᵉ"
                   {0x2E0, 0x2E4},
                   {0x1D2C, 0x1D6A},
                   {0x1D9B, 0x1DBF},
                   {0x1E00, 0x1EFF}}))
    return Script::Latin;
  if (InRanges(c, {{0x386, 0x386}, {0x388, 0x38A}, {0x38C, 0x38C}, {0x38E, 0x3A1}, {0x3A3, 0x3CE}}))
    return Script::Greek;
  if (InRanges(c, {{0x400, 0x45F}, {0x490, 0x491}})) return Script::Cyrillic;
  if (InRanges(c, {{0x5D0, 0x5EA}, {0x5F0, 0x5F2}})) return Script::Hebrew;
  if (InRanges(c, {{0x621, 0x64A}}) || IsOneOf(c,
                                               U"\u0679\u067E\u0686\u0688\u0691\u0698\u06A9\u06AF\u06BA\u06BE"
                                               U"\u06C1\u06CC\u06D2"))
    return Script::Arabic;
  return Script::None;
}

bool IsCombiningMark(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// Signs of Latin-1 that stand on their own in names: "°", "½", "©" ...
bool IsSymbol(char32_t c) {
  return IsOneOf(c,
                 U"\u00A0\u00A1\u00A2\u00A3\u00A5\u00A7\u00A9\u00AA\u00AB\u00AE\u00B0\u00B1\u00B2\u00B3\u00B5"
                 U"\u00B7\u00BA\u00BB\u00BC\u00BD\u00BE\u00BF\u00D7\u00F7");
}

bool IsIdeograph(char32_t c) { return InRanges(c, {{0x3040, 0x30FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}}); }

// Characters beyond U+07FF that names hold. Text of code page 936 seldom
// reads as UTF-8 of three or four bytes, and then rarely as these.
bool IsPlausibleWide(char32_t c) {
  return IsIdeograph(c) || InRanges(c, {
                                           {0x900, 0xDFF},     // Indic scripts
                                           {0xE00, 0xE7F},     // Thai
                                           {0x10A0, 0x10FF},   // Georgian
                                           {0x1100, 0x11FF},   // Hangul jamo
                                           {0x200B, 0x200F},   // zero-width and direction marks
                                           {0x2010, 0x2027},   // dashes, quotes, bullets
                                           {0x202A, 0x202E},   // direction controls
                                           {0x2060, 0x2069},   // word joiner, direction isolates
                                           {0x2030, 0x203A},   // per mille, primes, angle quotes
                                           {0x2070, 0x209F},   // superscripts and subscripts
                                           {0x20AC, 0x20AC},   // euro sign
                                           {0x2116, 0x2116},   // numero sign
                                           {0x2122, 0x2122},   // trade mark sign
                                           {0x2600, 0x27BF},   // symbols and dingbats
                                           {0x3000, 0x303F},   // CJK punctuation
                                           {0x3130, 0x318F},   // Hangul compatibility jamo
                                           {0xAC00, 0xD7A3},   // Hangul syllables
                                           {0xFF01, 0xFF5E},   // full-width forms
                                           {0x1F300, 0x1FAFF}  // emoji
                                       });
}

bool IsUpper(char32_t c, Script script) {
  if (script == Script::Greek) return c == 0x386 || (c >= 0x388 && c <= 0x38F) || (c >= 0x391 && c <= 0x3AB);
  if (script == Script::Cyrillic) return (c >= 0x400 && c <= 0x42F) || c == 0x490;
  return false;
}

bool IsLower(char32_t c, Script script) {
  if (script == Script::Greek) return c == 0x390 || (c >= 0x3AC && c <= 0x3CE);
  if (script == Script::Cyrillic) return (c >= 0x430 && c <= 0x45F) || c == 0x491;
  return false;
}

bool IsVowel(char32_t c, Script script) {
  if (script == Script::Greek) return IsOneOf(c, U"αεηιουωάέήίόύώϊϋΐΰΑΕΗΙΟΥΩΆΈΉΊΌΎΏΪΫ");
  return IsOneOf(c, U"аеёиоуыэюяіїєАЕЁИОУЫЭЮЯІЇЄ");
}

bool IsWordJoiner(char32_t c) { return c == '\'' || c == '-' || c == 0x2019; }

// Calls `visit` with each character of `text`, which is valid UTF-8.
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  char32_t c = 0;
  while (!text.empty()) {
    text.remove_prefix(ReadUtf8Character(text, c));
    visit(c);
  }
}

char32_t FirstCharacter(std::string_view text) {
  char32_t c = 0;
  ReadUtf8Character(text, c);
  return c;
}

char32_t LastCharacter(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[--start]) & 0xC0) == 0x80) {
  }
  return FirstCharacter(text.substr(start));
}

// The end of the word that begins at `begin`: letters and combining marks,
// and a joiner ("l'été", "ü-vel") where a letter follows it.
std::size_t WordEnd(std::string_view text, std::size_t begin) {
  std::size_t end = begin;
  while (end < text.size()) {
    char32_t c = 0;
    const std::size_t length = ReadUtf8Character(text.substr(end), c);
    if (ScriptOf(c) != Script::None || IsCombiningMark(c)) {
      end += length;
      continue;
    }
    if (!IsWordJoiner(c) || end == begin || ScriptOf(FirstCharacter(text.substr(end + length))) == Script::None) break;
    end += length;
  }
  return end;
}

// Whether `word` is written in one script, its combining marks placed on
// Latin letters. ASCII letters are Latin.
bool IsOneScript(std::string_view word) {
  Script script = Script::None;
  bool asciiLetters = false;
  Script previous = Script::None;
  bool plausible = !IsCombiningMark(FirstCharacter(word));
  ForEachCharacter(word, [&](char32_t c) {
    if (IsCombiningMark(c)) {
      plausible = plausible && previous == Script::Latin;
      return;
    }
    previous = ScriptOf(c);
    if (c < 0x80) {
      asciiLetters = asciiLetters || previous == Script::Latin;
    } else if (script == Script::None) {
      script = previous;
    } else {
      plausible = plausible && script == previous;
    }
  });
  return plausible && !(asciiLetters && script != Script::None && script != Script::Latin);
}

// Calls `visit` with each part of `word` between joiners.
template <typename Visit>
void ForEachPart(std::string_view word, Visit visit) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < word.size();) {
    char32_t c = 0;
    const std::size_t length = ReadUtf8Character(word.substr(i), c);
    if (IsWordJoiner(c)) {
      visit(word.substr(begin, i - begin));
      begin = i + length;
    }
    i += length;
  }
  visit(word.substr(begin));
}

struct WordShape {
  Script script = Script::None;  // of its first letter beyond ASCII; Latin when none
  std::size_t letters = 0;
  bool asciiLetters = false;
  bool sameLetterOnly = true;
  bool lowerThenUpper = false;
  bool lower = false;
  bool vowel = false;
  std::size_t accents = 0;  // Greek tonos
  char32_t first = 0;
};

WordShape ShapeOf(std::string_view word) {
  WordShape shape;
  char32_t previous = 0;
  ForEachCharacter(word, [&](char32_t c) {
    if (IsWordJoiner(c) || IsCombiningMark(c)) return;
    if (c < 0x80) shape.asciiLetters = true;
    if (c >= 0x80 && shape.script == Script::None) shape.script = ScriptOf(c);
    if (shape.letters++ == 0) shape.first = c;
    shape.sameLetterOnly = shape.sameLetterOnly && (previous == 0 || previous == c);
    const Script script = ScriptOf(c);
    shape.lowerThenUpper = shape.lowerThenUpper || (IsLower(previous, script) && IsUpper(c, script));
    shape.lower = shape.lower || IsLower(c, script);
    shape.vowel = shape.vowel || IsVowel(c, script);
    if (IsOneOf(c, U"άέήίόύώΐΰΆΈΉΊΌΎΏ")) ++shape.accents;
    previous = c;
  });
  if (shape.script == Script::None) shape.script = Script::Latin;  // ASCII letters and combining marks
  return shape;
}

// A word that holds a letter beyond ASCII. A lone letter ("è", "ж") tells
// too little to outweigh the code page.
Verdict JudgeWord(std::string_view word) {
  std::size_t parts = 0;
  bool partsPlausible = true;
  ForEachPart(word, [&](std::string_view part) {
    ++parts;
    partsPlausible = partsPlausible && IsOneScript(part);
  });
  if (!partsPlausible) return Verdict::Implausible;
  const WordShape shape = ShapeOf(word);
  if (parts > 1 && shape.asciiLetters) return Verdict::Strong;  // "l'été", "ü-vel", "α-val"
  if (!IsOneScript(word)) return Verdict::Implausible;
  if (shape.letters >= 2 && shape.sameLetterOnly) return Verdict::Implausible;
  const auto byLength = [&] {
    if (shape.letters >= 3) return Verdict::Strong;
    return shape.letters == 2 ? Verdict::Fair : Verdict::Weak;
  };
  switch (shape.script) {
    case Script::Latin:
      if (shape.asciiLetters) return Verdict::Strong;
      return shape.letters >= 2 ? Verdict::Fair : Verdict::Weak;
    case Script::Greek:
      if (shape.lowerThenUpper || shape.accents > 2) return Verdict::Implausible;
      if (shape.lower && shape.letters >= 2 && !shape.vowel) return Verdict::Implausible;
      return byLength();
    case Script::Cyrillic:
      if (shape.lowerThenUpper || IsOneOf(shape.first, U"ьъыЬЪЫ")) return Verdict::Implausible;
      if (shape.lower && shape.letters >= 2 && !shape.vowel) return Verdict::Implausible;
      return byLength();
    default:
      return byLength();
  }
}

Verdict JudgeUtf8(std::string_view text) {
  Verdict best = Verdict::Weak;
  bool afterSymbol = false;
  char32_t previous = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = ReadUtf8Character(text.substr(i), c);
    if (ScriptOf(c) != Script::None || IsCombiningMark(c)) {
      const std::size_t end = WordEnd(text, i);
      const std::string_view word = text.substr(i, end - i);
      if (!IsAscii(word)) {
        if (IsIdeograph(previous) || IsIdeograph(FirstCharacter(text.substr(end)))) return Verdict::Implausible;
        const Verdict verdict = JudgeWord(word);
        if (verdict == Verdict::Implausible) return verdict;
        best = std::max(best, verdict);
      }
      previous = LastCharacter(word);
      afterSymbol = false;
      i = end;
      continue;
    }
    if (IsSymbol(c)) {
      if (afterSymbol) return Verdict::Implausible;
      afterSymbol = true;
    } else {
      afterSymbol = false;
      if (IsPlausibleWide(c)) {
        best = Verdict::Strong;
      } else if (c >= 0x80) {
        return Verdict::Implausible;
      }
    }
    previous = c;
    i += length;
  }
  return best;
}

bool IsDoubleByteCodePage(unsigned codePage) {
  const CodePageTable* table = FindCodePageTable(codePage);
  return table != nullptr && table->doubleByte != nullptr;
}

// Whether text of a double-byte code page holds a character outside the rows
// of everyday characters: in 936, those of GB2312 (lead and trail bytes 0xA1
// to 0xFE, user-defined rows 0xAA to 0xAF and from 0xF8 on left out). GBK's
// other codes hold rare characters.
bool HoldsRareCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < FirstLeadByte || lead == 0xFF) continue;
    const auto trail = static_cast<unsigned char>(text[++i]);
    if (lead < 0xA1 || (lead >= 0xAA && lead <= 0xAF) || lead > 0xF7 || trail < 0xA1) return true;
  }
  return false;
}

// ReadText's reading of `bytes`, which are not all ASCII, given whether they
// are valid UTF-8 and whether they are text of the code page.
TextReading ChooseReading(std::string_view bytes, unsigned codePage, bool utf8, bool codePageText) {
  if (codePage == Utf8CodePage) return utf8 ? TextReading::Utf8 : TextReading::Bytes;
  if (!utf8) return codePageText ? TextReading::CodePage : TextReading::Bytes;
  if (!codePageText || !IsDoubleByteCodePage(codePage)) return TextReading::Utf8;
  const Verdict verdict = JudgeUtf8(bytes);
  if (verdict == Verdict::Strong || (verdict == Verdict::Fair && HoldsRareCharacter(bytes))) return TextReading::Utf8;
  return TextReading::CodePage;
}

}  // namespace

TextReading ReadText(std::string_view bytes, unsigned codePage) {
  if (IsAscii(bytes)) return TextReading::Ascii;
  const bool utf8 = IsValidUtf8(bytes);
  return ChooseReading(bytes, codePage, utf8, codePage == Utf8CodePage ? utf8 : IsCodePageText(bytes, codePage));
}

TextInUtf16 WriteTextAsUtf16(char16_t* out, std::string_view bytes, unsigned codePage) {
  // Written in the code page first, which also tells whether they are its
  // text; only text that is UTF-8 as well needs a second look.
  const Utf16Writing writing = WriteUtf16(out, bytes, codePage);
  if (writing.ascii) return {TextReading::Ascii, writing.end};
  const bool utf8 = codePage == Utf8CodePage ? writing.whole : IsValidUtf8(bytes);
  const TextReading reading = ChooseReading(bytes, codePage, utf8, writing.whole);
  if (reading == TextReading::Utf8 && codePage != Utf8CodePage)
    return {reading, WriteUtf16(out, bytes, Utf8CodePage).end};
  return {reading, writing.end};
}
