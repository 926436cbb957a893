// The crossings between the terminal's text and the code page's bytes. Where
// a crossing is impossible the bytes go through unchanged and a note says so:
// nothing is ever dropped or replaced.
#include "address_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "utf8.h"

namespace {

constexpr unsigned Utf8CodePage = 65001;

// Writes "linkconv: address N: " and the note. Made on the stack: a long run
// of notes allocates nothing.
[[gnu::format(printf, 2, 3)]] void Note(const TextContext& context, const char* format, ...) {
  char note[256];
  int length = std::snprintf(note, sizeof note, "linkconv: address %zu: ", context.addressNumber);
  std::va_list arguments;
  va_start(arguments, format);
  length += std::vsnprintf(note + length, sizeof note - static_cast<std::size_t>(length) - 1, format, arguments);
  va_end(arguments);
  const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof note - 2);
  note[size] = '\n';
  (*context.notes)({note, size + 1});
}

}  // namespace

std::string_view AddressBytes(std::string_view text, const TextContext& context, std::string& storage) {
  if (context.transcoder == nullptr) return text;
  if (context.transcoder->ToCodePage(text, storage)) return storage;
  if (context.transcoder->IsTerminalText(text)) {
    Note(context, "not representable in code page %u; its bytes are used as they are", context.codePage);
  } else {
    Note(context, "not valid text in the terminal's encoding (%s); its bytes are used as they are",
         TerminalEncodingName());
  }
  return text;
}

std::string_view DecodedAddressText(std::string_view bytes, const TextContext& context, std::string& storage) {
  if (context.transcoder == nullptr || IsAscii(bytes)) return bytes;
  if (context.codePage != Utf8CodePage && IsValidUtf8(bytes)) {
    Note(context, "decoded address is UTF-8, not code page %u; shown as UTF-8", context.codePage);
    return bytes;
  }
  if (context.transcoder->ToTerminal(bytes, storage)) return storage;
  Note(context, "decoded address cannot be transcoded from code page %u; its bytes are written as they are (see --raw)",
       context.codePage);
  return bytes;
}
