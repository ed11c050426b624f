// How the engine's big numbers are allocated.
#pragma once

namespace quarnel {

// Where the C library is glibc, has every allocation of 1 MiB or more mapped
// on its own and unmapped when freed, from the first call on, for the whole
// process. glibc otherwise raises that threshold to the size of each large
// block freed, so that the engine's numbers, of many sizes up to tens of
// megabytes, come from the threads' heaps and their freed space is not given
// back: two tasks at 10,000,000 digits then keep about half as much again
// resident as they use. Elsewhere it does nothing. In the program GMP's own
// blocks of 1 MiB and more are mapped apart by its memory functions
// (app/gmp_memory.h); this covers the engine's other large allocations, and
// GMP's where those functions are not installed.
void MapLargeAllocationsApart();

}  // namespace quarnel
