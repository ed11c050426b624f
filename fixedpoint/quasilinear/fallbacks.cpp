/*
 * Keeps two process-wide fallback counts, one for series and one for conversions, which the Count
 * functions bump with relaxed atomic adds and QuasiLinearFallbacks reads back.
 */
#include "fixedpoint/quasilinear/fallbacks.h"

#include <atomic>
#include <cstdint>

#include "fixedpoint/quasilinear/quasilinear.h"

namespace quarnel {

namespace {
// The series tasks run on several threads at once.
std::atomic<std::int64_t> gSeriesFallbacks{0};
std::atomic<std::int64_t> gConversionFallbacks{0};
}  // namespace

void CountSeriesFallback() { gSeriesFallbacks.fetch_add(1, std::memory_order_relaxed); }

void CountConversionFallback() { gConversionFallbacks.fetch_add(1, std::memory_order_relaxed); }

EngineFallbacks QuasiLinearFallbacks() {
  // The two loads are separate, so a pair read during concurrent counting may mix counts from
  // slightly different moments.
  return {gSeriesFallbacks.load(std::memory_order_relaxed),
          gConversionFallbacks.load(std::memory_order_relaxed)};
}

}  // namespace quarnel
