// The .mo layout: seven 32-bit words (magic number, revision, number of
// strings, offsets of the table of originals and of translations, and of a
// hash table not used here), then for each table an entry of two words per
// string (length, offset). The originals are sorted, so one is found by
// halving.
#include "message_catalogue.h"

namespace {

constexpr std::uint32_t Magic = 0x950412de;
constexpr std::size_t HeaderSize = 28;

constexpr std::uint32_t Swapped(std::uint32_t word) {
  return word >> 24 | (word >> 8 & 0xFF00) | (word << 8 & 0xFF0000) | word << 24;
}

}  // namespace

MessageCatalogue::MessageCatalogue(std::string_view file) : file_(file) {
  if (file_.size() < HeaderSize) return;
  swapped_ = Word(0) == Swapped(Magic);
  if (Word(0) != Magic || Word(4) >> 16 != 0) return;  // only major revision 0 exists
  const std::uint32_t count = Word(8);
  const std::uint32_t originals = Word(12);
  const std::uint32_t translations = Word(16);
  const auto fits = [&](std::uint32_t table) { return table <= file_.size() && count <= (file_.size() - table) / 8; };
  if (!fits(originals) || !fits(translations)) return;
  count_ = count;
  originals_ = originals;
  translations_ = translations;
}

std::uint32_t MessageCatalogue::Word(std::size_t offset) const {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i)
    word |= static_cast<std::uint32_t>(static_cast<unsigned char>(file_[offset + i])) << (8 * i);
  return swapped_ ? Swapped(word) : word;
}

std::string_view MessageCatalogue::String(std::uint32_t table, std::uint32_t index) const {
  const std::uint32_t length = Word(table + std::size_t{8} * index);
  const std::uint32_t offset = Word(table + std::size_t{8} * index + 4);
  if (offset > file_.size() || length >= file_.size() - offset || file_[offset + length] != '\0') return {};
  return file_.substr(offset, length);
}

const char* MessageCatalogue::Find(std::string_view original) const {
  std::uint32_t low = 0;
  std::uint32_t high = count_;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const int order = String(originals_, middle).compare(original);
    if (order == 0) {
      const std::string_view translation = String(translations_, middle);
      return translation.empty() ? nullptr : translation.data();
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}
