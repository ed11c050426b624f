// The engine's multiplication of big integers: the transform multiplication
// of fixedpoint/ntt for large operands, GMP's mpz_mul for the others.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>

namespace quarnel {

// The smallest operand, in 64-bit limbs, that goes to the transform
// multiplication, and the smallest product (both operands together).
// Measured against GMP's mpn_mul in one process (quarnel-ntt-bench
// --crossover and shapes around these lines): balanced products gain 1.16x
// at 450 limbs and 1.4x at 500; with a shorter operand of 200 limbs and a
// longer of 500 to 16,000, 1.4-1.5x; of 150 limbs, 1.15-1.3x; of 100,
// 1.0-1.16x.
inline constexpr std::size_t kTransformThresholdLimbs = 200;
inline constexpr std::size_t kTransformThresholdProductLimbs = 800;

// The largest product, in limbs, that goes to the transform multiplication:
// beyond every product of a run up to 10,000,000 digits (about 1.5 * 2^20
// limbs at most). A transform's block holds about 3.7 times its product's
// bytes, against GMP's smaller scratch, and its root tables stay cached; the
// root's and the descent's largest products of the two tasks that run
// together set the program's peak. Measured at 10,000,000 digits, whole
// program on 2 cores, the same build alternately with a cap of 2^18 limbs
// (16.7M bits; the largest products to GMP) and of 2^22: 20.5-25.2 s, 276-306
// MB against 18.9-20.1 s, 299-336 MB; one task alone (the longest) 12.0 s,
// 140 MB against 8.0-9.2 s, 173-183 MB, the root's division by Newton's
// reciprocal (division.h) taking 0.75 s instead of 2.1 s in steps.
inline constexpr std::size_t kTransformLargestProductLimbs = std::size_t{1} << 22;

// Whether MultiplyIntegers takes an an by bn product to the transform.
constexpr bool TakesTransform(std::size_t an, std::size_t bn) {
  return an >= kTransformThresholdLimbs && bn >= kTransformThresholdLimbs &&
         an + bn >= kTransformThresholdProductLimbs && an + bn <= kTransformLargestProductLimbs;
}

// r := a * b, for any signs; r may be a or b.
void MultiplyIntegers(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);

// out := floor(a * b / 2^low) mod 2^(high - low), or that plus one modulo
// 2^(high - low), for a, b >= 0 and 0 <= low <= high: the bits [low, high)
// of the product up to a carry. Where the transform multiplication's cyclic
// product is cheaper than the whole product, it is the product modulo M =
// 2^(64 w) - 1 with 64 w >= high and 64 w >= |a b| - low: then a b = H 2^(64 w)
// + Lo with H < 2^low, and the cyclic value V = Lo + H - j M with j in {0, 1}
// agrees with Lo + H + j below bit 64 w, so that its bits [low, high) are
// Lo's plus the carry of (Lo mod 2^low) + H + j < 2^(low + 1), 0 or 1.
void ProductBits(mpz_ptr out, mpz_srcptr a, mpz_srcptr b, std::int64_t low, std::int64_t high);

// r := a * b - c * 2^shift for a, b, c >= 0 and shift >= 0, where the caller
// knows |r| < 2^bits. Where the transform multiplication's cyclic product is
// cheaper than the whole product, r is found modulo M = 2^(64 w) - 1 with
// 64 w >= bits + 2, where 2^(64 w) is 1: as the residue of the product less
// the residue of c * 2^(shift mod 64 w), taken in (-M/2, M/2), which holds
// r. Should |r| not be below 2^bits after all, the result is r plus some
// multiple of M, possibly not zero.
void ProductMinus(mpz_ptr r, mpz_srcptr a, mpz_srcptr b, mpz_srcptr c, std::int64_t shift,
                  std::int64_t bits);

// r := base^e for e >= 0, by squarings through MultiplyIntegers.
void PowerOf(std::uint32_t base, std::int64_t e, mpz_ptr r);

}  // namespace quarnel
