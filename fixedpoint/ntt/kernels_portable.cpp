/*
 * Fills the portable kernel table from Transform instantiated on ScalarLanes.
 */
#include "fixedpoint/ntt/lanes_scalar.h"
#include "fixedpoint/ntt/transform.h"

namespace quarnel::ntt {

const TransformKernels kPortableKernels = Transform<ScalarLanes>::kKernels;

}  // namespace quarnel::ntt
