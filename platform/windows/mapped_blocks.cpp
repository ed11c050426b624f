#include "platform/mapped_blocks.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace quarnel {

void* MapBlock(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Large pages need a privilege that the program does not ask for.
void* MapLargePageBlock(std::size_t bytes) { return MapBlock(bytes); }

// The system cannot move pages to a new address: a new block and a copy.
void* RemapBlock(void* block, std::size_t oldBytes, std::size_t newBytes) {
  void* moved = MapBlock(newBytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(oldBytes, newBytes));
  UnmapBlock(block, oldBytes);
  return moved;
}

void UnmapBlock(void* block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace quarnel
