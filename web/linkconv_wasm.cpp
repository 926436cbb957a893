// The link conversion's entry points in the WebAssembly module that
// linkconv.js loads. Memory is handed over as offsets into the module's
// memory; linkconv.js allocates it with lc_alloc and frees it with lc_free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "code_page_text.h"
#include "control_characters.h"
#include "download.h"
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
  Controls = 1 << 9,         // the original address holds a control character other than a line break
};

struct TextResult {
  std::uint32_t size;  // in bytes, or in units for a UTF-16 result
  std::uint32_t notes;
};

// Memory for `Unit`s that grows to the most asked of it and is not cleared.
template <typename Unit>
class Room {
 public:
  Unit* Reserve(std::size_t size) {
    if (size > capacity_) {
      units_.reset();
      units_.reset(new Unit[size]);
      capacity_ = size;
    }
    return units_.get();
  }

 private:
  std::unique_ptr<Unit[]> units_;
  std::size_t capacity_ = 0;
};

// What lc_convert_text keeps between calls: its result, and the memory it
// worked in.
struct TextMemory {
  TextResult result;
  std::string address;
  Room<char> converted;
  Room<char16_t> shown;
} text;

// The code-page bytes of `address`, UTF-8 text: its transcoding, or the UTF-8
// itself (with a note) when the code page lacks one of its characters.
std::string_view CodePageBytes(std::string_view address, unsigned codePage, std::uint32_t& notes) {
  if (codePage == Utf8CodePage || IsAscii(address)) return address;
  if (Transcode(address, Utf8CodePage, codePage, text.address)) return text.address;
  notes |= Unrepresentable;
  return address;
}

// Eight UTF-16 units, in WebAssembly SIMD.
using Units8 = std::uint16_t __attribute__((vector_size(16)));

// Where the units from `units` to `end` need to be looked at one by one for a
// control character: from the start when a step of eight holds a unit below
// 0xA0 that is not printable ASCII, U+061C, or one from U+200E to U+2069;
// otherwise only the last few, which make no step. Most text holds no
// control.
const char16_t* FirstUnitToCheck(const char16_t* units, const char16_t* end) {
  Units8 suspect{};
  const char16_t* unit = units;
  for (; end - unit >= 8; unit += 8) {
    Units8 eight;
    std::memcpy(&eight, unit, sizeof eight);
    suspect |= static_cast<Units8>(((eight - 0x20) >= 0x5F) & (eight < 0xA0)) | static_cast<Units8>(eight == 0x061C) |
               static_cast<Units8>((eight - 0x200E) < 0x5C);
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &suspect, sizeof halves);
  return (halves[0] | halves[1]) != 0 ? units : unit;
}

// Whether `units` hold a control character other than CR and LF, which a
// caller may show as the line breaks they are.
bool HoldsControls(const char16_t* units, const char16_t* end) {
  for (const char16_t* unit = FirstUnitToCheck(units, end); unit != end; ++unit)
    if (*unit != '\n' && *unit != '\r' && IsControlCharacter(*unit)) return true;
  return false;
}

// The result of lc_convert_text: `size` units at `result`, with `notes`.
const void* Result(const void* result, const void* end, std::uint32_t notes) {
  const auto bytes = static_cast<std::size_t>(static_cast<const char*>(end) - static_cast<const char*>(result));
  text.result = {static_cast<std::uint32_t>((notes & Utf16Result) != 0 ? bytes / 2 : bytes), notes};
  return result;
}

// The original address `original`, read as text (see WriteTextAsUtf16): its
// ASCII bytes, or its text as UTF-16, with the notes on how it reads.
const void* ShowOriginal(std::string_view original, unsigned codePage, std::uint32_t notes) {
  char16_t* const shown = text.shown.Reserve(original.size());
  const TextInUtf16 read = WriteTextAsUtf16(shown, original, codePage);
  if (HoldsControls(shown, read.end)) notes |= Controls;
  switch (read.reading) {
    case TextReading::Ascii:
      return Result(original.data(), original.data() + original.size(), notes);
    case TextReading::Utf8:
      notes |= codePage == Utf8CodePage ? 0 : ReadAsUtf8;
      break;
    case TextReading::CodePage:
      break;
    case TextReading::Bytes:
      notes |= Undecodable;
      break;
  }
  return Result(shown, read.end, notes | Utf16Result);
}

// The result of an address that is its own original: nothing to write, but
// its control characters noted. `bytes` are text of `codePage`.
const void* SameAsGivenResult(std::string_view bytes, unsigned codePage, std::uint32_t notes) {
  char16_t* const shown = text.shown.Reserve(bytes.size());
  if (HoldsControls(shown, WriteUtf16(shown, bytes, codePage).end)) notes |= Controls;
  return Result(bytes.data(), bytes.data(), notes | SameAsGiven);
}

// lc_convert_text's conversion, which may throw std::bad_alloc.
const void* ConvertText(std::string_view bytes, LinkType type, unsigned codePage, bool fromUtf8, std::uint32_t notes) {
  const CodePage& page = CodePageNumbered(codePage);
  if (fromUtf8) bytes = CodePageBytes(bytes, codePage, notes);
  char* const converted = text.converted.Reserve(ConvertedLinkBound(bytes.size()));
  allocationFailed = false;
  const std::string_view result(converted,
                                static_cast<std::size_t>(WriteConvertedLink(converted, bytes, type, page) - converted));
  if (allocationFailed) return nullptr;
  if (type != LinkType::Original)
    return Result(result.data(), result.data() + result.size(), notes | FindLinkFlaws(bytes, page));
  notes |= FindLinkFlaws(bytes, result.size(), page);
  if (result == bytes) {
    const bool utf8 = fromUtf8 && (notes & Unrepresentable) != 0;
    return SameAsGivenResult(bytes, utf8 ? Utf8CodePage : codePage, notes);
  }
  return ShowOriginal(result, codePage, notes);
}

// Where lc_convert_lines leaves its results: the UTF-16 units of them all,
// one after another, and for each address the end of its units and its
// notes. An address that is its own result has no units.
struct LinesResult {
  const char16_t* units;
  std::uint32_t size;
  const std::uint32_t* ends;
  const std::uint32_t* notes;
};

// What lc_convert_lines keeps between calls.
struct LinesMemory {
  LinesResult result;
  std::u16string units;
  std::vector<std::uint32_t> ends;
  std::vector<std::uint32_t> notes;
} lines;

// The number of bytes that `units` UTF-16 units of `encoded`, UTF-8 that
// TextEncoder wrote, take; npos when they end inside a character.
std::size_t BytesOfUnits(std::string_view encoded, std::size_t units) {
  std::size_t bytes = 0;
  while (units > 0 && bytes < encoded.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.data() + bytes);
    const std::size_t length = *p < 0x80 ? 1 : utf8::SequenceLength(p, encoded.size() - bytes);
    const std::size_t unitsOfCharacter = length == 4 ? 2 : 1;
    if (length == 0 || unitsOfCharacter > units) return std::string_view::npos;
    units -= unitsOfCharacter;
    bytes += length;
  }
  return units == 0 ? bytes : std::string_view::npos;
}

// Appends lc_convert_text's result at `at` to lines.units.
void AppendResult(const void* at) {
  const TextResult& result = text.result;
  if ((result.notes & Utf16Result) != 0) {
    lines.units.append(static_cast<const char16_t*>(at), result.size);
  } else if ((result.notes & SameAsGiven) == 0) {
    const auto* bytes = static_cast<const unsigned char*>(at);
    lines.units.append(bytes, bytes + result.size);  // ASCII
  }
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// What lc_download leaves for linkconv.js: the Download's refusal and flags,
// then the place and size of each of its texts, all UTF-8.
struct DownloadResult {
  std::uint32_t refusal;
  std::uint32_t flags;  // 1: unwrapped, 2: resolved
  struct Piece {
    const char* at;
    std::uint32_t size;
  } scheme, address, alternative, shown, fileName, reason;
};

struct DownloadMemory {
  Download download;
  DownloadResult result;
} downloadMemory;

DownloadResult::Piece PieceOf(const std::string& piece) {
  return {piece.data(), static_cast<std::uint32_t>(piece.size())};
}

// What lc_visible_text leaves: its text, and where it is.
struct VisibleMemory {
  std::string text;
  DownloadResult::Piece result;
} visibleMemory;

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
    return ConvertText({address, size}, TypeNumbered(type), codePage, fromUtf8 != 0, givenNotes);
  } catch (...) {
    return nullptr;
  }
}

// Converts `count` addresses, UTF-8 text laid one after another at `utf8`
// (`size` bytes in all), as lc_convert_text does each one; `unitCounts` holds
// the number of UTF-16 units of each, which tells where it ends. A byte order
// mark that begins an address is no part of it. Returns 0 when all are
// converted (lc_lines_result tells where the results are), -1 when memory
// ran out, and -2 when an address ends inside a character: the caller
// converts them one by one instead.
int lc_convert_lines(const char* utf8, std::size_t size, const std::uint32_t* unitCounts, std::size_t count, int type,
                     unsigned codePage) {
  try {
    lines.units.clear();
    lines.ends.clear();
    lines.notes.clear();
    std::string_view rest(utf8, size);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t bytes = BytesOfUnits(rest, unitCounts[i]);
      if (bytes == std::string_view::npos) return -2;
      std::string_view line = rest.substr(0, bytes);
      rest.remove_prefix(bytes);
      if (line.starts_with(ByteOrderMark)) line.remove_prefix(ByteOrderMark.size());
      const void* at = ConvertText(line, TypeNumbered(type), codePage, true, 0);
      if (at == nullptr) return -1;
      AppendResult(at);
      lines.ends.push_back(static_cast<std::uint32_t>(lines.units.size()));
      lines.notes.push_back(text.result.notes);
    }
    lines.result = {lines.units.data(), static_cast<std::uint32_t>(lines.units.size()), lines.ends.data(),
                    lines.notes.data()};
    return 0;
  } catch (...) {
    return -1;
  }
}

// Where lc_convert_lines leaves its results.
const LinesResult* lc_lines_result() { return &lines.result; }

// What a downloader is handed for the `size` bytes at `address`, a link
// (decoded first) or an original address in code page `codePage`, met on the
// page whose UTF-8 address is the `pageSize` bytes at `page`. Returns where
// the result is, or 0 when memory ran out; it stays until the next call.
const DownloadResult* lc_download(const char* address, std::size_t size, const char* page, std::size_t pageSize,
                                  unsigned codePage) {
  try {
    Download& download = downloadMemory.download;
    download = PlanLinkDownload({address, size}, {page, pageSize}, codePage);
    const std::uint32_t flags = (download.unwrapped ? 1u : 0u) | (download.resolved ? 2u : 0u);
    downloadMemory.result = {static_cast<std::uint32_t>(download.refusal),
                             flags,
                             PieceOf(download.scheme),
                             PieceOf(download.address),
                             PieceOf(download.alternative),
                             PieceOf(download.shown),
                             PieceOf(download.fileName),
                             PieceOf(download.reason)};
    return &downloadMemory.result;
  } catch (...) {
    return nullptr;
  }
}

// The `size` bytes of UTF-8 at `utf8` as they are shown to a person (see
// VisibleText). Returns where the result is, or 0 when memory ran out; it
// stays until the next call.
const DownloadResult::Piece* lc_visible_text(const char* utf8, std::size_t size) {
  try {
    visibleMemory.text = VisibleText({utf8, size});
    visibleMemory.result = PieceOf(visibleMemory.text);
    return &visibleMemory.result;
  } catch (...) {
    return nullptr;
  }
}

// Where lc_convert_text leaves the size of its result and its notes.
const TextResult* lc_text_result() { return &text.result; }

// Frees what lc_convert_text and lc_convert_lines hold after large addresses.
void lc_release_text() {
  text = {};
  lines = {};
}

// Whether code page `codePage` is one whose text can be read and written.
int lc_is_text_code_page(unsigned codePage) { return IsTextCodePage(codePage) ? 1 : 0; }

}  // extern "C"
