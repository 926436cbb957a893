// The codec's inner entry points, for the link conversion, the tests and the
// benchmarks. Base64Encode and Base64Decode take the best path the processor
// offers; these let a caller pick the path, so that each one can be checked
// against the others on any machine, and let the link conversion encode
// several pieces straight into a text it already holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base64 {

// Each path falls back to the best one before it that the processor has.
enum class Path {
  Scalar,   // plain C++, on every machine
  Avx2,     // 32 characters at a time, where the processor has AVX2
  Avx512,   // 64 characters at a time, where it has AVX-512 VBMI (and BW), and outside Windows
  Simd128,  // 16 characters at a time, in a WebAssembly build made with SIMD, where the two above are not
};

// The length of the base64 of `bytes` bytes.
constexpr std::size_t EncodedSize(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// The path Base64Encode and Base64Decode take on this processor.
Path BestPath();

// The most bytes that the decoding of `characters` characters gives.
constexpr std::size_t DecodedBound(std::size_t characters) { return (characters + 3) / 4 * 3; }

std::string Encode(std::string_view bytes, Path path);
std::string Decode(std::string_view text, Path path);

// Decodes `text` as Base64Decode does, into `out`, which has room for
// DecodedBound(text.size()) bytes. Returns the end of what was written.
char* DecodeInto(std::string_view text, char* out, Path path);

// Decodes `text` as DecodeInto does, but only up to the first NUL byte that
// the decoding gives, which ends it there: returns the end of the bytes
// before that NUL. What follows it in `text` is not read, so a caller that
// takes decoded bytes as text needs no search of its own.
char* DecodeBeforeNul(std::string_view text, char* out, Path path);

// DecodeBeforeNul in two steps, for a text whose end is known only from what
// follows its first plain groups (a FlashGet payload ends at an "&", which no
// plain group holds). DecodeLeadingGroups decodes the run of plain groups that
// `text` begins with (four alphabet characters each, wholly inside the text)
// up to the first one that would give a NUL byte; every character it read is
// a letter, a digit, "+" or "/". DecodeRestBeforeNul then goes on from there
// with `text` cut anywhere at or after `done.read`, as DecodeBeforeNul would
// decode that cut text. `out` has room for DecodedBound(text.size()) bytes.
struct Decoding {
  std::size_t read;  // characters read from the text
  char* end;         // the end of the bytes written
};
Decoding DecodeLeadingGroups(std::string_view text, char* out, Path path);
char* DecodeRestBeforeNul(std::string_view text, Decoding done, Path path);

// Appends the base64 of first + second + third (as one text of bytes) to `out`,
// exactly as Base64Encode gives it for their concatenation.
void AppendEncoded(std::string& out, std::string_view first, std::string_view second = {}, std::string_view third = {});

// Encodes `bytes` as Base64Encode does, into `out`, which has room for
// EncodedSize(bytes.size()) characters. Returns the end of what was written.
char* EncodeInto(std::string_view bytes, char* out);

// Like AppendEncoded, into `out`, which has room for the whole encoding:
// `second` straight from where it lies, and the groups it shares with the
// other two gathered on the stack. Returns the end of what was written.
char* EncodeJoined(char* out, std::string_view first, std::string_view second, std::string_view third);

// Two short pieces that a text is put between before it is encoded, such as a
// link's wrapper.
struct Wrapping {
  static constexpr std::size_t LongestPiece = 16;
  std::string_view before, after;  // each at most LongestPiece bytes
};

// Encodes wrapping.before + `middle` + wrapping.after as one text, as
// EncodeJoined does, into `out`, which has room for the whole encoding. The
// AVX-512 path reads each piece where it lies; the others gather a short text
// on the stack first. Returns the end of what was written.
char* EncodeWrapped(char* out, std::string_view middle, const Wrapping& wrapping);
char* EncodeWrapped(char* out, std::string_view middle, const Wrapping& wrapping, Path path);

}  // namespace base64
