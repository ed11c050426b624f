// The oracles the top-end tests rest on, against values published with
// their definitions or computed by other programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/pi_hex_digits.h"
#include "tests/support/sha256.h"

namespace quarnel {
namespace {

struct DigestCase {
  const char* why;
  std::string message;
  const char* digest;
};

// Bytes (7i + 3) mod 256, i = 0..n-1: a message of n bytes with no
// repeating block.
std::string Pattern(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>((i * 7 + 3) % 256);
  return text;
}

TEST(Sha256, KnownDigestsAtEveryPaddingEdge) {
  const std::vector<DigestCase> cases = {
      // The standard's own examples: one block, two blocks, many blocks.
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths at the padding edges (the length field fits after 55 bytes
      // but not after 56; a block ends at 64), digests from another
      // implementation (Python's hashlib).
      {"1 byte", Pattern(1), "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
      {"55 bytes", Pattern(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {"56 bytes", Pattern(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {"57 bytes", Pattern(57), "35df609437dcfea3279283ab79fd554e2bf78f8f7ae2de532d8ee300b09e8f73"},
      {"63 bytes", Pattern(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {"64 bytes", Pattern(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {"65 bytes", Pattern(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {"119 bytes", Pattern(119),
       "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {"120 bytes", Pattern(120),
       "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
      {"1000 bytes", Pattern(1000),
       "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
  };
  for (const DigestCase& c : cases) {
    EXPECT_EQ(test::Sha256Hex(c.message), c.digest) << c.why;
    // The same bytes in uneven pieces: every piece size meets a block edge
    // somewhere else.
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
      test::Sha256 sha;
      for (std::size_t at = 0; at < c.message.size(); at += piece) {
        sha.Add(std::string_view(c.message).substr(at, piece));
      }
      EXPECT_EQ(sha.HexDigest(), c.digest) << c.why << ", pieces of " << piece;
    }
  }
}

TEST(Sha256, WordsAreHashedLeastSignificantByteFirst) {
  const std::vector<std::uint32_t> words = {0x03020100u, 0x07060504u, 0xFFFEFDFCu};
  test::Sha256 sha;
  sha.AddWordsLittleEndian(words);
  const std::string bytes = {'\x00', '\x01', '\x02', '\x03', '\x04', '\x05',
                             '\x06', '\x07', '\xFC', '\xFD', '\xFE', '\xFF'};
  EXPECT_EQ(sha.HexDigest(), test::Sha256Hex(bytes));
}

// The digits fixture's digest, recorded in tests/data/README.md when it was
// made and checked against another program's digits.
TEST(Sha256, DigitsFixtureHasItsRecordedDigest) {
  std::ifstream in(std::filesystem::path(QUARNEL_SOURCE_DIR) / "tests/data/pi-100000.txt",
                   std::ios::binary);
  ASSERT_TRUE(in) << "tests/data/pi-100000.txt";
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(test::Sha256Hex(text),
            "624e019c8306b7cc612560068274bf43da3822ca8da2710b9ac9746f7a6d6917");
}

struct HexCase {
  std::uint64_t d;     // the digits start after hexadecimal place d
  std::uint32_t word;  // hexadecimal digits d+1..d+8
};

// Digit extraction against pi's hexadecimal expansion from another program
// (PARI/GP: floor(Pi * 2^(4(d+8))) mod 2^32 at 1,210,000 decimal digits).
TEST(PiHexDigits, DigitExtractionAgreesWithTheExpansion) {
  const HexCase cases[] = {
      {0, 0x243f6a88u},        // the first word of the fraction
      {1, 0x43f6a888u},        // a start inside a word
      {7, 0x885a308du},        // across the first word's end
      {1'000, 0x49f1c09bu},    //
      {4'095, 0x25a04abfu},    // one before a power of 16 in the exponent
      {100'000, 0x35ea16c4u},  // the end of a 100,000-digit slot's range
      {999'999, 0x26c65e52u},  // a million places in
      {1'000'000, 0x6c65e52cu}, {1'000'008, 0xb4593500u},
  };
  for (const HexCase& c : cases) {
    const test::PiHexWord got = test::PiHexWordAt(c.d);
    EXPECT_EQ(got.low, c.word) << "d = " << c.d;
    EXPECT_EQ(got.high, c.word) << "d = " << c.d;
  }
}

// The error bound is what makes a check sound: it must cover the true value
// and still leave the word decided at these places.
TEST(PiHexDigits, ErrorBoundCoversTheTruncationsAndStaysNarrow) {
  for (const std::uint64_t d : {0ull, 1'000ull, 100'000ull}) {
    const test::PiFraction f = test::PiFractionAt(d);
    EXPECT_GE(f.error, 4 * (d + 1)) << d;             // one truncation per term
    EXPECT_LT(f.error, std::uint64_t{1} << 32) << d;  // far below one word unit
  }
  // The next 32 bits after a place are the start of the next word.
  const test::PiFraction f = test::PiFractionAt(0);
  EXPECT_EQ(static_cast<std::uint32_t>(f.bits >> 32), 0x243f6a88u);
  EXPECT_EQ(static_cast<std::uint32_t>(f.bits) >> 16, 0x85a3u);
}

}  // namespace
}  // namespace quarnel
