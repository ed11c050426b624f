// Exact quotients a / d where d divides a, as the round tree's multipliers
// are made: L_right / g and L_left / g by the common divisor g of a node's
// halves. GMP's exact division serves short quotients; long ones are made
// the 2-adic way, with the transform multiplication's products.
//
// For odd d and a = q d with q < 2^K, q = a x mod 2^K for the inverse x of d
// modulo 2^K, which needs only a's low K bits. The inverse comes from
// Newton's (Hensel's) iteration: from x_h with d x_h = 1 + t 2^h (mod 2^k),
// h <= k <= 2h,
//
//     x = x_h - x_h t 2^h   gives   d x = 1 - t^2 2^(2h) = 1 (mod 2^k),
//
// doubling the bits per step from a word's inverse. One inverse serves every
// quotient by the same d. An even d = 2^s d' divides a / 2^s by d'. Each
// quotient is checked, q d = a modulo a prime; one that fails (a wrong
// product, or an a that d does not divide) is made again by GMP.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>

namespace quarnel {

// The shortest quotient, in limbs, made the 2-adic way; shorter ones go to
// GMP's exact division. Measured with quarnel-engine-bench --divide, two
// quotients by a divisor a third as long, two runs: 0.77-0.78x GMP's speed
// at 1,000 limbs, 1.09-1.27x at 2,000, 1.6x at 8,000 and 2.1x from 32,000.
inline constexpr std::size_t kExactTransformLimbs = 1500;

// Knobs of ExactQuotients; the tests turn them.
struct ExactDivision {
  // The prime of the quotients' check; 0 takes RunCheckPrime().
  std::uint64_t checkPrime = 0;
  // Quotients from this many limbs on are made the 2-adic way.
  std::size_t transformLimbs = kExactTransformLimbs;
  // A deliberate fault: the inverse's bit 0 flipped after it is made.
  bool inverseFault = false;
};

// qa := a / d and qb := b / d for d > 0 dividing a, b >= 0. The quotients
// may be any of the operands. Returns how many quotients failed their check
// and were made again by GMP (0 where all held).
int ExactQuotients(mpz_srcptr d, mpz_srcptr a, mpz_ptr qa, mpz_srcptr b, mpz_ptr qb,
                   const ExactDivision& options = {});

}  // namespace quarnel
