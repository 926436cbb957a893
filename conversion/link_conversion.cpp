// The link formats, as produced:
//   Thunder   "thunder://"  + base64("AA" + address + "ZZ")
//   FlashGet  "Flashget://" + base64("[FLASHGET]" + address + "[FLASHGET]") + "&1926"
//   Xuanfeng  "qqdl://"     + base64(address)
// On input the scheme is matched in any letter case.
#include "link_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "base64.h"
#include "base64_paths.h"

namespace {

constexpr std::string_view ThunderScheme = "thunder://";
constexpr std::string_view FlashGetScheme = "flashget://";
constexpr std::string_view XuanfengScheme = "qqdl://";
constexpr std::string_view FlashGetMarker = "[FLASHGET]";
constexpr std::string_view FlashGetMadeScheme = "Flashget://";  // the letter case links are made with
constexpr std::string_view FlashGetSuffix = "&1926";

// The place of the first lead byte of `text`, or its size when it has none.
std::size_t FirstLeadByte(std::string_view text, const CodePage& codePage) {
  std::size_t i = 0;
  // A link's payload, searched for its "&", is a long run of bytes below
  // 0x80: eight of them to a test where none of them can be a lead byte.
  constexpr std::size_t LongText = 32;
  if (text.size() >= LongText && !codePage.HasAsciiLeadBytes()) {
    for (std::uint64_t eight = 0; i + 8 <= text.size(); i += 8) {
      std::memcpy(&eight, text.data() + i, 8);
      if (eight & 0x8080808080808080u) break;
    }
  }
  while (i < text.size() && !codePage.IsLeadByte(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// The first place where `needle` begins a character of `text`, or npos. A lead
// byte takes the byte after it along, whatever that byte is. A plain byte
// search gives the answer whenever no lead byte comes before its match, so the
// walk from character to character starts only at the first lead byte.
std::size_t FindInCodePage(std::string_view text, std::string_view needle, const CodePage& codePage) {
  const std::size_t match = text.find(needle);
  if (match == std::string_view::npos || !codePage.HasLeadBytes()) return match;
  std::size_t i = FirstLeadByte(text.substr(0, match), codePage);
  if (i == match) return match;
  while (i + needle.size() <= text.size()) {
    if (text.compare(i, needle.size(), needle) == 0) return i;
    i += codePage.IsLeadByte(static_cast<unsigned char>(text[i])) ? 2u : 1u;
  }
  return std::string_view::npos;
}

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerCase[i]) return false;
  }
  return true;
}

// Decodes a link's payload at `out`, which has room for
// base64::DecodedBound(payload.size()) bytes, and returns it cut at its first
// NUL byte, as a caller sees it as text.
std::string_view DecodePayload(char* out, std::string_view payload) {
  const char* const end = base64::DecodeInto(payload, out, base64::BestPath());
  const auto size = static_cast<std::size_t>(end - out);
  const void* const nul = std::memchr(out, '\0', size);
  return {out, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - out) : size};
}

// Each kind of link: its payload decoded at `out`, which has room for
// link.size() bytes (a payload decodes to fewer bytes than the link has), and
// the part of it that is the address, which stays where it was decoded. The
// link begins with its scheme.
std::string_view DecodeThunderAddress(char* out, std::string_view link) {
  const std::string_view decoded = DecodePayload(out, link.substr(ThunderScheme.size()));
  // "AA" and "ZZ" taken off.
  return decoded.size() <= 4 ? decoded.substr(0, 0) : decoded.substr(2, decoded.size() - 4);
}

std::string_view DecodeFlashGetAddress(char* out, std::string_view link, const CodePage& codePage) {
  std::string_view payload = link.substr(FlashGetScheme.size());
  if (const std::size_t amp = FindInCodePage(payload, "&", codePage); amp != std::string_view::npos && amp > 0)
    payload = payload.substr(0, amp);
  const std::string_view decoded = DecodePayload(out, payload);
  // What follows the first "[FLASHGET]", less the last ten bytes; all of it
  // when it holds no marker.
  const std::size_t marker = FindInCodePage(decoded, FlashGetMarker, codePage);
  if (marker == std::string_view::npos) return decoded;
  const std::size_t begin = marker + FlashGetMarker.size();
  if (begin >= decoded.size() - FlashGetMarker.size()) return decoded.substr(0, 0);
  return decoded.substr(begin, decoded.size() - FlashGetMarker.size() - begin);
}

std::string_view DecodeXuanfengAddress(char* out, std::string_view link) {
  return DecodePayload(out, link.substr(XuanfengScheme.size()));
}

// The address that `decode` decodes into a text of `room` bytes, as a text
// of its own.
template <typename Decode>
std::string DecodedText(std::size_t room, Decode decode) {
  std::string text(room, '\0');
  const std::string_view address = decode(text.data());
  std::memmove(text.data(), address.data(), address.size());
  text.resize(address.size());
  return text;
}

bool IsLinkForm(LinkType type) {
  return type == LinkType::Thunder || type == LinkType::FlashGet || type == LinkType::Xuanfeng;
}

// What a link of each form puts around the base64 of its address and around
// the address inside it; an empty address makes an empty link where
// `emptyStaysEmpty`.
struct Wrapper {
  std::string_view scheme, before, after, suffix;
  bool emptyStaysEmpty;
};

Wrapper WrapperOf(LinkType type) {
  switch (type) {
    case LinkType::Thunder:
      return {ThunderScheme, "AA", "ZZ", "", true};
    case LinkType::FlashGet:
      return {FlashGetMadeScheme, FlashGetMarker, FlashGetMarker, FlashGetSuffix, false};
    default:
      return {XuanfengScheme, "", "", "", true};
  }
}

// Writes `original` in the form `type` asks for, at `out`, which has room for
// FormSize(original.size(), type) bytes; returns the end of what was written.
char* WriteForm(char* out, std::string_view original, LinkType type) {
  if (!IsLinkForm(type)) return std::copy(original.begin(), original.end(), out);
  const Wrapper wrapper = WrapperOf(type);
  if (original.empty() && wrapper.emptyStaysEmpty) return out;
  out = std::copy(wrapper.scheme.begin(), wrapper.scheme.end(), out);
  out = base64::EncodeJoined(out, wrapper.before, original, wrapper.after);
  return std::copy(wrapper.suffix.begin(), wrapper.suffix.end(), out);
}

// How many bytes a link's wrapper takes at most before or after the address.
constexpr std::size_t WrapperRoom = 16;

// WriteForm for a link form, where `original` has WrapperRoom bytes of
// scratch room before and after it: the wrapper is put around it there, and
// the whole is encoded in one piece.
char* WriteLinkAround(char* out, std::span<char> original, LinkType type) {
  const Wrapper wrapper = WrapperOf(type);
  if (original.empty() && wrapper.emptyStaysEmpty) return out;
  char* const begin = original.data() - wrapper.before.size();
  std::copy(wrapper.before.begin(), wrapper.before.end(), begin);
  std::copy(wrapper.after.begin(), wrapper.after.end(), original.data() + original.size());
  const std::size_t size = wrapper.before.size() + original.size() + wrapper.after.size();
  out = std::copy(wrapper.scheme.begin(), wrapper.scheme.end(), out);
  out = base64::EncodeInto({begin, size}, out);
  return std::copy(wrapper.suffix.begin(), wrapper.suffix.end(), out);
}

// The exact size of `original` in the form `type` asks for.
std::size_t FormSize(std::size_t originalSize, LinkType type) {
  if (!IsLinkForm(type)) return originalSize;
  const Wrapper wrapper = WrapperOf(type);
  if (originalSize == 0 && wrapper.emptyStaysEmpty) return 0;
  return wrapper.scheme.size() + base64::EncodedSize(wrapper.before.size() + originalSize + wrapper.after.size()) +
         wrapper.suffix.size();
}

// Appends `original` in the form `type` asks for to `out`.
void AppendForm(std::string& out, std::string_view original, LinkType type) {
  if (!IsLinkForm(type)) {
    out.append(original);  // no need to size the text first
    return;
  }
  const std::size_t before = out.size();
  out.resize(before + FormSize(original.size(), type));
  WriteForm(out.data() + before, original, type);
}

std::string InForm(std::string_view original, LinkType type) {
  std::string out;
  AppendForm(out, original, type);
  return out;
}

}  // namespace

std::string DecodeThunderLink(std::string_view link) {
  return DecodedText(link.size(), [&](char* out) { return DecodeThunderAddress(out, link); });
}

std::string DecodeFlashGetLink(std::string_view link, const CodePage& codePage) {
  return DecodedText(link.size(), [&](char* out) { return DecodeFlashGetAddress(out, link, codePage); });
}

std::string DecodeXuanfengLink(std::string_view link) {
  return DecodedText(link.size(), [&](char* out) { return DecodeXuanfengAddress(out, link); });
}

std::string EncodeThunderLink(std::string_view original) { return InForm(original, LinkType::Thunder); }

std::string EncodeFlashGetLink(std::string_view original) { return InForm(original, LinkType::FlashGet); }

std::string EncodeXuanfengLink(std::string_view original) { return InForm(original, LinkType::Xuanfeng); }

namespace {

// The link scheme that `address` begins with, in any letter case, or the
// empty text when it begins with none.
std::string_view LeadingLinkScheme(std::string_view address) {
  // Most addresses are told apart by their first letter ("h" of "http").
  const char first = address.empty() ? '\0' : static_cast<char>(address[0] | 0x20);
  if (first != 't' && first != 'f' && first != 'q') return {};
  for (const std::string_view scheme : {ThunderScheme, FlashGetScheme, XuanfengScheme})
    if (EqualsIgnoringAsciiCase(address.substr(0, scheme.size()), scheme)) return scheme;
  return {};
}

// When `address` is a Thunder, FlashGet or Xuanfeng link, decodes it at `out`,
// which has room for address.size() bytes, and returns where the address it
// holds lies there; returns nothing, writing nothing, when it is no link.
std::optional<std::string_view> DecodeLinkAddress(char* out, std::string_view address, const CodePage& codePage) {
  // A link's scheme is all of the address up to its first "://", so an address
  // that begins with no link scheme is no link: no search needed. Where no
  // letter is a lead byte, the scheme it begins with ends at its first "://";
  // elsewhere a lead byte may take a ":" along, and the search decides.
  std::string_view scheme = LeadingLinkScheme(address);
  if (scheme.empty()) return std::nullopt;
  if (codePage.HasAsciiLeadBytes()) {
    const std::size_t separator = FindInCodePage(address, "://", codePage);
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    scheme = address.substr(0, separator + 3);
  }
  if (EqualsIgnoringAsciiCase(scheme, ThunderScheme)) return DecodeThunderAddress(out, address);
  if (EqualsIgnoringAsciiCase(scheme, FlashGetScheme)) return DecodeFlashGetAddress(out, address, codePage);
  if (EqualsIgnoringAsciiCase(scheme, XuanfengScheme)) return DecodeXuanfengAddress(out, address);
  return std::nullopt;
}

// Writes the original address behind `address` at `out`, which has room for
// address.size() bytes: the address a link holds, decoded there, or else
// `address` itself. Returns the end of what it wrote.
char* WriteOriginal(char* out, std::string_view address, const CodePage& codePage) {
  const std::optional<std::string_view> decoded = DecodeLinkAddress(out, address, codePage);
  const std::string_view original = decoded.value_or(address);
  std::memmove(out, original.data(), original.size());
  return out + original.size();
}

// Appends the original address behind `address` to `out`, a link decoded
// straight into it.
void AppendOriginal(std::string& out, std::string_view address, const CodePage& codePage) {
  const std::size_t before = out.size();
  out.resize(before + address.size());
  char* const end = WriteOriginal(out.data() + before, address, codePage);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// When `address` is a link, decodes it into a buffer of its own (on the stack
// when short), calls `use` with the address it holds, which has WrapperRoom
// bytes of scratch room on either side, and returns true; returns false,
// calling nothing, when it is no link.
template <typename Use>
bool UseLinkAddress(std::string_view address, const CodePage& codePage, Use use) {
  constexpr std::size_t StackRoom = 1024;
  char stack[StackRoom + 2 * WrapperRoom];
  std::unique_ptr<char[]> heap;
  char* buffer = stack;
  if (address.size() > StackRoom) {
    heap = std::make_unique<char[]>(address.size() + 2 * WrapperRoom);
    buffer = heap.get();
  }
  const std::optional<std::string_view> decoded = DecodeLinkAddress(buffer + WrapperRoom, address, codePage);
  if (!decoded) return false;
  // Where the address was decoded, in the buffer: writable.
  use(std::span<char>(buffer + (decoded->data() - buffer), decoded->size()));
  return true;
}

}  // namespace

std::string ToOriginalAddress(std::string_view address, const CodePage& codePage) {
  std::string original;
  AppendOriginal(original, address, codePage);
  return original;
}

char* WriteConvertedLink(char* out, std::string_view address, LinkType type, const CodePage& codePage) noexcept {
  try {
    if (address.empty()) return out;
    if (!IsLinkForm(type)) return WriteOriginal(out, address, codePage);
    char* end = out;
    if (!UseLinkAddress(address, codePage,
                        [&](std::span<char> original) { end = WriteLinkAround(out, original, type); }))
      end = WriteForm(out, address, type);
    return end;
  } catch (...) {
    return out;
  }
}

void AppendConvertedLink(std::string& out, std::string_view address, LinkType type, const CodePage& codePage) noexcept {
  const std::size_t before = out.size();
  try {
    if (address.empty()) return;
    if (!IsLinkForm(type)) {
      AppendOriginal(out, address, codePage);
      return;
    }
    const bool wasLink = UseLinkAddress(address, codePage, [&](std::span<char> original) {
      out.resize(before + FormSize(original.size(), type));
      WriteLinkAround(out.data() + before, original, type);
    });
    if (!wasLink) AppendForm(out, address, type);
  } catch (...) {
    out.resize(before);
  }
}

std::string ConvertLink(std::string_view address, LinkType type, const CodePage& codePage) noexcept {
  std::string converted;
  AppendConvertedLink(converted, address, type, codePage);
  return converted;
}
