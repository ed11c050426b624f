// The round tree's word-sized steps by reciprocal (small_divisors.h) against
// plain division: the residues of the walk over the shared primes, and a
// block's round against the same round through GMP, bit for bit.
#include "fixedpoint/quasilinear/small_divisors.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "fixedpoint/compiler.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/quasilinear/word_residue.h"
#include "tests/support/check_prime.h"
#include "tests/support/seed.h"

namespace quarnel {
namespace {

constexpr std::uint64_t kMax32 = 0xFFFF'FFFFu;

// x mod m in [0, m) by the CPU's division, as the walk computed it before.
std::int64_t PlainMod(std::int64_t x, std::int64_t m) {
  const std::int64_t r = x % m;
  return r < 0 ? r + m : r;
}

struct ClassCase {
  std::uint32_t p;
  std::uint32_t a;
  std::uint32_t residue;
  const char* why;
};

const ClassCase kClassCases[] = {
    {3, 0, 0, "a = 0 in the class"},
    {3, 1, 0, "residue - a = -1"},
    {3, 2, 1, "residue - a = -1 again"},
    {3, 4, 2, "a above p"},
    {7, 7 * 1'000, 0, "a a multiple of p, residue 0"},
    {7, 7 * 1'000, 6, "a a multiple of p, residue p - 1"},
    {7, 7 * 1'000 - 1, 0, "a one below a multiple of p"},
    {1, 12'345, 0, "p = 1: every round is in the class"},
    {2'147'483'647, 0, 2'147'483'646, "p = 2^31 - 1, residue p - 1"},
    {2'147'483'647, 2'147'483'647, 0, "a = p = 2^31 - 1"},
    {4'294'967'291, kMax32, 0, "the largest 32-bit prime, a = 2^32 - 1"},
    {4'294'967'291, kMax32, 4'294'967'290, "the largest prime, both at the top"},
    {static_cast<std::uint32_t>(kMax32), kMax32, 0, "p = a = 2^32 - 1"},
    {static_cast<std::uint32_t>(kMax32), kMax32 - 1, kMax32 - 2, "p = 2^32 - 1, a = p - 1"},
    {3'486'784'401u, 2'398'124, 1'000, "3^20, a power near the top; a at the tree's last round"},
    {9'765'625, kMax32, 9'765'624, "5^10 against the largest a"},
};

TEST(SmallModulus, StepsToClassIsThePlainModuloOnEdgeCases) {
  for (const ClassCase& c : kClassCases) {
    const SmallModulus modulus(c.p);
    EXPECT_EQ(modulus.StepsToClass(c.a, c.residue),
              PlainMod(std::int64_t{c.residue} - std::int64_t{c.a}, c.p))
        << c.why;
    EXPECT_EQ(modulus.Reduce(c.a), c.a % c.p) << c.why;
  }
}

TEST(SmallModulus, ReduceAndStepsToClassAreThePlainModuloOnRandomInputs) {
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  // Moduli of every bit length, a spread over all 32 bits or near p's
  // multiples, where a rounding error of the reciprocal would show first.
  for (int bits = 1; bits <= 32; ++bits) {
    for (int k = 0; k < 4'000; ++k) {
      const std::uint64_t top = std::uint64_t{1} << (bits - 1);
      const auto p = static_cast<std::uint32_t>(top | (random() & (top - 1)));
      std::uint32_t a = static_cast<std::uint32_t>(random());
      if (k % 2 == 0) {
        const std::uint64_t multiple = (a / p) * std::uint64_t{p};
        a = static_cast<std::uint32_t>(multiple - (random() % 2) + (k % 4 == 0 ? 0 : 1));
      }
      const auto residue = static_cast<std::uint32_t>(random() % p);
      const SmallModulus modulus(p);
      ASSERT_EQ(modulus.Reduce(a), a % p) << "p " << p << " a " << a;
      ASSERT_EQ(modulus.StepsToClass(a, residue),
                PlainMod(std::int64_t{residue} - std::int64_t{a}, p))
          << "p " << p << " a " << a << " residue " << residue;
    }
  }
}

TEST(LimbDivisor, QuotientsAndRemaindersAreTheCpusOnes) {
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  // Counters and step divisors up to 2^32 - 1, and their squares: shifts
  // from 63 down to 0.
  const std::uint64_t divisors[] = {1,
                                    3,
                                    9,
                                    3'249,
                                    104'976,
                                    2'147'483'647,
                                    2'147'483'648u,
                                    kMax32,
                                    std::uint64_t{104'976} * 104'976,
                                    std::uint64_t{1} << 62,
                                    (std::uint64_t{1} << 63) + 1,
                                    kMax32 * kMax32,
                                    ~std::uint64_t{0}};
  for (const std::uint64_t d : divisors) {
    const LimbDivisor divisor(d);
    ASSERT_EQ(divisor.value(), d);
    // The high word at its limit d - 1 and at 0, the low word at both ends
    // and at random.
    for (int k = 0; k < 2'000; ++k) {
      const std::uint64_t high = k % 3 == 0 ? d - 1 : (k % 3 == 1 ? 0 : random() % d);
      const std::uint64_t low = k % 5 == 0 ? ~std::uint64_t{0} : (k % 5 == 1 ? 0 : random());
      const UInt128 n = (UInt128{high} << 64) | low;
      ASSERT_EQ(divisor.DivideFraction(high, low), static_cast<std::uint64_t>(n / d))
          << "d " << d << " high " << high << " low " << low;
      std::uint64_t remainder = 0;
      ASSERT_EQ(divisor.Divide(low, remainder), low / d) << "d " << d << " x " << low;
      ASSERT_EQ(remainder, low % d) << "d " << d << " x " << low;
    }
  }
}

// Whether u = E * q + low (modulo a prime, with low < E) and u == rho
// (mod c), from residues folded limb by limb, which share no step with the
// 2/1 divisions of BlockRound and BlockRoundPair.
bool PassHolds(const std::vector<std::uint64_t>& u, const std::vector<std::uint64_t>& q,
               std::size_t qSize, std::uint64_t e, std::uint64_t low, std::uint32_t c,
               std::uint64_t rho, std::uint64_t prime) {
  const std::uint64_t uModPrime = WordResidue(u.data(), u.size(), prime);
  const std::uint64_t qModPrime = WordResidue(q.data(), qSize, prime);
  const auto want =
      static_cast<std::uint64_t>((UInt128{qModPrime} * (e % prime) + low % prime) % prime);
  return low < e && rho < c && uModPrime == want && WordResidue(u.data(), u.size(), c) == rho;
}

// The same for two rounds, E = D^2, with the new u's residue modulo the next
// counter.
bool PairHolds(const std::vector<std::uint64_t>& u, const std::vector<std::uint64_t>& q,
               std::size_t qSize, std::uint32_t d, std::uint32_t c, std::uint32_t next,
               const BlockPairRemainders& got, std::uint64_t prime) {
  return PassHolds(u, q, qSize, std::uint64_t{d} * d, got.low, c, got.rho, prime) &&
         got.nextHigh < next && WordResidue(q.data(), qSize, next) == got.nextHigh;
}

struct BlockCase {
  std::uint32_t d;
  std::uint32_t c;  // the first round's counter; the next ones step by 2
  const char* why;
};

const BlockCase kBlockCases[] = {
    {104'976, 3, "the first series' divisor, small counters"},
    {3'249, 9'592'493, "a counter of the last rounds at 10,000,000 digits"},
    {57'121, 2'147'483'583, "counters up to 2^31 - 1"},
    {9, 1, "a counter of 1, a divisor sharing a factor with counters"},
    {1, 5, "D = 1: u is kept"},
    {2'147'483'648u, 101, "D = 2^31, a power of two"},
    {4'294'967'295u, 4'294'967'231u, "D and c near 2^32"},
};

// Limbs of a kind: 0 random, 1 long runs of zeros and ones, 2 all ones.
std::vector<std::uint64_t> MakeLimbs(std::size_t size, int kind, gmp_randstate_t random) {
  if (kind == 2) return std::vector<std::uint64_t>(size, ~std::uint64_t{0});
  Mpz z;
  const auto bits = static_cast<mp_bitcnt_t>(64 * size);
  if (kind == 0) {
    mpz_urandomb(z.get(), random, bits);
  } else {
    mpz_rrandomb(z.get(), random, bits);
  }
  std::vector<std::uint64_t> limbs(size, 0);
  const std::size_t n = mpz_size(z.get());
  for (std::size_t i = 0; i < n; ++i) limbs[i] = mpz_getlimbn(z.get(), static_cast<mp_size_t>(i));
  return limbs;
}

// Runs a block of rounds both ways from the same u and phi, two rounds at a
// time and the odd one last as the tree does, and expects every fraction,
// every phi and every u the same, and every fast pass to hold its
// identities.
void ExpectSameBlock(const BlockCase& b, std::vector<std::uint64_t> limbs, std::uint64_t phi,
                     std::uint64_t prime, const char* what) {
  std::size_t size = limbs.size();
  while (size > 0 && limbs[size - 1] == 0) --size;
  Mpz u;
  mpz_import(u.get(), size, -1, sizeof(std::uint64_t), 0, 0, limbs.data());
  std::uint64_t plainPhi = phi;
  const LimbDivisor d(b.d);
  const LimbDivisor square(std::uint64_t{b.d} * b.d);
  // 39 rounds, fewer where the counters would pass 2^32 - 1.
  const auto rounds = static_cast<int>(std::min<std::uint64_t>(39, (kMax32 - b.c) / 2 + 1));
  const auto counterOf = [&](int round) { return b.c + 2 * static_cast<std::uint32_t>(round); };
  for (int round = 0; round < rounds;) {
    const int count = round + 1 < rounds ? 2 : 1;
    const LimbDivisor counter(counterOf(round));
    const LimbDivisor next(counterOf(round + count - 1));
    const std::vector<std::uint64_t> before(limbs.data(), limbs.data() + size);
    {
      std::vector<std::uint64_t> q = before;
      std::size_t qSize = size;
      if (count == 2) {
        const BlockPairRemainders r = BlockRoundPair(q.data(), qSize, square, counter, next);
        ASSERT_TRUE(
            PairHolds(before, q, qSize, b.d, counterOf(round), counterOf(round + 1), r, prime))
            << b.why << ", " << what << ", round " << round;
      } else {
        const BlockRoundRemainders r = BlockRound(q.data(), qSize, d, counter);
        ASSERT_TRUE(PassHolds(before, q, qSize, b.d, r.digit, counterOf(round), r.rho, prime))
            << b.why << ", " << what << ", round " << round;
      }
    }
    std::uint64_t fast[2] = {};
    if (count == 2) {
      BlockRoundPairFast(limbs.data(), size, phi, counter, next, d, square, fast);
    } else {
      fast[0] = BlockRoundFast(limbs.data(), size, phi, counter, d);
    }
    for (int k = 0; k < count; ++k) {
      const std::uint64_t plain = BlockRoundPlain(u.get(), plainPhi, counterOf(round + k), b.d);
      ASSERT_EQ(fast[k], plain) << b.why << ", " << what << ", round " << round + k;
    }
    round += count;
    ASSERT_EQ(phi, plainPhi) << b.why << ", " << what << ", round " << round;
    ASSERT_EQ(size, mpz_size(u.get())) << b.why << ", " << what << ", round " << round;
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(limbs[i], mpz_getlimbn(u.get(), static_cast<mp_size_t>(i)))
          << b.why << ", " << what << ", round " << round << ", limb " << i;
    }
  }
}

TEST(BlockRound, MatchesThePlainRoundBitForBit) {
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  const std::uint64_t prime = test::CheckPrimeFromSeed(seed);
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  gmp_randseed_ui(random, static_cast<unsigned long>(seed));
  std::mt19937_64 words(seed);
  for (const BlockCase& b : kBlockCases) {
    // u = 0, shorter than a limb, one limb of all ones, a block's size and
    // beyond, of every kind of limb; phi at both ends and at random.
    ExpectSameBlock(b, {}, words(), prime, "u = 0");
    ExpectSameBlock(b, {b.d - std::uint64_t{1}}, ~std::uint64_t{0}, prime, "u = D - 1");
    ExpectSameBlock(b, {12'345}, 0, prime, "u below 2^32");
    for (const std::size_t size : {1u, 2u, 3u, 16u, 21u, 40u}) {
      for (int kind = 0; kind < 3; ++kind) {
        const std::uint64_t phi = kind == 2 ? ~std::uint64_t{0} : words();
        ExpectSameBlock(b, MakeLimbs(size, kind, random), phi, prime,
                        kind == 0 ? "random limbs" : (kind == 1 ? "runs of bits" : "all ones"));
      }
    }
    // u = D^k * c exactly: remainders of 0 at the first rounds.
    Mpz multiple;
    mpz_ui_pow_ui(multiple.get(), b.d, 20);
    mpz_mul_ui(multiple.get(), multiple.get(), b.c);
    std::vector<std::uint64_t> limbs(mpz_size(multiple.get()));
    for (std::size_t i = 0; i < limbs.size(); ++i) {
      limbs[i] = mpz_getlimbn(multiple.get(), static_cast<mp_size_t>(i));
    }
    ExpectSameBlock(b, limbs, 0, prime, "u = D^20 * c");
  }
  gmp_randclear(random);
}

TEST(BlockRound, IdentityChecksCatchAPlantedFault) {
  // The checks that hold the fast passes' algebra without GMP must see a
  // quotient one off in any limb and any remainder one off.
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  const std::uint64_t prime = test::CheckPrimeFromSeed(seed);
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  gmp_randseed_ui(random, static_cast<unsigned long>(seed));
  const std::uint32_t d = 104'976;
  const std::uint32_t c = 9'592'493;
  const std::uint32_t next = c + 2;
  const std::vector<std::uint64_t> u = MakeLimbs(16, 0, random);
  gmp_randclear(random);

  std::vector<std::uint64_t> q = u;
  std::size_t qSize = q.size();
  const BlockRoundRemainders one = BlockRound(q.data(), qSize, LimbDivisor(d), LimbDivisor(c));
  ASSERT_TRUE(PassHolds(u, q, qSize, d, one.digit, c, one.rho, prime));
  for (std::size_t i = 0; i < qSize; ++i) {
    std::vector<std::uint64_t> wrong = q;
    wrong[i] += 1;
    EXPECT_FALSE(PassHolds(u, wrong, qSize, d, one.digit, c, one.rho, prime)) << "limb " << i;
  }
  EXPECT_FALSE(PassHolds(u, q, qSize, d, (one.digit + 1) % d, c, one.rho, prime));
  EXPECT_FALSE(PassHolds(u, q, qSize, d, one.digit, c, (one.rho + 1) % c, prime));

  q = u;
  qSize = q.size();
  const BlockPairRemainders two = BlockRoundPair(q.data(), qSize, LimbDivisor(std::uint64_t{d} * d),
                                                 LimbDivisor(c), LimbDivisor(next));
  ASSERT_TRUE(PairHolds(u, q, qSize, d, c, next, two, prime));
  for (std::size_t i = 0; i < qSize; ++i) {
    std::vector<std::uint64_t> wrong = q;
    wrong[i] -= 1;
    EXPECT_FALSE(PairHolds(u, wrong, qSize, d, c, next, two, prime)) << "limb " << i;
  }
  const std::uint64_t square = std::uint64_t{d} * d;
  EXPECT_FALSE(
      PairHolds(u, q, qSize, d, c, next, {(two.low + 1) % square, two.rho, two.nextHigh}, prime));
  EXPECT_FALSE(
      PairHolds(u, q, qSize, d, c, next, {two.low, (two.rho + 1) % c, two.nextHigh}, prime));
  EXPECT_FALSE(
      PairHolds(u, q, qSize, d, c, next, {two.low, two.rho, (two.nextHigh + 1) % next}, prime));
}

}  // namespace
}  // namespace quarnel
