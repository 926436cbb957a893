// The link conversion's entry points in the WebAssembly module that
// linkconv.js loads. Memory is handed over as offsets into the module's
// memory; linkconv.js allocates it with lc_alloc and frees it with lc_free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "code_page_text.h"
#include "link_conversion.h"
#include "link_flaws.h"
#include "text_reading.h"

namespace {

// Set when an allocation fails. ConvertLink turns running out of memory into
// an empty result; this tells that case from an empty result of its own.
bool allocationFailed = false;

const CodePage& CodePageNumbered(unsigned number) {
  static CodePage page = CodePage::FromNumber(0);
  if (page.Number() != number) page = CodePage::FromNumber(number);
  return page;
}

LinkType TypeNumbered(int type) { return static_cast<LinkType>(type); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  allocationFailed = true;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

extern "C" {

// Memory for the caller, or 0 when the module's memory cannot grow enough.
void* lc_alloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void lc_free(void* memory) { std::free(memory); }

// The room that lc_convert needs at `out` for an address of `size` bytes.
std::size_t lc_bound(std::size_t size) { return ConvertedLinkBound(size); }

// Writes the conversion of the `size` bytes at `address` at `out`, which has
// room for lc_bound(size) bytes. Returns the number of bytes written, or -1
// when memory ran out.
std::ptrdiff_t lc_convert(const char* address, std::size_t size, int type, unsigned codePage, char* out) {
  allocationFailed = false;
  const char* end = WriteConvertedLink(out, {address, size}, TypeNumbered(type), CodePageNumbered(codePage));
  return allocationFailed ? -1 : end - out;
}

// Converts `count` addresses held one after the other at `addresses`, the
// first beginning at offset `begin` and the i-th ending at offset ends[i].
// Writes each result followed by `separator` at `out`, which has room for the
// lc_bound of each plus one. outEnds[i] receives the offset where the i-th
// result ends. For the original form, same[i] tells whether the result is the
// address itself (it is then still written), and flaws[i] receives the
// address's LinkFlaw bits. Returns the number of bytes written, or -1 when
// memory ran out.
std::ptrdiff_t lc_convert_lines(const char* addresses, std::uint32_t begin, const std::uint32_t* ends,
                                std::uint32_t count, int type, unsigned codePage, char separator, char* out,
                                std::uint32_t* outEnds, std::uint8_t* same, std::uint8_t* flaws) {
  allocationFailed = false;
  const CodePage& page = CodePageNumbered(codePage);
  const LinkType form = TypeNumbered(type);
  char* o = out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view address(addresses + begin, ends[i] - begin);
    char* const resultBegin = o;
    o = WriteConvertedLink(o, address, form, page);
    if (allocationFailed) return -1;
    const auto resultSize = static_cast<std::size_t>(o - resultBegin);
    if (same != nullptr)
      same[i] = resultSize == address.size() && std::memcmp(resultBegin, address.data(), resultSize) == 0;
    if (flaws != nullptr) flaws[i] = static_cast<std::uint8_t>(FindLinkFlaws(address, resultSize, page));
    outEnds[i] = static_cast<std::uint32_t>(o - out);
    *o++ = separator;
    begin = ends[i];
  }
  return o - out;
}

// The LinkFlaw bits of the `size` bytes at `address`, whose original address
// is `originalSize` bytes long.
unsigned lc_link_flaws(const char* address, std::size_t size, std::size_t originalSize, unsigned codePage) {
  return FindLinkFlaws({address, size}, originalSize, CodePageNumbered(codePage));
}

// How the `size` bytes at `bytes` read as text of `codePage`: 0 ASCII, 1
// UTF-8, 2 text of the code page, 3 none of these.
int lc_read_text(const char* bytes, std::size_t size, unsigned codePage) {
  return static_cast<int>(ReadText({bytes, size}, codePage));
}

// Writes the `size` bytes at `in`, text of code page `from`, in code page
// `to` at `out`, which has room for 3 * size bytes. Returns the number of
// bytes written, or -1 when `in` is not text of `from` or holds a character
// that `to` lacks, or memory ran out.
std::ptrdiff_t lc_transcode(const char* in, std::size_t size, unsigned from, unsigned to, char* out) {
  try {
    std::string converted;
    if (!Transcode({in, size}, from, to, converted)) return -1;
    std::memcpy(out, converted.data(), converted.size());
    return static_cast<std::ptrdiff_t>(converted.size());
  } catch (...) {
    return -1;
  }
}

// Writes the `size` bytes at `bytes`, read as text of `codePage`, as UTF-16
// units at `out`, which has room for `size` units; a byte that begins no
// character becomes the unit 0xDC00 + byte. Returns the number of units.
std::size_t lc_decode_utf16(const char* bytes, std::size_t size, unsigned codePage, char16_t* out) {
  std::string_view text(bytes, size);
  char16_t* o = out;
  while (!text.empty()) {
    char32_t character = 0;
    const std::size_t length = ReadCharacter(text, codePage, character);
    if (length == 0) {
      *o++ = static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    if (character > 0xFFFF) {
      *o++ = static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (character & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(character);
    }
    text.remove_prefix(length);
  }
  return static_cast<std::size_t>(o - out);
}

// Whether code page `codePage` is one whose text can be read and written.
int lc_is_text_code_page(unsigned codePage) { return IsTextCodePage(codePage) ? 1 : 0; }

}  // extern "C"
