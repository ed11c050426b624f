// GMP's memory functions for the run: GMP may not be handed a failed
// allocation, nor unwound by an exception, so a failure ends the run at once
// with the out-of-memory report. Blocks of 1 MiB and more are mapped from
// the system apart from the heap (platform/mapped_blocks.h), the others come
// from the number memory (platform/number_memory.h).
#pragma once

namespace quarnel {

// Installs them; called once at start, before GMP allocates anything.
void InstallGmpMemoryFunctions();

}  // namespace quarnel
