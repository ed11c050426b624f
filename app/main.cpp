/*
 * Prepares the console and out-of-memory handling, installs GMP's allocators before GMP allocates
 * anything, then creates the thread pool and runs the program through RunWithComputingStacks,
 * returning its exit status.
 */
#include "app/run_sequence.h"
#include "platform/console.h"
#include "platform/run_error.h"
#include "platform/thread_stack.h"
#include "series/thread_pool.h"
#if QUARNEL_HAS_GMP_MEMORY
#include "app/gmp_memory.h"
#endif

int main() {
  quarnel::PrepareConsole();
  quarnel::InstallOutOfMemoryHandler();
#if QUARNEL_HAS_GMP_MEMORY
  quarnel::InstallGmpMemoryFunctions();
#endif
  return quarnel::RunWithComputingStacks([] {
    quarnel::ProcThreadPool();  // the one pool, sized before the run begins
    return quarnel::RunProgram();
  });
}
