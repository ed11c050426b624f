#include "fixedpoint/quasilinear/exact_division.h"

#include <algorithm>

#include "fixedpoint/quasilinear/big_multiply.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/quasilinear/round_tree.h"

namespace quarnel {

namespace {

// The inverse of an odd word modulo 2^64: d d = 1 (mod 8), so d is right to
// 3 bits, and each step x (2 - d x) doubles that.
std::uint64_t WordInverse(std::uint64_t d) {
  std::uint64_t x = d;
  for (int bits = 3; bits < 64; bits *= 2) x *= 2 - d * x;
  return x;
}

// x := d^-1 mod 2^k for odd d and k >= 1.
void InverseModPowerOfTwo(mpz_srcptr d, std::int64_t k, mpz_ptr x) {
  if (k <= 64) {
    SetUint64(x, WordInverse(LowUint64(d)));
    mpz_tdiv_r_2exp(x, x, BitCount(k));
    return;
  }
  const std::int64_t h = (k + 1) / 2;
  InverseModPowerOfTwo(d, h, x);
  // e = d x_h mod 2^k = 1 + t 2^h, from d's low k bits.
  Mpz e;
  if (BitLength(d) > k) {
    mpz_tdiv_r_2exp(e.get(), d, BitCount(k));
    MultiplyIntegers(e.get(), e.get(), x);
  } else {
    MultiplyIntegers(e.get(), d, x);
  }
  mpz_tdiv_r_2exp(e.get(), e.get(), BitCount(k));
  mpz_tdiv_q_2exp(e.get(), e.get(), BitCount(h));
  // x := x_h - (x_h t mod 2^(k - h)) 2^h, taken modulo 2^k.
  MultiplyIntegers(e.get(), e.get(), x);
  mpz_tdiv_r_2exp(e.get(), e.get(), BitCount(k - h));
  mpz_mul_2exp(e.get(), e.get(), BitCount(h));
  mpz_sub(x, x, e.get());
  mpz_fdiv_r_2exp(x, x, BitCount(k));
}

// The quotient's bits at most: a < 2^|a| and d >= 2^(|d| - 1).
std::int64_t QuotientBits(mpz_srcptr a, mpz_srcptr d) {
  return std::max<std::int64_t>(1, BitLength(a) - BitLength(d) + 1);
}

// q := a x mod 2^k, the quotient a / d for d x = 1 (mod 2^k) where d divides
// a and the quotient is below 2^k. q may be a.
void TwoAdicQuotient(mpz_srcptr a, mpz_srcptr x, std::int64_t k, mpz_ptr q) {
  Mpz low;
  mpz_tdiv_r_2exp(low.get(), a, BitCount(k));
  MultiplyIntegers(q, low.get(), x);
  mpz_tdiv_r_2exp(q, q, BitCount(k));
  ShrinkToFit(q);
}

}  // namespace

int ExactQuotients(mpz_srcptr d, mpz_srcptr a, mpz_ptr qa, mpz_srcptr b, mpz_ptr qb,
                   const ExactDivision& options) {
  const auto limbs = [](std::int64_t bits) { return static_cast<std::size_t>((bits + 63) / 64); };
  const std::int64_t aBits = QuotientBits(a, d);
  const std::int64_t bBits = QuotientBits(b, d);
  // The quotients are made apart, as qa and qb may be operands.
  Mpz quotientA;
  Mpz quotientB;
  if (limbs(std::max(aBits, bBits)) < options.transformLimbs) {
    mpz_divexact(quotientA.get(), a, d);
    mpz_divexact(quotientB.get(), b, d);
    mpz_swap(qa, quotientA.get());
    mpz_swap(qb, quotientB.get());
    return 0;
  }
  {
    // An even d = 2^s d' divides a / 2^s by d' (copies made only then).
    const mp_bitcnt_t s = mpz_scan1(d, 0);
    Mpz odd;
    Mpz aOdd;
    Mpz bOdd;
    const auto shifted = [s](mpz_srcptr z, Mpz& copy) -> mpz_srcptr {
      if (s == 0) return z;
      mpz_tdiv_q_2exp(copy.get(), z, s);
      return copy.get();
    };
    Mpz x;
    InverseModPowerOfTwo(shifted(d, odd), std::max(aBits, bBits), x.get());
    if (options.inverseFault) mpz_combit(x.get(), BitCount(std::max(aBits, bBits) / 2));
    TwoAdicQuotient(shifted(a, aOdd), x.get(), aBits, quotientA.get());
    TwoAdicQuotient(shifted(b, bOdd), x.get(), bBits, quotientB.get());
  }
  // q d = a modulo the prime, for each quotient.
  const std::uint64_t m = options.checkPrime != 0 ? options.checkPrime : RunCheckPrime();
  const std::uint64_t dResidue = Residue(d, m);
  int failed = 0;
  const auto settle = [&](mpz_srcptr dividend, Mpz& quotient, mpz_ptr out) {
    if (MulMod(Residue(quotient.get(), m), dResidue, m) != Residue(dividend, m)) {
      ++failed;
      mpz_divexact(quotient.get(), dividend, d);
    }
    return [&quotient, out] { mpz_swap(out, quotient.get()); };
  };
  // Both checked before either is written, as a quotient may be the other's
  // dividend.
  const auto writeA = settle(a, quotientA, qa);
  const auto writeB = settle(b, quotientB, qb);
  writeA();
  writeB();
  return failed;
}

}  // namespace quarnel
