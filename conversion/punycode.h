// Host names written in letters beyond ASCII, as the DNS takes them: each
// such label as "xn--" and its Punycode (RFC 3492).
#pragma once

#include <string>
#include <string_view>

// Writes `host`, UTF-8 text, as an ASCII host name: labels are split at "."
// and at the ideographic and full-width full stops, ASCII letters are lower-
// cased, and each label that holds a character beyond ASCII becomes "xn--"
// followed by its Punycode. Returns false, leaving `out` unspecified, when
// `host` is not well-formed UTF-8. Throws nothing but std::bad_alloc.
bool WriteAsciiHost(std::string_view host, std::string& out);
