#include "platform/thread_stack.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "platform/run_error.h"

namespace quarnel {

namespace {

// Threads started without attributes (the pool's) take their stack size
// from the stack limit unless a default is set.
void SetDefaultThreadStack() {
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) error = pthread_attr_setstacksize(&attributes, kComputingStackBytes);
  if (error == 0) error = pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
  if (error != 0) throw EThread(std::strerror(error));
}

// The main thread's stack grows on demand up to the soft stack limit in
// force at that moment: true when that is, or could be raised to, the
// computing stack.
bool MainStackCanGrow() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kComputingStackBytes) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kComputingStackBytes) return false;
  limit.rlim_cur = kComputingStackBytes;
  return ::setrlimit(RLIMIT_STACK, &limit) == 0;
}

void* RunBody(void* body) {
  const int result = reinterpret_cast<int (*)()>(body)();
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

// Runs body on a thread of its own, which gets the default computing stack.
int RunOnComputingThread(int (*body)()) {
  pthread_t thread{};
  const int error = pthread_create(&thread, nullptr, RunBody, reinterpret_cast<void*>(body));
  if (error != 0) throw EThread(std::strerror(error));
  void* result = nullptr;
  pthread_join(thread, &result);
  return static_cast<int>(reinterpret_cast<std::intptr_t>(result));
}

}  // namespace

int RunWithComputingStacks(int (*body)()) {
  try {
    SetDefaultThreadStack();
    // Where a hard limit keeps the main thread's stack small, the run moves
    // to a thread of its own.
    if (MainStackCanGrow()) return body();
    return RunOnComputingThread(body);
  } catch (const RunError& error) {
    WriteErrorText(FormatErrorReport(error));
    return kErrorExitStatus;
  }
}

}  // namespace quarnel
