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
#include "utf8.h"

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

// What lc_convert_text tells beside its result: the LinkFlaw bits of the
// address (the low four) and these.
enum TextNote : std::uint32_t {
  Unrepresentable = 1 << 4,  // the code page lacks a character: the UTF-8 bytes were taken
  ReadAsUtf8 = 1 << 5,       // the original address reads as UTF-8, not as the code page
  Undecodable = 1 << 6,      // it reads as neither: see WriteUtf16
  SameAsGiven = 1 << 7,      // the result is the address itself, and was not written
  Utf16Result = 1 << 8,      // the result is UTF-16 units; otherwise ASCII bytes
};

struct TextResult {
  std::uint32_t size;  // in bytes, or in units for a UTF-16 result
  std::uint32_t notes;
};

// What lc_convert_text keeps between calls: its result, and the memory it
// worked in.
struct TextMemory {
  TextResult result;
  std::string address;
  std::string converted;
  std::u16string shown;
} text;

// Puts `bytes`, read as text of `codePage`, in text.shown as UTF-16.
void ShowAsUtf16(std::string_view bytes, unsigned codePage) {
  text.shown.resize(bytes.size());
  text.shown.resize(static_cast<std::size_t>(WriteUtf16(text.shown.data(), bytes, codePage) - text.shown.data()));
}

// The code-page bytes of `address`, UTF-8 text: its transcoding, or the UTF-8
// itself (with a note) when the code page lacks one of its characters.
std::string_view CodePageBytes(std::string_view address, unsigned codePage, std::uint32_t& notes) {
  if (codePage == Utf8CodePage || IsAscii(address)) return address;
  if (Transcode(address, Utf8CodePage, codePage, text.address)) return text.address;
  notes |= Unrepresentable;
  return address;
}

// Puts the original address `original` in `shown` as ReadText reads it,
// and notes how.
std::uint32_t ShowOriginal(std::string_view original, unsigned codePage) {
  switch (ReadText(original, codePage)) {
    case TextReading::Ascii:
      return 0;
    case TextReading::Utf8:
      ShowAsUtf16(original, Utf8CodePage);
      return Utf16Result | (codePage == Utf8CodePage ? 0 : ReadAsUtf8);
    case TextReading::CodePage:
      ShowAsUtf16(original, codePage);
      return Utf16Result;
    case TextReading::Bytes:
      break;
  }
  ShowAsUtf16(original, codePage);
  return Utf16Result | Undecodable;
}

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

// The room that lc_convert needs at `out` for an address of `size` bytes;
// SIZE_MAX when that is more than the memory can hold.
std::size_t lc_bound(std::size_t size) { return size > SIZE_MAX / 2 ? SIZE_MAX : ConvertedLinkBound(size); }

// Writes the conversion of the `size` bytes at `address` at `out`, which has
// room for lc_bound(size) bytes. Returns the number of bytes written, or -1
// when memory ran out.
std::ptrdiff_t lc_convert(const char* address, std::size_t size, int type, unsigned codePage, char* out) {
  allocationFailed = false;
  const char* end = WriteConvertedLink(out, {address, size}, TypeNumbered(type), CodePageNumbered(codePage));
  return allocationFailed ? -1 : end - out;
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

// Converts the address of `size` bytes at `address` into `type`: UTF-8 text
// to be written in `codePage` when `fromUtf8`, otherwise bytes of the code
// page. An original address is read as text (see ShowOriginal). Returns where
// the result begins, or 0 when memory ran out; lc_text_result tells its size
// and the notes, with `givenNotes` among them. The result stays until the
// next call.
const void* lc_convert_text(const char* address, std::size_t size, int type, unsigned codePage, int fromUtf8,
                            std::uint32_t givenNotes) {
  try {
    const CodePage& page = CodePageNumbered(codePage);
    std::uint32_t notes = givenNotes;
    std::string_view bytes(address, size);
    if (fromUtf8 != 0) bytes = CodePageBytes(bytes, codePage, notes);
    text.converted.resize(ConvertedLinkBound(bytes.size()));
    allocationFailed = false;
    text.converted.resize(static_cast<std::size_t>(
        WriteConvertedLink(text.converted.data(), bytes, TypeNumbered(type), page) - text.converted.data()));
    if (allocationFailed) return nullptr;
    const bool original = TypeNumbered(type) == LinkType::Original;
    notes |= original ? FindLinkFlaws(bytes, text.converted.size(), page) : FindLinkFlaws(bytes, page);
    if (original && text.converted == bytes)
      notes |= SameAsGiven;
    else if (original)
      notes |= ShowOriginal(text.converted, codePage);
    const bool utf16 = (notes & Utf16Result) != 0;
    text.result = {static_cast<std::uint32_t>(utf16 ? text.shown.size() : text.converted.size()), notes};
    return utf16 ? static_cast<const void*>(text.shown.data()) : text.converted.data();
  } catch (...) {
    return nullptr;
  }
}

// Where lc_convert_text leaves the size of its result and its notes.
const TextResult* lc_text_result() { return &text.result; }

// Frees what lc_convert_text holds after a large address.
void lc_release_text() { text = {}; }

// Whether code page `codePage` is one whose text can be read and written.
int lc_is_text_code_page(unsigned codePage) { return IsTextCodePage(codePage) ? 1 : 0; }

}  // extern "C"
