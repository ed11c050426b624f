// The multiplication against GMP's mpn_mul, every variant, on every shape of
// plan (number of primes, coefficient width, transform length) and on the
// operands that reach its edges.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixedpoint/ntt/multiply.h"
#include "tests/ntt/operands.h"

namespace quarnel::ntt {
namespace {

using testing::Kind;
using testing::Limbs;

static_assert(sizeof(mp_limb_t) == sizeof(Limb) && GMP_NUMB_BITS == 64);

Limbs GmpProduct(const Limbs& a, const Limbs& b) {
  Limbs r(a.size() + b.size());
  const bool aLonger = a.size() >= b.size();
  const Limbs& u = aLonger ? a : b;
  const Limbs& v = aLonger ? b : a;
  mpn_mul(r.data(), u.data(), static_cast<mp_size_t>(u.size()), v.data(),
          static_cast<mp_size_t>(v.size()));
  return r;
}

struct Shape {
  std::size_t an;
  std::size_t bn;
};

#if defined(QUARNEL_SLOW_SIZES)
// The largest products of the engine at 10,000,000 digits, about 10^8 bits.
const std::vector<Shape> kShapes{{781250, 781250}, {1562500, 390625}};
const std::vector<Kind> kKinds{Kind::kUniform, Kind::kAllOnes};
#else
// From one limb to a transform of 2^20 (where powers of two start with a
// radix-2 step), balanced and not, across the switches between two, three
// and four primes.
const std::vector<Shape> kShapes{
    {1, 1},          {1, 2},           {2, 2},      {3, 7},           {16, 16},
    {33, 31},        {100, 1},         {255, 257},  {1000, 1000},     {1500, 1500},
    {4096, 4096},    {4097, 100},      {10000, 3},  {20000, 20000},   {65536, 65536},
    {100000, 7000},  {156250, 156250}, {300000, 1}, {262144, 262144}, {400000, 400000},
    {500000, 500000}};
const std::vector<Kind> kKinds{Kind::kUniform, Kind::kRuns, Kind::kAllOnes, Kind::kHighZero,
                               Kind::kSparse};
#endif
constexpr std::size_t kAllKindsLimbs = 400000;

std::string Describe(const Shape& s, Kind kind, const char* variant, bool square) {
  return std::to_string(s.an) + "x" + std::to_string(s.bn) + " " + testing::KindName(kind) + " " +
         variant + (square ? " squared" : "");
}

// Every variant the CPU supports gives GMP's product, and the portable
// variant's product bit for bit, on every shape and kind; squares too.
TEST(NttMultiply, MatchesGmpOnEveryShapeAndKind) {
  const std::uint64_t seed = testing::TestSeed("NttMultiply.MatchesGmpOnEveryShapeAndKind");
  std::mt19937_64 random(seed);
  for (const Shape& shape : kShapes) {
    for (const Kind kind : kKinds) {
      // The largest shapes with the two kinds that matter most there.
      if (shape.an + shape.bn > kAllKindsLimbs && kind != Kind::kUniform &&
          kind != Kind::kAllOnes) {
        continue;
      }
      const Limbs a = testing::MakeOperand(kind, shape.an, random);
      const Limbs b = testing::MakeOperand(kind, shape.bn, random);
      for (const bool square : {false, true}) {
        if (square && shape.an != shape.bn) continue;
        const Limbs& other = square ? a : b;
        const Limbs expected = GmpProduct(a, other);
        Limbs portable;
        for (const Variant& variant : Variants()) {
          if (!variant.supported()) continue;
          Limbs r(a.size() + other.size(), 0x5a5a5a5a5a5a5a5a);
          MultiplyWith(variant, r.data(), a.data(), a.size(), other.data(), other.size());
          if (portable.empty()) portable = r;
          if (r != expected || r != portable) {
            const std::string name = Describe(shape, kind, variant.name, square);
            ADD_FAILURE() << name << ": wrong product; operands in "
                          << testing::DumpOperands(
                                 std::to_string(shape.an) + "x" + std::to_string(shape.bn), seed, a,
                                 other);
            return;
          }
        }
      }
    }
  }
}

// a * b modulo 2^(64 w) - 1, reduced into [0, 2^(64 w) - 1).
Limbs GmpCyclicProduct(const Limbs& a, const Limbs& b, std::size_t w) {
  const Limbs whole = GmpProduct(a, b);
  mpz_t product, modulus;
  mpz_inits(product, modulus, nullptr);
  mpz_import(product, whole.size(), -1, sizeof(Limb), 0, 0, whole.data());
  mpz_setbit(modulus, static_cast<mp_bitcnt_t>(64 * w));
  mpz_sub_ui(modulus, modulus, 1);
  mpz_mod(product, product, modulus);
  Limbs r(w, 0);
  mpz_export(r.data(), nullptr, -1, sizeof(Limb), 0, 0, product);
  mpz_clears(product, modulus, nullptr);
  return r;
}

// The value 2^(64 w) - 1 that stands for 0 modulo itself, as 0.
Limbs Reduced(Limbs r) {
  if (std::all_of(r.begin(), r.end(), [](Limb l) { return l == ~Limb{0}; })) {
    std::fill(r.begin(), r.end(), Limb{0});
  }
  return r;
}

struct CyclicShape {
  std::size_t an;
  std::size_t bn;
  std::size_t minLimbs;
};

// The cyclic product of every variant is GMP's product modulo 2^(64 w) - 1
// and the portable variant's bit for bit: with the product wrapping by about
// the shorter operand (as the descent uses it) or by nearly all of it, with
// no wrap at all, and squared.
TEST(NttMultiply, CyclicProductIsTheProductModuloTheWrap) {
  const std::uint64_t seed =
      testing::TestSeed("NttMultiply.CyclicProductIsTheProductModuloTheWrap");
  std::mt19937_64 random(seed);
#if defined(QUARNEL_SLOW_SIZES)
  const std::vector<CyclicShape> shapes{{1562500, 781250, 1562500}};
#else
  const std::vector<CyclicShape> shapes{{1, 1, 1},
                                        {5, 3, 5},
                                        {300, 300, 300},
                                        {1000, 500, 1000},
                                        {1000, 500, 1600},
                                        {4096, 4096, 4096},
                                        {20000, 9000, 20000},
                                        {65536, 1, 65536},
                                        {100000, 50000, 100000},
                                        {30000, 30000, 70000},
                                        {262144, 131072, 262144}};
#endif
  for (const CyclicShape& shape : shapes) {
    for (const Kind kind : {Kind::kUniform, Kind::kAllOnes, Kind::kRuns}) {
      const Limbs a = testing::MakeOperand(kind, shape.an, random);
      const Limbs b = testing::MakeOperand(kind, shape.bn, random);
      for (const bool square : {false, true}) {
        if (square && shape.an != shape.bn) continue;
        const Limbs& other = square ? a : b;
        const std::size_t w = CyclicLimbs(shape.an, shape.bn, shape.minLimbs);
        ASSERT_GE(w, shape.minLimbs);
        const Limbs expected = GmpCyclicProduct(a, other, w);
        Limbs portable;
        for (const Variant& variant : Variants()) {
          if (!variant.supported()) continue;
          Limbs r(w, 0x5a5a5a5a5a5a5a5a);
          EXPECT_EQ(MultiplyCyclicWith(variant, r.data(), shape.minLimbs, a.data(), a.size(),
                                       other.data(), other.size()),
                    w);
          if (portable.empty()) portable = r;
          if (Reduced(r) != expected || r != portable) {
            ADD_FAILURE() << shape.an << "x" << shape.bn << " in " << w << " limbs "
                          << testing::KindName(kind) << " " << variant.name
                          << (square ? " squared" : "") << ": wrong cyclic product; operands in "
                          << testing::DumpOperands("cyclic", seed, a, other);
            return;
          }
        }
      }
    }
  }
}

#if !defined(QUARNEL_SLOW_SIZES)
// The shapes above reach plans with two, three and four primes, both kinds
// of length and coefficients both of whole limbs and narrower (assembled
// apart), and the plans' coefficient bound holds: min(coefficient counts) (2^b - 1)^2 is
// below the product of the primes, checked with GMP.
TEST(NttMultiply, PlansCoverEveryPrimeCountWithinTheirBound) {
  std::set<std::size_t> primeCounts;
  std::set<int> lengthKinds;  // 2: a power of two; 3: three times one
  std::set<bool> wholeLimbs;  // of the shapes multiplied
  for (const Shape& shape : kShapes) wholeLimbs.insert(PlanFor(shape.an, shape.bn).bits == 64);
  std::vector<Shape> shapes = kShapes;
  shapes.push_back({1 << 20, 1 << 20});  // planned only: too slow to multiply here
  shapes.push_back({kMaxProductLimbs / 2, kMaxProductLimbs / 2});
  for (const Shape& shape : shapes) {
    const Plan plan = PlanFor(shape.an, shape.bn);
    primeCounts.insert(plan.primes);
    SCOPED_TRACE(std::to_string(shape.an) + "x" + std::to_string(shape.bn));
    EXPECT_GE(plan.bits * plan.aCoefficients, 64 * shape.an);
    EXPECT_GE(plan.bits * plan.bCoefficients, 64 * shape.bn);
    EXPECT_GE(plan.length, plan.aCoefficients + plan.bCoefficients - 1);
    const bool radix3 = plan.length % 3 == 0;
    lengthKinds.insert(radix3 ? 3 : 2);
    EXPECT_TRUE(std::has_single_bit(radix3 ? plan.length / 3 : plan.length));

    mpz_t bound, primes, limb;
    mpz_inits(bound, primes, nullptr);
    mpz_set_ui(bound, 1);
    mpz_mul_2exp(bound, bound, plan.bits);
    mpz_sub_ui(bound, bound, 1);
    mpz_mul(bound, bound, bound);
    const Limb m = std::min(plan.aCoefficients, plan.bCoefficients);
    mpz_roinit_n(limb, &m, 1);
    mpz_mul(bound, bound, limb);
    mpz_set_ui(primes, 1);
    for (std::size_t k = 0; k < plan.primes; ++k) {
      const Limb p = Primes()[k];
      mpz_t pz;
      mpz_roinit_n(pz, &p, 1);
      mpz_mul(primes, primes, pz);
    }
    EXPECT_LT(mpz_cmp(bound, primes), 0) << plan.primes << " primes, " << plan.bits << " bits";
    mpz_clears(bound, primes, nullptr);
  }
  EXPECT_EQ(primeCounts, (std::set<std::size_t>{2, 3, 4}));
  EXPECT_EQ(lengthKinds, (std::set<int>{2, 3}));
  EXPECT_EQ(wholeLimbs, (std::set<bool>{false, true}));
}
#endif

}  // namespace
}  // namespace quarnel::ntt
