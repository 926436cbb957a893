// The crossings between the terminal's text and the code page's bytes. Where
// a crossing is impossible the bytes go through unchanged and a note says so:
// nothing is ever dropped or replaced.
#include "address_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "code_page_text.h"
#include "formatted.h"
#include "messages.h"
#include "terminal.h"
#include "text_reading.h"

namespace {

// Writes a note made from `format`. Made on the stack: a long run of notes
// allocates nothing.
[[gnu::format(LINKCONV_PRINTF_FORMAT, 2, 3)]] void NoteFormatted(const TextContext& context, const char* format, ...) {
  char note[512];
  std::va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(note, sizeof note, format, arguments);
  va_end(arguments);
  Note(context, {note, std::min(static_cast<std::size_t>(std::max(length, 0)), sizeof note - 1)});
}

// Names the bytes at `unread` of `bytes` in a note: those that begin no
// character of the code page.
void NoteUnreadBytes(std::string_view bytes, const std::vector<std::size_t>& unread, const TextContext& context) {
  constexpr std::size_t NamedAtMost = 6;
  std::string named;
  for (std::size_t i = 0; i < std::min(unread.size(), NamedAtMost); ++i) {
    if (i > 0) named += ", ";
    named += Formatted(Translated("0x%02X at byte %zu"), static_cast<unsigned char>(bytes[unread[i]]), unread[i] + 1);
  }
  if (unread.size() > NamedAtMost) named += ", ...";
  NoteFormatted(context,
                Translated("decoded address is neither ASCII, UTF-8 nor text of code page %u; what reads as text is "
                           "shown, and bytes that begin no character are written as they are (see --raw): %s"),
                context.codePage, named.c_str());
}

// Writes `bytes`, which are not all text of the code page, into `storage` in
// the terminal's encoding as far as they read, as the web module shows them:
// each character of the code page as itself, each byte that begins none as
// it is, named in a note. False when the terminal's encoding lacks one of
// the characters.
bool AsFarAsItReads(std::string_view bytes, const TextContext& context, std::string& storage) {
  storage.clear();
  std::string piece;
  std::vector<std::size_t> unread;
  std::size_t textStart = 0;
  const auto appendText = [&](std::size_t end) {
    const bool shown =
        Transcode(bytes.substr(textStart, end - textStart), context.codePage, context.terminalCodePage, piece);
    storage += piece;
    return shown;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t character = 0;
    if (const std::size_t length = ReadCharacter(bytes.substr(i), context.codePage, character); length != 0) {
      i += length;
      continue;
    }
    if (!appendText(i)) return false;
    storage += bytes[i];
    unread.push_back(i);
    textStart = ++i;
  }
  if (!appendText(bytes.size())) return false;
  NoteUnreadBytes(bytes, unread, context);
  return true;
}

}  // namespace

void Note(const TextContext& context, std::string_view message) {
  char note[640];
  std::size_t prefix = std::string_view("linkconv: ").copy(note, sizeof note);
  const int number =
      std::snprintf(note + prefix, sizeof note - prefix, Translated("address %zu: "), context.addressNumber);
  prefix = std::min(prefix + static_cast<std::size_t>(std::max(number, 0)), sizeof note - 1);
  const std::size_t size = std::min(message.size(), sizeof note - prefix - 1);
  std::copy_n(message.data(), size, note + prefix);
  note[prefix + size] = '\n';
  (*context.notes)({note, prefix + size + 1});
}

std::string_view AddressBytes(std::string_view text, const TextContext& context, std::string& storage) {
  if (context.terminalCodePage == 0) return text;
  if (Transcode(text, context.terminalCodePage, context.codePage, storage)) return storage;
  if (IsCodePageText(text, context.terminalCodePage)) {
    NoteFormatted(context, Translated("not representable in code page %u; its bytes are used as they are"),
                  context.codePage);
  } else {
    NoteFormatted(context, Translated("not valid text in the terminal's encoding (%s); its bytes are used as they are"),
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
        NoteFormatted(context, Translated("decoded address is UTF-8, not code page %u; shown as UTF-8"),
                      context.codePage);
      if (context.terminalCodePage == Utf8CodePage) return bytes;
      if (Transcode(bytes, Utf8CodePage, context.terminalCodePage, storage)) return storage;
      break;
    case TextReading::CodePage:
      if (Transcode(bytes, context.codePage, context.terminalCodePage, storage)) return storage;
      break;
    case TextReading::Bytes:
      if (AsFarAsItReads(bytes, context, storage)) return storage;
      break;
  }
  NoteFormatted(context,
                Translated("decoded address cannot be shown in the terminal's encoding (%s); its bytes are written "
                           "as they are (see --raw)"),
                TerminalEncodingName());
  return bytes;
}
