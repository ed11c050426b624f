#include "platform/thread_exit.h"

#include <array>
#include <atomic>
#include <stdexcept>

namespace quarnel {

namespace {

// Every slot, for the end of the process: trivially destroyed, so that it
// is still there when the object below gives the last thread's values back.
std::array<std::atomic<ThreadExitSlot*>, ThreadExitSlot::kMostSlots> slots{};
std::atomic<int> slotCount{0};

// The thread that ends the process gets no thread-exit call: its values are
// given back when static objects are destroyed, which that thread does.
struct AtProcessEnd {
  ~AtProcessEnd() {
    const int count = slotCount.load();
    for (int i = 0; i < count; ++i) {
      if (ThreadExitSlot* slot = slots[static_cast<std::size_t>(i)].load()) {
        slot->ReleaseCallingThread();
      }
    }
  }
} atProcessEnd;

}  // namespace

ThreadExitSlot::ThreadExitSlot(void (*release)(void*)) : release_(release) {
  const int index = slotCount.fetch_add(1);
  if (index >= kMostSlots) throw std::length_error("too many thread-exit slots");
  MakeKey();
  slots[static_cast<std::size_t>(index)].store(this);
}

void ThreadExitSlot::ReleaseCallingThread() {
  void* value = Get();
  if (value == nullptr) return;
  Set(nullptr);
  release_(value);
}

}  // namespace quarnel
