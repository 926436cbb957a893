// The crossings between the terminal's text and the code page's bytes. Where
// a crossing is impossible the bytes go through unchanged and a note says so:
// nothing is ever dropped or replaced.
#include "address_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "code_page_text.h"
#include "terminal.h"
#include "text_reading.h"

namespace {

// Writes a note made from `format`. Made on the stack: a long run of notes
// allocates nothing.
[[gnu::format(printf, 2, 3)]] void NoteFormatted(const TextContext& context, const char* format, ...) {
  char note[256];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(note, sizeof note, format, arguments);
  va_end(arguments);
  Note(context, {note, std::min(static_cast<std::size_t>(std::max(length, 0)), sizeof note - 1)});
}

}  // namespace

void Note(const TextContext& context, std::string_view message) {
  char note[320];
  const int prefix = std::snprintf(note, sizeof note, "linkconv: address %zu: ", context.addressNumber);
  const std::size_t size = std::min(message.size(), sizeof note - static_cast<std::size_t>(prefix) - 1);
  std::copy_n(message.data(), size, note + prefix);
  note[static_cast<std::size_t>(prefix) + size] = '\n';
  (*context.notes)({note, static_cast<std::size_t>(prefix) + size + 1});
}

std::string_view AddressBytes(std::string_view text, const TextContext& context, std::string& storage) {
  if (context.terminalCodePage == 0) return text;
  if (Transcode(text, context.terminalCodePage, context.codePage, storage)) return storage;
  if (IsCodePageText(text, context.terminalCodePage)) {
    NoteFormatted(context, "not representable in code page %u; its bytes are used as they are", context.codePage);
  } else {
    NoteFormatted(context, "not valid text in the terminal's encoding (%s); its bytes are used as they are",
                  TerminalEncodingName());
  }
  return text;
}

std::string_view DecodedAddressText(std::string_view bytes, const TextContext& context, std::string& storage) {
  if (context.terminalCodePage == 0) return bytes;
  switch (ReadText(bytes, context.codePage)) {
    case TextReading::Ascii:
      return bytes;
    case TextReading::Utf8:
      if (context.codePage != Utf8CodePage)
        NoteFormatted(context, "decoded address is UTF-8, not code page %u; shown as UTF-8", context.codePage);
      if (context.terminalCodePage == Utf8CodePage) return bytes;
      if (Transcode(bytes, Utf8CodePage, context.terminalCodePage, storage)) return storage;
      break;
    case TextReading::CodePage:
      if (Transcode(bytes, context.codePage, context.terminalCodePage, storage)) return storage;
      break;
    case TextReading::Bytes:
      NoteFormatted(context,
                    "decoded address is neither ASCII, UTF-8 nor text of code page %u; its bytes are written as they "
                    "are (see --raw)",
                    context.codePage);
      return bytes;
  }
  NoteFormatted(context,
                "decoded address cannot be shown in the terminal's encoding (%s); its bytes are written as "
                "they are (see --raw)",
                TerminalEncodingName());
  return bytes;
}
