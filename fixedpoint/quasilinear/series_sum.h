// The series sum of the quasi-linear engine, with the knobs its tests turn.
#pragma once

#include <cstdint>

#include "fixedpoint/quasilinear/round_tree.h"
#include "fixedpoint/series_rounds.h"

namespace quarnel {

// Wall time of the sum's phases, in seconds, for the benchmark.
struct SeriesSumPhases {
  double build = 0;    // the round tree
  double root = 0;     // G, P0 / G and the root's product with T
  double descent = 0;  // the fractions
};

struct SeriesSumTuning {
  std::int64_t blockRounds = kBlockRounds;  // rounds per leaf of the round tree
  // Which nodes keep their multipliers from the build to the descent.
  std::int64_t keptBlocks = RoundTreeOptions{}.keptBlocks;
  std::int64_t keepAllBlocks = RoundTreeOptions{}.keepAllBlocks;
  // The smallest subtree that may go to a second thread.
  std::int64_t forkBlocks = RoundTreeOptions{}.forkBlocks;
  // Blocks whose starting fraction lies within this many units of 2^-64
  // (beyond the error bound) of a whole number start from P0 directly.
  std::uint64_t exactMargin = 0;
  // Added to every round's fraction: a deliberate fault for the certificate.
  std::uint64_t fractionFault = 0;
  // The prime of the round tree's node checks (0: the run's own), and an
  // inner node given a wrong multiplier (-1: none), for the node checks.
  std::uint64_t checkPrime = 0;
  std::int64_t faultyNode = -1;
  bool faultInDescent = false;  // the fault where the descent remakes the node
  // Off only to show what a wrong multiplier does when nothing checks it.
  bool checkNodes = true;
  SeriesSumPhases* phases = nullptr;  // where given, receives the phase times
};

// On success writes slot (words 0..w) and outcome exactly as SumSeriesPlain
// would and returns true; returns false, slot and outcome unspecified, when
// the recipe is outside what the engine handles or its error certificate
// fails.
// A round tree whose node checks fail is never used: the sum returns false
// and the failure is counted here, for the whole process.
bool SumSeriesCertified(const SeriesRecipe& recipe, WordArray& slot, std::int32_t w,
                        SeriesOutcome& outcome, const SeriesSumTuning& tuning = {});

// SumSeriesQuasiLinear with the given tuning: the certified sum, or else the
// best word-array kernel's, the fallback counted.
SeriesOutcome SumSeriesOrFallBack(const SeriesRecipe& recipe, WordArray& slot, std::int32_t w,
                                  const SeriesSumTuning& tuning);

// The sums refused so far because a node of their round tree failed its check.
std::int64_t FailedTreeChecks();

}  // namespace quarnel
