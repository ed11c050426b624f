// The engine's number memory: blocks keep their bytes through resizing and
// may be resized and freed by any thread, also after the thread that made
// them has ended, and with more threads alive than the allocator has heaps.
#include "platform/number_memory.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace {

using quarnel::AllocateNumberMemory;
using quarnel::FreeNumberMemory;
using quarnel::ResizeNumberMemory;

// A byte of block `id`'s pattern at `offset`.
unsigned char PatternByte(std::size_t id, std::size_t offset) {
  return static_cast<unsigned char>((id * 131 + offset * 7 + (offset >> 8)) & 0xff);
}

void Fill(void* block, std::size_t id, std::size_t bytes) {
  auto* p = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < bytes; ++i) p[i] = PatternByte(id, i);
}

// The first offset where the block differs from its pattern, or `bytes`.
std::size_t FirstDifference(const void* block, std::size_t id, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (p[i] != PatternByte(id, i)) return i;
  }
  return bytes;
}

bool Aligned(const void* block) {
  return reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t) == 0;
}

struct ResizeCase {
  std::size_t from;
  std::size_t to;
};

class NumberMemoryResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(NumberMemoryResize, KeepsTheBytesUpToTheSmallerSize) {
  const auto [from, to] = GetParam();
  void* block = AllocateNumberMemory(from);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(Aligned(block));
  Fill(block, 1, from);
  void* moved = ResizeNumberMemory(block, to);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(Aligned(moved));
  const std::size_t kept = from < to ? from : to;
  EXPECT_EQ(FirstDifference(moved, 1, kept), kept);
  // The whole new size is usable.
  Fill(moved, 2, to);
  EXPECT_EQ(FirstDifference(moved, 2, to), to);
  FreeNumberMemory(moved);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, NumberMemoryResize,
    testing::Values(ResizeCase{1, 2},              // the smallest block grown
                    ResizeCase{15, 17},            // across 16 bytes, the header's size
                    ResizeCase{4096, 100},         // shrunk in place or moved
                    ResizeCase{100, 700'000},      // from a small block to one the system maps
                    ResizeCase{3 << 20, 5 << 20},  // a mapped block grown
                    ResizeCase{5 << 20, 1000}));   // a mapped block shrunk to a small one

TEST(NumberMemory, NullIsAllocateForResizeAndNothingForFree) {
  void* block = ResizeNumberMemory(nullptr, 64);
  ASSERT_NE(block, nullptr);
  Fill(block, 3, 64);
  EXPECT_EQ(FirstDifference(block, 3, 64), std::size_t{64});
  FreeNumberMemory(block);
  FreeNumberMemory(nullptr);
}

#if !defined(__SANITIZE_ADDRESS__)
// (AddressSanitizer ends the process on such a request instead.)
TEST(NumberMemory, ARequestBeyondMemoryFailsAndLeavesTheBlock) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max() - 8;
  EXPECT_EQ(AllocateNumberMemory(huge), nullptr);
  void* block = AllocateNumberMemory(256);
  ASSERT_NE(block, nullptr);
  Fill(block, 4, 256);
  EXPECT_EQ(ResizeNumberMemory(block, huge), nullptr);
  EXPECT_EQ(FirstDifference(block, 4, 256), std::size_t{256});
  FreeNumberMemory(block);
}
#endif

// Blocks made by threads that have ended, checked, resized and freed here.
TEST(NumberMemory, BlocksOutliveTheThreadsThatMadeThem) {
  constexpr std::size_t kThreads = 6;
  constexpr std::size_t kBlocks = 200;
  std::vector<void*> blocks(kThreads * kBlocks);
  for (std::size_t t = 0; t < kThreads; ++t) {
    std::thread([&blocks, t] {
      for (std::size_t k = 0; k < kBlocks; ++k) {
        const std::size_t id = t * kBlocks + k;
        const std::size_t bytes = 8 + id * 37 % 3000;
        blocks[id] = AllocateNumberMemory(bytes);
        if (blocks[id] != nullptr) Fill(blocks[id], id, bytes);
      }
    }).join();
  }
  for (std::size_t id = 0; id < blocks.size(); ++id) {
    const std::size_t bytes = 8 + id * 37 % 3000;
    ASSERT_NE(blocks[id], nullptr) << "block " << id;
    ASSERT_EQ(FirstDifference(blocks[id], id, bytes), bytes) << "block " << id;
    if (id % 2 == 0) {
      blocks[id] = ResizeNumberMemory(blocks[id], 2 * bytes);
      ASSERT_NE(blocks[id], nullptr);
      ASSERT_EQ(FirstDifference(blocks[id], id, bytes), bytes) << "block " << id << " resized";
    }
    FreeNumberMemory(blocks[id]);
  }
}

// More threads alive at once than the allocator has heaps (32), each making
// blocks and then freeing, growing and checking its neighbour's while the
// neighbour does the same to the next one's: heaps shared between threads,
// and blocks freed from threads other than their maker's while that maker
// allocates.
TEST(NumberMemory, ThreadsFreeEachOthersBlocksWhileAllocating) {
  constexpr std::size_t kThreads = 40;
  constexpr std::size_t kBlocks = 1000;
  std::vector<std::vector<void*>> made(kThreads, std::vector<void*>(kBlocks));
  std::vector<int> wrong(kThreads, 0);
  std::barrier allMade(static_cast<std::ptrdiff_t>(kThreads));
  auto size = [](std::size_t id) { return 16 + id * 53 % 5000; };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < kBlocks; ++k) {
        const std::size_t id = t * kBlocks + k;
        made[t][k] = AllocateNumberMemory(size(id));
        if (made[t][k] == nullptr) {
          ++wrong[t];
          continue;
        }
        Fill(made[t][k], id, size(id));
      }
      allMade.arrive_and_wait();
      const std::size_t other = (t + 1) % kThreads;
      // Blocks of this thread's own, made between the frees: (block, k).
      std::vector<std::pair<void*, std::size_t>> mine;
      for (std::size_t k = 0; k < kBlocks; ++k) {
        const std::size_t id = other * kBlocks + k;
        void* block = made[other][k];
        if (block == nullptr) continue;
        if (FirstDifference(block, id, size(id)) != size(id)) ++wrong[t];
        if (k % 3 == 0) {
          block = ResizeNumberMemory(block, size(id) + 4000);
          if (block == nullptr || FirstDifference(block, id, size(id)) != size(id)) ++wrong[t];
        }
        FreeNumberMemory(block);
        void* own = AllocateNumberMemory(64 + k);
        if (own == nullptr) {
          ++wrong[t];
          continue;
        }
        Fill(own, kThreads * kBlocks + k, 64 + k);
        mine.emplace_back(own, k);
      }
      for (const auto& [own, k] : mine) {
        if (FirstDifference(own, kThreads * kBlocks + k, 64 + k) != 64 + k) ++wrong[t];
        FreeNumberMemory(own);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
