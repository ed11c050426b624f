// Memory taken from the system page by page, apart from the C library's
// heap, for blocks large enough that their pages are worth giving back the
// moment they are freed: a heap keeps what it once held, and the engine's
// numbers, of every size from kilobytes to tens of megabytes and freed in
// no useful order, would leave it holding as much again as it uses.
#pragma once

#include <cstddef>

namespace quarnel {

// A block of at least `bytes` (> 0) bytes, zero-filled, on page boundaries;
// nullptr when the system has no memory for it.
void* MapBlock(std::size_t bytes);

// The same on a boundary of the system's large pages, and backed by them
// where the system can: for blocks read in strides across many pages, where
// small pages would cost a translation miss per stride, and faulting a block
// in costs one fault per large page. Where large pages need privileges the
// program does not ask for, the same as MapBlock.
void* MapLargePageBlock(std::size_t bytes);

// The block of oldBytes at `block` (from MapBlock or RemapBlock, not MapLargePageBlock) grown or
// shrunk to newBytes (> 0), its first min(oldBytes, newBytes) bytes kept;
// may move. nullptr when the system has no memory for it; the old block is
// then unchanged.
void* RemapBlock(void* block, std::size_t oldBytes, std::size_t newBytes);

// Gives back a block of `bytes` from any of the three.
void UnmapBlock(void* block, std::size_t bytes);

}  // namespace quarnel
