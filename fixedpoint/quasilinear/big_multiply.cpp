#include "fixedpoint/quasilinear/big_multiply.h"

#include <algorithm>

#include "fixedpoint/ntt/multiply.h"
#include "fixedpoint/quasilinear/gmp_integer.h"

namespace quarnel {

static_assert(kTransformLargestProductLimbs <= ntt::kMaxProductLimbs);

void MultiplyIntegers(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) {
  const std::size_t an = mpz_size(a);
  const std::size_t bn = mpz_size(b);
  if (!TakesTransform(an, bn)) {
    mpz_mul(r, a, b);
    return;
  }
  // Into a fresh integer, so that r may be an operand.
  Mpz product;
  const std::size_t rn = an + bn;
  mp_limb_t* out = mpz_limbs_write(product.get(), static_cast<mp_size_t>(rn));
  ntt::Multiply(out, mpz_limbs_read(a), an, mpz_limbs_read(b), bn);
  std::size_t size = rn;
  while (size > 0 && out[size - 1] == 0) --size;
  const auto signedSize = static_cast<mp_size_t>(size);
  mpz_limbs_finish(product.get(), mpz_sgn(a) * mpz_sgn(b) < 0 ? -signedSize : signedSize);
  mpz_swap(r, product.get());
}

namespace {

// Whether a cyclic product of w >= minLimbs limbs is worth taking over the
// whole product of an and bn limbs: both through the transform, and its
// transform shorter.
bool CyclicPays(std::size_t an, std::size_t bn, std::size_t minLimbs) {
  if (!TakesTransform(an, bn) || minLimbs > kTransformLargestProductLimbs) {
    return false;
  }
  const ntt::Plan whole = ntt::PlanFor(an, bn);
  const ntt::Plan cyclic = ntt::CyclicPlanFor(an, bn, minLimbs);
  return cyclic.primes * cyclic.length < whole.primes * whole.length;
}

// value := a value congruent to a * b modulo 2^(64 w) - 1, in [0, 2^(64 w) -
// 1], for the w >= minLimbs the transform chooses; returns w.
std::size_t CyclicProduct(mpz_ptr value, mpz_srcptr a, mpz_srcptr b, std::size_t minLimbs) {
  const std::size_t an = mpz_size(a);
  const std::size_t bn = mpz_size(b);
  const std::size_t w = ntt::CyclicLimbs(an, bn, minLimbs);
  Mpz product;  // fresh, so that value may be an operand
  mp_limb_t* limbs = mpz_limbs_write(product.get(), static_cast<mp_size_t>(w));
  ntt::MultiplyCyclic(limbs, minLimbs, mpz_limbs_read(a), an, mpz_limbs_read(b), bn);
  std::size_t size = w;
  while (size > 0 && limbs[size - 1] == 0) --size;
  mpz_limbs_finish(product.get(), static_cast<mp_size_t>(size));
  mpz_swap(value, product.get());
  return w;
}

}  // namespace

void ProductMinus(mpz_ptr r, mpz_srcptr a, mpz_srcptr b, mpz_srcptr c, std::int64_t shift,
                  std::int64_t bits) {
  const std::size_t an = mpz_size(a);
  const std::size_t bn = mpz_size(b);
  const auto minLimbs = std::max({an, bn, static_cast<std::size_t>((bits + 2 + 63) / 64)});
  if (!CyclicPays(an, bn, minLimbs)) {
    Mpz scaled;
    mpz_mul_2exp(scaled.get(), c, BitCount(shift));
    MultiplyIntegers(r, a, b);
    mpz_sub(r, r, scaled.get());
    return;
  }
  Mpz value;
  const std::size_t w = CyclicProduct(value.get(), a, b, minLimbs);
  const auto wrapBits = static_cast<std::int64_t>(64 * w);
  Mpz modulus;  // M
  mpz_setbit(modulus.get(), BitCount(wrapBits));
  mpz_sub_ui(modulus.get(), modulus.get(), 1);
  // c 2^shift modulo M, its limbs from 64 w on folded down onto the bottom.
  Mpz folded;
  mpz_mul_2exp(folded.get(), c, BitCount(shift % wrapBits));
  Mpz high;
  while (BitLength(folded.get()) > wrapBits) {
    mpz_tdiv_q_2exp(high.get(), folded.get(), BitCount(wrapBits));
    mpz_tdiv_r_2exp(folded.get(), folded.get(), BitCount(wrapBits));
    mpz_add(folded.get(), folded.get(), high.get());
  }
  mpz_sub(r, value.get(), folded.get());  // in (-M, M]
  if (mpz_sgn(r) < 0) mpz_add(r, r, modulus.get());
  mpz_tdiv_q_2exp(high.get(), modulus.get(), 1);  // (M - 1) / 2
  if (mpz_cmp(r, high.get()) > 0) mpz_sub(r, r, modulus.get());
}

void ProductBits(mpz_ptr out, mpz_srcptr a, mpz_srcptr b, std::int64_t low, std::int64_t high) {
  const std::size_t an = mpz_size(a);
  const std::size_t bn = mpz_size(b);
  const std::int64_t productBits = BitLength(a) + BitLength(b);
  const auto minLimbs =
      std::max({an, bn, static_cast<std::size_t>((std::max(high, productBits - low) + 63) / 64)});
  if (CyclicPays(an, bn, minLimbs)) {
    CyclicProduct(out, a, b, minLimbs);
  } else {
    MultiplyIntegers(out, a, b);
  }
  mpz_tdiv_q_2exp(out, out, BitCount(low));
  mpz_tdiv_r_2exp(out, out, BitCount(high - low));
  ShrinkToFit(out);
}

void PowerOf(std::uint32_t base, std::int64_t e, mpz_ptr r) {
  // GMP's own power is as fast up to squarings far below the threshold.
  if (e < 4096) {
    mpz_ui_pow_ui(r, SmallWord(base), BitCount(e));
    return;
  }
  PowerOf(base, e / 2, r);
  MultiplyIntegers(r, r, r);
  if (e % 2 != 0) mpz_mul_ui(r, r, SmallWord(base));
}

}  // namespace quarnel
