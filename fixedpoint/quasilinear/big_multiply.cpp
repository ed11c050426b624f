#include "fixedpoint/quasilinear/big_multiply.h"

#include <algorithm>

#include "fixedpoint/ntt/multiply.h"
#include "fixedpoint/quasilinear/gmp_integer.h"

namespace quarnel {

static_assert(kTransformLargestProductLimbs <= ntt::kMaxProductLimbs);

void MultiplyIntegers(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) {
  const std::size_t an = mpz_size(a);
  const std::size_t bn = mpz_size(b);
  if (std::min(an, bn) < kTransformThresholdLimbs || an + bn > kTransformLargestProductLimbs) {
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

void ProductBits(mpz_ptr out, mpz_srcptr a, mpz_srcptr b, std::int64_t low, std::int64_t high) {
  const std::size_t an = mpz_size(a);
  const std::size_t bn = mpz_size(b);
  const std::int64_t productBits = BitLength(a) + BitLength(b);
  const auto minLimbs =
      std::max({an, bn, static_cast<std::size_t>((std::max(high, productBits - low) + 63) / 64)});
  const bool transform = std::min(an, bn) >= kTransformThresholdLimbs &&
                         an + bn <= kTransformLargestProductLimbs &&
                         minLimbs <= kTransformLargestProductLimbs;
  if (transform) {
    const ntt::Plan whole = ntt::PlanFor(an, bn);
    const ntt::Plan cyclic = ntt::CyclicPlanFor(an, bn, minLimbs);
    if (cyclic.primes * cyclic.length < whole.primes * whole.length) {
      Mpz value;
      const std::size_t w = ntt::CyclicLimbs(an, bn, minLimbs);
      mp_limb_t* limbs = mpz_limbs_write(value.get(), static_cast<mp_size_t>(w));
      ntt::MultiplyCyclic(limbs, minLimbs, mpz_limbs_read(a), an, mpz_limbs_read(b), bn);
      std::size_t size = w;
      while (size > 0 && limbs[size - 1] == 0) --size;
      mpz_limbs_finish(value.get(), static_cast<mp_size_t>(size));
      mpz_tdiv_q_2exp(out, value.get(), BitCount(low));
      mpz_tdiv_r_2exp(out, out, BitCount(high - low));
      return;
    }
  }
  MultiplyIntegers(out, a, b);
  mpz_tdiv_q_2exp(out, out, BitCount(low));
  mpz_tdiv_r_2exp(out, out, BitCount(high - low));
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
