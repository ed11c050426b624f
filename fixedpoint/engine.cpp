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

// The smallest digit count from which the quasi-linear engine runs. Measured
// with quarnel-engine-bench --crossover on the 2-core development machine
// (shared with other work, so a few percent of noise): the four series and the
// conversion on one thread, best of several runs, as engine time / kernel
// time (below 1: the engine is faster). The kernels are the best this machine
// has (avx512) and the portable one, which is what a CPU without AVX gets.
//
//        N   Linux: avx512  avx2   portable   Wine: avx512  avx2   portable
//    1,000          0.21    0.21   0.19             0.03    0.02   0.02
//    2,000          0.42    0.41   0.30             0.10    0.05   0.04
//    4,000          0.86    0.73   0.21             0.13    0.11   0.08
//    8,000          1.42    0.50   0.16             0.52    0.44   0.26
//   16,000          1.42    0.75   0.18             0.74    0.26   0.15
//   24,000          1.12    0.93   0.14             1.23    1.15   0.30
//   32,000          1.06    0.59   0.13             0.99    0.56   0.15
//   48,000          0.64    0.36   0.07             1.04    0.60   0.14
//   64,000          0.65    0.36   0.07             0.90    0.54   0.12
//  128,000          0.41    0.25   0.06             0.79    0.40   0.06
//
// Below a few thousand digits the word-array kernels' fixed cost (clearing
// and copying arrays of full capacity, far dearer under Wine) decides. The
// AVX-512 kernel is faster on Linux only between about 8,000 and 32,000
// digits, by at most 1.4x or about 5 ms of work, and not under Wine; that is
// not worth a second engine in the middle of the range, so the engine runs
// for every digit count the program accepts.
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
