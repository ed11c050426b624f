#include "platform/mapped_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quarnel {

void* MapBlock(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void* MapLargePageBlock(std::size_t bytes) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  static const auto kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes < kLargePage || kLargePage % kPage != 0) return MapBlock(bytes);
  // Mapped with a large page to spare and trimmed at both ends to the
  // boundary: the system aligns a mapping only to its own pages.
  const std::size_t used = (bytes + kPage - 1) / kPage * kPage;
  auto* mapped = static_cast<char*>(MapBlock(used + kLargePage));
  if (mapped == nullptr) return nullptr;
  const std::size_t head =
      (kLargePage - reinterpret_cast<std::uintptr_t>(mapped) % kLargePage) % kLargePage;
  if (head != 0) munmap(mapped, head);
  char* block = mapped + head;
  munmap(block + used, kLargePage - head);
  // A refusal only leaves small pages.
  static_cast<void>(madvise(block, bytes / kLargePage * kLargePage, MADV_HUGEPAGE));
  return block;
}

// mremap moves the pages themselves, so a growing number is never copied.
void* RemapBlock(void* block, std::size_t oldBytes, std::size_t newBytes) {
  void* moved = mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}

void UnmapBlock(void* block, std::size_t bytes) { munmap(block, bytes); }

}  // namespace quarnel
