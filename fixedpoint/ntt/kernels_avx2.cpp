/*
 * Fills the AVX2 kernel table from Transform instantiated on the four-double Avx2Lanes.
 */
#include "fixedpoint/ntt/lanes_avx2.h"
#include "fixedpoint/ntt/transform.h"

namespace quarnel::ntt {

const TransformKernels kAvx2Kernels = Transform<Avx2Lanes>::kKernels;

}  // namespace quarnel::ntt
