// Blocks mapped from the system: zero-filled, their bytes kept when they
// grow or shrink, large-page blocks on their boundary, and a refusal when
// the system has no memory for a block.
#include "platform/mapped_blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quarnel {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Byte i of a block's pattern; not periodic in any page size.
unsigned char Pattern(std::size_t i) { return static_cast<unsigned char>((i * 2654435761U) >> 13); }

void Fill(void* block, std::size_t bytes) {
  auto* p = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < bytes; ++i) p[i] = Pattern(i);
}

// The first byte in [0, bytes) that differs from the pattern, or bytes.
std::size_t FirstDifference(const void* block, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (p[i] != Pattern(i)) return i;
  }
  return bytes;
}

bool AllZero(const void* block, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST(MappedBlocks, KeepTheirBytesWhenTheyGrowOrShrink) {
  struct Case {
    std::size_t from, to;
  };
  const Case cases[] = {{kMiB, 3 * kMiB + 5}, {3 * kMiB + 5, kMiB}, {4097, 4095},
                        {1, 2 * kMiB},        {kMiB + 1, kMiB + 2}, {8 * kMiB, 8 * kMiB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " bytes");
    void* block = MapBlock(c.from);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, c.from));
    Fill(block, c.from);
    void* moved = RemapBlock(block, c.from, c.to);
    ASSERT_NE(moved, nullptr);
    const std::size_t kept = std::min(c.from, c.to);
    EXPECT_EQ(FirstDifference(moved, kept), kept);
    Fill(moved, c.to);  // every byte of the new size is writable
    EXPECT_EQ(FirstDifference(moved, c.to), c.to);
    UnmapBlock(moved, c.to);
  }
}

TEST(MappedBlocks, LargePageBlocksAreZeroFilledAndWritable) {
  for (const std::size_t bytes :
       {std::size_t{100}, kMiB, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 4097}) {
    SCOPED_TRACE(testing::Message() << bytes << " bytes");
    void* block = MapLargePageBlock(bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, bytes));
    Fill(block, bytes);
    EXPECT_EQ(FirstDifference(block, bytes), bytes);
#if defined(__linux__)
    if (bytes >= 2 * kMiB) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2 * kMiB), 0U);
      // What was mapped beyond the block to align it is given back: the page
      // after the block's last one is no longer mapped.
      const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      const std::size_t used = (bytes + page - 1) / page * page;
      unsigned char resident = 0;
      EXPECT_EQ(mincore(static_cast<char*>(block) + used, page, &resident), -1);
      EXPECT_EQ(errno, ENOMEM);
    }
#endif
    UnmapBlock(block, bytes);
  }
}

#if defined(__linux__)
// An unmapped block's pages are gone, not kept for later.
TEST(MappedBlocks, UnmappedBlocksAreGivenBack) {
  const std::size_t bytes = 4 * kMiB;
  for (void* block : {MapBlock(bytes), MapLargePageBlock(bytes)}) {
    ASSERT_NE(block, nullptr);
    Fill(block, bytes);
    UnmapBlock(block, bytes);
    unsigned char resident = 0;
    EXPECT_EQ(mincore(block, 4096, &resident), -1);
    EXPECT_EQ(errno, ENOMEM);
  }
}
#endif

TEST(MappedBlocks, MoreThanTheSystemHasIsRefused) {
  const std::size_t tooMuch = std::numeric_limits<std::size_t>::max() / 4;
  EXPECT_EQ(MapBlock(tooMuch), nullptr);
  EXPECT_EQ(MapLargePageBlock(tooMuch), nullptr);
  void* block = MapBlock(kMiB);
  ASSERT_NE(block, nullptr);
  Fill(block, kMiB);
  EXPECT_EQ(RemapBlock(block, kMiB, tooMuch), nullptr);
  EXPECT_EQ(FirstDifference(block, kMiB), kMiB);  // the old block unchanged
  UnmapBlock(block, kMiB);
}

}  // namespace
}  // namespace quarnel
