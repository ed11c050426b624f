#include "platform/thread_stack.h"

namespace quarnel {

// The executable's header reserves the computing stack for every thread,
// the main one included (the program's link options), and Windows has no
// limit of its own on it.
int RunWithComputingStacks(int (*body)()) { return body(); }

}  // namespace quarnel
