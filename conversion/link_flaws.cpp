#include "link_flaws.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base64.h"
#include "code_page_text.h"
#include "link_conversion.h"

namespace {

constexpr std::string_view ThunderScheme = "thunder://";
constexpr std::string_view FlashGetScheme = "flashget://";
constexpr std::string_view XuanfengScheme = "qqdl://";
constexpr std::string_view FlashGetMarker = "[FLASHGET]";

bool IsBase64Character(unsigned char c) {
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26 || static_cast<unsigned char>(c - '0') < 10 || c == '+' ||
         c == '/';
}

// Sixteen bytes, in the vectors that GCC and Clang give every target (SSE2,
// WebAssembly SIMD, or plain registers where a target has no vectors).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The bytes of `chunk` outside base64, as 0xFF each; 0 for the others.
Bytes16 ForeignBytes(Bytes16 chunk) {
  const auto letter = static_cast<Bytes16>(((chunk | 0x20) - 'a') < 26);
  const auto digit = static_cast<Bytes16>((chunk - '0') < 10);
  const auto sign = static_cast<Bytes16>((chunk == '+') | (chunk == '/'));
  return ~(letter | digit | sign);
}

// Whether `payload` holds a byte outside base64, but for the "=" padding at
// its end. This runs on every link, sixteen bytes a step.
bool HoldsForeignCharacters(std::string_view payload) {
  std::size_t end = payload.size();
  for (int padding = 0; padding < 2 && end > 0 && payload[end - 1] == '='; ++padding) --end;
  Bytes16 foreign{};
  std::size_t i = 0;
  for (; i + sizeof(Bytes16) <= end; i += sizeof(Bytes16)) {
    Bytes16 chunk;
    std::memcpy(&chunk, payload.data() + i, sizeof chunk);
    foreign |= ForeignBytes(chunk);
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &foreign, sizeof halves);
  if ((halves[0] | halves[1]) != 0) return true;
  for (; i < end; ++i)
    if (!IsBase64Character(static_cast<unsigned char>(payload[i]))) return true;
  return false;
}

// The number of bytes that base64 `payload`, all of whose characters are
// base64 but the padding, decodes to.
std::size_t DecodedSize(std::string_view payload) {
  std::size_t size = payload.size();
  while (size > 0 && payload[size - 1] == '=') --size;
  return size * 3 / 4;
}

// A FlashGet link's payload ends at its first "&" unless that comes first.
// The search goes character by character, as the decoder's does, so that a
// lead byte takes the byte after it along.
std::string_view FlashGetPayload(std::string_view payload, const CodePage& codePage) {
  for (std::size_t i = 0; i < payload.size();
       i += codePage.IsLeadByte(static_cast<unsigned char>(payload[i])) ? 2u : 1u)
    if (payload[i] == '&') return i > 0 ? payload.substr(0, i) : payload;
  return payload;
}

struct Wrapper {
  std::string_view before;
  std::string_view after;
};

// Whether `bytes` begins with `piece`, compared a byte at a time: the pieces
// are a few bytes, shorter than a call of memcmp.
bool BeginsWith(std::string_view bytes, std::string_view piece) {
  if (bytes.size() < piece.size()) return false;
  for (std::size_t i = 0; i < piece.size(); ++i)
    if (bytes[i] != piece[i]) return false;
  return true;
}

bool EndsWith(std::string_view bytes, std::string_view piece) {
  return bytes.size() >= piece.size() && BeginsWith(bytes.substr(bytes.size() - piece.size()), piece);
}

// The end of what the decoder makes of `payload`, base64 but for its padding.
struct DecodedEnd {
  std::string last;  // its last bytes: at least as many as were asked for, where there are
  std::size_t size;  // the size of the whole
};

// Decodes the end of `payload` as the decoder does, a group cut short (a
// link whose "=" padding was lost) read with its missing places as 0. The
// NUL bytes that those places alone make at the very end are left out: the
// address ends before them, and nothing of the link is lost with them.
// Only the last groups are decoded, back to the first that gives `wanted`
// bytes.
DecodedEnd DecodeEnd(std::string_view payload, std::size_t wanted) {
  const std::size_t given = DecodedSize(payload);  // the bytes that the characters themselves carry
  std::size_t from = payload.size() <= 4 ? 0 : (payload.size() - 1) / 4 * 4;
  for (;;) {
    DecodedEnd end{Base64Decode(payload.substr(from)), 0};
    end.size = from / 4 * 3 + end.last.size();
    while (end.size > given && !end.last.empty() && end.last.back() == '\0') {
      end.last.pop_back();
      --end.size;
    }
    if (end.last.size() >= std::max<std::size_t>(wanted, 1) || from == 0) return end;
    from -= std::min<std::size_t>(from, 12);
  }
}

// Whether `end`, the decoded end of `payload`, is that of `wrapper.before` +
// ... + `wrapper.after`. Only the groups at its ends that hold them are
// decoded.
bool IsWrapped(std::string_view payload, const DecodedEnd& end, Wrapper wrapper) {
  if (end.size < wrapper.before.size() + wrapper.after.size()) return false;
  const std::size_t headSize = std::min(payload.size(), (wrapper.before.size() + 2) / 3 * 4);
  return BeginsWith(Base64Decode(payload.substr(0, headSize)), wrapper.before) && EndsWith(end.last, wrapper.after);
}

unsigned FlawsOf(std::string_view payload, std::size_t originalSize, Wrapper wrapper, LinkFlaw unwrapped) {
  if (payload.empty()) return 0;  // no address at all, and nothing wrong with that
  if (HoldsForeignCharacters(payload)) return ForeignCharacters;
  const DecodedEnd end = DecodeEnd(payload, wrapper.after.size());
  if (!wrapper.before.empty() && !IsWrapped(payload, end, wrapper)) return unwrapped;
  // Base64 decodes to bytes of a known number; the original address is
  // shorter only where a decoded NUL byte ended it.
  const std::size_t wrapping = wrapper.before.size() + wrapper.after.size();
  if (originalSize + wrapping < end.size) return CutAtNul;
  return 0;
}

}  // namespace

unsigned FindLinkFlaws(std::string_view address, std::size_t originalSize, const CodePage& codePage) noexcept {
  try {
    if (BeginsWithScheme(address, ThunderScheme))
      return FlawsOf(address.substr(ThunderScheme.size()), originalSize, {"AA", "ZZ"}, ThunderUnwrapped);
    if (BeginsWithScheme(address, FlashGetScheme))
      return FlawsOf(FlashGetPayload(address.substr(FlashGetScheme.size()), codePage), originalSize,
                     {FlashGetMarker, FlashGetMarker}, FlashGetUnmarked);
    if (BeginsWithScheme(address, XuanfengScheme))
      return FlawsOf(address.substr(XuanfengScheme.size()), originalSize, {}, ForeignCharacters);
  } catch (...) {
  }
  return 0;
}

unsigned FindLinkFlaws(std::string_view address, const CodePage& codePage) noexcept {
  const bool link = BeginsWithScheme(address, ThunderScheme) || BeginsWithScheme(address, FlashGetScheme) ||
                    BeginsWithScheme(address, XuanfengScheme);
  if (!link) return 0;
  // Only the original address's size is needed: a short one is decoded on the stack.
  constexpr std::size_t ShortLink = 1024;
  if (address.size() > ShortLink)
    return FindLinkFlaws(address, ConvertLink(address, LinkType::Original, codePage).size(), codePage);
  char original[ConvertedLinkBound(ShortLink)];
  const char* const end = WriteConvertedLink(original, address, LinkType::Original, codePage);
  return FindLinkFlaws(address, static_cast<std::size_t>(end - original), codePage);
}

namespace {

// The characters a paste may leave before a link.
bool IsDressing(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'\r':
    case U'\n':
    case U'\u00A0':  // no-break space
    case U'\u3000':  // ideographic space
    case U'\u200B':  // zero-width space, non-joiner, joiner
    case U'\u200C':
    case U'\u200D':
    case U'\u2060':  // word joiner
    case U'\uFEFF':  // byte order mark
    case U'"':
    case U'\'':
    case U'`':
    case U'<':
    case U'\u00AB':  // guillemets
    case U'\u00BB':
    case U'\u2018':  // curly quotes
    case U'\u2019':
    case U'\u201C':
    case U'\u201D':
    case U'\u300C':  // corner brackets, as Chinese text quotes
    case U'\u300E':
    case U'\uFF02':  // fullwidth quotation marks
    case U'\uFF07':
      return true;
    default:
      return false;
  }
}

// The length of the dressing character that `bytes` begins with, read in
// the code page or else as UTF-8; 0 for none.
std::size_t DressingLength(std::string_view bytes, unsigned codePage) {
  for (const unsigned readAs : {codePage, Utf8CodePage}) {
    char32_t character = 0;
    const std::size_t length = ReadCharacter(bytes, readAs, character);
    if (length > 0 && IsDressing(character)) return length;
  }
  return 0;
}

bool EqualsIgnoringCase(char byte, char lowerCase) {
  return (byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte) == lowerCase;
}

// The length of the start of an anchor tag up to its address, "<a href=" or
// "<a class=x href=", that `bytes` begins with; 0 for none.
std::size_t AnchorLength(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != '<' || !EqualsIgnoringCase(bytes[1], 'a') ||
      (bytes[2] != ' ' && bytes[2] != '\t'))
    return 0;
  constexpr std::string_view Href = "href=";
  for (std::size_t i = 3; i + Href.size() <= bytes.size() && bytes[i] != '>'; ++i) {
    std::size_t matched = 0;
    while (matched < Href.size() && EqualsIgnoringCase(bytes[i + matched], Href[matched])) ++matched;
    if (matched == Href.size()) return i + Href.size();
  }
  return 0;
}

}  // namespace

std::size_t FindDressedLink(std::string_view address, const CodePage& codePage) noexcept {
  const unsigned number = IsTextCodePage(codePage.Number()) ? codePage.Number() : Utf8CodePage;
  std::size_t at = 0;
  for (;;) {
    const std::string_view rest = address.substr(at);
    if (const std::size_t anchor = AnchorLength(rest); anchor > 0) {
      at += anchor;
    } else if (const std::size_t dressing = DressingLength(rest, number); dressing > 0) {
      at += dressing;
    } else {
      break;
    }
  }
  if (at == 0) return 0;
  const std::string_view rest = address.substr(at);
  const bool link = BeginsWithScheme(rest, ThunderScheme) || BeginsWithScheme(rest, FlashGetScheme) ||
                    BeginsWithScheme(rest, XuanfengScheme);
  return link ? at : 0;
}
