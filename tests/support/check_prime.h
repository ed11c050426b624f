// The prime of the engine's node and product checks in a test, drawn from
// the test's seed like everything else random in it, so that QUARNEL_SEED
// replays it too.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <random>

namespace quarnel::test {

// The first prime after a number between 2^60 and 2^61 drawn from seed.
inline std::uint64_t CheckPrimeFromSeed(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const std::uint64_t start = (random() >> 4) | (std::uint64_t{1} << 60);
  mpz_t z;
  mpz_init(z);
  mpz_import(z, 1, 1, sizeof start, 0, 0, &start);
  mpz_nextprime(z, z);
  std::uint64_t prime = 0;
  mpz_export(&prime, nullptr, 1, sizeof prime, 0, 0, z);
  mpz_clear(z);
  return prime;
}

}  // namespace quarnel::test
