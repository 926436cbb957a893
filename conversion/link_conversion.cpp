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

// The first place at or after `from` where `needle` begins a character of
// `text`, or npos; a character begins at `from`. A lead byte takes the byte
// after it along, whatever that byte is. A plain byte search gives the answer
// whenever no lead byte comes before its match, so the walk from character to
// character starts only at the first lead byte.
std::size_t FindInCodePage(std::string_view text, std::string_view needle, const CodePage& codePage,
                           std::size_t from = 0) {
  const std::size_t match = text.find(needle, from);
  if (match == std::string_view::npos || !codePage.HasLeadBytes()) return match;
  std::size_t i = from + FirstLeadByte(text.substr(from, match - from), codePage);
  if (i == match) return match;
  while (i + needle.size() <= text.size()) {
    if (text.compare(i, needle.size(), needle) == 0) return i;
    i += codePage.IsLeadByte(static_cast<unsigned char>(text[i])) ? 2u : 1u;
  }
  return std::string_view::npos;
}

// The decoder's path on this processor, found once.
base64::Path DecoderPath() {
  static const base64::Path path = base64::BestPath();
  return path;
}

// Each kind of link: its payload decoded at `out`, which has room for
// link.size() bytes (a payload decodes to fewer bytes than the link has), in
// one pass that ends at the first decoded NUL byte (a caller sees the address
// as text, which ends there), and the part of it that is the address, which
// stays where it was decoded. The link begins with its scheme.
std::string_view DecodeThunderAddress(char* out, std::string_view link) {
  const char* const end = base64::DecodeBeforeNul(link.substr(ThunderScheme.size()), out, DecoderPath());
  const auto size = static_cast<std::size_t>(end - out);
  // "AA" and "ZZ" taken off.
  return size <= 4 ? std::string_view(out, 0) : std::string_view(out + 2, size - 4);
}

std::string_view DecodeFlashGetAddress(char* out, std::string_view link, const CodePage& codePage) {
  std::string_view payload = link.substr(FlashGetScheme.size());
  // The payload ends at its first "&", unless that is its first byte. No
  // plain group holds one, so it is looked for only after them, where the
  // plain groups are ASCII that no lead byte is among.
  const base64::Decoding plain = base64::DecodeLeadingGroups(payload, out, DecoderPath());
  const std::size_t from = codePage.HasAsciiLeadBytes() ? 0 : plain.read;
  if (const std::size_t amp = FindInCodePage(payload, "&", codePage, from); amp != std::string_view::npos && amp > 0)
    payload = payload.substr(0, amp);
  const char* const end = base64::DecodeRestBeforeNul(payload, plain, DecoderPath());
  const std::string_view decoded(out, static_cast<std::size_t>(end - out));
  // What follows the first "[FLASHGET]", less the last ten bytes; all of it
  // when it holds no marker.
  const std::size_t marker =
      decoded.starts_with(FlashGetMarker) ? 0 : FindInCodePage(decoded, FlashGetMarker, codePage);
  if (marker == std::string_view::npos) return decoded;
  const std::size_t begin = marker + FlashGetMarker.size();
  if (begin >= decoded.size() - FlashGetMarker.size()) return decoded.substr(0, 0);
  return decoded.substr(begin, decoded.size() - FlashGetMarker.size() - begin);
}

std::string_view DecodeXuanfengAddress(char* out, std::string_view link) {
  const char* const end = base64::DecodeBeforeNul(link.substr(XuanfengScheme.size()), out, DecoderPath());
  return {out, static_cast<std::size_t>(end - out)};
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
  std::string_view scheme;
  base64::Wrapping wrapping;
  std::string_view suffix;
  bool emptyStaysEmpty;
};

constexpr Wrapper WrapperOf(LinkType type) {
  switch (type) {
    case LinkType::Thunder:
      return {ThunderScheme, {"AA", "ZZ"}, "", true};
    case LinkType::FlashGet:
      return {FlashGetMadeScheme, {FlashGetMarker, FlashGetMarker}, FlashGetSuffix, false};
    default:
      return {XuanfengScheme, {"", ""}, "", true};
  }
}

// Each link form's wrapper, where it stays for the whole run.
template <LinkType Type>
constexpr Wrapper WrapperFor = WrapperOf(Type);

// WriteForm for one link form: the scheme and suffix, of sizes known when
// compiling, are copied with no call, and the wrapped address is encoded
// from where the address lies.
template <LinkType Type>
char* WriteLinkOf(char* out, std::string_view original) {
  constexpr const Wrapper& wrapper = WrapperFor<Type>;
  if (original.empty() && wrapper.emptyStaysEmpty) return out;
  out = std::copy_n(wrapper.scheme.data(), wrapper.scheme.size(), out);
  if constexpr (wrapper.wrapping.before.empty() && wrapper.wrapping.after.empty())
    out = base64::EncodeInto(original, out);
  else
    out = base64::EncodeWrapped(out, original, wrapper.wrapping);
  return std::copy_n(wrapper.suffix.data(), wrapper.suffix.size(), out);
}

// Writes `original` in the form `type` asks for, at `out`, which has room for
// FormSize(original.size(), type) bytes; returns the end of what was written.
char* WriteForm(char* out, std::string_view original, LinkType type) {
  switch (type) {
    case LinkType::Thunder:
      return WriteLinkOf<LinkType::Thunder>(out, original);
    case LinkType::FlashGet:
      return WriteLinkOf<LinkType::FlashGet>(out, original);
    case LinkType::Xuanfeng:
      return WriteLinkOf<LinkType::Xuanfeng>(out, original);
    default:
      return std::copy(original.begin(), original.end(), out);
  }
}

// The exact size of `original` in the form `type` asks for.
std::size_t FormSize(std::size_t originalSize, LinkType type) {
  if (!IsLinkForm(type)) return originalSize;
  const Wrapper wrapper = WrapperOf(type);
  if (originalSize == 0 && wrapper.emptyStaysEmpty) return 0;
  return wrapper.scheme.size() +
         base64::EncodedSize(wrapper.wrapping.before.size() + originalSize + wrapper.wrapping.after.size()) +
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

enum class LinkKind { None, Thunder, FlashGet, Xuanfeng };

// The kind of link that `address` is, by its scheme: all of the address up to
// its first "://", in any letter case. An address that begins with no link
// scheme is no link, so most are told apart by their first letter ("h" of
// "http"), with no search. Where no letter is a lead byte, the scheme an
// address begins with ends at its first "://"; elsewhere a lead byte may take
// a ":" along, and the search decides.
LinkKind LeadingLinkKind(std::string_view address, const CodePage& codePage) {
  // Called with a constant scheme in each case, so that its compare is unrolled.
  const auto kindIfSchemeBegins = [&](LinkKind kind, std::string_view scheme) {
    if (!BeginsWithScheme(address, scheme)) return LinkKind::None;
    if (codePage.HasAsciiLeadBytes() && FindInCodePage(address, "://", codePage) != scheme.size() - 3)
      return LinkKind::None;
    return kind;
  };
  switch (address.empty() ? '\0' : address[0] | 0x20) {
    case 't':
      return kindIfSchemeBegins(LinkKind::Thunder, ThunderScheme);
    case 'f':
      return kindIfSchemeBegins(LinkKind::FlashGet, FlashGetScheme);
    case 'q':
      return kindIfSchemeBegins(LinkKind::Xuanfeng, XuanfengScheme);
    default:
      return LinkKind::None;
  }
}

// Decodes `link`, a link of `kind`, at `out`, which has room for link.size()
// bytes, and returns where the address it holds lies there.
std::string_view DecodeLinkAddress(char* out, std::string_view link, LinkKind kind, const CodePage& codePage) {
  switch (kind) {
    case LinkKind::Thunder:
      return DecodeThunderAddress(out, link);
    case LinkKind::FlashGet:
      return DecodeFlashGetAddress(out, link, codePage);
    default:
      return DecodeXuanfengAddress(out, link);
  }
}

// Writes the original address behind `address`, a link of `kind` or no link,
// at `out`, which has room for address.size() bytes: the address a link
// holds, decoded there, or else `address` itself. Returns the end of what it
// wrote.
char* WriteOriginal(char* out, std::string_view address, LinkKind kind, const CodePage& codePage) {
  if (kind == LinkKind::None) return std::copy(address.begin(), address.end(), out);
  const std::string_view original = DecodeLinkAddress(out, address, kind, codePage);
  std::memmove(out, original.data(), original.size());
  return out + original.size();
}

// Appends the original address behind `address` to `out`, a link decoded
// straight into it.
void AppendOriginal(std::string& out, std::string_view address, const CodePage& codePage) {
  const std::size_t before = out.size();
  out.resize(before + address.size());
  char* const end = WriteOriginal(out.data() + before, address, LeadingLinkKind(address, codePage), codePage);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Decodes `link`, a link of `kind`, into a buffer of its own (on the stack
// when short) and calls `use` with the address it holds.
template <typename Use>
void UseLinkAddress(std::string_view link, LinkKind kind, const CodePage& codePage, Use use) {
  constexpr std::size_t StackRoom = 1024;
  char stack[StackRoom];
  std::unique_ptr<char[]> heap;
  char* buffer = stack;
  if (link.size() > StackRoom) {
    heap.reset(new char[link.size()]);  // left uninitialised; emscripten's libc++ lacks make_unique_for_overwrite
    buffer = heap.get();
  }
  use(DecodeLinkAddress(buffer, link, kind, codePage));
}

// The longest address converted on the stack before its result is copied
// into a text of its own: one allocation, of the result's size.
constexpr std::size_t ShortAddress = 1024;

}  // namespace

std::string ToOriginalAddress(std::string_view address, const CodePage& codePage) {
  std::string original;
  AppendOriginal(original, address, codePage);
  return original;
}

char* WriteConvertedLink(char* out, std::string_view address, LinkType type, const CodePage& codePage) noexcept {
  try {
    if (address.empty()) return out;
    const LinkKind kind = LeadingLinkKind(address, codePage);
    if (!IsLinkForm(type)) return WriteOriginal(out, address, kind, codePage);
    if (kind == LinkKind::None) return WriteForm(out, address, type);
    char* end = out;
    UseLinkAddress(address, kind, codePage, [&](std::string_view original) { end = WriteForm(out, original, type); });
    return end;
  } catch (...) {
    return out;
  }
}

void AppendConvertedLink(std::string& out, std::string_view address, LinkType type, const CodePage& codePage) noexcept {
  const std::size_t before = out.size();
  try {
    if (address.size() <= ShortAddress) {
      char converted[ConvertedLinkBound(ShortAddress)];
      out.append(converted, WriteConvertedLink(converted, address, type, codePage));
      return;
    }
    if (!IsLinkForm(type)) {
      AppendOriginal(out, address, codePage);
      return;
    }
    if (const LinkKind kind = LeadingLinkKind(address, codePage); kind == LinkKind::None) {
      AppendForm(out, address, type);
    } else {
      UseLinkAddress(address, kind, codePage, [&](std::string_view original) {
        out.resize(before + FormSize(original.size(), type));
        WriteForm(out.data() + before, original, type);
      });
    }
  } catch (...) {
    out.resize(before);
  }
}

std::string ConvertLink(std::string_view address, LinkType type, const CodePage& codePage) noexcept {
  if (address.size() <= ShortAddress) {
    // Made on the stack, then copied into a text of exactly its size.
    char converted[ConvertedLinkBound(ShortAddress)];
    const char* const end = WriteConvertedLink(converted, address, type, codePage);
    try {
      return std::string(static_cast<const char*>(converted), end);
    } catch (...) {
      return {};
    }
  }
  std::string converted;
  AppendConvertedLink(converted, address, type, codePage);
  return converted;
}
