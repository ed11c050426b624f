// With N = a * 2^shift, n the bits of d and k = (bits of the quotient) + 64,
// the quotient depends only on the leading k bits of d: with y = d * 2^(k-n)
// (d's leading k bits when d is longer, d with zeros appended when it is
// shorter) and v within a few units of 2^(2k) / y, the estimate
//
//     q' = floor(floor(N / 2^(n - 64)) * v / 2^(k + 64))
//
// lies within a unit or two of floor(N / d), as N / d = N v / 2^(n + k) up to
// a relative 2^(1-k). The exact remainder N - q' d then corrects q' and
// certifies it. v comes from Newton's iteration for 1/y,
// V' = V + V (1 - y V), which doubles the correct bits per step, from a
// reciprocal of y's leading half.
#include "fixedpoint/quasilinear/division.h"

#include <algorithm>

#include "fixedpoint/quasilinear/big_multiply.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/quasilinear/round_tree.h"

namespace quarnel {

namespace {

// The guard bits of the reciprocal's steps and of the quotient estimate.
constexpr std::int64_t kGuardBits = 64;

// Reciprocals of at most this many bits come from GMP's division directly.
constexpr std::int64_t kDirectReciprocalBits =
    64 * static_cast<std::int64_t>(kTransformThresholdLimbs);

// Corrections of the estimate beyond which the certificate gives up.
constexpr int kMostCorrections = 4;

// v := 2^(2m) / y within a few units, for y of exactly m bits.
void Reciprocal(mpz_srcptr y, std::int64_t m, mpz_ptr v) {
  if (m <= kDirectReciprocalBits) {
    mpz_set_ui(v, 1);
    mpz_mul_2exp(v, v, BitCount(2 * m));
    mpz_tdiv_q(v, v, y);
    return;
  }
  // vh ~ 2^(2h) / yh for y's leading h bits, then with e = 2^(m+h) - y vh,
  // v = vh 2^(m-h) + vh e / 2^(2h).
  const std::int64_t h = m / 2 + kGuardBits;
  Mpz vh;
  {
    Mpz yh;
    mpz_tdiv_q_2exp(yh.get(), y, BitCount(m - h));
    Reciprocal(yh.get(), h, vh.get());
  }
  Mpz e;
  MultiplyIntegers(e.get(), y, vh.get());
  Mpz power;
  mpz_setbit(power.get(), BitCount(m + h));
  mpz_sub(e.get(), power.get(), e.get());
  power = Mpz();
  MultiplyIntegers(e.get(), e.get(), vh.get());
  mpz_fdiv_q_2exp(e.get(), e.get(), BitCount(2 * h));
  mpz_mul_2exp(v, vh.get(), BitCount(m - h));
  mpz_add(v, v, e.get());
}

}  // namespace

void QuotientInSteps(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q) {
  const std::int64_t step = std::max<std::int64_t>(64, BitLength(d) / 4);
  Mpz rest;
  mpz_fdiv_qr(q, rest.get(), a, d);
  Mpz part;
  for (std::int64_t done = 0; done < shift;) {
    const std::int64_t bits = std::min(step, shift - done);
    mpz_mul_2exp(rest.get(), rest.get(), BitCount(bits));
    mpz_fdiv_qr(part.get(), rest.get(), rest.get(), d);
    mpz_mul_2exp(q, q, BitCount(bits));
    mpz_add(q, q, part.get());
    done += bits;
  }
}

bool QuotientByReciprocal(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q,
                          const ReciprocalDivision& options) {
  if (mpz_sgn(a) < 0 || mpz_sgn(d) <= 0 || shift < 0) return false;
  const std::int64_t n = BitLength(d);
  const std::int64_t quotientBits = BitLength(a) + shift - n + 1;
  Mpz numerator;  // N
  mpz_mul_2exp(numerator.get(), a, BitCount(shift));
  if (quotientBits <= kGuardBits || n <= kGuardBits) {
    // Too short for the estimate's truncations to pay.
    mpz_fdiv_q(q, numerator.get(), d);
  } else {
    const std::int64_t k = quotientBits + kGuardBits;
    Mpz v;
    {
      Mpz y;
      if (n > k) {
        mpz_tdiv_q_2exp(y.get(), d, BitCount(n - k));
      } else {
        mpz_mul_2exp(y.get(), d, BitCount(k - n));
      }
      Reciprocal(y.get(), k, v.get());
    }
    if (options.reciprocalFault != 0) {
      // In units of 2^64, each of which moves the estimate by up to a unit.
      Mpz fault;
      mpz_set_si(fault.get(), 1);
      mpz_mul_2exp(fault.get(), fault.get(), BitCount(kGuardBits));
      if (options.reciprocalFault < 0) mpz_neg(fault.get(), fault.get());
      const auto units = static_cast<std::uint64_t>(
          options.reciprocalFault < 0 ? -options.reciprocalFault : options.reciprocalFault);
      MulUint64(fault.get(), fault.get(), units);
      mpz_add(v.get(), v.get(), fault.get());
    }
    mpz_tdiv_q_2exp(q, numerator.get(), BitCount(n - kGuardBits));
    MultiplyIntegers(q, q, v.get());
    mpz_tdiv_q_2exp(q, q, BitCount(k + kGuardBits));
    if (mpz_sgn(q) < 0) mpz_set_ui(q, 0);
  }

  // rest = N - q d, with q d held to its residues modulo a prime.
  Mpz rest;
  MultiplyIntegers(rest.get(), q, d);
  AddUint64(rest.get(), rest.get(), options.productFault);
  const std::uint64_t m = options.checkPrime != 0 ? options.checkPrime : RunCheckPrime();
  if (Residue(rest.get(), m) != MulMod(Residue(q, m), Residue(d, m), m)) return false;
  mpz_sub(rest.get(), numerator.get(), rest.get());
  numerator = Mpz();
  for (int i = 0; mpz_sgn(rest.get()) < 0; ++i) {
    if (i == kMostCorrections) return false;
    mpz_add(rest.get(), rest.get(), d);
    mpz_sub_ui(q, q, 1);
  }
  for (int i = 0; mpz_cmp(rest.get(), d) >= 0; ++i) {
    if (i == kMostCorrections) return false;
    mpz_sub(rest.get(), rest.get(), d);
    mpz_add_ui(q, q, 1);
  }
  return true;
}

void ShiftedQuotient(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q) {
  // The largest product of the reciprocal's is the certificate's q * d, about
  // as long as the dividend.
  const auto limbs = static_cast<std::size_t>((BitLength(a) + shift) / 64 + 2);
  if (limbs <= kTransformLargestProductLimbs && QuotientByReciprocal(a, shift, d, q)) return;
  QuotientInSteps(a, shift, d, q);
}

}  // namespace quarnel
