// The round tree's word-sized steps by reciprocal (small_divisors.h) against
// plain division: the residues of the walk over the shared primes.
#include "fixedpoint/quasilinear/small_divisors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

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

}  // namespace
}  // namespace quarnel
