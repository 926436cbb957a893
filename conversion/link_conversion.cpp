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

// Decodes a link's payload at `out` and cuts it at the first NUL byte, as a
// caller sees it as text; returns the end. `out` has room for
// base64::DecodedBound(payload.size()) bytes.
char* WritePayload(char* out, std::string_view payload) {
  char* const end = base64::DecodeInto(payload, out, base64::BestPath());
  const void* const nul = std::memchr(out, '\0', static_cast<std::size_t>(end - out));
  return nul != nullptr ? out + (static_cast<const char*>(nul) - out) : end;
}

// The address inside a decoded Thunder payload [out, end): "AA" and "ZZ"
// taken off, moved to `out`. Returns its end.
char* UnwrapThunder(char* out, char* end) {
  const auto size = static_cast<std::size_t>(end - out);
  if (size <= 4) return out;
  std::memmove(out, out + 2, size - 4);
  return out + size - 4;
}

// The address inside a decoded FlashGet payload [out, end): what follows its
// first "[FLASHGET]", less the last ten bytes, moved to `out`; all of it when
// it holds no marker. Returns its end.
char* UnwrapFlashGet(char* out, char* end, const CodePage& codePage) {
  const std::string_view decoded(out, static_cast<std::size_t>(end - out));
  const std::size_t marker = FindInCodePage(decoded, FlashGetMarker, codePage);
  if (marker == std::string_view::npos) return end;
  const std::size_t begin = marker + FlashGetMarker.size();
  if (begin >= decoded.size() - FlashGetMarker.size()) return out;
  const std::size_t size = decoded.size() - FlashGetMarker.size() - begin;
  std::memmove(out, out + begin, size);
  return out + size;
}

// The address that each kind of link holds, written at `out`, which has room
// for link.size() bytes (a payload decodes to fewer bytes than the link has);
// each returns the end of what it wrote. The link begins with its scheme.
char* WriteThunderAddress(char* out, std::string_view link) {
  return UnwrapThunder(out, WritePayload(out, link.substr(ThunderScheme.size())));
}

char* WriteFlashGetAddress(char* out, std::string_view link, const CodePage& codePage) {
  std::string_view payload = link.substr(FlashGetScheme.size());
  if (const std::size_t amp = FindInCodePage(payload, "&", codePage); amp != std::string_view::npos && amp > 0)
    payload = payload.substr(0, amp);
  return UnwrapFlashGet(out, WritePayload(out, payload), codePage);
}

char* WriteXuanfengAddress(char* out, std::string_view link) {
  return WritePayload(out, link.substr(XuanfengScheme.size()));
}

// A text of at most `room` bytes, which `write` writes from its start and
// whose end it returns.
template <typename Write>
std::string Written(std::size_t room, Write write) {
  std::string text(room, '\0');
  text.resize(static_cast<std::size_t>(write(text.data()) - text.data()));
  return text;
}

bool IsLinkForm(LinkType type) {
  return type == LinkType::Thunder || type == LinkType::FlashGet || type == LinkType::Xuanfeng;
}

// Writes scheme + base64(before + original + after) + suffix at `out`;
// returns the end of what was written.
char* WriteWrapped(char* out, std::string_view scheme, std::string_view before, std::string_view original,
                   std::string_view after, std::string_view suffix) {
  out = std::copy(scheme.begin(), scheme.end(), out);
  out = base64::EncodeJoined(out, before, original, after);
  return std::copy(suffix.begin(), suffix.end(), out);
}

// Writes `original` in the form `type` asks for, at `out`, which has room for
// FormSize(original.size(), type) bytes; returns the end of what was written.
char* WriteForm(char* out, std::string_view original, LinkType type) {
  switch (type) {
    case LinkType::Thunder:
      return original.empty() ? out : WriteWrapped(out, ThunderScheme, "AA", original, "ZZ", "");
    case LinkType::FlashGet:
      return WriteWrapped(out, FlashGetMadeScheme, FlashGetMarker, original, FlashGetMarker, FlashGetSuffix);
    case LinkType::Xuanfeng:
      return original.empty() ? out : WriteWrapped(out, XuanfengScheme, "", original, "", "");
    default:
      return std::copy(original.begin(), original.end(), out);
  }
}

// The exact size of `original` in the form `type` asks for.
std::size_t FormSize(std::size_t originalSize, LinkType type) {
  using base64::EncodedSize;
  switch (type) {
    case LinkType::Thunder:
      return originalSize == 0 ? 0 : ThunderScheme.size() + EncodedSize(originalSize + 4);
    case LinkType::FlashGet:
      return FlashGetMadeScheme.size() + EncodedSize(originalSize + 2 * FlashGetMarker.size()) + FlashGetSuffix.size();
    case LinkType::Xuanfeng:
      return originalSize == 0 ? 0 : XuanfengScheme.size() + EncodedSize(originalSize);
    default:
      return originalSize;
  }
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
  return Written(link.size(), [&](char* out) { return WriteThunderAddress(out, link); });
}

std::string DecodeFlashGetLink(std::string_view link, const CodePage& codePage) {
  return Written(link.size(), [&](char* out) { return WriteFlashGetAddress(out, link, codePage); });
}

std::string DecodeXuanfengLink(std::string_view link) {
  return Written(link.size(), [&](char* out) { return WriteXuanfengAddress(out, link); });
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

// When `address` is a Thunder, FlashGet or Xuanfeng link, writes the address
// it holds at `out`, which has room for address.size() bytes, and returns the
// end of what it wrote; returns nullptr, writing nothing, when it is no link.
char* WriteLinkAddress(char* out, std::string_view address, const CodePage& codePage) {
  // A link's scheme is all of the address up to its first "://", so an address
  // that begins with no link scheme is no link: no search needed. Where no
  // letter is a lead byte, the scheme it begins with ends at its first "://";
  // elsewhere a lead byte may take a ":" along, and the search decides.
  std::string_view scheme = LeadingLinkScheme(address);
  if (scheme.empty()) return nullptr;
  if (codePage.HasAsciiLeadBytes()) {
    const std::size_t separator = FindInCodePage(address, "://", codePage);
    if (separator == std::string_view::npos || separator == 0) return nullptr;
    scheme = address.substr(0, separator + 3);
  }
  if (EqualsIgnoringAsciiCase(scheme, ThunderScheme)) return WriteThunderAddress(out, address);
  if (EqualsIgnoringAsciiCase(scheme, FlashGetScheme)) return WriteFlashGetAddress(out, address, codePage);
  if (EqualsIgnoringAsciiCase(scheme, XuanfengScheme)) return WriteXuanfengAddress(out, address);
  return nullptr;
}

// Writes the original address behind `address` at `out`, which has room for
// address.size() bytes: the address a link holds, or else `address` itself.
// Returns the end of what it wrote.
char* WriteOriginal(char* out, std::string_view address, const CodePage& codePage) {
  char* const end = WriteLinkAddress(out, address, codePage);
  return end != nullptr ? end : std::copy(address.begin(), address.end(), out);
}

// Appends the original address behind `address` to `out`, decoded straight
// into it.
void AppendOriginal(std::string& out, std::string_view address, const CodePage& codePage) {
  const std::size_t before = out.size();
  out.resize(before + address.size());
  char* const end = WriteOriginal(out.data() + before, address, codePage);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Calls `use` with the original address behind `address`, decoded into a
// buffer of its own (on the stack when short) to be made into a link.
template <typename Use>
void UseOriginal(std::string_view address, const CodePage& codePage, Use use) {
  constexpr std::size_t StackRoom = 1024;
  if (address.size() <= StackRoom) {
    char buffer[StackRoom];
    use(std::string_view(buffer, static_cast<std::size_t>(WriteOriginal(buffer, address, codePage) - buffer)));
    return;
  }
  const auto buffer = std::make_unique_for_overwrite<char[]>(address.size());
  use(std::string_view(buffer.get(),
                       static_cast<std::size_t>(WriteOriginal(buffer.get(), address, codePage) - buffer.get())));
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
    UseOriginal(address, codePage, [&](std::string_view original) { end = WriteForm(out, original, type); });
    return end;
  } catch (...) {
    return out;
  }
}

void AppendConvertedLink(std::string& out, std::string_view address, LinkType type, const CodePage& codePage) noexcept {
  const std::size_t before = out.size();
  try {
    if (address.empty()) return;
    if (!IsLinkForm(type))
      AppendOriginal(out, address, codePage);
    else
      UseOriginal(address, codePage, [&](std::string_view original) { AppendForm(out, original, type); });
  } catch (...) {
    out.resize(before);
  }
}

std::string ConvertLink(std::string_view address, LinkType type, const CodePage& codePage) noexcept {
  std::string converted;
  AppendConvertedLink(converted, address, type, codePage);
  return converted;
}
