#include "series/series_tasks.h"

#include <memory>
#include <string>

#include "fixedpoint/engine.h"
#include "platform/console.h"

namespace quarnel {

namespace {

std::array<SeriesOutcome, kSeriesTaskCount> gOutcomes{};

// The four slots, made together by whichever thread first asks for one (the
// initialisation of a local static is thread-safe). They live on the heap,
// so a shortage of memory is an exception there, not a failure to start.
std::array<std::unique_ptr<WordArray>, kSeriesTaskCount>& Slots() {
  static std::array<std::unique_ptr<WordArray>, kSeriesTaskCount> slots = [] {
    std::array<std::unique_ptr<WordArray>, kSeriesTaskCount> made;
    for (auto& slot : made) slot = std::make_unique<WordArray>();
    return made;
  }();
  return slots;
}

}  // namespace

WordArray& ResultSlot(int k) { return *Slots()[static_cast<std::size_t>(k - 1)]; }

SeriesOutcome LastSeriesOutcome(int k) { return gOutcomes[static_cast<std::size_t>(k - 1)]; }

void RunSeriesTask(std::int32_t taskIndex, void* userData, TMultiThreadProcItem* /*item*/) {
  const std::string name = "Thread " + std::to_string(taskIndex);
  WriteConsoleLine(name + " started");
  if (taskIndex >= 1 && taskIndex <= kSeriesTaskCount) {
    const auto at = static_cast<std::size_t>(taskIndex - 1);
    const auto& engine = *static_cast<const Engine*>(userData);
    gOutcomes[at] = engine.sumSeries(kSeriesTasks[at], ResultSlot(taskIndex));
  }
  WriteConsoleLine(name + " finished");
}

}  // namespace quarnel
