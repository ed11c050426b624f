/*
 * Allocates the four result slots and runs one series task per pool index, bracketed by its
 * console lines.
 */
#include "series/series_tasks.h"

#include <string>

#include "fixedpoint/engine.h"
#include "platform/console.h"

namespace quarnel {

ResultSlots::ResultSlots() {
  for (auto& slot : slots_) slot = std::make_unique<WordArray>();
}

void RunSeriesTask(std::int32_t taskIndex, void* userData, TMultiThreadProcItem* /*item*/) {
  const std::string name = "Thread " + std::to_string(taskIndex);
  WriteConsoleLine(name + " started");
  if (taskIndex >= 1 && taskIndex <= kSeriesTaskCount) {
    const auto at = static_cast<std::size_t>(taskIndex - 1);
    auto& run = *static_cast<SeriesRun*>(userData);
    // Recipes and outcomes are indexed from 0, slots from 1; each task touches only its own
    // entries, so no lock is needed.
    run.outcomes[at] = run.engine.sumSeries(kSeriesTasks[at], run.slots[taskIndex], run.w);
  }
  WriteConsoleLine(name + " finished");
}

}  // namespace quarnel
