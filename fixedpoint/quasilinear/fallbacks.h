// The engine's count of fallbacks to the word-array kernels.
#pragma once

namespace quarnel {

void CountSeriesFallback();
void CountConversionFallback();

}  // namespace quarnel
