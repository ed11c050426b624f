// The quasi-linear series sum against the word-array rounds at larger counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixedpoint/quasilinear/quasilinear.h"
#include "series/combine.h"
#include "series/series_tasks.h"
#include "tests/support/slot_digests.h"

namespace quarnel {
namespace {

class LargeCount : public testing::TestWithParam<std::int32_t> {};

// The rounds' slots and outcomes at these counts come from their checked-in
// digests (tests/data/slot-digests.txt), made once by the plain rounds.
TEST_P(LargeCount, MatchesTheRoundsForEveryTask) {
  const std::int32_t w = GetParam() / 8;
  for (int task = 1; task <= kSeriesTaskCount; ++task) {
    const SeriesRecipe& recipe = kSeriesTasks[static_cast<std::size_t>(task - 1)];
    const std::optional<test::SlotDigest> expected = test::RecordedSlotDigest(GetParam(), task);
    ASSERT_TRUE(expected.has_value()) << "no recorded digest for task " << task;
    auto engine = std::make_unique<WordArray>();
    const SeriesOutcome got = SumSeriesQuasiLinear(recipe, *engine, w);
    EXPECT_EQ(got.rounds, expected->rounds) << task;
    EXPECT_EQ(got.finalCounter, expected->finalCounter) << task;
    EXPECT_EQ(test::SlotWordsDigest(*engine, w), expected->sha256) << "task " << task;
  }
}

INSTANTIATE_TEST_SUITE_P(Digits, LargeCount, testing::Values(50'000, 100'000, 200'000));

// The whole computation with the engine: four slots, the combination and the
// conversion, checked against the digits of pi ending at decimal n.
struct PiTail {
  std::int32_t n;
  const char* lastTen;  // decimals n-9..n of pi
};

void PrintTo(const PiTail& tail, std::ostream* out) { *out << tail.n << " digits"; }

class WholeEngine : public testing::TestWithParam<PiTail> {};

TEST_P(WholeEngine, EndsWithTheDigitsOfPi) {
  const PiTail tail = GetParam();
  const std::int32_t w = tail.n / 8;
  ResultSlots slots;
  for (int k = 1; k <= kSeriesTaskCount; ++k) {
    SumSeriesQuasiLinear(kSeriesTasks[static_cast<std::size_t>(k - 1)], slots[k], w);
  }
  CombineSlots(slots, w);
  WordArray& pi = slots[1];
  ASSERT_EQ(pi[0], 3u);
  std::vector<Word> groups(static_cast<std::size_t>(tail.n / 5));
  ConvertToGroupsQuasiLinear(pi, w, tail.n / 5, groups.data());
  EXPECT_EQ(groups[0], 14159u);
  EXPECT_EQ(groups[1], 26535u);
  std::string last;
  for (std::size_t i = groups.size() - 2; i < groups.size(); ++i) {
    const std::string g = "0000" + std::to_string(groups[i]);
    last += g.substr(g.size() - 5);
  }
  EXPECT_EQ(last, tail.lastTen);
}

INSTANTIATE_TEST_SUITE_P(Digits, WholeEngine,
                         testing::Values(PiTail{200'000, "1444759928"},
                                         PiTail{1'000'000, "5779458151"}),
                         [](const testing::TestParamInfo<PiTail>& tail) {
                           return std::to_string(tail.param.n);
                         });

}  // namespace
}  // namespace quarnel
