// The series at the ends of the range, held to facts known without the
// program: the round counts and final odd counters of each task, and the
// words of slot 1 (pi in binary, before any decimal conversion) against
// pi's hexadecimal digits by digit extraction, up to the last words of the
// largest digit count.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fixedpoint/engine.h"
#include "series/combine.h"
#include "series/series_tasks.h"
#include "tests/support/pi_hex_digits.h"

namespace quarnel {
namespace {

struct TopEndCase {
  std::int32_t n;
  // The rounds and final odd counter of tasks 1..4, where known beforehand.
  std::optional<std::array<SeriesOutcome, kSeriesTaskCount>> outcomes;
};

void PrintTo(const TopEndCase& c, std::ostream* out) { *out << "N = " << c.n; }

class TopEnd : public ::testing::TestWithParam<TopEndCase> {};

std::string Hex(std::uint32_t word) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", word);
  return text;
}

std::string CaseName(const ::testing::TestParamInfo<TopEndCase>& param) {
  std::string name = "N";
  name += std::to_string(param.param.n);
  return name;
}

TEST_P(TopEnd, RoundCountsAndSlotOneAgreeWithDigitExtraction) {
  const TopEndCase c = GetParam();
  const std::int32_t w = c.n / 8;
  ResultSlots slots;
  for (int k = 1; k <= kSeriesTaskCount; ++k) {
    const auto at = static_cast<std::size_t>(k - 1);
    const SeriesOutcome got = ChooseEngine(c.n).sumSeries(kSeriesTasks[at], slots[k], w);
    // Every round adds the counter step to the odd counter.
    EXPECT_EQ(got.finalCounter,
              kSeriesTasks[at].counterStart + kSeriesTasks[at].counterStep * got.rounds)
        << "task " << k;
    if (c.outcomes) {
      EXPECT_EQ(got.rounds, (*c.outcomes)[at].rounds) << "task " << k;
      EXPECT_EQ(got.finalCounter, (*c.outcomes)[at].finalCounter) << "task " << k;
    }
  }
  CombineSlots(slots, w);
  WordArray& pi = slots[1];
  ASSERT_EQ(pi[0], 3u);

  // Word i (i >= 1) holds hexadecimal digits 8(i-1)+1..8i. Each term is
  // truncated at most twice, by less than one unit of word W each time, so
  // word W is off by less than 2 * (rounds of all tasks + 8) < 2^26 units and
  // only a carry or borrow of one reaches word W-1; the words above are exact.
  const std::int32_t exactWords[] = {1, 2, w / 2, w - 3, w - 2};
  for (const std::int32_t i : exactWords) {
    const test::PiHexWord want = test::PiHexWordAt(8 * static_cast<std::uint64_t>(i - 1));
    const Word got = pi[static_cast<std::size_t>(i)];
    EXPECT_TRUE(want.Admits(got)) << "word " << i << " of " << w << ": " << Hex(got)
                                  << ", digit extraction gives " << Hex(want.low);
    // The check has teeth: the last bit changed is not admitted.
    EXPECT_FALSE(want.Admits(got ^ 1u)) << "word " << i << ": digits too close to a change";
  }
  const test::PiHexWord last = test::PiHexWordAt(8 * static_cast<std::uint64_t>(w - 2));
  const Word got = pi[static_cast<std::size_t>(w - 1)];
  EXPECT_TRUE(last.Admits(got) || last.Admits(got + 1) || last.Admits(got - 1))
      << "word " << w - 1 << ": " << Hex(got) << ", digit extraction gives " << Hex(last.low);
}

#ifdef QUARNEL_SLOW_SIZES
// Digit extraction where the largest slot ends, against pi's expansion from
// another program (PARI/GP at 12,100,000 decimal digits).
TEST(PiHexDigits, DigitExtractionAgreesWithTheExpansionTenMillionPlacesIn) {
  const test::PiHexWord got = test::PiHexWordAt(9'999'999);
  EXPECT_EQ(got.low, 0x17af5863u);
  EXPECT_EQ(got.high, 0x17af5863u);
}

INSTANTIATE_TEST_SUITE_P(Digits, TopEnd,
                         ::testing::Values(TopEndCase{1'000'000, std::nullopt},
                                           TopEndCase{10'000'000,
                                                      {{{{2'398'123, 9'592'493},
                                                         {2'398'123, 9'592'495},
                                                         {3'428'830, 6'857'661},
                                                         {2'531'366, 5'062'733}}}}}),
                         CaseName);
#else
INSTANTIATE_TEST_SUITE_P(
    Digits, TopEnd,
    ::testing::Values(TopEndCase{1'000, {{{{238, 953}, {238, 955}, {341, 683}, {251, 503}}}}},
                      TopEndCase{2'000, std::nullopt}, TopEndCase{100'000, std::nullopt}),
    CaseName);
#endif

}  // namespace
}  // namespace quarnel
