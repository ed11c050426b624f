/*
 * Forwards each call unchanged to malloc, realloc or free, so failures and null handling are the C
 * library's.
 */
#include "platform/number_memory.h"

#include <cstdlib>

namespace quarnel {

void* AllocateNumberMemory(std::size_t bytes) { return std::malloc(bytes); }

void* ResizeNumberMemory(void* block, std::size_t bytes) { return std::realloc(block, bytes); }

void FreeNumberMemory(void* block) { std::free(block); }

}  // namespace quarnel
