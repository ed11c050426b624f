// The quasi-linear series sum against the word-array rounds, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fixedpoint/quasilinear/quasilinear.h"
#include "fixedpoint/quasilinear/series_sum.h"
#include "fixedpoint/spare_processors.h"
#include "series/series_tasks.h"
#include "tests/support/check_prime.h"
#include "tests/support/seed.h"

namespace quarnel {
namespace {

struct Slots {
  std::unique_ptr<WordArray> reference = std::make_unique<WordArray>();
  std::unique_ptr<WordArray> engine = std::make_unique<WordArray>();
};

// Index of the first word of 0..w where the two arrays differ, or -1.
int FirstDifference(const WordArray& a, const WordArray& b, std::int32_t w) {
  for (int i = 0; i <= w; ++i) {
    if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) return i;
  }
  return -1;
}

// Runs task `task` both ways at digit count n and expects identical results.
void ExpectSameAsRounds(std::int32_t n, int task, const SeriesSumTuning& tuning = {}) {
  const std::int32_t w = n / 8;
  const SeriesRecipe& recipe = kSeriesTasks[static_cast<std::size_t>(task - 1)];
  Slots s;
  s.engine->fill(0x5A5A5A5Au);  // every word must be written
  const SeriesOutcome expected = SumSeriesPlain(recipe, *s.reference, w);
  SeriesOutcome got{};
  ASSERT_TRUE(SumSeriesCertified(recipe, *s.engine, w, got, tuning))
      << "N " << n << " task " << task;
  EXPECT_EQ(got.rounds, expected.rounds) << "N " << n << " task " << task;
  EXPECT_EQ(got.finalCounter, expected.finalCounter) << "N " << n << " task " << task;
  EXPECT_EQ(FirstDifference(*s.reference, *s.engine, w), -1) << "N " << n << " task " << task;
}

TEST(SumSeriesQuasiLinear, MatchesTheRoundsForEveryTask) {
  // Smallest count, an odd word count, counts that are not powers of two.
  for (std::int32_t n : {1'000, 3'000, 7'000, 12'000}) {
    for (int task = 1; task <= kSeriesTaskCount; ++task) ExpectSameAsRounds(n, task);
  }
}

TEST(SumSeriesQuasiLinear, KnownRoundCountsAtOneThousandDigits) {
  const std::int32_t w = 125;
  const SeriesOutcome expected[] = {{238, 953}, {238, 955}, {341, 683}, {251, 503}};
  for (int task = 1; task <= kSeriesTaskCount; ++task) {
    auto slot = std::make_unique<WordArray>();
    const SeriesOutcome got =
        SumSeriesQuasiLinear(kSeriesTasks[static_cast<std::size_t>(task - 1)], *slot, w);
    EXPECT_EQ(got.rounds, expected[task - 1].rounds) << task;
    EXPECT_EQ(got.finalCounter, expected[task - 1].finalCounter) << task;
  }
}

TEST(SumSeriesQuasiLinear, EveryBlockShapeGivesTheSameSlot) {
  // One round per block (the tree all the way down), a prime block length,
  // and blocks longer than some whole series.
  for (std::int64_t blockRounds : {1, 7, 500}) {
    SeriesSumTuning tuning;
    tuning.blockRounds = blockRounds;
    for (int task = 1; task <= kSeriesTaskCount; ++task) ExpectSameAsRounds(3'000, task, tuning);
  }
}

TEST(SumSeriesQuasiLinear, MultipliersMadeAgainInTheDescentGiveTheSameSlot) {
  // Only the nodes over more than 4 blocks keep their multipliers; the
  // descent makes the others again.
  SeriesSumTuning tuning;
  tuning.keptBlocks = 4;
  tuning.keepAllBlocks = 0;
  for (int task = 1; task <= kSeriesTaskCount; ++task) ExpectSameAsRounds(3'000, task, tuning);
}

TEST(SumSeriesQuasiLinear, SubtreesOnOtherThreadsGiveTheSameSlot) {
  // Every subtree of two blocks or more may go to another thread, and eight
  // processors are there to take them: the fractions' sums made apart and
  // merged must give the same slot.
  SetProcessorBudget(8);
  SeriesSumTuning tuning;
  tuning.blockRounds = 3;
  tuning.forkBlocks = 1;
  for (int task = 1; task <= kSeriesTaskCount; ++task) ExpectSameAsRounds(3'000, task, tuning);
  SetProcessorBudget(1);
}

TEST(SumSeriesQuasiLinear, ExactBlockStartsGiveTheSameSlot) {
  // A margin of a quarter of the circle sends about half the blocks through
  // the direct computation from P0.
  SeriesSumTuning tuning;
  tuning.exactMargin = std::uint64_t{1} << 62;
  tuning.blockRounds = 5;
  for (int task = 1; task <= kSeriesTaskCount; ++task) ExpectSameAsRounds(2'000, task, tuning);
}

TEST(SumSeriesQuasiLinear, CertificateCatchesWrongFractions) {
  // Fractions off by 2^-24 each put the sum far from any integer: the engine
  // must refuse rather than round, and the public entry falls back.
  const std::int32_t w = 125;
  SeriesSumTuning tuning;
  tuning.fractionFault = std::uint64_t{1} << 40;
  Slots s;
  SeriesOutcome got{};
  for (const SeriesRecipe& recipe : kSeriesTasks) {
    EXPECT_FALSE(SumSeriesCertified(recipe, *s.engine, w, got, tuning));
  }
  SumSeriesPlain(kSeriesTasks[2], *s.reference, w);
  SumSeriesQuasiLinear(kSeriesTasks[2], *s.engine, w);
  EXPECT_EQ(FirstDifference(*s.reference, *s.engine, w), -1);
}

TEST(SumSeriesQuasiLinear, FailedCertificateFallsBackToTheKernelsAndIsCounted) {
  // The planted fault fails every task's certificate at 45,000 digits (where
  // the alternating tasks have an odd number of rounds, so their faults do
  // not cancel); the slots come from the best word-array kernel, still bit
  // for bit the rounds', and every fallback is counted. The plain rounds
  // would take several times longer here.
  constexpr std::int32_t kN = 45'000;
  const std::int32_t w = kN / 8;
  SeriesSumTuning faulty;
  faulty.fractionFault = std::uint64_t{1} << 40;
  for (int task = 1; task <= kSeriesTaskCount; ++task) {
    const SeriesRecipe& recipe = kSeriesTasks[static_cast<std::size_t>(task - 1)];
    Slots s;
    s.engine->fill(0x5A5A5A5Au);
    const EngineFallbacks before = QuasiLinearFallbacks();
    const SeriesOutcome got = SumSeriesOrFallBack(recipe, *s.engine, w, faulty);
    const EngineFallbacks after = QuasiLinearFallbacks();
    EXPECT_EQ(after.series - before.series, 1) << "task " << task;
    EXPECT_EQ(after.conversions, before.conversions) << "task " << task;
    const SeriesOutcome expected = SumSeriesPlain(recipe, *s.reference, w);
    EXPECT_EQ(got.rounds, expected.rounds) << "task " << task;
    EXPECT_EQ(got.finalCounter, expected.finalCounter) << "task " << task;
    EXPECT_EQ(FirstDifference(*s.reference, *s.engine, w), -1) << "task " << task;
  }
}

TEST(SumSeriesQuasiLinear, CertifiedSumsAreNotCounted) {
  const std::int32_t w = 1'000 / 8;
  const EngineFallbacks before = QuasiLinearFallbacks();
  Slots s;
  for (const SeriesRecipe& recipe : kSeriesTasks) SumSeriesQuasiLinear(recipe, *s.engine, w);
  EXPECT_EQ(QuasiLinearFallbacks().series, before.series);
}

TEST(SumSeriesQuasiLinear, WrongMultiplierIsRefusedWhereTheCertificatePassesIt) {
  // A wrong multiplier at an inner node makes the engine sum other
  // fractions exactly, which the error certificate cannot see; the node
  // check refuses the tree and counts the refusal.
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  const std::uint64_t prime = test::CheckPrimeFromSeed(seed);
  const std::int32_t w = 375;
  Slots s;
  SumSeriesPlain(kSeriesTasks[2], *s.reference, w);
  for (std::int64_t node : {0, 1, 5}) {
    SeriesSumTuning tuning;
    tuning.checkPrime = prime;
    tuning.faultyNode = node;
    SeriesOutcome got{};
    const std::int64_t refusedBefore = FailedTreeChecks();
    EXPECT_FALSE(SumSeriesCertified(kSeriesTasks[2], *s.engine, w, got, tuning))
        << "node " << node << ", check prime " << prime;
    EXPECT_EQ(FailedTreeChecks(), refusedBefore + 1);
    tuning.checkNodes = false;
    ASSERT_TRUE(SumSeriesCertified(kSeriesTasks[2], *s.engine, w, got, tuning)) << "node " << node;
    EXPECT_NE(FirstDifference(*s.reference, *s.engine, w), -1) << "node " << node;
  }
  // The same fault where the descent makes a node's multipliers again, the
  // build's having been right.
  for (std::int64_t node : {2, 3}) {
    SeriesSumTuning tuning;
    tuning.checkPrime = prime;
    tuning.keptBlocks = 8;
    tuning.keepAllBlocks = 0;
    tuning.faultyNode = node;
    tuning.faultInDescent = true;
    SeriesOutcome got{};
    const std::int64_t refusedBefore = FailedTreeChecks();
    EXPECT_FALSE(SumSeriesCertified(kSeriesTasks[2], *s.engine, w, got, tuning))
        << "node " << node << ", check prime " << prime;
    EXPECT_EQ(FailedTreeChecks(), refusedBefore + 1);
  }
}

TEST(SumSeriesQuasiLinear, RecipesOutsideTheInvariantFallBack) {
  // A zero coefficient leaves the power zero, so the leading index no longer
  // follows its first non-zero word and the rounds just walk it to W.
  const std::int32_t w = 125;
  const SeriesRecipe odd{0, 57, 1, 3'249, 2, TermSign::kAlternateByCounter};
  Slots s;
  SeriesOutcome got{};
  EXPECT_FALSE(SumSeriesCertified(odd, *s.engine, w, got));
  const SeriesOutcome expected = SumSeriesPlain(odd, *s.reference, w);
  const std::int64_t before = QuasiLinearFallbacks().series;
  const SeriesOutcome fallback = SumSeriesQuasiLinear(odd, *s.engine, w);
  EXPECT_EQ(QuasiLinearFallbacks().series - before, 1);
  EXPECT_EQ(fallback.rounds, expected.rounds);
  EXPECT_EQ(FirstDifference(*s.reference, *s.engine, w), -1);
}

}  // namespace
}  // namespace quarnel
