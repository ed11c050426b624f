// The decimal conversion of the quasi-linear engine and its certificate.
#pragma once

#include <cstdint>

#include "fixedpoint/word_array.h"

namespace quarnel {

// From this many digits on, the conversion runs on two threads where the
// run may use two processors (ProcessorBudget).
inline constexpr std::int32_t kTwoThreadConversionDigits = 100'000;

// Writes the groupCount groups of the plain conversion of x (last word index
// w) and returns true when the certificate shows that they are exactly
// floor(10^(5 groupCount) * frac(x)); returns false, writing nothing, when x's
// expansion has so long a run of zeros after the last digit that the plain
// conversion's truncations might lower it. x is not changed.
//
// threads = 1 converts on the calling thread; 2 splits the digits in two
// halves converted at the same time; 0 chooses 2 from
// kTwoThreadConversionDigits on where the run may use two processors, else 1.
// Where a second thread cannot be started, both halves are converted on
// the calling thread. threadsUsed, where given, receives the number of
// threads that converted.
bool ConvertToGroupsCertified(const WordArray& x, std::int32_t w, std::int32_t groupCount,
                              Word* groups, int threads = 0, int* threadsUsed = nullptr);

}  // namespace quarnel
