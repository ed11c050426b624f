#include "fixedpoint/quasilinear/large_allocations.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarnel {

void MapLargeAllocationsApart() {
#if defined(__GLIBC__)
  // Once per process; a failure leaves glibc's own policy, which is only
  // slower to give memory back.
  static const bool set = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
  static_cast<void>(set);
#endif
}

}  // namespace quarnel
