// What a downloader is handed for an original address: the one rule that
// linkconv, the web module and the extension all follow.
//
// Bytes for machines, text for people. The address to fetch carries exactly
// the original's bytes: each byte that may not stand in a URL as it is
// becomes %XX of that byte, and escapes already there stay as they are, so a
// server that keeps its names in GBK is asked for its GBK bytes. A browser
// would send the text the author wrote as UTF-8 instead; that form comes
// beside it as the alternative, where it differs, for servers that keep
// Unicode names.
//
// The address is read as a browser reads it, and is one token whatever it
// holds: in http, https and ftp a "\" is a "/"; the host is the one a
// browser would reach, lower-case ASCII (a host beyond ASCII mapped by the
// platform, see host_names.h), an IPv4 or a bracketed IPv6 literal, and an
// address whose host is none of these is refused with its reason; every
// byte that a shell, an argument parser or a downloader's input file could
// read as the end of the address (space, controls, quotes, "<", ">", "`",
// "{", "}", "|", "^", "\") is escaped in every part. A magnet has one form:
// its "dn" is a label, not a place to fetch.
//
// Before that:
// - An original that is one whole percent-encoded absolute address (a scheme
//   followed by "%3A", as in "http%3A%2F%2F...") is decoded once.
// - An original with no scheme ("/soft/get.asp?id=1", "files/a.zip") is
//   resolved against the page where the link was met; with no page it is
//   refused.
// - Only http, https, ftp, magnet and ed2k addresses are handed on; any other
//   scheme, or text that begins with a space, a control, a byte order mark
//   or another character a reader cannot see, is refused, and so is one
//   that holds a NUL.
//
// The file name is the last segment of an http, https or ftp address's path,
// before any "?" or "#", its escapes decoded and the bytes read as text as
// the original is read; characters that Windows or Linux refuse in a name
// become "_", and so do controls and bidirectional characters; a leading dot
// goes, and a device name of Windows gets a leading "_". A script's name
// ("get.php", "down.asp"), a last segment with no dot ("/dl?id=7",
// "/download/8734"), or a name with nothing left to read, gives none: the
// downloader then names the file itself, from what the server says.
#pragma once

#include <string>
#include <string_view>

enum class DownloadRefusal {
  None,      // it may be handed on
  Scheme,    // its scheme is not one of the five, or it has none
  Relative,  // it has no scheme, and no page is known to resolve it against
  Host,      // its host is no host a browser would reach (see `reason`)
  Nul,       // the link decodes to bytes that hold a NUL: its address is cut
};

struct Download {
  DownloadRefusal refusal = DownloadRefusal::None;
  std::string reason;       // with Host, why, in English words; empty otherwise
  std::string scheme;       // of the final address, lower-case; empty when it has none
  std::string address;      // the address to fetch, one token of printable ASCII; empty when refused
  std::string alternative;  // the author's text as UTF-8, ASCII; empty where it is `address`
  std::string shown;        // the final address as a person reads it, UTF-8, controls visible
  std::string fileName;     // UTF-8, safe on Windows and Linux; empty when none
  bool unwrapped = false;   // the original was one percent-encoded address, decoded once
  bool resolved = false;    // the original had no scheme and was resolved against the page
};

// The rule above for `original`, bytes of the text code page `codePage` (as
// code_page_text.h names them), met on the page at `page` (an absolute URL,
// UTF-8; empty when not known). Pure but for the platform's host mapping
// (host_names.h); throws nothing but std::bad_alloc.
Download PlanDownload(std::string_view original, std::string_view page, unsigned codePage);

// PlanDownload for text that may be a thunder://, Flashget:// or qqdl://
// link: a link is decoded first, and one whose decoded bytes hold a NUL is
// refused, since the address it gives is not the whole of what it holds.
Download PlanLinkDownload(std::string_view address, std::string_view page, unsigned codePage);

// `text`, UTF-8, as it is shown to a person: every C0 and C1 control, DEL,
// line and paragraph separator and bidirectional control written visibly
// ("\x1B", "\u202E"), so that it can neither act on a terminal nor reorder
// or forge what is shown around it. Bytes that are not UTF-8 stay as they are.
std::string VisibleText(std::string_view text);

// The most bytes a file name is given: what Linux's file systems take.
constexpr std::size_t MaxFileNameBytes = 255;
