/*
 * Counts computing threads against a processor budget. Each ComputingThread holds one count for
 * its lifetime, and BorrowProcessor adds one only while the count stays below the budget.
 */
#include "fixedpoint/spare_processors.h"

#include <algorithm>
#include <atomic>

namespace quarnel {

namespace {

int SystemProcessors() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::atomic<int> budget{SystemProcessors()};
std::atomic<int> computing{0};

}  // namespace

void SetProcessorBudget(int processors) { budget.store(std::max(1, processors)); }

int ProcessorBudget() { return budget.load(); }

ComputingThread::ComputingThread() { computing.fetch_add(1); }

ComputingThread::~ComputingThread() { computing.fetch_sub(1); }

bool BorrowProcessor() {
  int now = computing.load();
  // On failure, compare_exchange_weak reloads now, so the loop retries until a claim succeeds or
  // the budget is reached.
  while (now < budget.load()) {
    if (computing.compare_exchange_weak(now, now + 1)) return true;
  }
  return false;
}

void ReturnProcessor() { computing.fetch_sub(1); }

}  // namespace quarnel
