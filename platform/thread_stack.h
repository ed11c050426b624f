// The stacks of the computing threads: each reserves 16 MiB, whatever stack
// limit the program was started with (a shell's `ulimit -s`), so that deep
// arithmetic never runs out of stack.
#pragma once

#include <cstddef>

namespace quarnel {

inline constexpr std::size_t kComputingStackBytes = std::size_t{16} << 20;

// Runs body with a computing stack and returns its result: on the calling
// thread where its stack can grow that far (the soft limit raised up to the
// hard one if need be), otherwise on a thread of its own. Every thread
// started from then on gets a computing stack too. Where that cannot be
// arranged, writes the EThread error report and returns 217.
int RunWithComputingStacks(int (*body)());

}  // namespace quarnel
