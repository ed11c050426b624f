// Residues modulo a word against GMP's and against a plain reduction limb by
// limb, which share no arithmetic with the folding four limbs at a time.
#include "fixedpoint/quasilinear/word_residue.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fixedpoint/compiler.h"
#include "tests/support/seed.h"

namespace quarnel {
namespace {

using Limbs = std::vector<std::uint64_t>;

// The value mod m, one limb at a time from the top.
std::uint64_t PlainResidue(const Limbs& limbs, std::uint64_t m) {
  UInt128 r = 0;
  for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) r = ((r << 64) | *limb) % m;
  return static_cast<std::uint64_t>(r);
}

std::uint64_t GmpResidue(const Limbs& limbs, std::uint64_t m) {
  if (limbs.empty()) return 0;
  return mpn_mod_1(reinterpret_cast<const mp_limb_t*>(limbs.data()),
                   static_cast<mp_size_t>(limbs.size()), static_cast<mp_limb_t>(m));
}

TEST(WordResidue, AgreesWithGmpAndThePlainReduction) {
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
  // The largest modulus, random ones just below the limit (whose powers of
  // 2^64, unlike those of 2^61 - 1, are as large as the sums allow), one
  // drawn as the engine draws its check primes, and small ones; alternated,
  // so that a thread's cached powers are replaced.
  const std::uint64_t nearLimit = kWordResidueLimit - 1 - random() % (kWordResidueLimit / 16);
  const std::uint64_t moduli[] = {kWordResidueLimit - 1,
                                  nearLimit,
                                  (std::uint64_t{1} << 60) + 33,
                                  (std::uint64_t{1} << 60) | (random() >> 4),
                                  kWordResidueLimit - 1 - random() % (kWordResidueLimit / 2),
                                  3,
                                  2147483647,
                                  1};
  // Every length class of the fold (n mod 4, one or more passes), and long
  // ones; limbs random, all ones (the sums' largest terms) or alternating.
  const std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 1000, 100'003};
  for (const std::size_t n : lengths) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      Limbs limbs(n);
      for (std::size_t i = 0; i < n; ++i) {
        limbs[i] = pattern == 0 ? random() : pattern == 1 ? kAllOnes : (i % 2 == 0 ? kAllOnes : 0);
      }
      for (const std::uint64_t m : moduli) {
        SCOPED_TRACE(testing::Message() << n << " limbs, pattern " << pattern << ", m = " << m);
        const std::uint64_t got = WordResidue(limbs.data(), n, m);
        EXPECT_EQ(got, GmpResidue(limbs, m));
        if (n <= 1000) {
          EXPECT_EQ(got, PlainResidue(limbs, m));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarnel
