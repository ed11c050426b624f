// The root's quotient floor(a * 2^shift / d): the reciprocal division and the
// division in steps against GMP's one division of the whole dividend, and the
// reciprocal's certificate against planted faults.
#include "fixedpoint/quasilinear/division.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>

#include "fixedpoint/quasilinear/big_multiply.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "tests/support/random_bits.h"
#include "tests/support/seed.h"

namespace quarnel {
namespace {

std::uint64_t Seed() { return test::PrintedSeed("division"); }

using test::RandomBits;

// floor(a * 2^shift / d) by GMP in one division.
void Expected(mpz_srcptr a, std::int64_t shift, mpz_srcptr d, mpz_ptr q) {
  mpz_mul_2exp(q, a, BitCount(shift));
  mpz_fdiv_q(q, q, d);
}

// The remainder a dividend is made to leave, where the case makes it.
enum class Rest { kRandom, kZero, kDivisorLessOne };

struct Case {
  const char* name;
  std::int64_t aBits;
  std::int64_t shift;
  std::int64_t dBits;
  Rest rest;
};

constexpr std::int64_t kTransformBits = 64 * static_cast<std::int64_t>(kTransformThresholdLimbs);

// Quotients from a few bits to several of the reciprocal's Newton steps,
// divisors shorter and longer than the quotient, and dividends that are
// exact multiples of d or one short of the next.
constexpr Case kCases[] = {
    {"tiny", 70, 10, 60, Rest::kRandom},
    {"short quotient", 5'000, 0, 4'990, Rest::kRandom},
    {"direct reciprocal", 90'000, 50'000, 100'000, Rest::kRandom},
    {"one Newton step", 3 * kTransformBits, kTransformBits, 3 * kTransformBits, Rest::kRandom},
    {"root shaped", 250'000, 340'000, 340'000, Rest::kRandom},
    {"long divisor", 200'000, 100'000, 1'000'000, Rest::kRandom},
    {"short divisor", 600'000, 64, 3'000, Rest::kRandom},
    {"exact multiple", 1'000'000, 0, 400'000, Rest::kZero},
    {"largest remainder", 1'000'000, 0, 400'000, Rest::kDivisorLessOne},
    {"exact, short divisor", 500'000, 0, 100, Rest::kZero},
};

TEST(RootQuotient, EveryWayMatchesOneGmpDivision) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Mpz a, d, expected;
    RandomBits(d.get(), c.dBits, random);
    if (c.rest == Rest::kRandom) {
      RandomBits(a.get(), c.aBits, random);
    } else {
      // a = q d + r for a random q of the length that gives a about aBits.
      RandomBits(a.get(), c.aBits - c.dBits, random);
      mpz_mul(a.get(), a.get(), d.get());
      if (c.rest == Rest::kDivisorLessOne) {
        mpz_add(a.get(), a.get(), d.get());
        mpz_sub_ui(a.get(), a.get(), 1);
      }
    }
    Expected(a.get(), c.shift, d.get(), expected.get());

    Mpz byReciprocal, inSteps, chosen;
    ASSERT_TRUE(QuotientByReciprocal(a.get(), c.shift, d.get(), byReciprocal.get()));
    EXPECT_EQ(mpz_cmp(byReciprocal.get(), expected.get()), 0);
    QuotientInSteps(a.get(), c.shift, d.get(), inSteps.get());
    EXPECT_EQ(mpz_cmp(inSteps.get(), expected.get()), 0);
    ShiftedQuotient(a.get(), c.shift, d.get(), chosen.get());
    EXPECT_EQ(mpz_cmp(chosen.get(), expected.get()), 0);
  }
}

// A wrong product q * d (as a faulty transform would give) is caught by its
// check modulo the prime, whatever the prime; without the check the fault
// would pass the remainder's bounds, since it is far below d.
TEST(RootQuotient, WrongProductIsCaughtModuloThePrime) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  Mpz a, d;
  RandomBits(a.get(), 300'000, random);
  RandomBits(d.get(), 400'000, random);
  for (const std::uint64_t prime : {std::uint64_t{0}, std::uint64_t{2'305'843'009'213'693'951}}) {
    SCOPED_TRACE("prime " + std::to_string(prime));
    ReciprocalDivision options;
    options.checkPrime = prime;
    Mpz q;
    ASSERT_TRUE(QuotientByReciprocal(a.get(), 200'000, d.get(), q.get(), options));
    for (const std::uint64_t fault : {std::uint64_t{1}, std::uint64_t{1} << 40}) {
      options.productFault = fault;
      EXPECT_FALSE(QuotientByReciprocal(a.get(), 200'000, d.get(), q.get(), options));
    }
  }
}

// A reciprocal a little off only costs corrections; one far off makes the
// certificate give up rather than return a wrong quotient, and the chosen
// division then still gives the right one.
TEST(RootQuotient, WrongReciprocalIsCorrectedOrRefused) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  Mpz a, d, expected;
  RandomBits(a.get(), 300'000, random);
  RandomBits(d.get(), 400'000, random);
  const std::int64_t shift = 200'000;
  Expected(a.get(), shift, d.get(), expected.get());
  struct Fault {
    std::int64_t amount;
    bool certified;
  };
  for (const Fault f : {Fault{1, true}, Fault{-1, true}, Fault{64, false}, Fault{-64, false}}) {
    SCOPED_TRACE("reciprocal fault " + std::to_string(f.amount));
    ReciprocalDivision options;
    options.reciprocalFault = f.amount;
    Mpz q;
    const bool certified = QuotientByReciprocal(a.get(), shift, d.get(), q.get(), options);
    EXPECT_EQ(certified, f.certified);
    if (certified) {
      EXPECT_EQ(mpz_cmp(q.get(), expected.get()), 0);
    }
  }
}

// A dividend of the root's form, a = floor(c 2^e / f) for words c and f,
// given as that form: the estimate from the words matches GMP's division on
// shapes from a divisor of one to one near 2^64, and a form that does not
// match a is refused by the certificate, where the chosen division still
// gives the right quotient.
TEST(RootQuotient, WordFormOfTheDividendMatchesOneGmpDivision) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  struct Form {
    std::uint64_t c;
    std::uint64_t f;
    std::int64_t e;
    std::int64_t shift;
    std::int64_t dBits;
  };
  constexpr Form kForms[] = {
      {4, 1, 300'000, 400'064, 400'000},
      {16, 5, 300'000, 400'100, 400'000},
      {32, 239, 1'000'000, 1'300'070, 1'300'000},
      {0xffff'ffff, 0xffff'ffff'ffff'ffc5, 200'000, 300'000, 250'000},
      {3, 7, 32'000, 70'000, 60'000},
  };
  for (const Form& form : kForms) {
    SCOPED_TRACE("c " + std::to_string(form.c) + ", f " + std::to_string(form.f));
    Mpz a, d, expected;
    SetUint64(a.get(), form.c);
    mpz_mul_2exp(a.get(), a.get(), BitCount(form.e));
    mpz_fdiv_q(a.get(), a.get(), Uint64Operand(form.f).get());
    RandomBits(d.get(), form.dBits, random);
    Expected(a.get(), form.shift, d.get(), expected.get());

    ReciprocalDivision options;
    options.numeratorWord = form.c;
    options.numeratorDivisor = form.f;
    options.numeratorShift = form.e;
    Mpz q;
    ASSERT_TRUE(QuotientByReciprocal(a.get(), form.shift, d.get(), q.get(), options));
    EXPECT_EQ(mpz_cmp(q.get(), expected.get()), 0);

    // The form of c + 1 over f, which is not a's.
    options.numeratorWord = form.c + 1;
    EXPECT_FALSE(QuotientByReciprocal(a.get(), form.shift, d.get(), q.get(), options));
    ShiftedQuotient(a.get(), form.shift, d.get(), q.get(), options);
    EXPECT_EQ(mpz_cmp(q.get(), expected.get()), 0);
  }
}

// Quotient and remainder against GMP's: dividends far longer than a power
// of ten, exact multiples of it (remainder zero), one less than a multiple
// (the largest remainder), shorter than the divisor (quotient zero) and
// short enough for the direct path.
TEST(QuotientAndRemainder, MatchesGmpsDivision) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  Mpz power;
  mpz_ui_pow_ui(power.get(), 10, 100'000);
  for (const Rest rest : {Rest::kRandom, Rest::kZero, Rest::kDivisorLessOne}) {
    for (const std::int64_t quotientBits : {std::int64_t{10}, std::int64_t{300'000}}) {
      SCOPED_TRACE(std::to_string(quotientBits) + " quotient bits");
      Mpz a, q, r, wantQ, wantR;
      RandomBits(a.get(), quotientBits, random);
      mpz_mul(a.get(), a.get(), power.get());
      if (rest == Rest::kRandom) {
        RandomBits(r.get(), BitLength(power.get()) - 1, random);
        mpz_add(a.get(), a.get(), r.get());
      } else if (rest == Rest::kDivisorLessOne) {
        mpz_add(a.get(), a.get(), power.get());
        mpz_sub_ui(a.get(), a.get(), 1);
      }
      EXPECT_TRUE(QuotientAndRemainder(a.get(), power.get(), q.get(), r.get()));
      mpz_fdiv_qr(wantQ.get(), wantR.get(), a.get(), power.get());
      EXPECT_EQ(mpz_cmp(q.get(), wantQ.get()), 0);
      EXPECT_EQ(mpz_cmp(r.get(), wantR.get()), 0);
    }
  }
  Mpz small, q, r;
  SetUint64(small.get(), 12'345);
  QuotientAndRemainder(small.get(), power.get(), q.get(), r.get());
  EXPECT_EQ(mpz_sgn(q.get()), 0);
  EXPECT_EQ(mpz_cmp(r.get(), small.get()), 0);
}

// One reciprocal made for quotients of up to 340,000 bits serves quotients
// of every length up to that and beyond it (where a reciprocal of its own is
// made), by a power of ten and by a divisor with random low bits.
TEST(QuotientAndRemainder, SharedReciprocalServesEveryShorterQuotient) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(test::SeedTrace(seed));
  std::mt19937_64 random(seed);
  Mpz power, odd;
  mpz_ui_pow_ui(power.get(), 10, 100'000);
  RandomBits(odd.get(), 333'000, random);
  for (mpz_srcptr d : {static_cast<mpz_srcptr>(power.get()), static_cast<mpz_srcptr>(odd.get())}) {
    const Divisor divisor(d, 340'000);
    for (const std::int64_t quotientBits :
         {std::int64_t{70}, std::int64_t{1'000}, std::int64_t{100'000}, std::int64_t{339'990},
          std::int64_t{400'000}}) {
      SCOPED_TRACE(std::to_string(quotientBits) + " quotient bits");
      Mpz a, q, r, wantQ, wantR;
      RandomBits(a.get(), BitLength(d) + quotientBits - 1, random);
      EXPECT_TRUE(QuotientAndRemainder(a.get(), d, q.get(), r.get(), &divisor));
      mpz_fdiv_qr(wantQ.get(), wantR.get(), a.get(), d);
      EXPECT_EQ(mpz_cmp(q.get(), wantQ.get()), 0);
      EXPECT_EQ(mpz_cmp(r.get(), wantR.get()), 0);
    }
  }
}

}  // namespace
}  // namespace quarnel
