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
