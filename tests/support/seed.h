// The seed of a randomised test. QUARNEL_SEED (decimal, or hexadecimal with
// 0x) replays a run; otherwise every run draws a fresh one. Tests hold it in
// a SCOPED_TRACE(SeedTrace(seed)), so every failure prints how to replay it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace quarnel::test {

inline std::uint64_t TestSeed() {
  if (const char* text = std::getenv("QUARNEL_SEED"); text != nullptr && *text != '\0') {
    return std::strtoull(text, nullptr, 0);
  }
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

inline std::string SeedTrace(std::uint64_t seed) {
  return "replay with QUARNEL_SEED=" + std::to_string(seed);
}

// TestSeed, printed with how to replay it under the test's name.
inline std::uint64_t PrintedSeed(const char* what) {
  const std::uint64_t seed = TestSeed();
  std::cout << what << ": " << SeedTrace(seed) << "\n";
  return seed;
}

}  // namespace quarnel::test
