#include "app/gmp_memory.h"

#include <gmp.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/mapped_blocks.h"
#include "platform/number_memory.h"
#include "platform/run_error.h"

namespace quarnel {

namespace {

// Blocks of 1 MiB and more are mapped from the system and given back to it
// when freed: a heap would keep their pages (those of the largest numbers,
// which set the peak, among them) for whatever it serves next. The others
// come from the number memory (a heap per thread where the system has one
// locked heap). GMP hands every block's size back when it frees or resizes
// it, so a block needs no header to say where it came from: its size alone
// does.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

bool IsMapped(std::size_t size) { return size >= kMappedFrom; }

void* Allocate(std::size_t size) {
  void* block = IsMapped(size) ? MapBlock(size) : AllocateNumberMemory(size);
  if (block == nullptr) EndRunOutOfMemory();
  return block;
}

void Release(void* block, std::size_t size) {
  if (IsMapped(size)) {
    UnmapBlock(block, size);
  } else {
    FreeNumberMemory(block);
  }
}

void* Reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  void* moved = nullptr;
  if (IsMapped(oldSize) == IsMapped(newSize)) {
    moved = IsMapped(newSize) ? RemapBlock(block, oldSize, newSize)
                              : ResizeNumberMemory(block, newSize);
  } else {
    moved = IsMapped(newSize) ? MapBlock(newSize) : AllocateNumberMemory(newSize);
    if (moved != nullptr) {
      std::memcpy(moved, block, std::min(oldSize, newSize));
      Release(block, oldSize);
    }
  }
  if (moved == nullptr) EndRunOutOfMemory();
  return moved;
}

}  // namespace

void InstallGmpMemoryFunctions() { mp_set_memory_functions(Allocate, Reallocate, Release); }

}  // namespace quarnel
