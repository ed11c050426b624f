// The parallel run of the four series tasks and their combination into pi.
#pragma once

#include <array>
#include <cstdint>

#include "fixedpoint/engine.h"
#include "series/series_tasks.h"

namespace quarnel {

// Runs tasks 1..4 into slots with the engine's series sum on the process's
// pool and, once all have returned, slot 1 := slot 1 - slot 2 + slot 3 -
// slot 4 over words w down to 0, so slot 1 holds pi (word 0 = 3). Returns the
// tasks' outcomes. Errors of the tasks pass through.
std::array<SeriesOutcome, kSeriesTaskCount> RunAndCombine(const Engine& engine, std::int32_t w,
                                                          ResultSlots& slots);

// The combination alone: slot 1 := slot 1 - slot 2 + slot 3 - slot 4 over
// words w down to 0.
void CombineSlots(ResultSlots& slots, std::int32_t w);

}  // namespace quarnel
