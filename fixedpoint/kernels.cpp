/*
 * Builds the table of kernel variants and sends SumSeries and ConvertToGroups through the best one
 * the running CPU supports. Each variant pairs a support test with a series kernel and a
 * conversion kernel. The portable and x86 entries wrap the wavefront drivers, with their batch
 * kernel and batch size as template arguments. The table order is the order of preference, and the
 * choice is made once and cached.
 */
#include "fixedpoint/kernels.h"

#include <array>

#include "fixedpoint/compiler.h"
#include "fixedpoint/kernels/conversion_wavefront.h"
#include "fixedpoint/kernels/series_wavefront.h"
#include "fixedpoint/kernels/variants.h"

namespace quarnel {

namespace {

// The support test for variants that need no special instructions, so plain and portable are
// always eligible and the choice always has a fallback.
bool Always() { return true; }

// A recipe outside the bounds the wavefront kernels are proven for runs with
// the plain operations instead.
template <RoundBatchKernel kKernel, std::int32_t kRounds>
SeriesOutcome SumSeriesWith(const SeriesRecipe& recipe, WordArray& slot, std::int32_t w) {
  if (!WavefrontFits(recipe, w)) return SumSeriesPlain(recipe, slot, w);
  return SumSeriesWavefront(recipe, slot, w, kKernel, kRounds);
}

template <PassBatchKernel kKernel, std::int32_t kPasses>
void ConvertToGroupsWith(WordArray& x, std::int32_t w, std::int32_t groupCount, Word* groups) {
  ConvertToGroupsWavefront(x, w, groupCount, groups, kKernel, kPasses);
}

// Later entries win in ChooseBestVariant, so the order here must run from slowest to fastest; the
// x86 entries exist only on x86-64.
constexpr std::array kVariants {
  KernelVariant{"plain", Always, SumSeriesPlain, ConvertToGroupsPlain},
      KernelVariant{"portable", Always, SumSeriesWith<RunRoundBatchPortable, kPortableBatchRounds>,
                    ConvertToGroupsWith<RunPassBatchPortable, kPortableBatchPasses>},
#if QUARNEL_X86_64
      KernelVariant{"avx2", CpuHasAvx2, SumSeriesWith<RunRoundBatchAvx2, kAvx2BatchRounds>,
                    ConvertToGroupsWith<RunPassBatchAvx2, kAvx2BatchPasses>},
      KernelVariant{"avx512", CpuHasAvx512, SumSeriesWith<RunRoundBatchAvx512, kAvx512BatchRounds>,
                    ConvertToGroupsWith<RunPassBatchAvx512, kAvx512BatchPasses>},
#endif
};

const KernelVariant& ChooseBestVariant() {
  const KernelVariant* best = &kVariants.front();
  for (const KernelVariant& variant : kVariants) {
    // No break: the last supported entry is kept, not the first.
    if (variant.supported()) best = &variant;
  }
  return *best;
}

}  // namespace

std::span<const KernelVariant> KernelVariants() { return kVariants; }

const KernelVariant& BestKernelVariant() {
  // A function-local static reference, set once on the first call (thread-safe under C++ static
  // initialisation), so the CPU queries and the scan never run again.
  static const KernelVariant& best = ChooseBestVariant();
  return best;
}

SeriesOutcome SumSeries(const SeriesRecipe& recipe, WordArray& slot, std::int32_t w) {
  return BestKernelVariant().sumSeries(recipe, slot, w);
}

void ConvertToGroups(WordArray& x, std::int32_t w, std::int32_t groupCount, Word* groups) {
  BestKernelVariant().convertToGroups(x, w, groupCount, groups);
}

}  // namespace quarnel
