// Memory for the engine's numbers (GMP's limbs), which the series tasks and
// their helper threads allocate and free by the million at the same time.
// Where the system's C library serves every thread from one locked heap
// (Windows), each thread takes its blocks from a heap of its own, so that
// threads do not queue for one lock; elsewhere these are malloc, realloc and
// free, whose per-thread arenas already keep threads apart.
#pragma once

#include <cstddef>

namespace quarnel {

// A block of at least `bytes` bytes, aligned for any scalar type; nullptr
// when memory runs out.
void* AllocateNumberMemory(std::size_t bytes);

// The block resized to `bytes`, its first bytes kept up to the smaller size,
// possibly moved; nullptr when memory runs out, the block then unchanged.
// Any thread may resize or free a block that another allocated.
void* ResizeNumberMemory(void* block, std::size_t bytes);

// Frees a block of these functions; nullptr does nothing.
void FreeNumberMemory(void* block);

}  // namespace quarnel
