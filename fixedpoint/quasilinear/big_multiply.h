// The engine's multiplication of big integers: the transform multiplication
// of fixedpoint/ntt for large operands, GMP's mpz_mul for the others.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>

namespace quarnel {

// The smallest operand, in 64-bit limbs, that goes to the transform
// multiplication, measured with quarnel-ntt-bench --crossover: balanced
// products break even with GMP near 400 limbs and gain 1.2x at 500, 1.5x at
// 1,000 and 2x at 2,000; with the shorter operand at 500 limbs and the longer
// 16 times as long, still 1.46x. The engine's four tasks at 1,000,000 digits
// took about 5% less CPU than with 1,500 limbs (quarnel-engine-bench, best
// and median of five alternating runs).
inline constexpr std::size_t kTransformThresholdLimbs = 500;

// The largest product, in limbs, that goes to the transform multiplication.
// Its buffers hold (primes + 1) doubles per coefficient, several times GMP's
// scratch; the program's largest products (the root's and the conversion's,
// tens of millions of bits) set its peak memory. Measured at 10,000,000 digits
// (whole program, 2 cores): every product through the transform above the
// threshold, 40 s CPU and a 404 MiB peak; products up to 2^18 limbs (16.7M
// bits), 41 s and 293 to 305 MiB; none in the round tree, 47 s and 330 MiB.
inline constexpr std::size_t kTransformLargestProductLimbs = std::size_t{1} << 18;

// r := a * b, for any signs; r may be a or b.
void MultiplyIntegers(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);

// r := base^e for e >= 0, by squarings through MultiplyIntegers.
void PowerOf(std::uint32_t base, std::int64_t e, mpz_ptr r);

}  // namespace quarnel
