/*
 * Looks up the checked-in record for a task and digit count, and hashes a slot's words the same
 * way, so a test can compare the two digests.
 */
#include "tests/support/slot_digests.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/sha256.h"

namespace quarnel::test {

std::optional<SlotDigest> RecordedSlotDigest(std::int32_t n, int k) {
  const auto path = std::filesystem::path(QUARNEL_SOURCE_DIR) / "tests/data/slot-digests.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are skipped. Any other line without all five fields
    // ends the lookup with an exception instead of being passed over.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::int32_t lineN = 0;
    int lineK = 0;
    SlotDigest digest;
    if (!(fields >> lineN >> lineK >> digest.rounds >> digest.finalCounter >> digest.sha256)) {
      throw std::runtime_error("malformed line in " + path.string() + ": " + line);
    }
    // The first matching line wins, and later duplicates are never read.
    if (lineN == n && lineK == k) return digest;
  }
  return std::nullopt;
}

std::string SlotWordsDigest(std::span<const std::uint32_t> words, std::int32_t w) {
  Sha256 sha;
  sha.AddWordsLittleEndian(words.first(static_cast<std::size_t>(w) + 1));
  return sha.HexDigest();
}

}  // namespace quarnel::test
