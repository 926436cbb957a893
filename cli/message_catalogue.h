// A message catalogue in GNU gettext's binary form (a .mo file, as msgfmt
// writes it), read where it lies in memory.
#pragma once

#include <cstdint>
#include <string_view>

class MessageCatalogue {
 public:
  // An empty catalogue, which translates nothing.
  MessageCatalogue() = default;
  // The catalogue in `file`, which must outlive it. A file that is no
  // well-formed catalogue translates nothing.
  explicit MessageCatalogue(std::string_view file);

  // The translation of `original`, or nullptr when there is none.
  const char* Find(std::string_view original) const;

 private:
  std::uint32_t Word(std::size_t offset) const;
  // The string of entry `index` of the table at `table`, or an empty view
  // when it lies outside the file or is not NUL-ended.
  std::string_view String(std::uint32_t table, std::uint32_t index) const;

  std::string_view file_;
  bool swapped_ = false;  // written on a machine of the other byte order
  std::uint32_t count_ = 0;
  std::uint32_t originals_ = 0;
  std::uint32_t translations_ = 0;
};
