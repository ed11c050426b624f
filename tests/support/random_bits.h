// Random integers of an exact bit length, for the arithmetic tests' operands.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <random>

#include "fixedpoint/quasilinear/gmp_integer.h"

namespace quarnel::test {

// z := a random number of exactly `bits` bits (bits >= 1).
inline void RandomBits(mpz_ptr z, std::int64_t bits, std::mt19937_64& random) {
  const auto limbs = static_cast<std::size_t>((bits + 63) / 64);
  mp_limb_t* d = mpz_limbs_write(z, static_cast<mp_size_t>(limbs));
  for (std::size_t i = 0; i < limbs; ++i) d[i] = random();
  mpz_limbs_finish(z, static_cast<mp_size_t>(limbs));
  mpz_tdiv_r_2exp(z, z, BitCount(bits));
  mpz_setbit(z, BitCount(bits - 1));
}

}  // namespace quarnel::test
