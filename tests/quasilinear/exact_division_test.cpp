// Exact quotients by a common divisor: the 2-adic way and GMP's against
// GMP's exact division, on the shapes where the 2-adic inverse has edges,
// and the quotients' check against a planted faulty inverse and a dividend
// that is not a multiple.
#include "fixedpoint/quasilinear/exact_division.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>

#include "fixedpoint/quasilinear/gmp_integer.h"
#include "tests/support/random_bits.h"
#include "tests/support/seed.h"

namespace quarnel {
namespace {

std::uint64_t Seed() { return test::PrintedSeed("exact division"); }

// The shape of a random number of exactly `bits` bits.
enum class Fill { kRandom, kAllOnes, kPowerOfTwo };

void MakeNumber(mpz_ptr z, std::int64_t bits, Fill fill, std::mt19937_64& random) {
  if (fill == Fill::kPowerOfTwo) {
    mpz_set_ui(z, 0);
    mpz_setbit(z, BitCount(bits - 1));
    return;
  }
  if (fill == Fill::kAllOnes) {
    mpz_set_ui(z, 0);
    mpz_setbit(z, BitCount(bits));
    mpz_sub_ui(z, z, 1);
    return;
  }
  test::RandomBits(z, bits, random);
}

struct Case {
  const char* name;
  std::int64_t quotientBits;
  std::int64_t divisorBits;
  Fill quotient;
  Fill divisor;
  bool evenDivisor;  // the divisor times 2^5
};

// Quotients of one bit to several Newton steps, a word's inverse alone and
// one step past it, divisors of one bit (d = 1), of all-ones limbs, shorter
// and longer than the quotient, and even divisors.
constexpr Case kCases[] = {
    {"one-bit quotient", 1, 500, Fill::kRandom, Fill::kRandom, false},
    {"word inverse", 64, 200, Fill::kRandom, Fill::kRandom, false},
    {"one step past a word", 65, 70, Fill::kAllOnes, Fill::kRandom, false},
    {"divisor one", 5'000, 1, Fill::kRandom, Fill::kRandom, false},
    {"all-ones limbs", 20'000, 6'400, Fill::kAllOnes, Fill::kAllOnes, false},
    {"tree shaped", 300'000, 100'000, Fill::kRandom, Fill::kRandom, false},
    {"long divisor", 40'000, 200'000, Fill::kRandom, Fill::kRandom, false},
    {"even divisor", 30'000, 9'000, Fill::kRandom, Fill::kRandom, true},
    {"power of two divisor", 10'000, 301, Fill::kRandom, Fill::kPowerOfTwo, false},
};

// Every case both ways: the 2-adic way from 1 limb on and GMP's below the
// default threshold, and the default choice; the second dividend is a
// shorter multiple of the same divisor, as a node's other half is.
TEST(ExactQuotients, MatchGmpsExactDivision) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Mpz d, qa, qb, a, b;
    MakeNumber(d.get(), c.divisorBits, c.divisor, random);
    if (c.evenDivisor) mpz_mul_2exp(d.get(), d.get(), 5);
    MakeNumber(qa.get(), c.quotientBits, c.quotient, random);
    MakeNumber(qb.get(), std::max<std::int64_t>(1, c.quotientBits - 70), c.quotient, random);
    mpz_mul(a.get(), qa.get(), d.get());
    mpz_mul(b.get(), qb.get(), d.get());
    for (const std::size_t transformLimbs : {std::size_t{1}, kExactTransformLimbs}) {
      SCOPED_TRACE("from " + std::to_string(transformLimbs) + " limbs");
      Mpz gotA, gotB;
      ExactDivision options;
      options.transformLimbs = transformLimbs;
      EXPECT_EQ(ExactQuotients(d.get(), a.get(), gotA.get(), b.get(), gotB.get(), options), 0);
      EXPECT_EQ(mpz_cmp(gotA.get(), qa.get()), 0);
      EXPECT_EQ(mpz_cmp(gotB.get(), qb.get()), 0);
    }
  }
}

// Zero dividends, and quotients written over their own dividends.
TEST(ExactQuotients, ZeroAndQuotientsInPlace) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  Mpz d, q, a, b, zero;
  MakeNumber(d.get(), 3'000, Fill::kRandom, random);
  MakeNumber(q.get(), 9'000, Fill::kRandom, random);
  mpz_mul(a.get(), q.get(), d.get());
  mpz_set(b.get(), a.get());
  for (const std::size_t transformLimbs : {std::size_t{1}, kExactTransformLimbs}) {
    ExactDivision options;
    options.transformLimbs = transformLimbs;
    Mpz x, y;
    mpz_set(x.get(), a.get());
    EXPECT_EQ(ExactQuotients(d.get(), x.get(), x.get(), zero.get(), y.get(), options), 0);
    EXPECT_EQ(mpz_cmp(x.get(), q.get()), 0);
    EXPECT_EQ(mpz_sgn(y.get()), 0);
    // Each quotient written over the other's dividend.
    mpz_set(x.get(), a.get());
    mpz_set(y.get(), b.get());
    EXPECT_EQ(ExactQuotients(d.get(), x.get(), y.get(), y.get(), x.get(), options), 0);
    EXPECT_EQ(mpz_cmp(x.get(), q.get()), 0);
    EXPECT_EQ(mpz_cmp(y.get(), q.get()), 0);
  }
}

// A faulty inverse gives wrong quotients that the check modulo the prime
// catches, whatever the prime; GMP then makes them, so they are still right.
// Without the check the fault would pass: the quotients are as long as
// right ones.
TEST(ExactQuotients, FaultyInverseIsCaughtAndMadeAgain) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  Mpz d, qa, qb, a, b;
  MakeNumber(d.get(), 100'000, Fill::kRandom, random);
  MakeNumber(qa.get(), 250'000, Fill::kRandom, random);
  MakeNumber(qb.get(), 240'000, Fill::kRandom, random);
  mpz_mul(a.get(), qa.get(), d.get());
  mpz_mul(b.get(), qb.get(), d.get());
  for (const std::uint64_t prime : {std::uint64_t{0}, std::uint64_t{2'305'843'009'213'693'951}}) {
    SCOPED_TRACE("prime " + std::to_string(prime));
    ExactDivision options;
    options.checkPrime = prime;
    options.transformLimbs = 1;
    options.inverseFault = true;
    Mpz gotA, gotB;
    EXPECT_EQ(ExactQuotients(d.get(), a.get(), gotA.get(), b.get(), gotB.get(), options), 2);
    EXPECT_EQ(mpz_cmp(gotA.get(), qa.get()), 0);
    EXPECT_EQ(mpz_cmp(gotB.get(), qb.get()), 0);
  }
}

// A dividend that the divisor does not divide fails the check rather than
// passing as a quotient.
TEST(ExactQuotients, NonMultipleFailsTheCheck) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  Mpz d, q, a, b, gotA, gotB;
  MakeNumber(d.get(), 20'000, Fill::kRandom, random);
  MakeNumber(q.get(), 60'000, Fill::kRandom, random);
  mpz_mul(b.get(), q.get(), d.get());
  mpz_add_ui(a.get(), b.get(), 1);
  ExactDivision options;
  options.transformLimbs = 1;
  EXPECT_EQ(ExactQuotients(d.get(), a.get(), gotA.get(), b.get(), gotB.get(), options), 1);
  EXPECT_EQ(mpz_cmp(gotB.get(), q.get()), 0);
}

}  // namespace
}  // namespace quarnel
