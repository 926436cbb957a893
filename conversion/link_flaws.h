// What is off in a link that ConvertLink decodes anyway. The decoding never
// rejects a link; these tell a person why its result may not be what the
// link's maker meant.
#pragma once

#include <cstddef>
#include <string_view>

#include "code_page.h"

enum LinkFlaw : unsigned {
  // Characters outside base64 (other than the "=" padding at its end), which
  // the decoder reads as zero bits or skips.
  ForeignCharacters = 1,
  // The decoded bytes hold a NUL byte: the address ends before it, and what
  // follows it is lost.
  CutAtNul = 2,
  // A Thunder link whose decoded bytes are not "AA" + address + "ZZ": two
  // bytes are cut from each end all the same.
  ThunderUnwrapped = 4,
  // A FlashGet link whose decoded bytes do not begin and end with
  // "[FLASHGET]".
  FlashGetUnmarked = 8,
};

// The LinkFlaw bits that apply to `address`, whose original address, as
// ConvertLink gives it, is `originalSize` bytes long; 0 for an address that
// is no link or is a well-formed one. Reads the link once and decodes no more
// than its ends: cheap beside the conversion itself. Never throws.
unsigned FindLinkFlaws(std::string_view address, std::size_t originalSize, const CodePage& codePage) noexcept;

// FindLinkFlaws for a caller that has not converted `address` to its
// original form: converts it only when it is a link.
unsigned FindLinkFlaws(std::string_view address, const CodePage& codePage) noexcept;

// Where a link begins in `address`, bytes of `codePage`, after what a paste
// may put before one: spaces, tabs and line breaks (also no-break and
// ideographic spaces), zero-width characters and a byte order mark, quotes
// of any kind, "<", and the start of a tag such as `<a href=`. These
// characters are read in the code page, and also as UTF-8, which is how an
// address keeps a character the code page lacks. Returns 0 when there are no
// such characters before a link or no link after them. Never throws.
std::size_t FindDressedLink(std::string_view address, const CodePage& codePage) noexcept;
