// Borrowing idle processors: the budget holds under contention, RunBoth runs
// both halves where it can and where it cannot, and an exception from either
// half reaches the caller only after both have ended.
#include "fixedpoint/spare_processors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>

#include <cstdlib>

#include "tests/support/capped_child.h"
#include "tests/support/mapped_bytes.h"
#endif

namespace quarnel {
namespace {

TEST(RunBoth, SecondHalfRunsOnAnotherThreadWhereAProcessorIsIdle) {
  SetProcessorBudget(2);
  const ComputingThread self;
  std::thread::id firstOn;
  std::thread::id secondOn;
  RunBoth([&] { firstOn = std::this_thread::get_id(); },
          [&] { secondOn = std::this_thread::get_id(); });
  EXPECT_EQ(firstOn, std::this_thread::get_id());
  EXPECT_NE(secondOn, std::this_thread::get_id());
  EXPECT_TRUE(BorrowProcessor()) << "the borrowed processor was given back";
  ReturnProcessor();
}

TEST(RunBoth, BothHalvesRunInOrderOnTheCallerWhenNoProcessorIsIdle) {
  SetProcessorBudget(1);
  const ComputingThread self;
  std::vector<int> order;
  std::thread::id secondOn;
  RunBoth([&] { order.push_back(1); },
          [&] {
            order.push_back(2);
            secondOn = std::this_thread::get_id();
          });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(secondOn, std::this_thread::get_id());
}

TEST(RunBoth, AnExceptionInTheSecondHalfReachesTheCallerAfterTheFirstHalf) {
  SetProcessorBudget(2);
  const ComputingThread self;
  bool firstDone = false;
  EXPECT_THROW(RunBoth([&] { firstDone = true; }, [] { throw std::runtime_error("second"); }),
               std::runtime_error);
  EXPECT_TRUE(firstDone);
  EXPECT_TRUE(BorrowProcessor()) << "the borrowed processor was given back";
  ReturnProcessor();
}

// The sanitizers stop the process at an allocation this large instead of
// failing it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(RunBoth, AFailedAllocationInTheSecondHalfReachesTheCallerAfterTheFirstHalf) {
  SetProcessorBudget(2);
  const ComputingThread self;
  bool firstDone = false;
  const auto allocateTooMuch = [] {
    // Too large for any address space: a real failure of operator new.
    std::vector<char> huge;
    huge.reserve(std::numeric_limits<std::size_t>::max() / 2);
  };
  EXPECT_THROW(RunBoth([&] { firstDone = true; }, allocateTooMuch), std::bad_alloc);
  EXPECT_TRUE(firstDone);
  EXPECT_TRUE(BorrowProcessor()) << "the borrowed processor was given back";
  ReturnProcessor();
}
#endif

TEST(RunBoth, AnExceptionInTheFirstHalfWaitsForTheSecondHalfToEnd) {
  SetProcessorBudget(2);
  const ComputingThread self;
  std::atomic<bool> secondDone{false};
  EXPECT_THROW(RunBoth([] { throw std::runtime_error("first"); },
                       [&] {
                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                         secondDone = true;
                       }),
               std::runtime_error);
  EXPECT_TRUE(secondDone) << "the caller went on while the second half still ran";
}

TEST(RunBoth, NeverMoreComputingThreadsThanTheBudget) {
  constexpr int kBudget = 3;
  SetProcessorBudget(kBudget);
  std::atomic<int> running{0};  // leaves running at this moment
  std::atomic<int> most{0};
  const ComputingThread self;
  // Nested halves, each borrowing where it can: at most kBudget at once.
  const auto leaf = [&] {
    const int now = running.fetch_add(1) + 1;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    running.fetch_sub(1);
  };
  std::function<void(int)> tree = [&](int depth) {
    if (depth == 0) {
      leaf();
      return;
    }
    RunBoth([&] { tree(depth - 1); }, [&] { tree(depth - 1); });
  };
  tree(6);
  // A thread runs one leaf at a time.
  EXPECT_LE(most.load(), kBudget);
  EXPECT_GE(most.load(), 2) << "no half ever ran on a second thread";
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr const char* kCappedChild = "QUARNEL_CAPPED_RUN_BOTH";

// Run by the next test in a fresh process: its address space capped a little
// above what it has mapped, so that no thread stack fits, both halves must
// still run, on the caller, and the borrowed processor be given back.
TEST(RunBoth, CappedChildRunsBothHalvesOnTheCaller) {
  if (std::getenv(kCappedChild) == nullptr) GTEST_SKIP() << "runs as the next test's child";
  SetProcessorBudget(2);
  const ComputingThread self;
  const rlimit cap{test::MappedBytes() + (1u << 20), RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
  std::thread::id firstOn;
  std::thread::id secondOn;
  RunBoth([&] { firstOn = std::this_thread::get_id(); },
          [&] { secondOn = std::this_thread::get_id(); });
  EXPECT_EQ(firstOn, std::this_thread::get_id());
  EXPECT_EQ(secondOn, std::this_thread::get_id()) << "a thread started under the cap";
  EXPECT_TRUE(BorrowProcessor()) << "the processor was not given back";
}

TEST(RunBoth, WithoutAThreadBothHalvesRunOnTheCaller) {
  const int status =
      test::RunTestInChild("RunBoth.CappedChildRunsBothHalvesOnTheCaller", kCappedChild);
  if (status == test::kCannotExecute) {
    GTEST_SKIP() << "the capped child cannot start: this executable is not the host's";
  }
  EXPECT_EQ(status, 0) << "the capped child failed (its output is above)";
}
#endif

}  // namespace
}  // namespace quarnel
