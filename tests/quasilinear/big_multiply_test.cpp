// The engine's multiplication against mpz_mul on both sides of its threshold,
// for every sign, with the result over an operand, and for squares.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "fixedpoint/quasilinear/big_multiply.h"
#include "fixedpoint/ntt/multiply.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "tests/support/seed.h"

namespace quarnel {
namespace {

std::uint64_t Seed() { return test::PrintedSeed("MultiplyIntegers"); }

void RandomInteger(mpz_ptr z, std::size_t limbs, int sign, std::mt19937_64& random) {
  mp_limb_t* d = mpz_limbs_write(z, static_cast<mp_size_t>(limbs));
  for (std::size_t i = 0; i < limbs; ++i) d[i] = random();
  d[limbs - 1] |= mp_limb_t{1} << 63;
  const auto size = static_cast<mp_size_t>(limbs);
  mpz_limbs_finish(z, sign < 0 ? -size : size);
}

struct Case {
  std::size_t an;
  std::size_t bn;
};

TEST(MultiplyIntegers, MatchesMpzMulForEverySignAndAlias) {
  std::mt19937_64 random(Seed());
  // Both sides of the shorter operand's limit and of the product's.
  const std::size_t t = kTransformThresholdLimbs;
  const std::size_t p = kTransformThresholdProductLimbs;
  for (const Case c :
       {Case{1, 1}, Case{t - 1, t - 1}, Case{t - 1, 50 * t}, Case{t, p - t - 1}, Case{t, p - t},
        Case{p / 2, p / 2}, Case{t, 3 * t + 7}, Case{20000, 20000}}) {
    for (const int aSign : {1, -1}) {
      for (const int bSign : {1, -1}) {
        SCOPED_TRACE(std::to_string(c.an) + "x" + std::to_string(c.bn) + " signs " +
                     std::to_string(aSign) + " " + std::to_string(bSign));
        Mpz a, b, expected, r;
        RandomInteger(a.get(), c.an, aSign, random);
        RandomInteger(b.get(), c.bn, bSign, random);
        mpz_mul(expected.get(), a.get(), b.get());
        MultiplyIntegers(r.get(), a.get(), b.get());
        EXPECT_EQ(mpz_cmp(r.get(), expected.get()), 0);

        Mpz overA, overB;
        mpz_set(overA.get(), a.get());
        MultiplyIntegers(overA.get(), overA.get(), b.get());
        EXPECT_EQ(mpz_cmp(overA.get(), expected.get()), 0);
        mpz_set(overB.get(), b.get());
        MultiplyIntegers(overB.get(), a.get(), overB.get());
        EXPECT_EQ(mpz_cmp(overB.get(), expected.get()), 0);

        Mpz square, squareExpected;
        mpz_mul(squareExpected.get(), a.get(), a.get());
        MultiplyIntegers(square.get(), a.get(), a.get());
        EXPECT_EQ(mpz_cmp(square.get(), squareExpected.get()), 0);
      }
    }
  }
}

TEST(MultiplyIntegers, ZeroTimesLargeIsZero) {
  std::mt19937_64 random(Seed());
  Mpz zero, large, r;
  RandomInteger(large.get(), 4 * kTransformThresholdLimbs, -1, random);
  SetUint64(r.get(), 99);
  MultiplyIntegers(r.get(), zero.get(), large.get());
  EXPECT_EQ(mpz_sgn(r.get()), 0);
}

// ProductBits against the exact product's bits: at most one too many, modulo
// the window. Windows whose low end sits a bit below the cyclic product's
// wrap bring the product's top back in at nearly full size, so that the carry
// it allows happens in about a quarter of them, and must be seen; below the
// threshold the window is exact.
TEST(ProductBits, IsTheProductsWindowUpToOneCarry) {
  std::mt19937_64 random(Seed());
  const std::size_t t = kTransformThresholdLimbs;
  const std::size_t p = kTransformThresholdProductLimbs;
  int carries = 0;
  int windows = 0;
  for (const Case c :
       {Case{t - 1, t / 2}, Case{p - t, t}, Case{3 * t, 2 * t + 5}, Case{8 * t, 3 * t}}) {
    for (int trial = 0; trial < 20; ++trial) {
      Mpz a, b;
      RandomInteger(a.get(), c.an, 1, random);
      RandomInteger(b.get(), c.bn, 1, random);
      const std::int64_t productBits = BitLength(a.get()) + BitLength(b.get());
      const std::size_t wrap = TakesTransform(c.an, c.bn)
                                   ? ntt::CyclicLimbs(c.an, c.bn, c.an + c.bn / 4)
                                   : c.an + c.bn / 4;
      const std::int64_t low = productBits - 64 * static_cast<std::int64_t>(wrap) + 1;
      const std::int64_t high = low + 200 + static_cast<std::int64_t>(random() % 1000);
      Mpz exact, got, window;
      mpz_mul(exact.get(), a.get(), b.get());
      mpz_tdiv_q_2exp(exact.get(), exact.get(), BitCount(low));
      mpz_tdiv_r_2exp(exact.get(), exact.get(), BitCount(high - low));
      ProductBits(got.get(), a.get(), b.get(), low, high);
      mpz_sub(window.get(), got.get(), exact.get());
      mpz_fdiv_r_2exp(window.get(), window.get(), BitCount(high - low));
      SCOPED_TRACE(std::to_string(c.an) + "x" + std::to_string(c.bn) + " bits [" +
                   std::to_string(low) + ", " + std::to_string(high) + ")");
      ASSERT_LE(mpz_cmp_ui(window.get(), 1), 0);
      if (!TakesTransform(c.an, c.bn)) {
        ASSERT_EQ(mpz_sgn(window.get()), 0);
      }
      carries += mpz_sgn(window.get());
      ++windows;
    }
  }
  EXPECT_GT(carries, 0) << "of " << windows << " windows";
}

// ProductMinus against the exact a b - c 2^shift: differences of either
// sign, zero and at the edge of the promised bound, on both sides of the
// threshold and with the product longer or shorter than c 2^shift's wrap;
// and where the bound does not hold, a result off by a multiple of the
// modulus, which a check modulo a prime then sees.
TEST(ProductMinus, IsTheExactDifferenceWithinItsBound) {
  std::mt19937_64 random(Seed());
  const std::size_t t = kTransformThresholdLimbs;
  for (const Case c :
       {Case{t - 1, t / 2}, Case{3 * t, 4 * t}, Case{4 * t, 3 * t + 5}, Case{10 * t, 2 * t}}) {
    for (const std::int64_t away : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1},
                                    std::int64_t{1} << 20, -(std::int64_t{1} << 20)}) {
      // c 2^shift = a b - r for |r| about bn limbs (as the quotient's remainder
      // is about the divisor's size), shift a few limbs and odd.
      Mpz a, b, r, cc, got, expected;
      RandomInteger(a.get(), c.an, 1, random);
      RandomInteger(b.get(), c.bn, 1, random);
      const std::int64_t shift = 64 * 3 + 5;
      RandomInteger(r.get(), c.bn, random() % 2 == 0 ? 1 : -1, random);
      mpz_mul(cc.get(), a.get(), b.get());
      mpz_sub(cc.get(), cc.get(), r.get());
      mpz_fdiv_q_2exp(cc.get(), cc.get(), BitCount(shift));
      if (away >= 0) {
        mpz_add_ui(cc.get(), cc.get(), static_cast<unsigned long>(away));
      } else {
        mpz_sub_ui(cc.get(), cc.get(), static_cast<unsigned long>(-away));
      }
      mpz_mul_2exp(expected.get(), cc.get(), BitCount(shift));
      mpz_mul(got.get(), a.get(), b.get());
      mpz_sub(expected.get(), got.get(), expected.get());
      const std::int64_t bits = BitLength(expected.get()) + 1;
      SCOPED_TRACE(std::to_string(c.an) + "x" + std::to_string(c.bn) + " away " +
                   std::to_string(away) + " bits " + std::to_string(bits));
      ProductMinus(got.get(), a.get(), b.get(), cc.get(), shift, bits);
      EXPECT_EQ(mpz_cmp(got.get(), expected.get()), 0);
    }
  }

  // The bound broken by far: the result is off by a multiple of a modulus
  // that no small prime divides, so its residue differs.
  Mpz a, b, zero, got, exact;
  RandomInteger(a.get(), 4 * t, 1, random);
  RandomInteger(b.get(), 3 * t, 1, random);
  ProductMinus(got.get(), a.get(), b.get(), zero.get(), 0, 64 * 3 * static_cast<std::int64_t>(t));
  mpz_mul(exact.get(), a.get(), b.get());
  EXPECT_NE(mpz_cmp(got.get(), exact.get()), 0);
  const std::uint64_t prime = 2'305'843'009'213'693'951;  // 2^61 - 1
  EXPECT_NE(Residue(got.get(), prime), Residue(exact.get(), prime));
}

// Powers made by squarings through the transform, against GMP's own power:
// exponents below, at and above where the squarings start, odd and even,
// for the bases the engine takes (the series' step divisors, ten).
TEST(PowerOf, MatchesGmpsPower) {
  for (const std::uint32_t base : {2u, 10u, 324u, 3249u, 57121u, 4294967291u}) {
    for (const std::int64_t e : {0, 1, 4095, 4096, 4097, 50'001, 200'000, 1'000'003}) {
      SCOPED_TRACE(std::to_string(base) + "^" + std::to_string(e));
      Mpz expected, got;
      mpz_ui_pow_ui(expected.get(), base, static_cast<unsigned long>(e));
      PowerOf(base, e, got.get());
      EXPECT_EQ(mpz_cmp(got.get(), expected.get()), 0);
    }
  }
}

}  // namespace
}  // namespace quarnel
