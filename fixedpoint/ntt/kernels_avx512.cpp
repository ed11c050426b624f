/*
 * Fills the AVX-512 kernel table from Transform instantiated on Avx512Lanes.
 */
#include "fixedpoint/ntt/lanes_avx512.h"
#include "fixedpoint/ntt/transform.h"

namespace quarnel::ntt {

const TransformKernels kAvx512Kernels = Transform<Avx512Lanes>::kKernels;

}  // namespace quarnel::ntt
