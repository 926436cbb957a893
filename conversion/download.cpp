// The address to fetch, its alternative and the file name, from an original
// address's bytes. Every search here is for an ASCII delimiter below 0x40
// ("/", "?", "#", ":", "@", "%"), which no trail byte of a double-byte code
// page can be, so the bytes are scanned one by one.
#include "download.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "code_page_text.h"
#include "link_conversion.h"
#include "link_flaws.h"
#include "control_characters.h"
#include "punycode.h"
#include "text_reading.h"
#include "utf8.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
int HexValue(char c) { return IsAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

bool IsEscapeAt(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && text[at] == '%' && IsHexDigit(text[at + 1]) && IsHexDigit(text[at + 2]);
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsEscapeAt(text, i)) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The length of the scheme that `text` begins with, without its ":"; 0 when
// it begins with none.
std::size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text[0])) return 0;
  std::size_t i = 1;
  while (i < text.size() &&
         (IsAsciiLetter(text[i]) || IsAsciiDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  return i < text.size() && text[i] == ':' ? i : 0;
}

std::string LowerScheme(std::string_view text) {
  std::string scheme(text.substr(0, SchemeLength(text)));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), LowerAscii);
  return scheme;
}

// "http%3A%2F%2F...": a whole address percent-encoded once more.
bool IsWrapped(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (IsAsciiLetter(text[i]) || (i > 0 && IsAsciiDigit(text[i])))) ++i;
  return i > 0 && text.substr(i, 2) == "%3" && i + 2 < text.size() && (text[i + 2] | 0x20) == 'a';
}

bool IsHandedOn(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "magnet" || scheme == "ed2k";
}

bool HasHostAndPath(std::string_view scheme) { return scheme == "http" || scheme == "https" || scheme == "ftp"; }

// Text with no scheme is taken for a reference relative to the page only
// when it reads like one: it begins with a printable character that does not
// quote or mark up something else, and holds no "://" of an address of its
// own before any query.
bool ReadsAsRelative(std::string_view text) {
  if (text.empty()) return false;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first <= ' ' || first == 0x7F || first == '"' || first == '\'' || first == '<' || first == '`') return false;
  if (first >= 0x80) return true;
  const std::string_view beforeQuery = text.substr(0, text.find_first_of("?#"));
  return beforeQuery.find("://") == std::string_view::npos;
}

// An absolute URL in its parts; each view points into the URL.
struct UrlParts {
  std::string_view scheme;     // without ":"
  bool hasAuthority = false;   // "//" followed the scheme
  std::string_view authority;  // between "//" and the path
  std::string_view path;       // up to "?" or "#"
  std::string_view query;      // from "?" up to "#"
  std::string_view fragment;   // from "#"
};

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  parts.scheme = url.substr(0, SchemeLength(url));
  std::string_view rest = parts.scheme.empty() ? url : url.substr(parts.scheme.size() + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    parts.hasAuthority = true;
    parts.authority = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  const std::size_t fragment = std::min(rest.find_first_of("#"), rest.size());
  parts.fragment = rest.substr(fragment);
  rest = rest.substr(0, fragment);
  const std::size_t query = std::min(rest.find_first_of("?"), rest.size());
  parts.query = rest.substr(query);
  parts.path = rest.substr(0, query);
  return parts;
}

// A path with its "." and ".." segments taken out (RFC 3986, 5.2.4).
std::string WithoutDotSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  bool endsInFolder = false;
  std::size_t start = path.empty() || path[0] != '/' ? 0 : 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    endsInFolder = segment == "." || segment == "..";
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string_view segment : segments) out.append("/").append(segment);
  if (endsInFolder) out += '/';
  return out;
}

// `reference`, which has no scheme, resolved against the absolute `page`;
// empty when the page is no address with a host to resolve against.
std::string Resolved(std::string_view page, std::string_view reference) {
  const UrlParts base = SplitUrl(page);
  if (base.scheme.empty() || !base.hasAuthority) return {};
  std::string out = std::string(base.scheme) + ':';
  if (reference.substr(0, 2) == "//") return out.append(reference);
  out.append("//").append(base.authority);
  const std::size_t pathEnd = std::min(reference.find_first_of("?#"), reference.size());
  const std::string_view path = reference.substr(0, pathEnd);
  const std::string_view rest = reference.substr(pathEnd);
  if (path.empty()) {
    out.append(base.path.empty() ? "/" : base.path);
    if (rest.empty() || rest[0] == '#') out.append(base.query);
  } else if (path[0] == '/') {
    out.append(WithoutDotSegments(path));
  } else {
    const std::string_view folder = base.path.substr(0, base.path.rfind('/') + 1);
    out.append(WithoutDotSegments(std::string(folder.empty() ? "/" : folder).append(path)));
  }
  return out.append(rest);
}

// Whether a byte may stand in a URL as it is: the unreserved characters and
// the delimiters of RFC 3986, but for "[" and "]", which stand only around an
// IPv6 host.
bool StandsAsItIs(unsigned char byte) {
  if (byte >= 0x80 || byte <= ' ') return false;
  const char c = static_cast<char>(byte);
  return IsAsciiLetter(c) || IsAsciiDigit(c) ||
         std::string_view("-._~:/?#@!$&'()*+,;=").find(c) != std::string_view::npos;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (StandsAsItIs(byte) || IsEscapeAt(bytes, i)) {
      out += static_cast<char>(byte);
    } else {
      out.append({'%', Hex[byte >> 4], Hex[byte & 15]});
    }
  }
}

// The host of an authority, "user:password@host:port", with its place in it.
std::string_view HostOf(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!host.empty() && host[0] == '[') return host.substr(0, host.find(']') + 1);
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos &&
      std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(), IsAsciiDigit))
    host = host.substr(0, colon);
  return host;
}

// `url`, bytes whose host is text of `hostCodePage`, as an address to fetch.
std::string Escaped(std::string_view url, unsigned hostCodePage) {
  const UrlParts parts = SplitUrl(url);
  std::string out;
  if (!parts.hasAuthority || !HasHostAndPath(LowerScheme(url))) {
    AppendEscaped(out, url);
    return out;
  }
  const std::string_view host = HostOf(parts.authority);
  const std::size_t hostStart = static_cast<std::size_t>(host.data() - url.data());
  AppendEscaped(out, url.substr(0, hostStart));
  std::string hostText;
  std::string asciiHost;
  if (!IsAscii(host) && Transcode(host, hostCodePage, Utf8CodePage, hostText) && WriteAsciiHost(hostText, asciiHost)) {
    out += asciiHost;
  } else {
    AppendEscaped(out, host);
  }
  AppendEscaped(out, url.substr(hostStart + host.size()));
  return out;
}

// `bytes` as UTF-8 text, read as `reading` tells; a byte that begins no
// character becomes `replacement`.
std::string Utf8Of(std::string_view bytes, TextReading reading, unsigned codePage, char32_t replacement) {
  std::string out;
  if (reading == TextReading::Ascii || reading == TextReading::Utf8) return std::string(bytes);
  if (reading == TextReading::CodePage && Transcode(bytes, codePage, Utf8CodePage, out)) return out;
  out.clear();
  char written[4];
  while (!bytes.empty()) {
    char32_t character = replacement;
    std::size_t length = ReadCharacter(bytes, codePage, character);
    if (length == 0) {
      character = replacement;
      length = 1;
    }
    out.append(written, WriteUtf8(written, character));
    bytes.remove_prefix(length);
  }
  return out;
}

// How the name's bytes read: as the whole address reads where they fit that
// reading, since a whole address tells its encoding better than a short name.
TextReading NameReading(std::string_view name, TextReading addressReading, unsigned codePage) {
  if (addressReading == TextReading::Utf8 && IsValidUtf8(name)) return TextReading::Utf8;
  if (addressReading == TextReading::CodePage && IsCodePageText(name, codePage)) return TextReading::CodePage;
  return ReadText(name, codePage);
}

bool IsScriptName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), LowerAscii);
  for (const char* script : {"asp", "aspx", "php", "jsp", "cgi", "pl", "do", "action", "ashx", "cfm"})
    if (extension == script) return true;
  return false;
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices on Windows,
// with any extension after them.
bool IsReservedOnWindows(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), LowerAscii);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

bool IsRefusedInName(char32_t c) {
  return c < 0x20 || IsControlCharacter(c) || std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

// At most MaxFileNameBytes bytes of `name`, UTF-8, keeping its extension.
std::string Shortened(const std::string& name) {
  if (name.size() <= MaxFileNameBytes) return name;
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
  std::size_t cut = MaxFileNameBytes - extension.size();
  while (cut > 0 && utf8::IsContinuation(static_cast<unsigned char>(name[cut]))) --cut;
  return name.substr(0, cut) + extension;
}

// `text`, UTF-8, as a name that Windows and Linux both take; empty when
// nothing that names anything is left.
std::string SafeFileName(std::string_view text) {
  std::string name;
  bool meaningful = false;
  char written[4];
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = ReadUtf8Character(text, c);
    if (length == 0) break;
    text.remove_prefix(length);
    if (IsRefusedInName(c)) c = '_';
    meaningful = meaningful || c >= 0x80 || IsAsciiLetter(static_cast<char>(c)) || IsAsciiDigit(static_cast<char>(c));
    name.append(written, WriteUtf8(written, c));
  }
  const std::size_t first = name.find_first_not_of(' ');
  const std::size_t last = name.find_last_not_of(". ");
  if (!meaningful || first == std::string::npos || last == std::string::npos || last < first) return {};
  name = name.substr(first, last - first + 1);
  if (IsReservedOnWindows(name)) name.insert(0, "_");
  return Shortened(name);
}

std::string FileNameOf(std::string_view url, TextReading addressReading, unsigned codePage) {
  const UrlParts parts = SplitUrl(url);
  if (!parts.hasAuthority) return {};
  const std::string name = PercentDecoded(parts.path.substr(parts.path.rfind('/') + 1));
  if (name.empty() || IsScriptName(name)) return {};
  // "/dl?id=7", "/get/12?k=x": a handler that names the file itself.
  if (!parts.query.empty() && name.find('.') == std::string::npos) return {};
  return SafeFileName(Utf8Of(name, NameReading(name, addressReading, codePage), codePage, U'_'));
}

void TrimTrailingSpaces(std::string& bytes) {
  while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) <= ' ') bytes.pop_back();
}

}  // namespace

Download PlanDownload(std::string_view original, std::string_view page, unsigned codePage) {
  Download download;
  std::string bytes(original);
  TrimTrailingSpaces(bytes);
  if (IsWrapped(bytes)) {
    bytes = PercentDecoded(bytes);
    download.unwrapped = true;
  }
  const TextReading reading = ReadText(bytes, codePage);
  const bool readable = reading != TextReading::Bytes;
  std::string text = Utf8Of(bytes, reading, codePage, U'\uFFFD');
  download.scheme = LowerScheme(bytes);
  if (download.scheme.empty()) {
    std::string resolved = ReadsAsRelative(bytes) && !page.empty() ? Resolved(page, bytes) : std::string();
    if (!ReadsAsRelative(bytes)) {
      download.refusal = DownloadRefusal::Scheme;
    } else if (resolved.empty()) {
      download.refusal = DownloadRefusal::Relative;
    } else {
      bytes = std::move(resolved);
      text = Resolved(page, text);
      download.scheme = LowerScheme(bytes);
      download.resolved = true;
    }
  }
  download.shown = text;
  if (download.refusal == DownloadRefusal::None && !IsHandedOn(download.scheme))
    download.refusal = DownloadRefusal::Scheme;
  if (download.refusal != DownloadRefusal::None) return download;

  const TextReading finalReading = ReadText(PercentDecoded(bytes), codePage);
  download.address = Escaped(bytes, reading == TextReading::Utf8 ? Utf8CodePage : codePage);
  if (readable) {
    std::string alternative = Escaped(text, Utf8CodePage);
    if (alternative != download.address) download.alternative = std::move(alternative);
  }
  if (HasHostAndPath(download.scheme)) download.fileName = FileNameOf(bytes, finalReading, codePage);
  return download;
}

Download PlanLinkDownload(std::string_view address, std::string_view page, unsigned codePage) {
  const CodePage linkCodePage = CodePage::FromNumber(codePage);
  const std::string original = ToOriginalAddress(address, linkCodePage);
  if ((FindLinkFlaws(address, original.size(), linkCodePage) & CutAtNul) == 0)
    return PlanDownload(original, page, codePage);
  Download download;
  download.refusal = DownloadRefusal::Nul;
  download.scheme = LowerScheme(original);
  download.shown = VisibleText(Utf8Of(original, ReadText(original, codePage), codePage, U'\uFFFD'));
  return download;
}

std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  AppendEscapingControls(shown, text, Utf8CodePage);
  return shown;
}
