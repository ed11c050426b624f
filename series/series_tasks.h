// The four series tasks of Gauss's formula
//
//     pi = 48 atan(1/18) + 32 atan(1/57) - 20 atan(1/239)
//
// and the result slots they fill. Task 1 sums the positive terms of
// 48 atan(1/18), task 2 its negative terms (as a positive sum); the signs
// between the slots are applied by the combination.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "fixedpoint/series_rounds.h"
#include "fixedpoint/word_array.h"

namespace quarnel {

class TMultiThreadProcItem;
struct Engine;

inline constexpr int kSeriesTaskCount = 4;

// The recipe of task k (1..4) is kSeriesTasks[k - 1].
inline constexpr std::array<SeriesRecipe, kSeriesTaskCount> kSeriesTasks{{
    // coefficient, first divisor, counter start, step divisor, counter step, sign
    {48, 18, 1, 104'976, 4, TermSign::kAlwaysAdd},           // 48 (x + x^5/5 + ...), x = 1/18
    {48, 5'832, 3, 104'976, 4, TermSign::kAlwaysAdd},        // 48 (x^3/3 + x^7/7 + ...)
    {32, 57, 1, 3'249, 2, TermSign::kAlternateByCounter},    // 32 atan(1/57)
    {20, 239, 1, 57'121, 2, TermSign::kAlternateByCounter},  // 20 atan(1/239)
}};

// The four result slots of a run, of full capacity, made together on the
// heap (a shortage of memory is std::bad_alloc here, before any task starts).
class ResultSlots {
 public:
  ResultSlots();

  // Slot k, 1..4.
  WordArray& operator[](int k) { return *slots_[static_cast<std::size_t>(k - 1)]; }
  const WordArray& operator[](int k) const { return *slots_[static_cast<std::size_t>(k - 1)]; }

 private:
  std::array<std::unique_ptr<WordArray>, kSeriesTaskCount> slots_;
};

// What the four tasks of one run share: the engine whose series sum they run,
// the last word index, the slots they fill and their outcomes. Task k writes
// only slot k and outcomes[k - 1].
struct SeriesRun {
  const Engine& engine;
  std::int32_t w;
  ResultSlots& slots;
  std::array<SeriesOutcome, kSeriesTaskCount> outcomes{};
};

// The task procedure in the shape the pool calls: runs task taskIndex of the
// SeriesRun that userData points to, between its "Thread k started" and
// "Thread k finished" lines. An index outside 1..4 writes both lines and
// changes no slot. A failed console write raises EInOutError.
void RunSeriesTask(std::int32_t taskIndex, void* userData, TMultiThreadProcItem* item);

}  // namespace quarnel
