// The two crossings between the terminal's text and the code page's bytes,
// with the notes on standard error that tell when bytes were kept unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct TextContext {
  unsigned terminalCodePage;  // 0: bytes are taken and shown as they are
  unsigned codePage;
  std::size_t addressNumber;  // counted from 1, for the notes
  const std::function<void(std::string_view message)>* notes;
};

// Writes "linkconv: address N: " and `message` as a note.
void Note(const TextContext& context, std::string_view message);

// The code-page bytes of an address given as `text`: its transcoding when
// that works, otherwise `text` itself (with a note). The result views `text`
// or `storage`.
std::string_view AddressBytes(std::string_view text, const TextContext& context, std::string& storage);

// The text that shows `bytes`, an original address decoded from a link, as
// ReadText reads them: ASCII as it is; UTF-8 and text of the code page in the
// terminal's encoding (with a note for UTF-8, unless the code page is UTF-8);
// anything else as far as it reads as text of the code page, with the bytes
// that begin no character as they are (with a note naming them). The result
// views `bytes` or `storage`.
std::string_view DecodedAddressText(std::string_view bytes, const TextContext& context, std::string& storage);
