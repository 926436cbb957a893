// The link conversion's entry points in the WebAssembly module that
// linkconv.js loads. Memory is handed over as offsets into the module's
// memory; linkconv.js allocates it with lc_alloc and frees it with lc_free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "link_conversion.h"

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
// lc_bound of each plus one. outEnds[i] receives the offset where the i-th result ends. For the original
// form, same[i] tells whether the result is the address itself (it is then
// still written). Returns the number of bytes written, or -1 when memory ran
// out.
std::ptrdiff_t lc_convert_lines(const char* addresses, std::uint32_t begin, const std::uint32_t* ends,
                                std::uint32_t count, int type, unsigned codePage, char separator, char* out,
                                std::uint32_t* outEnds, std::uint8_t* same) {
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
    outEnds[i] = static_cast<std::uint32_t>(o - out);
    *o++ = separator;
    begin = ends[i];
  }
  return o - out;
}

}  // extern "C"
