// The engine's multiplication of big integers: the transform multiplication
// of fixedpoint/ntt for large operands, GMP's mpz_mul for the others.
#pragma once

#include <gmp.h>

#include <cstddef>

namespace quarnel {

// The smallest operand, in 64-bit limbs, that goes to the transform
// multiplication, measured with quarnel-ntt-bench --crossover: balanced
// products break even with GMP near 1,000 limbs and gain 1.2x at 2,000 and
// 1.5x at 4,000; with the shorter operand at 500 limbs and a quarter or less
// of the longer, the transform still loses to GMP at times.
inline constexpr std::size_t kTransformThresholdLimbs = 1'500;

// r := a * b, for any signs; r may be a or b.
void MultiplyIntegers(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);

}  // namespace quarnel
