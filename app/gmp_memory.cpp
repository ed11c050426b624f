#include "app/gmp_memory.h"

#include <gmp.h>

#include <cstddef>

#include "platform/number_memory.h"
#include "platform/run_error.h"

namespace quarnel {

namespace {

void* Allocate(std::size_t size) {
  void* block = AllocateNumberMemory(size);
  if (block == nullptr) EndRunOutOfMemory();
  return block;
}

void* Reallocate(void* block, std::size_t, std::size_t newSize) {
  void* moved = ResizeNumberMemory(block, newSize);
  if (moved == nullptr) EndRunOutOfMemory();
  return moved;
}

void Release(void* block, std::size_t) { FreeNumberMemory(block); }

}  // namespace

void InstallGmpMemoryFunctions() { mp_set_memory_functions(Allocate, Reallocate, Release); }

}  // namespace quarnel
