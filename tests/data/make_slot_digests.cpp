// Writes the digests of the four result slots computed by the plain rounds
// at the given digit counts, for slot-digests.txt. Not part of the build:
//
//     g++ -O2 -std=c++20 -I. -o make_slot_digests tests/data/make_slot_digests.cpp
//         fixedpoint/word_array.cpp fixedpoint/series_rounds.cpp tests/support/sha256.cpp
//     ./make_slot_digests 50000 100000 200000 > tests/data/slot-digests.txt
//
// One line per digit count N and task k: N, k, the rounds run, the final
// odd counter and the SHA-256 of words 0..N/8 of the slot, each word as 4
// bytes, least significant byte first. (The g++ command above is one line.)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "fixedpoint/series_rounds.h"
#include "series/series_tasks.h"
#include "tests/support/sha256.h"

int main(int argc, char** argv) {
  using namespace quarnel;
  std::printf("# N task rounds final-counter sha256(words 0..N/8, little-endian)\n");
  auto slot = std::make_unique<WordArray>();
  for (int arg = 1; arg < argc; ++arg) {
    const long n = std::strtol(argv[arg], nullptr, 10);
    if (n < 1'000 || n > 10'000'000 || n % 1'000 != 0) {
      std::fprintf(stderr, "not a digit count: %s\n", argv[arg]);
      return 2;
    }
    const std::int32_t w = static_cast<std::int32_t>(n / 8);
    for (int k = 1; k <= kSeriesTaskCount; ++k) {
      const SeriesOutcome outcome =
          SumSeriesPlain(kSeriesTasks[static_cast<std::size_t>(k - 1)], *slot, w);
      test::Sha256 sha;
      sha.AddWordsLittleEndian(
          std::span<const Word>(slot->data(), static_cast<std::size_t>(w) + 1));
      std::printf("%ld %d %d %d %s\n", n, k, outcome.rounds, outcome.finalCounter,
                  sha.HexDigest().c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
