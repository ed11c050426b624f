// The engine of a run: which series sum, which decimal conversion and which
// write batching compute n digits. Chosen once per run from n by ChooseEngine
// and handed down to the series tasks and the result file writer. Every engine
// gives the same slots and digits bit for bit; only the time differs.
#pragma once

#include <cstdint>

#include "fixedpoint/kernels.h"

namespace quarnel {

struct Engine {
  const char* name;
  SumSeriesKernel sumSeries;              // same contract as SumSeriesPlain
  ConvertToGroupsKernel convertToGroups;  // same contract as ConvertToGroupsPlain
  // Groups converted and written per batch (even, a multiple of ten), or 0
  // for the whole number in one batch.
  std::int32_t groupsPerBatch;
};

// The engine for a run of n digits: the quasi-linear engine from the measured
// crossover on where it is built, the best word-array kernel below it.
const Engine& ChooseEngine(std::int32_t n);

// The best word-array kernel the CPU has, for every n.
const Engine& WordArrayEngine();

// The quasi-linear engine, or null where it is not built.
const Engine* QuasiLinearEngine();

}  // namespace quarnel
