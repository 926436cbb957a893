// Fuzzes PlanDownload, the rule of what a downloader is handed. Input layout:
// byte 0 picks the code page, byte 1 how the rest is used: as the whole
// original (0), as the path after "http://h.example/" (1), or as a reference
// met on a page (2). Whatever the original holds, the address handed on must
// be one token of printable ASCII on a host of host characters or an IP
// literal, a path must decode to the bytes it came from, and the file name
// must be one that neither hides nor names a device.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control_characters.h"
#include "download.h"
#include "fuzz_support.h"
#include "utf8.h"

namespace {

constexpr std::array<unsigned, 5> CodePages = {936, 65001, 1252, 932, 950};
constexpr std::string_view PathPrefix = "http://h.example/";
constexpr std::string_view Page = "http://site.example/d/page.html?q=1#top";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// `text` with its escapes decoded and every "\" read as "/".
std::string DecodedWithSlashes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
      c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
    out += c == '\\' ? '/' : c;
  }
  return out;
}

void CheckOneToken(std::string_view input, std::string_view address) {
  for (const char c : address)
    if (c <= ' ' || c >= 0x7F || std::string_view("\"<>`{}|^\\").find(c) != std::string_view::npos)
      Fail("the address is not one token of printable ASCII", input, "", address);
}

// The host of an http, https or ftp address to fetch.
std::string_view HostOf(std::string_view address) {
  std::string_view rest = address.substr(address.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  rest = rest.substr(rest.rfind('@') + 1);
  if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

void CheckHost(std::string_view input, std::string_view address) {
  const std::string_view host = HostOf(address);
  const bool literal = host.size() > 2 && host.front() == '[' && host.back() == ']';
  const bool name = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  if (!literal && !name) Fail("the host is neither a host name nor an IP literal", input, "", host);
}

bool IsDeviceName(std::string stem) {
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (stem == device) return true;
  if (stem.size() < 4 || (stem.substr(0, 3) != "com" && stem.substr(0, 3) != "lpt")) return false;
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" || number == "\xC2\xB2" ||
         number == "\xC2\xB3";
}

void CheckFileName(std::string_view input, const std::string& name) {
  if (name.empty()) return;
  if (name.size() > MaxFileNameBytes) Fail("the file name is too long", input, "", name);
  if (!IsValidUtf8(name)) Fail("the file name is not UTF-8", input, "", name);
  if (name.front() == '.' || name.front() == ' ') Fail("the file name begins with a dot or a space", input, "", name);
  if (name.back() == '.' || name.back() == ' ') Fail("the file name ends in a dot or a space", input, "", name);
  if (IsDeviceName(name.substr(0, name.find('.')))) Fail("the file name names a device", input, "", name);
  std::string_view rest = name;
  while (!rest.empty()) {
    char32_t c = 0;
    const std::size_t length = ReadUtf8Character(rest, c);
    rest.remove_prefix(length);
    if (c < 0x20 || IsControlCharacter(c) || std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos)
      Fail("the file name holds a character a name may not hold", input, "", name);
  }
}

// For an original "http://h.example/" + path: the address is on that host and
// its path decodes to what the path's bytes decode to.
void CheckPath(std::string_view original, std::string_view path, const Download& download) {
  if (download.refusal != DownloadRefusal::None) {
    if (path.find('\0') == std::string_view::npos)
      Fail("a path alone refused an address", original, "", download.reason);
    return;
  }
  if (!download.address.starts_with(PathPrefix)) Fail("the host changed", original, PathPrefix, download.address);
  while (!path.empty() && static_cast<unsigned char>(path.back()) <= ' ') path.remove_suffix(1);
  ExpectEqual("the address's path must decode to the original's bytes", original, DecodedWithSlashes(path),
              DecodedWithSlashes(std::string_view(download.address).substr(PathPrefix.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned codePage = CodePages[data[0] % CodePages.size()];
  const unsigned mode = data[1] % 3;
  const ExactCopy rest(data + 2, size - 2);
  const std::string original = mode == 1 ? std::string(PathPrefix).append(rest.View()) : std::string(rest.View());
  const Download download = PlanDownload(original, mode == 2 ? Page : std::string_view(), codePage);
  if (download.refusal != DownloadRefusal::None && !download.address.empty())
    Fail("a refused address is handed on", original, "", download.address);
  if (download.refusal == DownloadRefusal::None) {
    CheckOneToken(original, download.address);
    CheckOneToken(original, download.alternative);
    if (download.scheme == "http" || download.scheme == "https" || download.scheme == "ftp") {
      CheckHost(original, download.address);
      if (!download.alternative.empty()) {
        CheckHost(original, download.alternative);
        if (HostOf(download.address) != HostOf(download.alternative))
          Fail("the two forms go to two hosts", original, download.address, download.alternative);
      }
    }
  }
  CheckFileName(original, download.fileName);
  if (mode == 1) CheckPath(original, rest.View(), download);
  return 0;
}
