// The quasi-linear engine: the same series slots and decimal groups as the
// word-array rounds, bit for bit, computed with subquadratic big-integer
// arithmetic instead of one pass over the words per round.
#pragma once

#include <cstdint>

#include "fixedpoint/decimal_groups.h"
#include "fixedpoint/series_rounds.h"

namespace quarnel {

// Same contract and result as SumSeriesPlain: every word 0..w of slot written.
// A recipe the engine does not handle, or a failed certificate, falls back to
// SumSeries, the best word-array kernel, and is counted.
SeriesOutcome SumSeriesQuasiLinear(const SeriesRecipe& recipe, WordArray& slot, std::int32_t w);

// Same contract and groups as ConvertToGroupsPlain (x is consumed: its words
// afterwards are unspecified). A failed certificate falls back to
// ConvertToGroups, the best word-array kernel, and is counted.
void ConvertToGroupsQuasiLinear(WordArray& x, std::int32_t w, std::int32_t groupCount,
                                Word* groups);

// How many series sums and conversions of the engine have fallen back to the
// word-array kernels since the program started.
struct EngineFallbacks {
  std::int64_t series;
  std::int64_t conversions;
};
EngineFallbacks QuasiLinearFallbacks();

}  // namespace quarnel
