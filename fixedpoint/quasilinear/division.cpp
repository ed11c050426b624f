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

// Reciprocals of at most this many bits (500 limbs) come from GMP's division
// directly.
constexpr std::int64_t kDirectReciprocalBits = 64 * 500;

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
  // e is below a few times 2^m in magnitude, as y vh is near 2^(m+h): its
  // bits come from the product modulo a number of about m bits.
  Mpz e;
  {
    Mpz one;
    mpz_set_ui(one.get(), 1);
    ProductMinus(e.get(), y, vh.get(), one.get(), m + h, m + kGuardBits);
    mpz_neg(e.get(), e.get());
  }
  // e's low h - kGuardBits bits move e vh / 2^(2h) by less than 2^(1 -
  // kGuardBits) (vh < 2^(h+1)), so they are dropped before the product.
  mpz_fdiv_q_2exp(e.get(), e.get(), BitCount(h - kGuardBits));
  MultiplyIntegers(e.get(), e.get(), vh.get());
  mpz_fdiv_q_2exp(e.get(), e.get(), BitCount(h + kGuardBits));
  mpz_mul_2exp(v, vh.get(), BitCount(m - h));
  mpz_add(v, v, e.get());
}

// The further units by which WordFractionEstimate may miss.
constexpr int kWordFractionUnits = 2;

// q := floor((a 2^s) v / 2^t) within kWordFractionUnits, for a = floor(c 2^e
// / f) with the words c, f and e of options: a = (c 2^e - r) / f with r = c
// 2^e mod f < f, so that a 2^s v / 2^t = (c v 2^(e+s-t) - r v 2^(s-t)) / f.
// Each of the two terms below is floored once (a unit at most) before the
// division by f, which floors once more.
void WordFractionEstimate(const ReciprocalDivision& options, std::int64_t s, std::int64_t t,
                          mpz_srcptr v, mpz_ptr q) {
  const std::uint64_t f = options.numeratorDivisor;
  const std::int64_t e = options.numeratorShift;
  // r = c 2^e mod f, by powers of two modulo f.
  std::uint64_t power = 1 % f;
  for (std::uint64_t base = 2 % f, k = static_cast<std::uint64_t>(e); k != 0; k >>= 1) {
    if ((k & 1) != 0) power = MulMod(power, base, f);
    base = MulMod(base, base, f);
  }
  const std::uint64_t r = MulMod(options.numeratorWord % f, power, f);
  const auto scaled = [](mpz_ptr z, std::int64_t by) {
    if (by >= 0) {
      mpz_mul_2exp(z, z, BitCount(by));
    } else {
      mpz_fdiv_q_2exp(z, z, BitCount(-by));
    }
  };
  Mpz low;
  MulUint64(q, v, options.numeratorWord);
  scaled(q, e + s - t);
  MulUint64(low.get(), v, r);
  scaled(low.get(), s - t);
  mpz_sub(q, q, low.get());
  mpz_fdiv_q(q, q, Uint64Operand(f).get());
}

// v := 2^(2k) / y within a few units for y = d 2^(k - n), d of n bits: d's
// leading k bits where it is longer, d with zeros appended where shorter.
void MakeReciprocal(mpz_srcptr d, std::int64_t k, mpz_ptr v) {
  const std::int64_t n = BitLength(d);
  Mpz y;
  if (n > k) {
    mpz_tdiv_q_2exp(y.get(), d, BitCount(n - k));
  } else {
    mpz_mul_2exp(y.get(), d, BitCount(k - n));
  }
  Reciprocal(y.get(), k, v);
}

// 2^e mod m for the check prime m.
std::uint64_t PowerOfTwoMod(std::int64_t e, std::uint64_t m) {
  std::uint64_t result = 1 % m;
  for (std::uint64_t base = 2 % m; e > 0; e >>= 1, base = MulMod(base, base, m)) {
    if ((e & 1) != 0) result = MulMod(result, base, m);
  }
  return result;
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

namespace {

// QuotientByReciprocal, giving also the certified remainder N - q d where
// remainder is not null (and not q), and taking the reciprocal from cached
// where it is not null and long enough.
bool QuotientAndRestByReciprocal(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q,
                                 const ReciprocalDivision& options, mpz_ptr remainder,
                                 const Divisor* cached) {
  if (mpz_sgn(a) < 0 || mpz_sgn(d) <= 0 || shift < 0) return false;
  const std::int64_t n = BitLength(d);
  const std::int64_t quotientBits = BitLength(a) + shift - n + 1;
  // The quotient is made apart from q, which may be a or d.
  Mpz quotient;
  bool hinted = false;
  if (quotientBits <= kGuardBits || n <= kGuardBits) {
    // Too short for the estimate's truncations to pay.
    mpz_mul_2exp(quotient.get(), a, BitCount(shift));
    mpz_fdiv_q(quotient.get(), quotient.get(), d);
  } else {
    const std::int64_t k = quotientBits + kGuardBits;
    Mpz v;
    if (cached != nullptr && cached->Bits() >= k) {
      // v_c ~ 2^(k_c + n) / d for k_c >= k, shifted down: ~ 2^(k + n) / d
      // within a unit more (d's leading k bits give the same to a relative
      // 2^-k where d is longer).
      mpz_tdiv_q_2exp(v.get(), cached->Reciprocal(), BitCount(cached->Bits() - k));
    } else {
      MakeReciprocal(d, k, v.get());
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
    const std::int64_t s = shift - (n - kGuardBits);  // N / 2^(n - kGuardBits) = a 2^s
    if (options.numeratorDivisor != 0 && s >= 0) {
      hinted = true;
      WordFractionEstimate(options, s, k + kGuardBits, v.get(), quotient.get());
    } else {
      // floor(N / 2^(n - kGuardBits)), from a without N itself.
      if (s >= 0) {
        mpz_mul_2exp(quotient.get(), a, BitCount(s));
      } else {
        mpz_tdiv_q_2exp(quotient.get(), a, BitCount(-s));
      }
      MultiplyIntegers(quotient.get(), quotient.get(), v.get());
      mpz_tdiv_q_2exp(quotient.get(), quotient.get(), BitCount(k + kGuardBits));
    }
    if (mpz_sgn(quotient.get()) < 0) mpz_set_ui(quotient.get(), 0);
    ShrinkToFit(quotient.get());
  }

  // rest = N - q d, a few d at most when the estimate is right: from the
  // product modulo a number a little longer than d (ProductMinus), and held
  // to N, q and d's residues modulo a prime, which catches a wrong product
  // and an estimate too far off for that modulus alike.
  Mpz rest;
  ProductMinus(rest.get(), quotient.get(), d, a, shift, n + kGuardBits);
  AddUint64(rest.get(), rest.get(), options.productFault);
  mpz_neg(rest.get(), rest.get());
  const std::uint64_t m = options.checkPrime != 0 ? options.checkPrime : RunCheckPrime();
  const std::uint64_t numeratorResidue = MulMod(Residue(a, m), PowerOfTwoMod(shift, m), m);
  const std::uint64_t productResidue = MulMod(Residue(quotient.get(), m), Residue(d, m), m);
  if (Residue(rest.get(), m) != (numeratorResidue + m - productResidue) % m) return false;
  const int most = hinted ? kMostCorrections + kWordFractionUnits : kMostCorrections;
  for (int i = 0; mpz_sgn(rest.get()) < 0; ++i) {
    if (i == most) return false;
    mpz_add(rest.get(), rest.get(), d);
    mpz_sub_ui(quotient.get(), quotient.get(), 1);
  }
  for (int i = 0; mpz_cmp(rest.get(), d) >= 0; ++i) {
    if (i == most) return false;
    mpz_sub(rest.get(), rest.get(), d);
    mpz_add_ui(quotient.get(), quotient.get(), 1);
  }
  mpz_swap(q, quotient.get());
  if (remainder != nullptr) mpz_swap(remainder, rest.get());
  return true;
}

}  // namespace

bool QuotientByReciprocal(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q,
                          const ReciprocalDivision& options) {
  return QuotientAndRestByReciprocal(a, shift, d, q, options, nullptr, nullptr);
}

void ShiftedQuotient(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q,
                     const ReciprocalDivision& options) {
  // The reciprocal's products are at most about as long as the dividend and
  // the quotient together: the estimate's, of two numbers as long as the
  // quotient, and the certificate's cyclic q * d.
  const auto limbs = static_cast<std::size_t>((BitLength(a) + shift) / 64 + 2);
  if (limbs <= kTransformLargestProductLimbs && QuotientByReciprocal(a, shift, d, q, options)) {
    return;
  }
  QuotientInSteps(a, shift, d, q);
}

bool QuotientAndRemainder(mpz_srcptr a, mpz_srcptr d, mpz_ptr q, mpz_ptr r,
                          const Divisor* divisor) {
  const auto limbs = static_cast<std::size_t>(BitLength(a) / 64 + 2);
  if (limbs <= kTransformLargestProductLimbs &&
      QuotientAndRestByReciprocal(a, 0, d, q, {}, r, divisor)) {
    return true;
  }
  mpz_fdiv_qr(q, r, a, d);
  return false;
}

Divisor::Divisor(mpz_srcptr d, std::int64_t quotientBits) : bits_(quotientBits + kGuardBits) {
  MakeReciprocal(d, bits_, reciprocal_.get());
}

}  // namespace quarnel
