#include "link_flaws.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "base64.h"

namespace {

constexpr std::string_view ThunderScheme = "thunder://";
constexpr std::string_view FlashGetScheme = "flashget://";
constexpr std::string_view XuanfengScheme = "qqdl://";
constexpr std::string_view FlashGetMarker = "[FLASHGET]";

bool BeginsWithIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() < lowerCase.size()) return false;
  for (std::size_t i = 0; i < lowerCase.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerCase[i]) return false;
  }
  return true;
}

// The value of a base64 character, or -1 for any other byte.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The flaws of base64 text alone: characters outside base64, and a NUL byte
// with more bytes after it among the bytes it decodes to. Once all of a
// group's characters are base64, each of its bytes is 0 exactly when the
// bits that make it are.
unsigned FlawsOfBase64(std::string_view payload) {
  std::size_t end = payload.size();
  for (int padding = 0; padding < 2 && end > 0 && payload[end - 1] == '='; ++padding) --end;
  bool afterNul = false;
  for (std::size_t group = 0; group < end; group += 4) {
    int values[4] = {0, 0, 0, 0};
    const std::size_t count = std::min<std::size_t>(4, end - group);
    for (std::size_t i = 0; i < count; ++i)
      if ((values[i] = Base64Value(payload[group + i])) < 0) return ForeignCharacters;
    const bool bytes[3] = {(values[0] << 2 | values[1] >> 4) != 0, ((values[1] & 15) << 4 | values[2] >> 2) != 0,
                           ((values[2] & 3) << 6 | values[3]) != 0};
    for (std::size_t i = 0; i + 1 < count; ++i) {
      if (afterNul && bytes[i]) return CutAtNul;
      afterNul = afterNul || !bytes[i];
    }
  }
  return 0;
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

// Whether the well-formed base64 `payload` decodes to `wrapper.before` + ...
// + `wrapper.after`, decoding only its ends.
bool IsWrapped(std::string_view payload, Wrapper wrapper) {
  constexpr std::size_t End = 16;  // characters: whole groups, 12 bytes
  if (payload.size() * 3 / 4 < wrapper.before.size() + wrapper.after.size()) return false;
  const std::string head = Base64Decode(payload.substr(0, End));
  const std::size_t tailStart = payload.size() > End ? (payload.size() - End) & ~std::size_t{3} : 0;
  const std::string tail = Base64Decode(payload.substr(tailStart));
  return head.starts_with(wrapper.before) && std::string_view(tail.c_str()).ends_with(wrapper.after);
}

unsigned FlawsOf(std::string_view payload, Wrapper wrapper, LinkFlaw unwrapped) {
  if (payload.empty()) return 0;  // no address at all, and nothing wrong with that
  if (const unsigned flaws = FlawsOfBase64(payload); flaws != 0) return flaws;
  if (wrapper.before.empty() || IsWrapped(payload, wrapper)) return 0;
  return unwrapped;
}

}  // namespace

unsigned FindLinkFlaws(std::string_view address, const CodePage& codePage) noexcept {
  try {
    if (BeginsWithIgnoringAsciiCase(address, ThunderScheme))
      return FlawsOf(address.substr(ThunderScheme.size()), {"AA", "ZZ"}, ThunderUnwrapped);
    if (BeginsWithIgnoringAsciiCase(address, FlashGetScheme))
      return FlawsOf(FlashGetPayload(address.substr(FlashGetScheme.size()), codePage), {FlashGetMarker, FlashGetMarker},
                     FlashGetUnmarked);
    if (BeginsWithIgnoringAsciiCase(address, XuanfengScheme))
      return FlawsOf(address.substr(XuanfengScheme.size()), {}, ForeignCharacters);
  } catch (...) {
  }
  return 0;
}

std::string_view DescribeLinkFlaw(LinkFlaw flaw) {
  switch (flaw) {
    case ForeignCharacters:
      return "the link holds characters outside base64, decoded as zero bits or skipped";
    case CutAtNul:
      return "the link's bytes hold a NUL byte; the address ends before it";
    case ThunderUnwrapped:
      return "the Thunder link's bytes are not AA + address + ZZ; 2 bytes are cut from each end all the same";
    case FlashGetUnmarked:
      return "the FlashGet link's bytes do not begin and end with [FLASHGET]";
  }
  return {};
}
