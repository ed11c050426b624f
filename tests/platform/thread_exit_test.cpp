// Values held until their thread ends: each ending thread's value is given
// back once, to its slot's function, whether the thread ends by returning
// or after others ended before it, and only values that are not null; each
// thread sees its own value, a new thread none; the process's last thread
// gives its value back when asked (valgrind's run of the program in CI
// checks that nothing is left at the end).
#include "platform/thread_exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

std::atomic<int> released{0};
std::atomic<long long> releasedSum{0};

void CountRelease(void* value) {
  ++released;
  releasedSum += *static_cast<int*>(value);
  delete static_cast<int*>(value);
}

ThreadExitSlot& Slot() {
  static ThreadExitSlot slot(&CountRelease);
  return slot;
}

TEST(ThreadExitSlot, EachEndingThreadsValueIsGivenBackOnce) {
  released = 0;
  releasedSum = 0;
  // One after another, as helper threads come and go through a run; each
  // replaces nothing and sees no value before it sets its own.
  for (int i = 1; i <= 50; ++i) {
    std::thread([i] {
      EXPECT_EQ(Slot().Get(), nullptr);
      Slot().Set(new int(i));
      EXPECT_EQ(*static_cast<int*>(Slot().Get()), i);
    }).join();
  }
  EXPECT_EQ(released.load(), 50);
  EXPECT_EQ(releasedSum.load(), 50 * 51 / 2);

  // Side by side, each with its own value; a thread that sets null, or
  // nothing, gives nothing back.
  released = 0;
  releasedSum = 0;
  std::vector<std::thread> threads;
  for (int i = 1; i <= 8; ++i) {
    threads.emplace_back([i] {
      Slot().Set(new int(i * 1000));
      std::this_thread::yield();
      EXPECT_EQ(*static_cast<int*>(Slot().Get()), i * 1000);
    });
  }
  threads.emplace_back([] { Slot().Set(nullptr); });
  threads.emplace_back([] { EXPECT_EQ(Slot().Get(), nullptr); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(released.load(), 8);
  EXPECT_EQ(releasedSum.load(), 36 * 1000);
  // The calling thread's own value stays with it until it is released
  // (as at the end of the process): once, leaving none.
  EXPECT_EQ(Slot().Get(), nullptr);
  released = 0;
  Slot().Set(new int(7));
  Slot().ReleaseCallingThread();
  Slot().ReleaseCallingThread();
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(Slot().Get(), nullptr);
}

}  // namespace
}  // namespace quarnel
