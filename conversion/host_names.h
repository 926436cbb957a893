// Host names as a browser reads them. The mapping of a host written in
// letters beyond ASCII (UTS #46 processing, then Punycode) comes from the
// platform: libidn2 on Linux, IdnToAscii on Windows, the JavaScript engine's
// own URL parser in the web module.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest host, in UTF-8 bytes before it is mapped, that is mapped at
// all: a valid host is at most 253 bytes once mapped, and no real one needs
// four times that. Longer hosts are refused unread, so that the work stays
// bounded whatever a link holds.
constexpr std::size_t MaxHostTextBytes = 1024;

// Maps `host`, well-formed UTF-8 of at most MaxHostTextBytes bytes that holds
// a character beyond ASCII, to the ASCII host a browser would reach: case
// folded, full-width and other compatibility forms mapped, each label beyond
// ASCII as "xn--" and its Punycode. Returns false, leaving `ascii`
// unspecified, when the platform's mapping refuses it. The caller checks the
// result as it checks any host. Throws nothing but std::bad_alloc.
bool MapHostToAscii(std::string_view host, std::string& ascii);
