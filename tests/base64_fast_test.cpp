// The fast codec loops against the plain reference codecs written from the
// decoder's rules (reference_base64.h): every path must give the same bytes for every input,
// damaged text and inputs that end right at a buffer boundary included.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base64.h"
#include "base64_paths.h"
#include "hex.h"
#include "reference_base64.h"

using namespace std::string_literals;

namespace {

const base64::Path Paths[] = {base64::Path::Scalar, base64::Path::Avx2, base64::Path::Avx512};

const char* NameOf(base64::Path path) {
  return path == base64::Path::Scalar ? "scalar" : path == base64::Path::Avx2 ? "avx2" : "avx512";
}

// A copy on the heap of exactly its size, so that the sanitizer build catches
// a read past its end.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text) : bytes_(new char[text.size()]), size_(text.size()) {
    std::copy(text.begin(), text.end(), bytes_.get());
  }
  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

void ExpectDecodesAsReference(std::string_view text) {
  const std::string expected = reference::Base64Decode(text);
  const ExactBuffer buffer(text);
  for (base64::Path path : Paths)
    ASSERT_EQ(Hex(base64::Decode(buffer.View(), path)), Hex(expected)) << NameOf(path) << " path, input " << Hex(text);
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Alphabet text with a share of damage: padding, line breaks, NUL, high bytes
// and other bytes outside the alphabet.
std::string DamagedText(std::mt19937& random, std::size_t size, unsigned damagePerMille) {
  const std::string damage = "====\r\n\r\n\0\xff\x80\xd6{-_ ."s;
  std::string text(size, 'A');
  for (char& c : text)
    c = random() % 1000 < damagePerMille ? damage[random() % damage.size()] : reference::Alphabet[random() % 64];
  return text;
}

TEST(Base64Paths, EncodeLikeTheReferenceForEveryLengthUpTo300) {
  std::mt19937 random(5);
  for (std::size_t size = 0; size <= 300; ++size) {
    const std::string bytes = RandomBytes(random, size);
    const std::string expected = reference::Base64Encode(bytes);
    const ExactBuffer buffer(bytes);
    for (base64::Path path : Paths)
      ASSERT_EQ(base64::Encode(buffer.View(), path), expected) << NameOf(path) << " path, input " << Hex(bytes);
  }
}

TEST(Base64Paths, EncodeEveryByteValueInEveryPlaceOfABlock) {
  for (std::size_t place = 0; place < 48; ++place) {
    for (unsigned value = 0; value < 256; ++value) {
      std::string bytes(48, '\x5a');
      bytes[place] = static_cast<char>(value);
      for (base64::Path path : Paths)
        ASSERT_EQ(base64::Encode(bytes, path), reference::Base64Encode(bytes))
            << NameOf(path) << " path, input " << Hex(bytes);
    }
  }
}

TEST(Base64Paths, AppendEncodedMatchesTheEncodingOfTheWholeText) {
  std::mt19937 random(9);
  const std::string text = RandomBytes(random, 40);
  for (std::size_t firstEnd = 0; firstEnd <= text.size(); ++firstEnd) {
    for (std::size_t secondEnd = firstEnd; secondEnd <= text.size(); ++secondEnd) {
      std::string out = "scheme://";
      base64::AppendEncoded(out, std::string_view(text).substr(0, firstEnd),
                            std::string_view(text).substr(firstEnd, secondEnd - firstEnd),
                            std::string_view(text).substr(secondEnd));
      ASSERT_EQ(out, "scheme://" + reference::Base64Encode(text)) << "cuts at " << firstEnd << " and " << secondEnd;
    }
  }
}

// A text between two short pieces, as links are made: every size of each
// piece up to the longest, and texts of every length up to a few blocks and
// on either side of the length that the other paths gather on the stack.
TEST(Base64Paths, EncodeWrappedMatchesTheEncodingOfTheWholeText) {
  std::mt19937 random(41);
  const std::string pieces = RandomBytes(random, 2 * base64::Wrapping::LongestPiece);
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 200; ++size) sizes.push_back(size);
  for (std::size_t size : {500u, 511u, 512u, 513u, 530u, 1000u, 5000u}) sizes.push_back(size);
  for (std::size_t size : sizes) {
    const std::string middle = RandomBytes(random, size);
    const ExactBuffer middleBuffer(middle);
    for (std::size_t beforeSize = 0; beforeSize <= base64::Wrapping::LongestPiece; ++beforeSize) {
      for (std::size_t afterSize : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, beforeSize,
                                    base64::Wrapping::LongestPiece}) {
        const ExactBuffer before(std::string_view(pieces).substr(0, beforeSize));
        const ExactBuffer after(std::string_view(pieces).substr(base64::Wrapping::LongestPiece, afterSize));
        const base64::Wrapping wrapping{before.View(), after.View()};
        const std::string whole = std::string(before.View()) + middle + std::string(after.View());
        const std::string expected = reference::Base64Encode(whole);
        for (base64::Path path : Paths) {
          // Exactly the encoding's room, so that the sanitizer build catches a write past it.
          const auto out = std::make_unique<char[]>(expected.size() + 1);
          const char* end = base64::EncodeWrapped(out.get(), middleBuffer.View(), wrapping, path);
          ASSERT_EQ(std::string(out.get(), static_cast<std::size_t>(end - out.get())), expected)
              << NameOf(path) << " path, pieces of " << beforeSize << ", " << size << " and " << afterSize << " bytes";
        }
      }
    }
  }
}

// Pieces of every size on either side of a few hundred bytes, with cuts at
// the start, in the middle and at the end of the text: the groups that
// straddle two pieces are gathered on the stack when the outer pieces are
// short, and the whole text otherwise.
TEST(Base64Paths, AppendEncodedMatchesTheEncodingOfTheWholeTextOnEitherSideOfTheShortLength) {
  std::mt19937 random(11);
  for (std::size_t size : {500u, 510u, 511u, 512u, 513u, 514u, 515u, 530u, 700u, 5000u}) {
    const std::string text = RandomBytes(random, size);
    const std::string expected = "scheme://" + reference::Base64Encode(text);
    for (std::size_t firstEnd : {0u, 1u, 2u, 10u, 16u, 17u, 250u}) {
      for (std::size_t thirdSize : {0u, 1u, 2u, 3u, 10u, 16u, 17u, 250u}) {
        const std::size_t secondEnd = size - thirdSize;
        std::string out = "scheme://";
        base64::AppendEncoded(out, std::string_view(text).substr(0, firstEnd),
                              std::string_view(text).substr(firstEnd, secondEnd - firstEnd),
                              std::string_view(text).substr(secondEnd));
        ASSERT_EQ(out, expected) << "size " << size << ", cuts at " << firstEnd << " and " << secondEnd << ", input "
                                 << Hex(text);
      }
    }
  }
}

TEST(Base64Paths, DecodeCleanAndDamagedTextLikeTheReference) {
  std::mt19937 random(13);
  for (unsigned damage : {0u, 2u, 20u, 100u, 500u}) {
    SCOPED_TRACE("damage per mille " + std::to_string(damage));
    for (std::size_t size = 0; size <= 300; ++size)
      for (int round = 0; round < 8; ++round) ExpectDecodesAsReference(DamagedText(random, size, damage));
    for (std::size_t size : {1000u, 4096u, 65537u}) ExpectDecodesAsReference(DamagedText(random, size, damage));
  }
}

TEST(Base64Paths, DecodeEveryByteValueInEveryPlaceOfARun) {
  std::mt19937 random(17);
  const std::string run = DamagedText(random, 72, 0);
  for (std::size_t place = 0; place < 72; ++place) {
    for (unsigned value = 0; value < 256; ++value) {
      std::string text = run;
      text[place] = static_cast<char>(value);
      ExpectDecodesAsReference(text);
    }
  }
}

TEST(Base64Paths, DecodeSubstringsAtEveryOffsetAndEnd) {
  std::mt19937 random(19);
  for (unsigned damage : {0u, 10u, 200u}) {
    SCOPED_TRACE("damage per mille " + std::to_string(damage));
    const std::string text = DamagedText(random, 160, damage);
    for (std::size_t begin = 0; begin < text.size(); ++begin)
      for (std::size_t end = begin; end <= text.size(); ++end)
        ExpectDecodesAsReference(std::string_view(text).substr(begin, end - begin));
  }
}

// The decoding that ends at its first NUL byte, in one step and in two, the
// second step on the text cut at every place the first step allows.
TEST(Base64Paths, DecodeBeforeNulLikeTheReferenceCutAtItsFirstNul) {
  std::mt19937 random(37);
  auto beforeNul = [](std::string_view text) {
    const std::string decoded = reference::Base64Decode(text);
    return decoded.substr(0, decoded.find('\0'));
  };
  for (unsigned damage : {0u, 5u, 30u, 200u}) {
    SCOPED_TRACE("damage per mille " + std::to_string(damage));
    for (std::size_t size = 0; size <= 150; ++size) {
      // Damage that decodes to NUL bytes and cuts a FlashGet payload too: "A"
      // is the value 0.
      std::string whole = DamagedText(random, size, damage);
      for (char& c : whole)
        if (random() % 1000 < damage) c = random() % 2 ? 'A' : '&';
      const ExactBuffer buffer(whole);
      const std::string expected = beforeNul(whole);
      for (base64::Path path : Paths) {
        std::string out(base64::DecodedBound(whole.size()), '\0');
        char* end = base64::DecodeBeforeNul(buffer.View(), out.data(), path);
        ASSERT_EQ(Hex(std::string(out.data(), end)), Hex(expected)) << NameOf(path) << " path, input " << Hex(whole);
        const base64::Decoding plain = base64::DecodeLeadingGroups(buffer.View(), out.data(), path);
        ASSERT_EQ(plain.read % 4, 0u);
        ASSERT_EQ(static_cast<std::size_t>(plain.end - out.data()), plain.read / 4 * 3);
        for (std::size_t i = 0; i < plain.read; ++i)
          ASSERT_NE(std::string_view(reference::Alphabet).find(whole[i]), std::string_view::npos);
      }
      // The second step from where the first one stopped, on every cut.
      std::string leading(base64::DecodedBound(whole.size()), '\0');
      const std::size_t read = base64::DecodeLeadingGroups(buffer.View(), leading.data(), base64::Path::Scalar).read;
      for (std::size_t cut = read; cut <= whole.size(); ++cut) {
        const ExactBuffer cutBuffer(std::string_view(whole).substr(0, cut));
        const std::string cutExpected = beforeNul(cutBuffer.View());
        for (base64::Path path : Paths) {
          std::string twoSteps(base64::DecodedBound(whole.size()), '\0');
          const base64::Decoding done = base64::DecodeLeadingGroups(buffer.View(), twoSteps.data(), path);
          ASSERT_EQ(done.read, read) << NameOf(path) << " path, input " << Hex(whole);
          char* end = base64::DecodeRestBeforeNul(cutBuffer.View(), done, path);
          ASSERT_EQ(Hex(std::string(twoSteps.data(), end)), Hex(cutExpected))
              << NameOf(path) << " path, cut at " << cut << ", input " << Hex(whole);
        }
      }
    }
  }
}

TEST(Base64Paths, DecodeWhatTheyEncode) {
  std::mt19937 random(23);
  for (std::size_t size : {0u, 1u, 2u, 23u, 24u, 25u, 95u, 96u, 97u, 100000u}) {
    const std::string bytes = RandomBytes(random, size);
    for (base64::Path path : Paths)
      ASSERT_EQ(Hex(base64::Decode(base64::Encode(bytes, path), path)), Hex(bytes)) << NameOf(path) << " path";
  }
}

TEST(Base64Paths, PublicFunctionsAgreeWithTheReference) {
  std::mt19937 random(29);
  const std::string bytes = RandomBytes(random, 1000);
  const std::string text = DamagedText(random, 1000, 5);
  EXPECT_EQ(Base64Encode(bytes), reference::Base64Encode(bytes)) << Hex(bytes);
  EXPECT_EQ(Hex(Base64Decode(text)), Hex(reference::Base64Decode(text))) << Hex(text);
}

}  // namespace
