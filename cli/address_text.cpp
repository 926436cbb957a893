// The crossings between the terminal's text and the code page's bytes. Where
// a crossing is impossible the bytes go through unchanged and a note says so:
// nothing is ever dropped or replaced.
#include "address_text.h"

#include <string>

#include "utf8.h"

namespace {

constexpr unsigned Utf8CodePage = 65001;

void Note(const TextContext& context, std::string_view what) {
  (*context.notes)("linkconv: address " + std::to_string(context.addressNumber) + ": " + std::string(what) + "\n");
}

std::string CodePageName(const TextContext& context) { return "code page " + std::to_string(context.codePage); }

}  // namespace

std::string_view AddressBytes(std::string_view text, const TextContext& context, std::string& storage) {
  if (context.transcoder == nullptr) return text;
  if (context.transcoder->ToCodePage(text, storage)) return storage;
  if (context.transcoder->IsTerminalText(text)) {
    Note(context, "not representable in " + CodePageName(context) + "; its bytes are used as they are");
  } else {
    Note(context, "not valid text in the terminal's encoding (" + std::string(TerminalEncodingName()) +
                      "); its bytes are used as they are");
  }
  return text;
}

std::string_view DecodedAddressText(std::string_view bytes, const TextContext& context, std::string& storage) {
  if (context.transcoder == nullptr || IsAscii(bytes)) return bytes;
  if (context.codePage != Utf8CodePage && IsValidUtf8(bytes)) {
    Note(context, "decoded address is UTF-8, not " + CodePageName(context) + "; shown as UTF-8");
    return bytes;
  }
  if (context.transcoder->ToTerminal(bytes, storage)) return storage;
  Note(context, "decoded address cannot be transcoded from " + CodePageName(context) +
                    "; its bytes are written as they are (see --raw)");
  return bytes;
}
