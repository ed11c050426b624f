/*
 * Runs the four series tasks on the process's pool and sums their slots into pi.
 */
#include "series/combine.h"

#include "fixedpoint/word_array.h"
#include "series/thread_pool.h"

namespace quarnel {

std::array<SeriesOutcome, kSeriesTaskCount> RunAndCombine(const Engine& engine, std::int32_t w,
                                                          ResultSlots& slots) {
  SeriesRun run{engine, w, slots};
  // Index 1 runs on the calling thread, and threadLimit 0 leaves the pool's own maximum;
  // DoParallel returns only once every helper is done, so all slots are filled before combining.
  ProcThreadPool().DoParallel(RunSeriesTask, 1, kSeriesTaskCount, &run, 0);
  CombineSlots(slots, w);
  return run.outcomes;
}

void CombineSlots(ResultSlots& slots, std::int32_t w) {
  WordArray& pi = slots[1];
  SubtractWords(pi, slots[2], w, 1);  // 48 atan(1/18): positive minus negative half
  AddWords(pi, slots[3], w, 1);       // + 32 atan(1/57)
  SubtractWords(pi, slots[4], w, 1);  // - 20 atan(1/239)
}

}  // namespace quarnel
