// The address to fetch, its alternative and the file name, from an original
// address's bytes. The parts of an http, https or ftp address are found in
// its shape (ShapeOf), where every byte of a double-byte character is hidden:
// a trail byte may equal "@" (0x40) or "\" (0x5C), and must end nothing.
#include "download.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "code_page_text.h"
#include "control_characters.h"
#include "host_names.h"
#include "link_conversion.h"
#include "link_flaws.h"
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

// Whether `text`, UTF-8, begins with what a reader cannot see: a Unicode
// space, a zero-width character, a byte order mark or a control (bidi
// controls and line separators among them).
bool BeginsUnseen(std::string_view text) {
  char32_t first = 0;
  if (ReadUtf8Character(text, first) == 0) return false;
  return first <= ' ' || IsControlCharacter(first) || first == 0xA0 || first == 0x1680 || first == 0x180E ||
         (first >= 0x2000 && first <= 0x200D) || first == 0x202F || first == 0x205F || first == 0x2060 ||
         first == 0x3000 || first == 0xFEFF;
}

// Text with no scheme is taken for a reference relative to the page only
// when it reads like one: it begins with a printable character that does not
// quote or mark up something else, and holds no "://" of an address of its
// own before any query. `bytes` is the text as it came, `text` as UTF-8;
// the first is read as UTF-8 too, where a byte order mark or a space beyond
// ASCII may have come from.
bool ReadsAsRelative(std::string_view bytes, std::string_view text) {
  if (bytes.empty() || BeginsUnseen(text) || BeginsUnseen(bytes)) return false;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first <= ' ' || first == 0x7F || first == '"' || first == '\'' || first == '<' || first == '`') return false;
  if (first >= 0x80) return true;
  const std::string_view beforeQuery = bytes.substr(0, bytes.find_first_of("?#"));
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

// The bytes that may stand in a URL as they are: the unreserved characters
// and the delimiters of RFC 3986, but for "[" and "]", which stand only
// around an IPv6 host. Everything else, space, quotes, "<", ">", "`", "{",
// "}", "|", "^" and "\\" among it, is escaped, so that the address stays one
// token for every program it is handed to.
constexpr std::array<bool, 256> StandingBytes = [] {
  std::array<bool, 256> standing{};
  for (const char c : std::string_view("-._~:/?#@!$&'()*+,;=")) standing[static_cast<unsigned char>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c)
    standing[static_cast<std::size_t>(c)] = standing[static_cast<std::size_t>(c - 0x20)] = true;
  for (int c = '0'; c <= '9'; ++c) standing[static_cast<std::size_t>(c)] = true;
  return standing;
}();

bool StandsAsItIs(unsigned char byte) { return StandingBytes[byte]; }

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendByteEscape(std::string& out, unsigned char byte) {
  out.append({'%', HexDigits[byte >> 4], HexDigits[byte & 15]});
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (StandsAsItIs(byte) || IsEscapeAt(bytes, i)) {
      out += static_cast<char>(byte);
    } else {
      AppendByteEscape(out, byte);
    }
  }
}

// The user name and password before the host: "@" escaped too, since only
// the last one ends them.
void AppendEscapedUserInfo(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte != '@' && (StandsAsItIs(byte) || IsEscapeAt(bytes, i))) {
      out += static_cast<char>(byte);
    } else {
      AppendByteEscape(out, byte);
    }
  }
}

// `bytes` with each byte of a character longer than one byte replaced by
// 0x80, as read in `codePage` (UTF-8 included): the same length, and an ASCII
// delimiter only where the text has that character. A trail byte of a
// double-byte code page that equals "@", "\", "/", "?" or "#" is no
// delimiter. 0 reads the bytes one by one.
std::string ShapeOf(std::string_view bytes, unsigned codePage) {
  std::string shape(bytes);
  if (codePage == 0) return shape;
  for (std::size_t i = 0; i < shape.size();) {
    if (static_cast<unsigned char>(shape[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t character = 0;
    const std::size_t length = ReadCharacter(bytes.substr(i), codePage, character);
    if (length > 1) std::fill_n(shape.begin() + static_cast<std::ptrdiff_t>(i), length, '\x80');
    i += length == 0 ? 1 : length;
  }
  return shape;
}

// The parts of an http, https or ftp address as a browser reads them, as
// places in the address.
struct Authority {
  std::size_t userEnd = 0;  // the end of "user:password", where there is one
  bool hasUser = false;
  std::size_t hostStart = 0;
  std::size_t hostEnd = 0;
  std::size_t portStart = 0;  // just after ":", where there is one
  std::size_t end = 0;        // where the path, query or fragment begins
};

// Reads the authority that begins at `start` in `shape`.
Authority ReadAuthority(std::string_view shape, std::size_t start) {
  Authority authority;
  authority.end = std::min(shape.find_first_of("/\\?#", start), shape.size());
  const std::string_view whole = shape.substr(start, authority.end - start);
  const std::size_t at = whole.rfind('@');
  authority.hasUser = at != std::string_view::npos;
  authority.userEnd = authority.hasUser ? start + at : start;
  authority.hostStart = authority.hasUser ? start + at + 1 : start;
  const std::string_view hostAndPort = shape.substr(authority.hostStart, authority.end - authority.hostStart);
  std::size_t colon = std::string_view::npos;
  if (!hostAndPort.empty() && hostAndPort[0] == '[') {
    const std::size_t close = hostAndPort.find(']');
    if (close != std::string_view::npos) colon = hostAndPort.find(':', close);
  } else {
    colon = hostAndPort.find(':');
  }
  authority.hostEnd = colon == std::string_view::npos ? authority.end : authority.hostStart + colon;
  authority.portStart = colon == std::string_view::npos ? authority.end : authority.hostEnd + 1;
  return authority;
}

bool IsHostNameCharacter(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.'; }

// Why `host`, ASCII and lower-case, is no host a downloader may be sent to;
// empty when it is one.
std::string_view HostFault(std::string_view host) {
  if (host.empty()) return "the host is empty";
  if (host[0] == '[') {
    const std::string_view inside = host.substr(1, host.size() - 2);
    const bool wellFormed =
        host.size() > 3 && host.back() == ']' && inside.find(':') != std::string_view::npos &&
        std::all_of(inside.begin(), inside.end(), [](char c) { return IsHexDigit(c) || c == ':' || c == '.'; });
    return wellFormed ? "" : "the IPv6 address is not well-formed";
  }
  if (!std::all_of(host.begin(), host.end(), IsHostNameCharacter))
    return "the host holds a character that no host name has";
  if (host.size() > 253 + (host.back() == '.' ? 1u : 0u)) return "the host is longer than 253 bytes";
  std::size_t labelStart = 0;
  while (labelStart < host.size()) {
    const std::size_t labelEnd = std::min(host.find('.', labelStart), host.size());
    if (labelEnd - labelStart > 63) return "a label of the host is longer than 63 bytes";
    labelStart = labelEnd + 1;
  }
  return "";
}

// The host that `hostText` (UTF-8, escapes not yet decoded) names, as the
// ASCII a browser would look up; sets `fault` and returns empty when there
// is none.
std::string AsciiHost(std::string_view hostText, std::string& fault) {
  std::string host = PercentDecoded(hostText);
  if (host.size() > MaxHostTextBytes) {
    fault = "the host is longer than 253 bytes";
    return {};
  }
  if (!IsAscii(host)) {
    std::string mapped;
    if (!IsValidUtf8(host) || !MapHostToAscii(host, mapped)) {
      fault = "the host cannot be mapped to ASCII";
      return {};
    }
    host = std::move(mapped);
  }
  std::transform(host.begin(), host.end(), host.begin(), LowerAscii);
  fault = HostFault(host);
  return fault.empty() ? host : std::string();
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

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9 (the
// superscript digits 1, 2 and 3 too) name devices on Windows, with any
// extension after them.
bool IsReservedOnWindows(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), LowerAscii);
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (stem == device) return true;
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  return (number.size() == 1 && IsAsciiDigit(number[0])) || number == "\xC2\xB9" || number == "\xC2\xB2" ||
         number == "\xC2\xB3";
}

bool IsRefusedInName(char32_t c) {
  return c < 0x20 || IsControlCharacter(c) || c == 0xFEFF ||
         std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

std::string WithoutTrailingDotsAndSpaces(std::string name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

// At most MaxFileNameBytes bytes of `name`, UTF-8, keeping its extension;
// the cut never leaves a dot or a space at the end of what it keeps.
std::string Shortened(const std::string& name) {
  if (name.size() <= MaxFileNameBytes) return name;
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
  std::size_t cut = MaxFileNameBytes - extension.size();
  while (cut > 0 && utf8::IsContinuation(static_cast<unsigned char>(name[cut]))) --cut;
  return WithoutTrailingDotsAndSpaces(name.substr(0, cut)) + extension;
}

// `text`, UTF-8, as a name that Windows and Linux both take and that hides
// nothing: no leading dot, no control or bidirectional character, no device
// name; empty when nothing that names anything is left.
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
  const std::size_t first = name.find_first_not_of(". ");
  name = WithoutTrailingDotsAndSpaces(first == std::string::npos ? std::string() : name.substr(first));
  if (!meaningful || name.empty()) return {};
  if (IsReservedOnWindows(name)) name.insert(0, "_");
  return Shortened(name);
}

// The file name of `address`, an address to fetch (ASCII), whose original
// bytes read as `addressReading`. A last segment with no dot names no file:
// "/download/8734" and "/dl?id=7" are handlers, and the server names the file.
std::string FileNameOf(std::string_view address, TextReading addressReading, unsigned codePage) {
  const UrlParts parts = SplitUrl(address);
  if (!parts.hasAuthority) return {};
  const std::string_view segment = parts.path.substr(parts.path.rfind('/') + 1);
  if (segment.find('.') == std::string_view::npos) return {};
  const std::string name = PercentDecoded(segment);
  if (name.empty() || IsScriptName(name)) return {};
  return SafeFileName(Utf8Of(name, NameReading(name, addressReading, codePage), codePage, U'_'));
}

// The host's text as UTF-8, from its bytes as they read; empty when they are
// not text.
bool HostText(std::string_view host, TextReading reading, unsigned codePage, std::string& text) {
  if (reading == TextReading::Ascii || reading == TextReading::Utf8 || IsAscii(host)) {
    text.assign(host);
    return true;
  }
  return Transcode(host, codePage, Utf8CodePage, text);
}

// The path, query and fragment of an http, https or ftp address, with each
// "\" of the path read as "/", as browsers read it.
std::string PathWithSlashes(std::string_view rest, std::string_view shape) {
  std::string path(rest);
  for (std::size_t i = 0; i < shape.size() && shape[i] != '?' && shape[i] != '#'; ++i)
    if (shape[i] == '\\') path[i] = '/';
  return path;
}

// `url`, an absolute http, https or ftp address whose bytes read as
// `reading`, as an address to fetch: read as a browser reads it, its host
// mapped to ASCII and checked. Sets `fault` and returns empty when the host
// or port is none a browser would reach.
std::string WrittenHttpAddress(std::string_view url, TextReading reading, unsigned codePage, std::string& fault) {
  const unsigned shapeCodePage = reading == TextReading::Ascii  ? 0
                                 : reading == TextReading::Utf8 ? Utf8CodePage
                                                                : codePage;
  const std::string shape = ShapeOf(url, shapeCodePage);
  std::size_t start = SchemeLength(url) + 1;
  while (start < url.size() && (shape[start] == '/' || shape[start] == '\\')) ++start;
  const Authority authority = ReadAuthority(shape, start);
  std::string out = LowerScheme(url) + "://";
  if (authority.hasUser) {
    AppendEscapedUserInfo(out, url.substr(start, authority.userEnd - start));
    out += '@';
  }
  std::string hostText;
  if (!HostText(url.substr(authority.hostStart, authority.hostEnd - authority.hostStart), reading, codePage,
                hostText)) {
    fault = "the host cannot be mapped to ASCII";
    return {};
  }
  out += AsciiHost(hostText, fault);
  if (!fault.empty()) return {};
  const std::string_view port = url.substr(authority.portStart, authority.end - authority.portStart);
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), IsAsciiDigit) ||
      (!port.empty() && std::stoul(std::string(port)) > 65535)) {
    fault = "the port is not a number";
    return {};
  }
  if (!port.empty()) out.append(":").append(port);
  AppendEscaped(out, PathWithSlashes(url.substr(authority.end), std::string_view(shape).substr(authority.end)));
  return out;
}

// `url`, an absolute address of a scheme that is handed on, as an address
// to fetch; see WrittenHttpAddress.
std::string WrittenAddress(std::string_view url, TextReading reading, unsigned codePage, std::string& fault) {
  const std::string scheme = LowerScheme(url);
  if (HasHostAndPath(scheme)) return WrittenHttpAddress(url, reading, codePage, fault);
  std::string out = scheme;
  AppendEscaped(out, url.substr(scheme.size()));
  return out;
}

// Whether `address` is one token to every program it is handed to: printable
// ASCII with nothing that a shell, an argument parser or a downloader's
// input file reads as the end of an address or the start of something else.
bool IsOneToken(std::string_view address) {
  return !address.empty() && address[0] != '-' && std::all_of(address.begin(), address.end(), [](char c) {
    return StandsAsItIs(static_cast<unsigned char>(c)) || c == '%' || c == '[' || c == ']';
  });
}

void TrimTrailingSpaces(std::string& bytes) {
  while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) <= ' ') bytes.pop_back();
}

void Refuse(Download& download, DownloadRefusal refusal, std::string_view reason = {}) {
  download.refusal = refusal;
  download.reason = reason;
  download.address.clear();
  download.alternative.clear();
  download.fileName.clear();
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
  if (download.scheme.empty() && bytes.find('\0') == std::string::npos) {
    const bool relative = ReadsAsRelative(bytes, text);
    std::string resolved = relative && !page.empty() ? Resolved(page, bytes) : std::string();
    if (!relative) {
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
  download.shown = VisibleText(text);
  if (bytes.find('\0') != std::string::npos) download.refusal = DownloadRefusal::Nul;
  if (download.refusal == DownloadRefusal::None && !IsHandedOn(download.scheme))
    download.refusal = DownloadRefusal::Scheme;
  if (download.refusal != DownloadRefusal::None) return download;

  std::string fault;
  download.address = WrittenAddress(bytes, reading, codePage, fault);
  if (!fault.empty()) {
    Refuse(download, DownloadRefusal::Host, fault);
    return download;
  }
  // A magnet's "dn" is a label, not a place to fetch: it has one form only.
  if (readable && download.scheme != "magnet") {
    std::string alternative =
        WrittenAddress(text, IsAscii(text) ? TextReading::Ascii : TextReading::Utf8, codePage, fault);
    if (fault.empty() && alternative != download.address) download.alternative = std::move(alternative);
  }
  if (!IsOneToken(download.address) || (!download.alternative.empty() && !IsOneToken(download.alternative))) {
    Refuse(download, DownloadRefusal::Host, "the address cannot be written as one token");
    return download;
  }
  if (HasHostAndPath(download.scheme))
    download.fileName = FileNameOf(download.address, ReadText(PercentDecoded(bytes), codePage), codePage);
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
