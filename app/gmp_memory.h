// GMP's memory functions for the run: GMP may not be handed a failed
// allocation, nor unwound by an exception, so a failure ends the run at once
// with the out-of-memory report.
#pragma once

namespace quarnel {

// Installs them; called once at start, before GMP allocates anything.
void InstallGmpMemoryFunctions();

}  // namespace quarnel
