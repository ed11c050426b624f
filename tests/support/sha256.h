// SHA-256 (FIPS 180-4) for the tests' checked-in digests: of the decimals in
// a result file, and of the words of a result slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::test {

// An incremental SHA-256: Add the bytes in any pieces, then HexDigest once.
class Sha256 {
 public:
  Sha256();

  void Add(std::span<const std::uint8_t> bytes);
  void Add(std::string_view text);
  // The words as 4 bytes each, least significant byte first, whatever the
  // machine's byte order, so a digest means the same on every target.
  void AddWordsLittleEndian(std::span<const std::uint32_t> words);

  // The digest as 64 lowercase hexadecimal digits; the object is spent.
  std::string HexDigest();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// The digest of one piece of text.
std::string Sha256Hex(std::string_view text);

}  // namespace quarnel::test
