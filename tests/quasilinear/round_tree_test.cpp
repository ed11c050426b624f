// The round tree's building blocks against direct computation on small inputs.
#include "fixedpoint/quasilinear/round_tree.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "fixedpoint/quasilinear/big_multiply.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/spare_processors.h"
#include "tests/support/check_prime.h"
#include "tests/support/seed.h"

namespace quarnel {
namespace {

struct Case {
  RoundRange range;
  std::int64_t blockRounds;
  const char* why;
};

// D, c_0, step, sign, first, last; rounds per block.
const Case kCases[] = {
    {{104'976, 1, 4, TermSign::kAlwaysAdd, 1, 1}, 1, "a single round: the root is a leaf"},
    {{104'976, 1, 4, TermSign::kAlwaysAdd, 1, 2}, 1, "two leaves"},
    {{104'976, 3, 4, TermSign::kAlwaysAdd, 1, 37}, 1, "odd count, unbalanced halves"},
    {{104'976, 3, 4, TermSign::kAlwaysAdd, 1, 37}, 4, "a short last block"},
    {{3'249, 1, 2, TermSign::kAlternateByCounter, 1, 64}, 1, "alternating, power-of-two count"},
    {{3'249, 1, 2, TermSign::kAlternateByCounter, 1, 64}, 64, "one block holds every round"},
    {{57'121, 1, 2, TermSign::kAlternateByCounter, 5, 100}, 3, "rounds not starting at 1"},
    {{9, 1, 2, TermSign::kAlternateByCounter, 1, 50}, 6, "counters sharing factors with D"},
    // c_j * D above 2^32, as in the series from about 50,000 digits on: a
    // product that a 32-bit long would wrap.
    {{104'976, 1, 4, TermSign::kAlwaysAdd, 12'000, 12'040}, 8, "c * D beyond 32 bits"},
    {{57'121, 1, 2, TermSign::kAlternateByCounter, 40'000, 40'020},
     20,
     "alternating, c * D beyond 32 bits"},
};

// The counter of round j as the 32-bit word the *_ui calls take exactly.
std::uint32_t Counter32(const RoundRange& r, std::int64_t j) {
  return static_cast<std::uint32_t>(RoundCounter(r, j));
}

// sum of sigma_j / m_j over the range, exactly.
void DirectReciprocalSum(const RoundRange& r, mpq_t sum) {
  mpq_set_ui(sum, 0, 1);
  mpq_t term;
  mpq_init(term);
  for (std::int64_t j = r.first; j <= r.last; ++j) {
    Mpz m;
    mpz_ui_pow_ui(m.get(), SmallWord(r.stepDivisor), BitCount(j));
    mpz_mul_ui(m.get(), m.get(), SmallWord(Counter32(r, j)));
    mpq_set_si(term, RoundSign(r, j), 1);
    mpz_set(mpq_denref(term), m.get());
    mpq_canonicalize(term);
    mpq_add(sum, sum, term);
  }
  mpq_clear(term);
}

// Whether the tree's sum T / G is the range's reciprocal sum, exactly.
bool TreeSumIsExact(RoundTree& tree, const RoundRange& r) {
  mpq_t got;
  mpq_t want;
  mpq_inits(got, want, nullptr);
  mpz_set(mpq_numref(got), tree.t.get());
  RootModulus(tree, mpq_denref(got));
  mpq_canonicalize(got);
  DirectReciprocalSum(r, want);
  const bool exact = mpq_equal(got, want) != 0;
  mpq_clears(got, want, nullptr);
  return exact;
}

TEST(RoundTree, BinarySplittingGivesTheExactReciprocalSum) {
  for (const Case& c : kCases) {
    RoundTree tree;
    BuildRoundTree(c.range, tree, c.blockRounds);
    EXPECT_TRUE(TreeSumIsExact(tree, c.range)) << c.why;
  }
}

TEST(RoundTree, ModulusIsDivisibleByEveryRoundsModulus) {
  for (const Case& c : kCases) {
    RoundTree tree;
    BuildRoundTree(c.range, tree, c.blockRounds);
    Mpz g;
    RootModulus(tree, g.get());
    for (std::int64_t j = c.range.first; j <= c.range.last; ++j) {
      Mpz m;
      mpz_ui_pow_ui(m.get(), SmallWord(c.range.stepDivisor), BitCount(j));
      mpz_mul_ui(m.get(), m.get(), SmallWord(Counter32(c.range, j)));
      EXPECT_NE(mpz_divisible_p(g.get(), m.get()), 0) << c.why << " round " << j;
    }
  }
}

std::uint64_t Distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// floor(2^64 * frac(x / m_j)), directly. The 64-bit value is read back
// through its hexadecimal text, which does not depend on the width of long.
std::uint64_t DirectFraction(mpz_srcptr x, const RoundRange& r, std::int64_t j) {
  Mpz m;
  mpz_ui_pow_ui(m.get(), SmallWord(r.stepDivisor), BitCount(j));
  mpz_mul_ui(m.get(), m.get(), SmallWord(Counter32(r, j)));
  Mpz f;
  mpz_fdiv_r(f.get(), x, m.get());
  mpz_mul_2exp(f.get(), f.get(), 64);
  mpz_fdiv_q(f.get(), f.get(), m.get());
  char text[17] = {};
  EXPECT_LE(mpz_sizeinbase(f.get(), 16), 16u);
  mpz_get_str(text, 16, f.get());
  return std::strtoull(text, nullptr, 16);
}

// Descends the tree of c from x and expects every fraction within the bound,
// once with every node's multipliers kept from the build and once with only
// the root's, the descent making the others again.
void ExpectFractions(const Case& c, mpz_srcptr x, std::uint64_t exactMargin, unsigned long seed) {
  for (const bool keepAll : {true, false}) {
    RoundTreeOptions options;
    options.blockRounds = c.blockRounds;
    if (!keepAll) {
      options.keptBlocks = 1;
      options.keepAllBlocks = 0;
    }
    RoundTree tree;
    BuildRoundTree(c.range, tree, options);
    Mpz g;
    RootModulus(tree, g.get());
    const std::int64_t p = RootPrecision(tree) + 7;
    Mpz root;  // floor(2^p * frac(x / G))
    mpz_fdiv_r(root.get(), x, g.get());
    mpz_mul_2exp(root.get(), root.get(), static_cast<mp_bitcnt_t>(p));
    mpz_fdiv_q(root.get(), root.get(), g.get());
    std::vector<std::uint64_t> fractions;
    DescendRoundTree(tree, x, std::move(root), p, exactMargin, fractions);
    const auto bound = static_cast<std::uint64_t>(FractionErrorUnits(tree));
    for (std::int64_t j = c.range.first; j <= c.range.last; ++j) {
      const std::uint64_t got = fractions[static_cast<std::size_t>(j - c.range.first)];
      EXPECT_LT(Distance(got, DirectFraction(x, c.range, j)), bound)
          << c.why << " round " << j << " seed " << seed << (keepAll ? "" : ", remade");
    }
    EXPECT_EQ(tree.failedChecks, 0) << c.why;
  }
}

// A tree long enough that the top nodes' scalings go through the transform
// multiplication's cyclic product, with its carry: every fraction still
// within the bound.
TEST(RoundTree, DescentThroughCyclicProductsGivesEveryRoundsFraction) {
  const Case c{{104'976, 1, 4, TermSign::kAlwaysAdd, 1, 5'000}, 32, "5,000 rounds"};
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  const unsigned long seed = 20'261'212;
  gmp_randseed_ui(random, seed);
  RoundTree tree;
  BuildRoundTree(c.range, tree, c.blockRounds);
  Mpz g;
  RootModulus(tree, g.get());
  ASSERT_GE(mpz_size(g.get()), 3 * kTransformThresholdLimbs);
  Mpz x;
  mpz_urandomb(x.get(), random, static_cast<mp_bitcnt_t>(BitLength(g.get())) + 200);
  ExpectFractions(c, x.get(), 0, seed);
  gmp_randclear(random);
}

TEST(RoundTree, DescentGivesEveryRoundsFraction) {
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  const unsigned long seed = 20'240'611;
  gmp_randseed_ui(random, seed);
  for (const Case& c : kCases) {
    RoundTree tree;
    BuildRoundTree(c.range, tree, c.blockRounds);
    Mpz g;
    RootModulus(tree, g.get());
    // x of about the root modulus' size, and one far larger, as the series uses.
    for (mp_bitcnt_t extra : {mp_bitcnt_t{0}, mp_bitcnt_t{200}}) {
      Mpz x;
      mpz_urandomb(x.get(), random, static_cast<mp_bitcnt_t>(BitLength(g.get())) + extra);
      ExpectFractions(c, x.get(), 0, seed);
      // Half the blocks started from x directly.
      ExpectFractions(c, x.get(), std::uint64_t{1} << 62, seed);
    }
  }
  gmp_randclear(random);
}

TEST(RoundTree, MultiplesOfTheModulusGiveZeroFractions) {
  // x = G: every fraction is exactly 0, the edge where a fraction just
  // below 1 would be an error of a whole unit; the blocks must start exactly.
  for (const Case& c : kCases) {
    RoundTree tree;
    BuildRoundTree(c.range, tree, c.blockRounds);
    Mpz g;
    RootModulus(tree, g.get());
    ExpectFractions(c, g.get(), 0, 0);
  }
}

// lcm of the counters of r, directly.
void DirectCounterLcm(const RoundRange& r, mpz_ptr lcm) {
  mpz_set_ui(lcm, 1);
  for (std::int64_t j = r.first; j <= r.last; ++j) {
    mpz_lcm_ui(lcm, lcm, static_cast<unsigned long>(RoundCounter(r, j)));
  }
}

TEST(RoundTree, RootIsOverTheLeastCommonMultipleOfTheCounters) {
  // With one round per block every shared prime power must be found; with
  // longer blocks L lies between the lcm and the product.
  const RoundRange ranges[] = {
      {104'976, 1, 4, TermSign::kAlwaysAdd, 1, 700},           // counters to 2801: 3^7, 7^4
      {3'249, 1, 2, TermSign::kAlternateByCounter, 1, 1'500},  // every odd number to 3001
      {57'121, 3, 4, TermSign::kAlwaysAdd, 40, 333},           // not starting at round 1
      {9, 5, 6, TermSign::kAlwaysAdd, 1, 200},                 // a step with an odd factor
  };
  for (const RoundRange& r : ranges) {
    Mpz lcm;
    DirectCounterLcm(r, lcm.get());
    for (std::int64_t blockRounds : {1, 5, 32}) {
      RoundTree tree;
      BuildRoundTree(r, tree, blockRounds);
      EXPECT_EQ(tree.failedChecks, 0) << r.last << " " << blockRounds;
      EXPECT_NE(mpz_divisible_p(tree.l.get(), lcm.get()), 0) << r.last << " " << blockRounds;
      if (blockRounds == 1) {
        EXPECT_EQ(mpz_cmp(tree.l.get(), lcm.get()), 0) << r.last;
      }
      EXPECT_TRUE(TreeSumIsExact(tree, r)) << r.last << " " << blockRounds;
    }
  }
}

TEST(RoundTree, NodeChecksCatchAWrongMultiplier) {
  // A multiplier three times too large at any one inner node still gives an
  // exact sum, of the wrong fractions: only the node check can see it.
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  const std::uint64_t prime = test::CheckPrimeFromSeed(seed);
  const RoundRange r{3'249, 1, 2, TermSign::kAlternateByCounter, 1, 300};
  RoundTreeOptions options;
  options.blockRounds = 8;
  options.checkPrime = prime;
  RoundTree clean;
  BuildRoundTree(r, clean, options);
  ASSERT_EQ(clean.failedChecks, 0) << "check prime " << prime;
  const auto innerNodes = static_cast<std::int64_t>(clean.leftMultiplier.size());
  for (std::int64_t node = 0; node < innerNodes; ++node) {
    options.faultyNode = node;
    RoundTree tree;
    BuildRoundTree(r, tree, options);
    EXPECT_GE(tree.failedChecks, 1) << "node " << node << ", check prime " << prime;
    EXPECT_FALSE(TreeSumIsExact(tree, r)) << "node " << node;
  }
}

TEST(RoundTree, MultipliersMadeAgainWronglyAreCaughtInTheDescent) {
  // The descent makes the low nodes' multipliers again; one made wrongly
  // there would scale the fractions by another modulus than the sum's.
  // 50 blocks: the nodes over at most 16 (pre-order 2..12 and 13..24, the
  // subtrees over blocks 0..11 and 12..24) are made again.
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  const std::uint64_t prime = test::CheckPrimeFromSeed(seed);
  const RoundRange r{104'976, 1, 4, TermSign::kAlwaysAdd, 1, 200};
  for (std::int64_t node : {2, 3, 13, 20}) {
    RoundTreeOptions options;
    options.blockRounds = 4;
    options.checkPrime = prime;
    options.keptBlocks = 16;
    options.keepAllBlocks = 0;
    options.faultyNode = node;
    options.faultInDescent = true;
    RoundTree tree;
    BuildRoundTree(r, tree, options);
    ASSERT_EQ(tree.failedChecks, 0) << "node " << node << ", check prime " << prime;
    Mpz x;
    RootModulus(tree, x.get());
    mpz_mul_ui(x.get(), x.get(), 7);
    mpz_sub_ui(x.get(), x.get(), 1);
    std::vector<std::uint64_t> fractions;
    DescendRoundTree(tree, x.get(), Mpz(), RootPrecision(tree), 0, fractions);
    EXPECT_GE(tree.failedChecks, 1) << "node " << node << ", check prime " << prime;
  }
}

TEST(RoundTree, PowersAreMadeOnceAndRight) {
  RoundTree tree;
  BuildRoundTree({3'249, 1, 2, TermSign::kAlternateByCounter, 1, 8}, tree);
  Mpz want;
  mpz_ui_pow_ui(want.get(), 3'249, 13);
  mpz_srcptr first = PowerOfDivisor(tree, 13);
  EXPECT_EQ(mpz_cmp(first, want.get()), 0);
  EXPECT_TRUE(PowerOfDivisor(tree, 13) == first);  // the cached one, not a copy
}

TEST(RoundTree, PowersMadeFromTwoCachedOnesAreRight) {
  // A tree of uneven halves caches powers of many exponents, most of them
  // the product of two made before; each against GMP's own power.
  RoundTree tree;
  BuildRoundTree({3'249, 1, 2, TermSign::kAlternateByCounter, 1, 613}, tree, 3);
  ASSERT_GE(tree.powers.size(), 8u);
  for (std::int64_t k : {7, 100, 613}) PowerOfDivisor(tree, k);
  for (const auto& [k, power] : tree.powers) {
    Mpz want;
    mpz_ui_pow_ui(want.get(), 3'249, static_cast<unsigned long>(k));
    EXPECT_EQ(mpz_cmp(power.get(), want.get()), 0) << "D^" << k;
  }
}

// Subtrees built and descended on other threads, every node allowed to fork
// and processors plentiful, against the same tree on one thread: the same
// integers and the same fractions, bit for bit.
class RoundTreeForks : public ::testing::Test {
 protected:
  void SetUp() override { SetProcessorBudget(8); }
  void TearDown() override { SetProcessorBudget(1); }

  static RoundTreeOptions Options(std::int64_t blockRounds, bool fork, bool keepAll) {
    RoundTreeOptions options;
    options.blockRounds = blockRounds;
    options.forkBlocks = fork ? 1 : std::numeric_limits<std::int64_t>::max() / 4;
    options.largestFork = std::numeric_limits<std::int64_t>::max();
    if (!keepAll) {
      options.keptBlocks = 8;
      options.keepAllBlocks = 0;
    }
    return options;
  }

  // The tree's fractions of x, from its exact root fraction.
  static std::vector<std::uint64_t> Fractions(RoundTree& tree, mpz_srcptr x) {
    Mpz g;
    RootModulus(tree, g.get());
    const std::int64_t p = RootPrecision(tree);
    Mpz root;
    mpz_fdiv_r(root.get(), x, g.get());
    mpz_mul_2exp(root.get(), root.get(), BitCount(p));
    mpz_fdiv_q(root.get(), root.get(), g.get());
    std::vector<std::uint64_t> fractions;
    DescendRoundTree(tree, x, std::move(root), p, 0, fractions);
    return fractions;
  }
};

TEST_F(RoundTreeForks, GiveTheSameTreeAndFractionsAsOneThread) {
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  gmp_randseed_ui(random, static_cast<unsigned long>(seed));
  const RoundRange ranges[] = {
      {104'976, 1, 4, TermSign::kAlwaysAdd, 1, 613},
      {3'249, 1, 2, TermSign::kAlternateByCounter, 1, 1'000},
  };
  for (const RoundRange& r : ranges) {
    for (const std::int64_t blockRounds : {1, 5}) {
      for (const bool keepAll : {true, false}) {
        RoundTree one;
        BuildRoundTree(r, one, Options(blockRounds, false, keepAll));
        RoundTree forked;
        BuildRoundTree(r, forked, Options(blockRounds, true, keepAll));
        const std::string what = std::to_string(r.last) + " rounds, " +
                                 std::to_string(blockRounds) + " per block" +
                                 (keepAll ? "" : ", remade");
        EXPECT_EQ(mpz_cmp(one.t.get(), forked.t.get()), 0) << what;
        EXPECT_EQ(mpz_cmp(one.l.get(), forked.l.get()), 0) << what;
        EXPECT_EQ(one.need, forked.need) << what;
        EXPECT_EQ(one.depth, forked.depth) << what;
        Mpz g;
        RootModulus(one, g.get());
        Mpz x;
        mpz_urandomb(x.get(), random, static_cast<mp_bitcnt_t>(BitLength(g.get()) + 100));
        EXPECT_EQ(Fractions(one, x.get()), Fractions(forked, x.get())) << what;
        EXPECT_EQ(one.failedChecks.load(), 0) << what;
        EXPECT_EQ(forked.failedChecks.load(), 0) << what;
      }
    }
  }
  gmp_randclear(random);
}

TEST_F(RoundTreeForks, NodeChecksCatchAWrongMultiplierOnAnyThread) {
  const std::uint64_t seed = test::TestSeed();
  SCOPED_TRACE(test::SeedTrace(seed));
  const std::uint64_t prime = test::CheckPrimeFromSeed(seed);
  const RoundRange r{3'249, 1, 2, TermSign::kAlternateByCounter, 1, 160};
  // 40 blocks of 4 rounds, numbered in pre-order: node 3 over blocks 0..4,
  // in the left half, which the calling thread takes; nodes 22 and 37 over
  // blocks 20..24 and 35..39, in subtrees that go to other threads. All
  // three are made again in the descent, where subtrees of at most 8 blocks
  // are.
  for (const bool inDescent : {false, true}) {
    for (const std::int64_t node : {3, 22, 37}) {
      RoundTreeOptions options = Options(4, true, !inDescent);
      options.checkPrime = prime;
      options.faultyNode = node;
      options.faultInDescent = inDescent;
      RoundTree tree;
      BuildRoundTree(r, tree, options);
      Mpz x;
      RootModulus(tree, x.get());
      mpz_sub_ui(x.get(), x.get(), 1);
      Fractions(tree, x.get());
      EXPECT_GE(tree.failedChecks.load(), 1)
          << "node " << node << (inDescent ? " made again" : "") << ", check prime " << prime;
    }
  }
}

}  // namespace
}  // namespace quarnel
