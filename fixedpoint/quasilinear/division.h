// The root's quotient floor(a * 2^shift / d): the plain one in GMP's
// division steps, a fast one by a reciprocal from Newton's iteration, and the
// choice between them; and the conversion's quotients and remainders by
// powers of ten, each power's reciprocal made once.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "fixedpoint/quasilinear/gmp_integer.h"

namespace quarnel {

// q := floor(a * 2^shift / d) for a >= 0, d > 0 and shift >= 0, a few
// quotient bits at a time with the remainder carried: each step divides a
// number only a little longer than d, which keeps GMP's scratch near d's
// length rather than a multiple of the whole dividend's.
void QuotientInSteps(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q);

// Knobs of QuotientByReciprocal; the tests turn them.
struct ReciprocalDivision {
  // The prime of the product check, below 2^62; 0 takes RunCheckPrime().
  std::uint64_t checkPrime = 0;
  // Deliberate faults: added to the reciprocal in units that move the
  // quotient's estimate by up to one each, and to the product q * d that the
  // certificate uses.
  std::int64_t reciprocalFault = 0;
  std::uint64_t productFault = 0;
  // The dividend's form where the caller knows it: a = floor(c * 2^e / f)
  // for the words c = numeratorWord and f = numeratorDivisor (0: unknown)
  // and e = numeratorShift. The estimate is then made from c, f and the
  // reciprocal with word products, instead of a's product with the
  // reciprocal, which is as long as the quotient.
  std::uint64_t numeratorWord = 0;
  std::uint64_t numeratorDivisor = 0;
  std::int64_t numeratorShift = 0;
};

// The same quotient from an approximate reciprocal of d's leading bits,
// made by Newton's iteration with MultiplyIntegers. The approximate quotient
// is then corrected and certified by its exact remainder,
// 0 <= a * 2^shift - q * d < d, with the product q * d checked modulo a
// prime. Returns false, q unspecified, where the check fails or the
// approximation is further off than a few units.
bool QuotientByReciprocal(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q,
                          const ReciprocalDivision& options = {});

// The quotient by the reciprocal where its products go to the transform
// multiplication, in steps otherwise and wherever the reciprocal's
// certificate fails. options as for QuotientByReciprocal.
void ShiftedQuotient(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q,
                     const ReciprocalDivision& options = {});

// The reciprocal of a divisor d, made once for the quotients by d of up to
// quotientBits bits (the conversion divides by each power of ten it uses
// many times); shorter quotients take its leading bits.
class Divisor {
 public:
  Divisor(mpz_srcptr d, std::int64_t quotientBits);
  mpz_srcptr Reciprocal() const { return reciprocal_.get(); }
  std::int64_t Bits() const { return bits_; }

 private:
  std::int64_t bits_;
  Mpz reciprocal_;
};

// q := floor(a / d) and r := a - q d, for a >= 0, d > 0, q and r distinct:
// the quotient by the reciprocal (divisor's, made for this d, where given)
// with the remainder its certificate makes exactly, or GMP's division where
// the certificate fails. Returns whether the reciprocal's quotient held.
bool QuotientAndRemainder(mpz_srcptr a, mpz_srcptr d, mpz_ptr q, mpz_ptr r,
                          const Divisor* divisor = nullptr);

}  // namespace quarnel
