// Processors that stand idle while a run computes: the four series tasks of a
// run take as many processors as they can, but on a machine with more
// processors than running tasks, or once the shorter tasks are done, the
// others idle. A series sum then hands half of a subtree to a second thread,
// and the decimal conversion splits its work, on such a processor only.
#pragma once

#include <exception>
#include <system_error>
#include <thread>

namespace quarnel {

// The processors the run may use. The run sets it once before its tasks
// start; until then it is the count the system reports (at least 1).
void SetProcessorBudget(int processors);
int ProcessorBudget();

// Counts the calling thread as computing for its lifetime.
class ComputingThread {
 public:
  ComputingThread();
  ~ComputingThread();
  ComputingThread(const ComputingThread&) = delete;
  ComputingThread& operator=(const ComputingThread&) = delete;
};

// Claims an idle processor: true when fewer threads compute than the budget
// allows, and the claim then counts as a computing thread until
// ReturnProcessor.
bool BorrowProcessor();
void ReturnProcessor();

// Runs first() and second() and returns when both have run: second() on a
// thread of its own where a processor is idle, otherwise after first() on
// the calling thread. An exception from either is rethrown here once both
// have ended (first()'s where both throw).
template <class First, class Second>
void RunBoth(First&& first, Second&& second) {
  if (!BorrowProcessor()) {
    first();
    second();
    return;
  }
  std::exception_ptr secondError;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        second();
      } catch (...) {
        secondError = std::current_exception();
      }
      ReturnProcessor();
    });
  } catch (const std::system_error&) {
    // No thread to be had: both here.
    ReturnProcessor();
    first();
    second();
    return;
  }
  try {
    first();
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (secondError) std::rethrow_exception(secondError);
}

}  // namespace quarnel
