// Base64 encoder and lenient decoder.
//
// The decoder's rules live in DecodeStep, which takes one step of the lenient
// loop: a skipped line break or one group of up to four characters. Most text
// is a long run of plain groups (four alphabet characters, wholly inside the
// text), and those decode the same under every rule, so the fast loops take
// whole runs of them and hand every other group to DecodeStep. The encoder has
// no such rules: its fast loops cover whole groups of three bytes and the last
// one or two bytes get the padding.
//
// The AVX2 and AVX-512 loops are compiled for those instruction sets alone and
// are entered only when the processor reports them; everything else is
// portable C++. The AVX-512 loops (VBMI's byte permutes) take any length, a
// short text or the end of a long one through masked loads and stores, so
// that a download address is encoded or decoded in two or three steps with no
// tail of its own. A WebAssembly build made with SIMD has loops of its own,
// the AVX2 loops' steps in 16 characters, with nothing to detect.
#include "base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base64_paths.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define LINKCONV_AVX2_PATH 1
#include <immintrin.h>
#else
#define LINKCONV_AVX2_PATH 0
#endif

// Not on Windows, where GCC cannot rely on the stack alignment that vector
// registers spilled there would need.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define LINKCONV_AVX512_PATH 1
#define LINKCONV_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#else
#define LINKCONV_AVX512_PATH 0
#endif

// A WebAssembly build made with SIMD (-msimd128), where every engine that
// loads the module runs it: there is nothing to detect.
#if defined(__wasm_simd128__)
#define LINKCONV_SIMD128_PATH 1
#include <wasm_simd128.h>
#else
#define LINKCONV_SIMD128_PATH 0
#endif

namespace {

using Byte = unsigned char;

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of every byte: its place in the alphabet, and 0 for every
// byte outside it ("=", CR, LF, NUL and bytes 123 to 255 included).
constexpr std::array<std::uint8_t, 256> MakeDecodingTable() {
  std::array<std::uint8_t, 256> table{};
  for (std::uint8_t value = 0; value < 64; ++value) table[static_cast<Byte>(Alphabet[value])] = value;
  return table;
}

constexpr std::array<std::uint8_t, 256> DecodingTable = MakeDecodingTable();

// The two characters for every 12-bit value.
constexpr std::array<std::array<char, 2>, 4096> MakePairTable() {
  std::array<std::array<char, 2>, 4096> table{};
  for (std::size_t value = 0; value < 4096; ++value) table[value] = {Alphabet[value >> 6], Alphabet[value & 63]};
  return table;
}

constexpr auto EncodedPairs = MakePairTable();

// One table per place in a group, each holding the value already shifted to
// its place; a byte outside the alphabet sets a bit no value reaches.
constexpr std::uint32_t NotInAlphabet = 1u << 24;

constexpr std::array<std::uint32_t, 256> MakePlaceTable(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  table.fill(NotInAlphabet);
  for (std::uint32_t value = 0; value < 64; ++value) table[static_cast<Byte>(Alphabet[value])] = value << shift;
  return table;
}

constexpr auto Place0 = MakePlaceTable(18);
constexpr auto Place1 = MakePlaceTable(12);
constexpr auto Place2 = MakePlaceTable(6);
constexpr auto Place3 = MakePlaceTable(0);

using base64::EncodedSize;

// Encodes `groups` whole groups of three bytes; returns the end of the output.
char* EncodeGroupsScalar(const Byte* in, std::size_t groups, char* out) {
  // Two groups from one 8-byte read while a third group follows them.
  for (; groups >= 3; groups -= 2, in += 6, out += 8) {
    std::uint64_t block = 0;
    for (int i = 0; i < 8; ++i) block = (block << 8) | in[i];
    std::memcpy(out, EncodedPairs[block >> 52].data(), 2);
    std::memcpy(out + 2, EncodedPairs[(block >> 40) & 0xfff].data(), 2);
    std::memcpy(out + 4, EncodedPairs[(block >> 28) & 0xfff].data(), 2);
    std::memcpy(out + 6, EncodedPairs[(block >> 16) & 0xfff].data(), 2);
  }
  for (; groups > 0; --groups, in += 3, out += 4) {
    const std::uint32_t block = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, EncodedPairs[block >> 12].data(), 2);
    std::memcpy(out + 2, EncodedPairs[block & 0xfff].data(), 2);
  }
  return out;
}

// The last one or two bytes, padded with "=".
char* EncodeTail(const Byte* in, std::size_t left, char* out) {
  if (left == 0) return out;
  const std::uint32_t block = (std::uint32_t{in[0]} << 16) | (left == 2 ? std::uint32_t{in[1]} << 8 : 0);
  out[0] = Alphabet[block >> 18];
  out[1] = Alphabet[(block >> 12) & 63];
  out[2] = left == 2 ? Alphabet[(block >> 6) & 63] : '=';
  out[3] = '=';
  return out + 4;
}

// Whether one of the three bytes of a decoded group is NUL (the classic
// test for a zero byte, on the low three bytes).
constexpr bool HasNulByte(std::uint32_t block) { return ((block - 0x010101u) & ~block & 0x808080u) != 0; }

// Decodes at most `groups` groups of four characters and stops before the
// first one that holds a character outside the alphabet, or, where
// `StopAtNul`, that gives a NUL byte. Returns the number of groups decoded.
template <bool StopAtNul>
std::size_t DecodePlainGroupsScalar(const Byte* in, std::size_t groups, Byte* out) {
  std::size_t done = 0;
  for (; done < groups; ++done, in += 4, out += 3) {
    const std::uint32_t block = Place0[in[0]] | Place1[in[1]] | Place2[in[2]] | Place3[in[3]];
    if (block & NotInAlphabet) break;
    if (StopAtNul && HasNulByte(block)) break;
    out[0] = static_cast<Byte>(block >> 16);
    out[1] = static_cast<Byte>(block >> 8);
    out[2] = static_cast<Byte>(block);
  }
  return done;
}

// One step of the lenient decoder at read position p, with n characters
// counted so far (a group counts four even when "=" cuts it short).
void DecodeStep(const Byte* in, std::size_t length, std::size_t& p, std::size_t& n, Byte*& o) {
  // Places at or past the end read as 0, never as "=".
  auto at = [&](std::size_t place) -> unsigned { return place < length ? in[place] : 0u; };
  const unsigned first = in[p];
  if (first == '\r' || first == '\n') {
    ++p;
    ++n;
    return;
  }
  n += 4;
  std::uint32_t acc = (std::uint32_t{DecodingTable[first]} << 18) | (std::uint32_t{DecodingTable[at(p + 1)]} << 12);
  *o++ = static_cast<Byte>(acc >> 16);
  p += 2;
  if (at(p) == '=') return;
  acc |= std::uint32_t{DecodingTable[at(p)]} << 6;
  *o++ = static_cast<Byte>(acc >> 8);
  ++p;
  if (at(p) == '=') return;
  *o++ = static_cast<Byte>(acc | DecodingTable[at(p)]);
  ++p;
}

#if LINKCONV_AVX2_PATH

// Encodes the first 12 bytes of each 16-byte lane of `bytes` into 32
// characters. The bit shuffling follows Wojciech Mula's vectorised encoder.
__attribute__((target("avx2"))) inline void EncodeLanesAvx2(__m256i bytes, char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // Added to a character class: 0 for 26..51, 1..10 for digits, 11 "+", 12 "/", 13 for 0..25.
  const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0,  //
                                           71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  bytes = _mm256_shuffle_epi8(bytes, spread);
  const __m256i ac =
      _mm256_mulhi_epu16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
  const __m256i bd =
      _mm256_mullo_epi16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
  const __m256i values = _mm256_or_si256(ac, bd);
  __m256i classes = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
  classes = _mm256_or_si256(classes, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
  const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, classes));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
}

// Encodes the whole groups of `size` bytes, eight at a time. Returns the
// number of groups encoded.
__attribute__((target("avx2"))) std::size_t EncodeGroupsAvx2(const Byte* in, std::size_t size, char* out) {
  const std::size_t groups = size / 3;
  std::size_t done = 0;
  // Each step reads 28 bytes: 16 at the start of its 24 and 16 at 12.
  for (; 3 * done + 28 <= size; done += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * done));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * done + 12));
    EncodeLanesAvx2(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), out + 4 * done);
  }
  // Up to nine groups are left. The last eight go once more, read as the 32
  // bytes that end with them, so that a short text needs no group-by-group tail.
  if (groups - done >= 2 && 3 * groups >= 32) {
    if (groups - done == 9) EncodeGroupsScalar(in + 3 * done, 1, out + 4 * done);
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 3 * groups - 32));
    EncodeLanesAvx2(_mm256_permutevar8x32_epi32(last, _mm256_setr_epi32(2, 3, 4, 0, 5, 6, 7, 0)),
                    out + 4 * (groups - 8));
    done = groups;
  }
  return done;
}

// Decodes 32 characters into 24 bytes when all of them are in the alphabet
// (and, where `StopAtNul`, none of the bytes is NUL); returns false, writing
// nothing, when any is not. The range check and the packing follow Wojciech
// Mula's and Daniel Lemire's AVX2 decoder.
template <bool StopAtNul>
__attribute__((target("avx2"))) inline bool DecodeBlockAvx2(const Byte* in, Byte* out) {
  const __m256i lowNibbleClass =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highNibbleClass =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i shiftByHighNibble = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                     0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), _mm256_set1_epi8(0x0f));
  const __m256i lowNibbles = _mm256_and_si256(text, _mm256_set1_epi8(0x0f));
  const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(lowNibbleClass, lowNibbles),
                                           _mm256_shuffle_epi8(highNibbleClass, highNibbles));
  if (!_mm256_testz_si256(classes, classes)) return false;
  const __m256i isSlash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
  const __m256i shift = _mm256_shuffle_epi8(shiftByHighNibble, _mm256_add_epi8(isSlash, highNibbles));
  const __m256i values = _mm256_add_epi8(text, shift);
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i blocks = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i bytes =
      _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(blocks, gather), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  // The 24 bytes, then eight zero bytes that the gather left.
  if (StopAtNul && (_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())) & 0x00ffffff) != 0)
    return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
  return true;
}

// Like DecodePlainGroupsScalar, eight groups at a time.
template <bool StopAtNul>
__attribute__((target("avx2"))) std::size_t DecodePlainGroupsAvx2(const Byte* in, std::size_t groups, Byte* out) {
  std::size_t done = 0;
  while (groups - done >= 8 && DecodeBlockAvx2<StopAtNul>(in + 4 * done, out + 3 * done)) done += 8;
  // Fewer than eight left after plain blocks only: the last eight groups once
  // more, the earlier of them already known to be plain.
  if (const std::size_t left = groups - done; left >= 2 && left < 8 && done > 0) {
    if (DecodeBlockAvx2<StopAtNul>(in + 4 * (groups - 8), out + 3 * (groups - 8))) done = groups;
  }
  return done + DecodePlainGroupsScalar<StopAtNul>(in + 4 * done, groups - done, out + 3 * done);
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

#endif

#if LINKCONV_AVX512_PATH

// The lowest `count` bits, for a mask of bytes.
constexpr std::uint64_t LowBits(std::size_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The index vectors of the AVX-512 loops, worked out here once.
struct Avx512Tables {
  // Encoding: the bytes of group g (at 3g) spread into the 32 bits of lane g
  // as b1 b0 b2 b1, from which a multishift picks each character's six bits.
  alignas(64) std::uint8_t spread[64];
  // Encoding: the alphabet, by value.
  alignas(64) char alphabet[64];
  // Decoding: the value of every character below 128, 0x80 for those outside
  // the alphabet.
  alignas(64) std::uint8_t values[128];
  // Decoding: the three bytes of group g, which end up in its lane as byte 2,
  // 1 and 0, packed together at 3g.
  alignas(64) std::uint8_t pack[64];
};

constexpr Avx512Tables MakeAvx512Tables() {
  Avx512Tables tables{};
  for (std::uint8_t g = 0; g < 16; ++g) {
    const auto at = static_cast<std::uint8_t>(3 * g);
    tables.spread[4 * g] = static_cast<std::uint8_t>(at + 1);
    tables.spread[4 * g + 1] = at;
    tables.spread[4 * g + 2] = static_cast<std::uint8_t>(at + 2);
    tables.spread[4 * g + 3] = static_cast<std::uint8_t>(at + 1);
    tables.pack[at] = static_cast<std::uint8_t>(4 * g + 2);
    tables.pack[at + 1] = static_cast<std::uint8_t>(4 * g + 1);
    tables.pack[at + 2] = static_cast<std::uint8_t>(4 * g);
  }
  for (std::size_t c = 0; c < 128; ++c) tables.values[c] = 0x80;
  for (std::uint8_t value = 0; value < 64; ++value) {
    tables.alphabet[value] = Alphabet[value];
    tables.values[static_cast<Byte>(Alphabet[value])] = value;
  }
  return tables;
}

constexpr Avx512Tables Avx512 = MakeAvx512Tables();

// The 64 characters of the first 48 bytes of `bytes`. The bit shuffling
// follows Wojciech Mula's and Daniel Lemire's AVX-512 VBMI encoder.
LINKCONV_AVX512_TARGET inline __m512i EncodeBlockAvx512(__m512i bytes) {
  const __m512i spread = _mm512_load_si512(Avx512.spread);
  const __m512i alphabet = _mm512_load_si512(Avx512.alphabet);
  const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);  // 10, 4, 22, 16 for each lane
  const __m512i values = _mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(spread, bytes));
  return _mm512_permutexvar_epi8(values, alphabet);
}

// Stores the characters of the last `size` bytes (fewer than 48), the places
// past the last byte's bits as "=". Returns the end of what it stored.
LINKCONV_AVX512_TARGET inline char* StoreLastBlockAvx512(__m512i bytes, std::size_t size, char* out) {
  const std::size_t characters = EncodedSize(size);
  const std::uint64_t padding = LowBits(characters) & ~LowBits((4 * size + 2) / 3);
  _mm512_mask_storeu_epi8(out, LowBits(characters),
                          _mm512_mask_blend_epi8(padding, EncodeBlockAvx512(bytes), _mm512_set1_epi8('=')));
  return out + characters;
}

// Encodes `size` bytes, 48 at a time into 64 characters, the last of them
// padded with "=".
LINKCONV_AVX512_TARGET char* EncodeAvx512(const Byte* in, std::size_t size, char* out) {
  for (; size >= 64; size -= 48, in += 48, out += 64)
    _mm512_storeu_si512(out, EncodeBlockAvx512(_mm512_loadu_si512(in)));
  for (; size >= 48; size -= 48, in += 48, out += 64)
    _mm512_storeu_si512(out, EncodeBlockAvx512(_mm512_maskz_loadu_epi8(LowBits(48), in)));
  return size == 0 ? out : StoreLastBlockAvx512(_mm512_maskz_loadu_epi8(LowBits(size), in), size, out);
}

// The address `offset` bytes from `bytes`, which may lie outside the text
// `bytes` belongs to: a masked load reads nothing at its masked places.
inline const void* Offset(const void* bytes, std::ptrdiff_t offset) {
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(bytes) + static_cast<std::uintptr_t>(offset));
}

// EncodeWrapped, 48 bytes of before + middle + after at a time, each block
// loaded straight from the pieces that it covers, with no copy: a masked load
// for each piece, which reads only that piece's bytes.
LINKCONV_AVX512_TARGET char* EncodeWrappedAvx512(char* out, const Byte* middle, std::size_t size,
                                                 const base64::Wrapping& wrapping) {
  const auto before = static_cast<std::ptrdiff_t>(wrapping.before.size());
  const auto middleEnd = before + static_cast<std::ptrdiff_t>(size);
  const auto total = middleEnd + static_cast<std::ptrdiff_t>(wrapping.after.size());
  for (std::ptrdiff_t at = 0; at < total; at += 48, out += 64) {
    const auto length = static_cast<std::size_t>(std::min<std::ptrdiff_t>(48, total - at));
    const std::uint64_t block = LowBits(length);
    const std::uint64_t upToMiddle = at < before ? LowBits(static_cast<std::size_t>(before - at)) : 0;
    const std::uint64_t upToAfter = at < middleEnd ? LowBits(static_cast<std::size_t>(middleEnd - at)) : 0;
    __m512i bytes = _mm512_maskz_loadu_epi8(block & upToAfter & ~upToMiddle, Offset(middle, at - before));
    if ((block & upToMiddle) != 0)
      bytes = _mm512_mask_loadu_epi8(bytes, block & upToMiddle, Offset(wrapping.before.data(), at));
    if ((block & ~upToAfter) != 0)
      bytes = _mm512_mask_loadu_epi8(bytes, block & ~upToAfter, Offset(wrapping.after.data(), at - middleEnd));
    if (length < 48) return StoreLastBlockAvx512(bytes, length, out);
    _mm512_storeu_si512(out, EncodeBlockAvx512(bytes));
  }
  return out;
}

// Like DecodePlainGroupsScalar, sixteen groups at a time, a shorter run with
// masked loads and stores. A run of plain blocks goes on without waiting for
// each block's checks; the block that ends the run is cut at its first group
// that is not plain.
template <bool StopAtNul>
LINKCONV_AVX512_TARGET std::size_t DecodePlainGroupsAvx512(const Byte* in, std::size_t groups, Byte* out) {
  const __m512i valuesLow = _mm512_load_si512(Avx512.values);
  const __m512i valuesHigh = _mm512_load_si512(Avx512.values + 64);
  const __m512i pack = _mm512_load_si512(Avx512.pack);
  for (std::size_t done = 0; done < groups; done += 16) {
    const std::size_t take = std::min<std::size_t>(groups - done, 16);
    const std::uint64_t loaded = LowBits(4 * take);
    const __m512i text =
        take == 16 ? _mm512_loadu_si512(in + 4 * done) : _mm512_maskz_loadu_epi8(loaded, in + 4 * done);
    const __m512i values = _mm512_permutex2var_epi8(valuesLow, text, valuesHigh);
    // A character at or above 128, or outside the alphabet below it.
    const std::uint64_t outside = _mm512_movepi8_mask(_mm512_or_si512(values, text)) & loaded;
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i blocks = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    const __m512i bytes = _mm512_permutexvar_epi8(pack, blocks);
    std::uint64_t nul = 0;
    if constexpr (StopAtNul) nul = _mm512_cmpeq_epi8_mask(bytes, _mm512_setzero_si512()) & LowBits(3 * take);
    if ((outside | nul) == 0) {
      // 64 bytes where the output has room for them, else the 48 alone.
      if (groups - done >= 22)
        _mm512_storeu_si512(out + 3 * done, bytes);
      else
        _mm512_mask_storeu_epi8(out + 3 * done, LowBits(3 * take), bytes);
      continue;
    }
    std::size_t plain = outside != 0 ? static_cast<std::size_t>(std::countr_zero(outside)) / 4 : take;
    if (const std::uint64_t nulInPlain = nul & LowBits(3 * plain); nulInPlain != 0)
      plain = static_cast<std::size_t>(std::countr_zero(nulInPlain)) / 3;
    _mm512_mask_storeu_epi8(out + 3 * done, LowBits(3 * plain), bytes);
    return done + plain;
  }
  return groups;
}

bool ProcessorHasAvx512Vbmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vbmi") != 0;
}

#endif

#if LINKCONV_SIMD128_PATH

// Encodes the first 12 bytes of `bytes` into 16 characters, as the AVX2
// loop does, with shifts where it multiplies (WebAssembly has no high
// multiply, and a multiply by a different power of two in each lane would be
// taken apart lane by lane).
inline void EncodeBlockSimd128(v128_t bytes, char* out) {
  const v128_t offsets = wasm_i8x16_const(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  // Each group's bytes b0 b1 b2 as b1 b0 b2 b1, so that every character's
  // six bits lie inside one of the two 16-bit halves; each is moved to the
  // low six bits of a byte of its own.
  bytes = wasm_i8x16_shuffle(bytes, bytes, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  auto bits = [bytes](std::uint32_t mask) { return wasm_v128_and(bytes, wasm_i32x4_splat(static_cast<int>(mask))); };
  const v128_t ac = wasm_v128_or(wasm_u32x4_shr(bits(0x0000fc00), 10), wasm_u32x4_shr(bits(0x0fc00000), 6));
  const v128_t bd = wasm_v128_or(wasm_i32x4_shl(bits(0x000003f0), 4), wasm_i32x4_shl(bits(0x003f0000), 8));
  const v128_t values = wasm_v128_or(ac, bd);
  // 0 for 26..51, 1..10 for digits, 11 "+", 12 "/", 13 for 0..25.
  const v128_t upper = wasm_v128_and(wasm_i8x16_gt(wasm_i8x16_splat(26), values), wasm_i8x16_splat(13));
  const v128_t classes = wasm_v128_or(wasm_u8x16_sub_sat(values, wasm_i8x16_splat(51)), upper);
  wasm_v128_store(out, wasm_i8x16_add(values, wasm_i8x16_swizzle(offsets, classes)));
}

// Encodes whole groups of `size` bytes, four at a time while 16 bytes can be
// read. Returns the number of groups encoded.
std::size_t EncodeGroupsSimd128(const Byte* in, std::size_t size, char* out) {
  std::size_t done = 0;
  for (; 3 * done + 16 <= size; done += 4) EncodeBlockSimd128(wasm_v128_load(in + 3 * done), out + 4 * done);
  return done;
}

// The 12 bytes of 16 characters in the first 12 places of `bytes` (the last
// four are zero), when all of them are in the alphabet and, where
// `StopAtNul`, none of the bytes is NUL; false when not. The same character
// classes and value shifts as the AVX2 loop's, 16 characters at a time.
template <bool StopAtNul>
inline bool DecodeBlockSimd128(const Byte* in, v128_t& bytes) {
  const v128_t lowNibbleClass =
      wasm_i8x16_const(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const v128_t highNibbleClass =
      wasm_i8x16_const(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const v128_t shiftByHighNibble = wasm_i8x16_const(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const v128_t text = wasm_v128_load(in);
  const v128_t highNibbles = wasm_v128_and(wasm_u32x4_shr(text, 4), wasm_i8x16_splat(0x0f));
  const v128_t lowNibbles = wasm_v128_and(text, wasm_i8x16_splat(0x0f));
  const v128_t classes =
      wasm_v128_and(wasm_i8x16_swizzle(lowNibbleClass, lowNibbles), wasm_i8x16_swizzle(highNibbleClass, highNibbles));
  if (wasm_v128_any_true(classes)) return false;
  const v128_t isSlash = wasm_i8x16_eq(text, wasm_i8x16_splat('/'));
  const v128_t values =
      wasm_i8x16_add(text, wasm_i8x16_swizzle(shiftByHighNibble, wasm_i8x16_add(isSlash, highNibbles)));
  // Each group's four values a b c d (a first) as a * 64 + b and c * 64 + d,
  // then as the 24 bits of its three bytes.
  const v128_t pairs =
      wasm_v128_or(wasm_v128_and(wasm_i16x8_shl(values, 6), wasm_i16x8_splat(0x0fc0)), wasm_u16x8_shr(values, 8));
  const v128_t blocks = wasm_i32x4_dot_i16x8(pairs, wasm_i32x4_splat(0x00011000));
  // Each group's bytes high first; the top byte of each group, zero, last. V8
  // makes a swizzle by a constant of fewer instructions than a shuffle.
  bytes = wasm_i8x16_swizzle(blocks, wasm_i8x16_const(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15));
  return !StopAtNul || (wasm_i8x16_bitmask(wasm_i8x16_eq(bytes, wasm_i8x16_splat(0))) & 0x0fff) == 0;
}

inline void StoreTwelveBytes(Byte* out, v128_t bytes) {
  wasm_v128_store64_lane(out, bytes, 0);
  wasm_v128_store32_lane(out + 8, bytes, 2);
}

// Like DecodePlainGroupsScalar, four groups at a time.
template <bool StopAtNul>
std::size_t DecodePlainGroupsSimd128(const Byte* in, std::size_t groups, Byte* out) {
  std::size_t done = 0;
  v128_t bytes;
  for (; groups - done >= 4 && DecodeBlockSimd128<StopAtNul>(in + 4 * done, bytes); done += 4)
    StoreTwelveBytes(out + 3 * done, bytes);
  // Fewer than four left after plain blocks only: the last four groups once
  // more, the earlier of them already known to be plain.
  if (const std::size_t left = groups - done; left >= 2 && left < 4 && done > 0) {
    if (DecodeBlockSimd128<StopAtNul>(in + 4 * (groups - 4), bytes)) {
      StoreTwelveBytes(out + 3 * (groups - 4), bytes);
      done = groups;
    }
  }
  return done + DecodePlainGroupsScalar<StopAtNul>(in + 4 * done, groups - done, out + 3 * done);
}

#endif

// `path`, or the best one below it that the processor has.
base64::Path Usable(base64::Path path) {
  const base64::Path best = base64::BestPath();
  return path > best ? best : path;
}

// Encodes `size` bytes into EncodedSize(size) characters at `out`; returns their end.
char* EncodeWithPath(const Byte* in, std::size_t size, char* out, base64::Path path) {
#if LINKCONV_AVX512_PATH
  if (path == base64::Path::Avx512) return EncodeAvx512(in, size, out);
#endif
  const std::size_t groups = size / 3;
  std::size_t done = 0;
#if LINKCONV_SIMD128_PATH
  if (path == base64::Path::Simd128) done = EncodeGroupsSimd128(in, size, out);
#endif
#if LINKCONV_AVX2_PATH
  if (path >= base64::Path::Avx2 && size >= 32) done = EncodeGroupsAvx2(in, size, out);
#else
  (void)path;
#endif
  out = EncodeGroupsScalar(in + 3 * done, groups - done, out + 4 * done);
  return EncodeTail(in + 3 * groups, size - 3 * groups, out);
}

template <bool StopAtNul>
std::size_t DecodePlainGroups(const Byte* in, std::size_t groups, Byte* out, base64::Path path) {
#if LINKCONV_SIMD128_PATH
  if (path == base64::Path::Simd128) return DecodePlainGroupsSimd128<StopAtNul>(in, groups, out);
#endif
#if LINKCONV_AVX512_PATH
  if (path == base64::Path::Avx512) return DecodePlainGroupsAvx512<StopAtNul>(in, groups, out);
#endif
#if LINKCONV_AVX2_PATH
  if (path >= base64::Path::Avx2) return DecodePlainGroupsAvx2<StopAtNul>(in, groups, out);
#else
  (void)path;
#endif
  return DecodePlainGroupsScalar<StopAtNul>(in, groups, out);
}

// The lenient decoding of in[0, length) from read position p, where every
// character before p belongs to a plain group already decoded (so that as
// many characters have been counted as read), writing at o. Where
// `StopAtNul`, it ends at the first NUL byte it would write. Returns the end
// of what it wrote.
template <bool StopAtNul>
Byte* DecodeFrom(const Byte* in, std::size_t length, std::size_t p, Byte* o, base64::Path path) {
  std::size_t n = p;  // characters counted, as DecodeStep counts them
  while (n < length) {
    // A plain group decodes the same in either loop as long as it begins
    // while n < length and ends inside the text; n never falls behind p.
    const std::size_t groups = std::min((length - p) / 4, (length - n + 3) / 4);
    const std::size_t plain = DecodePlainGroups<StopAtNul>(in + p, groups, o, path);
    p += 4 * plain;
    n += 4 * plain;
    o += 3 * plain;
    if (n < length) {
      Byte* const step = o;
      DecodeStep(in, length, p, n, o);
      if constexpr (StopAtNul) {
        for (Byte* b = step; b != o; ++b)
          if (*b == 0) return b;
      }
    }
  }
  return o;
}

}  // namespace

base64::Path base64::BestPath() {
#if LINKCONV_AVX512_PATH
  static const Path best = ProcessorHasAvx512Vbmi() ? Path::Avx512 : ProcessorHasAvx2() ? Path::Avx2 : Path::Scalar;
  return best;
#elif LINKCONV_SIMD128_PATH
  return Path::Simd128;
#elif LINKCONV_AVX2_PATH
  static const bool hasAvx2 = ProcessorHasAvx2();
  return hasAvx2 ? Path::Avx2 : Path::Scalar;
#else
  return Path::Scalar;
#endif
}

std::string base64::Encode(std::string_view bytes, Path path) {
  std::string out(EncodedSize(bytes.size()), '\0');
  EncodeWithPath(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), out.data(), Usable(path));
  return out;
}

char* base64::EncodeInto(std::string_view bytes, char* out) {
  return EncodeWithPath(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), out, BestPath());
}

namespace {

char* EncodeJoinedWithPath(char* out, std::string_view first, std::string_view second, std::string_view third,
                           base64::Path path) {
  auto encode = [&](std::string_view bytes) {
    out = EncodeWithPath(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), out, path);
  };
  // The groups that straddle two pieces are gathered here: `first` with the
  // head of `second`, and the rest of `second` with `third`.
  constexpr std::size_t ShortPiece = 16;
  char joint[2 * ShortPiece + 2];
  const std::size_t headTake = (3 - first.size() % 3) % 3;
  if (first.size() > ShortPiece || third.size() > ShortPiece || second.size() < headTake) {
    encode(std::string(first).append(second).append(third));
    return out;
  }
  std::copy(first.begin(), first.end(), joint);
  std::copy_n(second.begin(), headTake, joint + first.size());
  encode({joint, first.size() + headTake});
  second.remove_prefix(headTake);
  const std::size_t whole = second.size() / 3 * 3;
  encode(second.substr(0, whole));
  second.remove_prefix(whole);
  std::copy(second.begin(), second.end(), joint);
  std::copy(third.begin(), third.end(), joint + second.size());
  encode({joint, second.size() + third.size()});
  return out;
}

}  // namespace

char* base64::EncodeJoined(char* out, std::string_view first, std::string_view second, std::string_view third) {
  return EncodeJoinedWithPath(out, first, second, third, BestPath());
}

char* base64::EncodeWrapped(char* out, std::string_view middle, const Wrapping& wrapping) {
  return EncodeWrapped(out, middle, wrapping, BestPath());
}

char* base64::EncodeWrapped(char* out, std::string_view middle, const Wrapping& wrapping, Path path) {
  path = Usable(path);
#if LINKCONV_AVX512_PATH
  if (path == Path::Avx512)
    return EncodeWrappedAvx512(out, reinterpret_cast<const Byte*>(middle.data()), middle.size(), wrapping);
#endif
  // A short text is gathered on the stack and encoded in one call: measured,
  // that beats encoding the pieces one by one.
  constexpr std::size_t ShortMiddle = 512;
  if (middle.size() > ShortMiddle) return EncodeJoinedWithPath(out, wrapping.before, middle, wrapping.after, path);
  char joined[Wrapping::LongestPiece + ShortMiddle + Wrapping::LongestPiece];
  char* end = std::copy(wrapping.before.begin(), wrapping.before.end(), joined);
  end = std::copy(middle.begin(), middle.end(), end);
  end = std::copy(wrapping.after.begin(), wrapping.after.end(), end);
  return EncodeWithPath(reinterpret_cast<const Byte*>(joined), static_cast<std::size_t>(end - joined), out, path);
}

void base64::AppendEncoded(std::string& out, std::string_view first, std::string_view second, std::string_view third) {
  const std::size_t start = out.size();
  out.resize(start + EncodedSize(first.size() + second.size() + third.size()));
  EncodeJoined(out.data() + start, first, second, third);
}

char* base64::DecodeInto(std::string_view text, char* out, Path path) {
  return reinterpret_cast<char*>(DecodeFrom<false>(reinterpret_cast<const Byte*>(text.data()), text.size(), 0,
                                                   reinterpret_cast<Byte*>(out), Usable(path)));
}

char* base64::DecodeBeforeNul(std::string_view text, char* out, Path path) {
  return reinterpret_cast<char*>(DecodeFrom<true>(reinterpret_cast<const Byte*>(text.data()), text.size(), 0,
                                                  reinterpret_cast<Byte*>(out), Usable(path)));
}

base64::Decoding base64::DecodeLeadingGroups(std::string_view text, char* out, Path path) {
  const std::size_t groups = DecodePlainGroups<true>(reinterpret_cast<const Byte*>(text.data()), text.size() / 4,
                                                     reinterpret_cast<Byte*>(out), Usable(path));
  return {4 * groups, out + 3 * groups};
}

char* base64::DecodeRestBeforeNul(std::string_view text, Decoding done, Path path) {
  return reinterpret_cast<char*>(DecodeFrom<true>(reinterpret_cast<const Byte*>(text.data()), text.size(), done.read,
                                                  reinterpret_cast<Byte*>(done.end), Usable(path)));
}

std::string base64::Decode(std::string_view text, Path path) {
  std::string out(DecodedBound(text.size()), '\0');
  out.resize(static_cast<std::size_t>(DecodeInto(text, out.data(), path) - out.data()));
  return out;
}

std::string Base64Encode(std::string_view bytes) { return base64::Encode(bytes, base64::BestPath()); }

std::string Base64Decode(std::string_view text) { return base64::Decode(text, base64::BestPath()); }
