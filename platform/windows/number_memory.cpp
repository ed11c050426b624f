#include "platform/number_memory.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>

#include "platform/thread_exit.h"

namespace quarnel {

namespace {

// The C library's malloc takes every block from one heap behind one lock:
// with two tasks allocating at once, much of a run's time went to waiting
// for it. Here each thread holds one of kHeaps heaps of its own for its
// lifetime (the lowest one no live thread holds; where all are held, one
// by turns), and a block records the heap it came from in a header, so that
// whichever thread resizes or frees it does so in that heap. A heap keeps
// its own lock for those calls from other threads, which are rare. Heaps
// live as long as the process: blocks outlive the threads that made them.
constexpr int kHeaps = std::numeric_limits<std::uint32_t>::digits;  // a bit each in heldHeaps

// The header before each block: its heap; 16 bytes, so that the block
// keeps the 16-byte alignment HeapAlloc gives.
struct alignas(16) Header {
  HANDLE heap;
};
constexpr std::size_t kHeaderBytes = sizeof(Header);

// The heaps, each made when a thread first takes it.
std::array<std::atomic<HANDLE>, kHeaps> heaps{};

// The heap at `index`, or the process's heap where making one failed.
HANDLE HeapAt(int index) {
  std::atomic<HANDLE>& slot = heaps[static_cast<std::size_t>(index)];
  HANDLE heap = slot.load(std::memory_order_acquire);
  if (heap != nullptr) return heap;
  HANDLE made = ::HeapCreate(0, 0, 0);
  if (made == nullptr) return ::GetProcessHeap();
  if (slot.compare_exchange_strong(heap, made, std::memory_order_acq_rel)) return made;
  // Another thread sharing the index made it first.
  ::HeapDestroy(made);
  return heap;
}

std::atomic<std::uint32_t> heldHeaps{0};
std::atomic<int> sharedTurn{0};

// The calling thread's heap, held from its first allocation until it ends.
class ThreadHeap {
 public:
  ThreadHeap() {
    std::uint32_t held = heldHeaps.load();
    while (held != std::numeric_limits<std::uint32_t>::max()) {
      const std::uint32_t free = ~held & (held + 1);  // the lowest clear bit
      if (heldHeaps.compare_exchange_weak(held, held | free)) {
        bit_ = free;
        index_ = std::countr_zero(free);
        break;
      }
    }
    if (bit_ == 0) index_ = sharedTurn.fetch_add(1) % kHeaps;
    heap_ = HeapAt(index_);
  }
  ~ThreadHeap() {
    if (bit_ != 0) heldHeaps.fetch_and(~bit_);
  }
  ThreadHeap(const ThreadHeap&) = delete;
  ThreadHeap& operator=(const ThreadHeap&) = delete;
  HANDLE heap() const { return heap_; }

 private:
  std::uint32_t bit_ = 0;
  int index_ = 0;
  HANDLE heap_ = nullptr;
};

void ReleaseThreadHeap(void* heap) { delete static_cast<ThreadHeap*>(heap); }

// The thread's heap is given back by the system's thread-exit call
// (thread_exit.h), not a destructor of a thread_local object, which this
// build may run on storage already freed; the thread_local handle, trivially
// destroyed, only saves a lookup of the slot.
HANDLE CallingThreadHeap() {
  thread_local HANDLE heap = nullptr;
  if (heap == nullptr) {
    static ThreadExitSlot slot(&ReleaseThreadHeap);
    auto* held = new (std::nothrow) ThreadHeap();
    if (held == nullptr) return ::GetProcessHeap();
    try {
      slot.Set(held);
    } catch (const std::bad_alloc&) {
      delete held;
      return ::GetProcessHeap();
    }
    heap = held->heap();
  }
  return heap;
}

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }

}  // namespace

void* AllocateNumberMemory(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - kHeaderBytes) return nullptr;
  HANDLE heap = CallingThreadHeap();
  auto* header = static_cast<Header*>(::HeapAlloc(heap, 0, bytes + kHeaderBytes));
  if (header == nullptr) return nullptr;
  header->heap = heap;
  return header + 1;
}

void* ResizeNumberMemory(void* block, std::size_t bytes) {
  if (block == nullptr) return AllocateNumberMemory(bytes);
  if (bytes > std::numeric_limits<std::size_t>::max() - kHeaderBytes) return nullptr;
  Header* header = HeaderOf(block);
  HANDLE heap = header->heap;
  auto* moved = static_cast<Header*>(::HeapReAlloc(heap, 0, header, bytes + kHeaderBytes));
  return moved != nullptr ? moved + 1 : nullptr;
}

void FreeNumberMemory(void* block) {
  if (block == nullptr) return;
  Header* header = HeaderOf(block);
  ::HeapFree(header->heap, 0, header);
}

}  // namespace quarnel
