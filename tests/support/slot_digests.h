// The checked-in digests of the result slots computed by the plain rounds
// (tests/data/slot-digests.txt, made by tests/data/make_slot_digests.cpp):
// the oracle for the slots at digit counts where re-running the plain
// rounds in every test process would cost minutes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quarnel::test {

struct SlotDigest {
  std::int32_t rounds;
  std::int32_t finalCounter;
  std::string sha256;  // of words 0..n/8, least significant byte first
};

// The recorded digest of task k's slot at digit count n; nullopt when the
// file has no line for them.
std::optional<SlotDigest> RecordedSlotDigest(std::int32_t n, int k);

// The digest of words 0..w, in the file's form.
std::string SlotWordsDigest(std::span<const std::uint32_t> words, std::int32_t w);

}  // namespace quarnel::test
