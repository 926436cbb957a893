// The reader of the .mo catalogues that linkconv.exe carries: it finds every
// translation, in either byte order, and a damaged or cut catalogue
// translates nothing rather than reading outside the file.
#include "message_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A catalogue in the layout msgfmt writes: the header's seven words, the
// tables of originals and of translations (length and offset of each
// string), then the strings, each NUL-ended. `entries` are sorted.
std::string MoFile(const Entries& entries, bool bigEndian) {
  std::string file;
  const auto word = [&](std::size_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian ? 8 * (3 - i) : 8 * i;
      file += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  const std::size_t count = entries.size();
  const std::size_t strings = 28 + 16 * count;
  for (std::size_t value :
       {std::size_t{0x950412de}, std::size_t{0}, count, std::size_t{28}, 28 + 8 * count, std::size_t{0}, strings})
    word(value);
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> originals, translations;
  for (const auto& [original, translation] : entries) {
    originals.emplace_back(original.size(), strings + text.size());
    text += original + '\0';
  }
  for (const auto& [original, translation] : entries) {
    translations.emplace_back(translation.size(), strings + text.size());
    text += translation + '\0';
  }
  for (const auto& table : {originals, translations})
    for (const auto& [length, offset] : table) {
      word(length);
      word(offset);
    }
  return file + text;
}

const Entries Sample = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"cannot read standard input: %s",
     "\xe6\x97\xa0\xe6\xb3\x95\xe8\xaf\xbb\xe5\x8f\x96\xe6\xa0\x87\xe5\x87\x86"
     "\xe8\xbe\x93\xe5\x85\xa5\xef\xbc\x9a%s"},
    {"out of memory", "\xe5\x86\x85\xe5\xad\x98\xe4\xb8\x8d\xe8\xb6\xb3"},  // 内存不足
    {"untranslated", ""},
    {"unknown form %s", "\xe6\x9c\xaa\xe7\x9f\xa5\xe7\x9a\x84\xe5\xbd\xa2\xe5\xbc\x8f %s"},
};

std::string Found(const MessageCatalogue& catalogue, const std::string& original) {
  const char* translation = catalogue.Find(original);
  return translation != nullptr ? translation : "(none)";
}

TEST(MessageCatalogue, FindsEveryTranslationInEitherByteOrder) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const std::string file = MoFile(Sample, bigEndian);
    const MessageCatalogue catalogue(file);
    for (const auto& [original, translation] : Sample)
      if (!original.empty() && !translation.empty()) {
        EXPECT_EQ(Found(catalogue, original), translation) << original;
      }
  }
}

TEST(MessageCatalogue, MessagesWithoutTranslationFindNone) {
  const std::string file = MoFile(Sample, false);
  const MessageCatalogue catalogue(file);
  const char* const missing[] = {"untranslated", "out of", "out of memory!", "zzz", "cannot"};
  for (const char* original : missing) EXPECT_EQ(Found(catalogue, original), "(none)") << original;
}

// Whether every translation found in `file` lies inside it, NUL and all.
bool FindsOnlyInside(const std::string& file) {
  const MessageCatalogue catalogue(file);
  for (const auto& [original, translation] : Sample) {
    const char* found = catalogue.Find(original);
    if (found == nullptr) continue;
    const std::string_view inside(file.data(), file.size());
    if (found < inside.data() || found >= inside.data() + inside.size()) return false;
    if (inside.find('\0', static_cast<std::size_t>(found - inside.data())) == std::string_view::npos) return false;
  }
  return true;
}

// A catalogue cut short, or with a word changed to a large value, at every
// place: whatever is found lies inside the file (and the sanitizer build
// tells of any read outside it).
TEST(MessageCatalogue, DamagedCatalogueReadsNothingOutsideIt) {
  const std::string whole = MoFile(Sample, false);
  for (std::size_t size = 0; size < whole.size(); ++size)
    EXPECT_TRUE(FindsOnlyInside(whole.substr(0, size))) << "cut at " << size;
  for (std::size_t offset = 0; offset + 4 <= whole.size(); offset += 4) {
    std::string damaged = whole;
    damaged.replace(offset, 4, "\xff\xff\xff\x7f");
    EXPECT_TRUE(FindsOnlyInside(damaged)) << "word at " << offset;
  }
}

TEST(MessageCatalogue, OtherFilesTranslateNothing) {
  const std::string cases[] = {"", "not a catalogue at all, but long enough to hold a header", std::string(64, '\0')};
  for (const std::string& file : cases) {
    const MessageCatalogue catalogue(file);
    EXPECT_EQ(Found(catalogue, "out of memory"), "(none)") << file;
  }
  const MessageCatalogue empty;
  EXPECT_EQ(Found(empty, "out of memory"), "(none)");
}

}  // namespace
