// Division by word-sized divisors that stay fixed over many divisions, with
// precomputed reciprocals in place of the CPU's divide instruction: the
// round tree's walk over its shared primes.
//
// SmallModulus (x mod p for x, p < 2^32): with M = ceil(2^64 / p) =
// (2^64 + e) / p, 0 <= e < p, the low 64 bits of M * x are
// 2^64 * frac(x / p) + x * e / p, still below 2^64, and times p / 2^64 they
// give (x mod p) + x * e / 2^64, where x * e < 2^64. So
//
//     x mod p = floor((M * x mod 2^64) * p / 2^64),
//
// exactly for every x, p < 2^32: two multiplications, no correction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixedpoint/compiler.h"

namespace quarnel {

// The divisor p, 1 <= p < 2^32, with its reciprocal for residues of x < 2^32.
class SmallModulus {
 public:
  SmallModulus() = default;
  explicit SmallModulus(std::uint32_t p) : p_(p), magic_(~std::uint64_t{0} / p + 1) {}

  std::uint32_t value() const { return p_; }

  // x mod p, for x < 2^32.
  std::uint32_t Reduce(std::uint32_t x) const {
    const std::uint64_t fraction = magic_ * x;  // 2^64 * frac(x / p), rounded up
    return static_cast<std::uint32_t>((UInt128{fraction} * p_) >> 64);
  }

  // The least t >= 0 with a + t == residue (mod p): (residue - a) mod p, for
  // a < 2^32 and residue < p.
  std::int64_t StepsToClass(std::uint32_t a, std::uint32_t residue) const {
    const std::int64_t t = std::int64_t{residue} - Reduce(a);
    return t < 0 ? t + p_ : t;
  }

 private:
  std::uint32_t p_ = 1;
  std::uint64_t magic_ = 0;  // ceil(2^64 / p) mod 2^64: 0 for p = 1, which gives 0
};

}  // namespace quarnel
