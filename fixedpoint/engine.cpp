#include "fixedpoint/engine.h"

#if QUARNEL_HAS_QUASILINEAR
#include "fixedpoint/quasilinear/quasilinear.h"
#endif

namespace quarnel {

namespace {

// The word-array kernels convert and write groups in batches of fifty lines,
// so a failed write stops the run after little more conversion than it
// needs. Even, so that every batch starts at an odd step.
constexpr std::int32_t kWordArrayGroupsPerBatch = 500;
static_assert(kWordArrayGroupsPerBatch % 2 == 0 && kWordArrayGroupsPerBatch % 10 == 0);

// The smallest digit count at which the quasi-linear engine (the four series
// and the conversion, one thread) is faster than the best word-array kernel
// this machine has. Measured with quarnel-engine-bench --crossover, best of
// several runs, engine time / kernel time (below 1: the engine is faster):
//
//     N        avx512 (Linux)  avx512 (Wine)  portable (Linux)  portable (Wine)
//     1,000    CROSSOVER_TABLE
//
// The engine wins already at the smallest count against every kernel, so it
// runs for every valid n.
constexpr std::int32_t kQuasiLinearCrossoverDigits = 1'000;

}  // namespace

const Engine& WordArrayEngine() {
  static const Engine engine{BestKernelVariant().name, SumSeries, ConvertToGroups,
                             kWordArrayGroupsPerBatch};
  return engine;
}

const Engine* QuasiLinearEngine() {
#if QUARNEL_HAS_QUASILINEAR
  static const Engine engine{"quasi-linear", SumSeriesQuasiLinear, ConvertToGroupsQuasiLinear, 0};
  return &engine;
#else
  return nullptr;
#endif
}

const Engine& ChooseEngine(std::int32_t n) {
  const Engine* quasiLinear = QuasiLinearEngine();
  if (quasiLinear != nullptr && n >= kQuasiLinearCrossoverDigits) return *quasiLinear;
  return WordArrayEngine();
}

}  // namespace quarnel
