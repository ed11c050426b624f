// The multiplication checked without GMP, so on every platform: each product
// against the product of the operands' residues modulo random primes (a check
// that shares no arithmetic with the transform, shown to catch a planted
// fault), every variant bit for bit against the portable one, and the
// behaviour at the limits of the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixedpoint/ntt/kernels.h"
#include "fixedpoint/ntt/multiply.h"
#include "tests/ntt/operands.h"
#include "tests/support/mapped_bytes.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quarnel::ntt {
namespace {

using testing::Kind;
using testing::Limbs;
__extension__ using U128 = unsigned __int128;

std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t q) {
  return static_cast<std::uint64_t>(static_cast<U128>(a) * b % q);
}

constexpr std::uint64_t kSmallPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

bool IsPrime(std::uint64_t n) {
  if (n < 2) return false;
  for (const std::uint64_t small : kSmallPrimes) {
    if (n % small == 0) return n == small;
  }
  std::uint64_t d = n - 1;
  int s = 0;
  for (; d % 2 == 0; d /= 2) ++s;
  for (const std::uint64_t base : kSmallPrimes) {
    std::uint64_t x = 1;
    for (std::uint64_t e = d, b = base; e != 0; e >>= 1, b = MulMod(b, b, n)) {
      if ((e & 1) != 0) x = MulMod(x, b, n);
    }
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int i = 1; i < s && composite; ++i) {
      x = MulMod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

std::uint64_t RandomPrime(std::mt19937_64& random) {
  for (;;) {
    const std::uint64_t q = (random() >> 2) | (std::uint64_t{1} << 61) | 1;
    if (IsPrime(q)) return q;
  }
}

// x mod q, Horner's rule from the most significant limb.
std::uint64_t Residue(const Limbs& x, std::uint64_t q) {
  U128 r = 0;
  for (std::size_t i = x.size(); i-- > 0;) r = ((r << 64) | x[i]) % q;
  return static_cast<std::uint64_t>(r);
}

// Whether r = a b modulo three random primes near 2^61.
bool ProductHolds(const Limbs& a, const Limbs& b, const Limbs& r, std::mt19937_64& random) {
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t q = RandomPrime(random);
    if (Residue(r, q) != MulMod(Residue(a, q), Residue(b, q), q)) return false;
  }
  return true;
}

struct Shape {
  std::size_t an;
  std::size_t bn;
};
const std::vector<Shape> kShapes{{1, 1},         {5, 3},          {64, 64},   {1000, 17},
                                 {3000, 3000},   {20000, 20000},  {50000, 1}, {65536, 65536},
                                 {131072, 9999}, {200000, 200000}};

TEST(NttMultiplyCheck, EveryVariantHoldsModuloRandomPrimesAndMatchesPortable) {
  const std::uint64_t seed =
      testing::TestSeed("NttMultiplyCheck.EveryVariantHoldsModuloRandomPrimesAndMatchesPortable");
  std::mt19937_64 random(seed);
  for (const Shape& shape : kShapes) {
    for (const Kind kind : {Kind::kUniform, Kind::kRuns, Kind::kAllOnes}) {
      const Limbs a = testing::MakeOperand(kind, shape.an, random);
      const Limbs b = testing::MakeOperand(kind, shape.bn, random);
      Limbs portable;
      for (const Variant& variant : Variants()) {
        if (!variant.supported()) continue;
        Limbs r(shape.an + shape.bn);
        MultiplyWith(variant, r.data(), a.data(), a.size(), b.data(), b.size());
        if (portable.empty()) portable = r;
        if (!ProductHolds(a, b, r, random) || r != portable) {
          ADD_FAILURE() << shape.an << "x" << shape.bn << " " << testing::KindName(kind) << " "
                        << variant.name << ": wrong product; operands in "
                        << testing::DumpOperands("check", seed, a, b);
          return;
        }
      }
    }
  }
}

// The check catches a product wrong in one bit, or by one product of the
// primes at one coefficient (what an overflowing coefficient would give).
TEST(NttMultiplyCheck, CatchesPlantedFaults) {
  const std::uint64_t seed = testing::TestSeed("NttMultiplyCheck.CatchesPlantedFaults");
  std::mt19937_64 random(seed);
  const Limbs a = testing::MakeOperand(Kind::kUniform, 3000, random);
  const Limbs b = testing::MakeOperand(Kind::kUniform, 2000, random);
  Limbs r(a.size() + b.size());
  Multiply(r.data(), a.data(), a.size(), b.data(), b.size());
  ASSERT_TRUE(ProductHolds(a, b, r, random));

  Limbs flipped = r;
  flipped[random() % flipped.size()] ^= Limb{1} << (random() % 64);
  EXPECT_FALSE(ProductHolds(a, b, flipped, random));

  // r - p_0 p_1 2^(64 i) at a limb i where it does not borrow past the top.
  Limbs wrapped = r;
  const std::size_t i = 100 + random() % 1000;
  const U128 pp = static_cast<U128>(Primes()[0]) * Primes()[1];
  Limb borrow = 0;
  for (std::size_t k = i; k < wrapped.size(); ++k) {
    const Limb sub = k == i ? static_cast<Limb>(pp) : k == i + 1 ? static_cast<Limb>(pp >> 64) : 0;
    const U128 diff = static_cast<U128>(wrapped[k]) - sub - borrow;
    wrapped[k] = static_cast<Limb>(diff);
    borrow = static_cast<Limb>(diff >> 127);
  }
  ASSERT_EQ(borrow, 0u);
  EXPECT_FALSE(ProductHolds(a, b, wrapped, random));
}

// The best variant's steps with the last correction of the Garner digits
// skipped at one coefficient: digit 0 left at p_0 above its value, as a
// missing "add p if negative" would leave it.
TransformKernels UncorrectedKernels() {
  TransformKernels kernels = *BestVariant().kernels;
  kernels.garner = [](double* const* x, std::size_t k, std::size_t n, const double(*c)[4],
                      const Modulus* moduli) {
    BestVariant().kernels->garner(x, k, n, c, moduli);
    x[0][n / 2] += moduli[0].p;
  };
  return kernels;
}

// The check modulo random primes catches a fault planted in a step of the
// transform multiplication itself.
TEST(NttMultiplyCheck, CatchesAFaultPlantedInAStep) {
  const std::uint64_t seed = testing::TestSeed("NttMultiplyCheck.CatchesAFaultPlantedInAStep");
  std::mt19937_64 random(seed);
  static const TransformKernels kernels = UncorrectedKernels();
  const Variant uncorrected{"uncorrected", [] { return true; }, &kernels};
  for (const Shape& shape : {Shape{3000, 2000}, Shape{20000, 20000}}) {
    const Limbs a = testing::MakeOperand(Kind::kUniform, shape.an, random);
    const Limbs b = testing::MakeOperand(Kind::kUniform, shape.bn, random);
    Limbs r(a.size() + b.size());
    MultiplyWith(uncorrected, r.data(), a.data(), a.size(), b.data(), b.size());
    EXPECT_FALSE(ProductHolds(a, b, r, random)) << shape.an << "x" << shape.bn;
  }
}

TEST(NttMultiplyCheck, EmptyOperandGivesZero) {
  const Limbs a{1, 2, 3};
  Limbs r(3, 7);
  Multiply(r.data(), a.data(), 3, a.data(), 0);
  EXPECT_EQ(r, (Limbs{0, 0, 0}));
  Multiply(r.data(), a.data(), 0, a.data(), 3);
  EXPECT_EQ(r, (Limbs{0, 0, 0}));
}

// The result may be written over an operand.
TEST(NttMultiplyCheck, ResultMayBeAnOperand) {
  std::mt19937_64 random(testing::TestSeed("NttMultiplyCheck.ResultMayBeAnOperand"));
  const Limbs a = testing::MakeOperand(Kind::kUniform, 5000, random);
  const Limbs b = testing::MakeOperand(Kind::kUniform, 4000, random);
  Limbs expected(9000);
  Multiply(expected.data(), a.data(), a.size(), b.data(), b.size());
  Limbs r = a;
  r.resize(9000);
  Multiply(r.data(), r.data(), a.size(), b.data(), b.size());
  EXPECT_EQ(r, expected);
  Limbs square(10000), squareInPlace = a;
  squareInPlace.resize(10000);
  Multiply(square.data(), a.data(), a.size(), a.data(), a.size());
  Multiply(squareInPlace.data(), squareInPlace.data(), a.size(), squareInPlace.data(), a.size());
  EXPECT_EQ(squareInPlace, square);
}

// x modulo 2^64 - 1, which divides 2^(64 w) - 1: as 2^64 is 1 there, the sum
// of the limbs with the carries added back in.
Limb ResidueWordMinusOne(const Limbs& x) {
  U128 sum = 0;
  for (const Limb l : x) sum += l;
  while ((sum >> 64) != 0) sum = (sum >> 64) + static_cast<Limb>(sum);
  const auto r = static_cast<Limb>(sum);
  return r == ~Limb{0} ? 0 : r;
}

bool CyclicProductHolds(const Limbs& a, const Limbs& b, const Limbs& r) {
  const U128 product = static_cast<U128>(ResidueWordMinusOne(a)) * ResidueWordMinusOne(b);
  return ResidueWordMinusOne(r) ==
         ResidueWordMinusOne({static_cast<Limb>(product), static_cast<Limb>(product >> 64)});
}

// The cyclic product of every variant holds modulo 2^64 - 1, a divisor of
// its modulus, by sums of limbs that share nothing with the transform; that
// check catches a wrong bit and a value one off; the result may be written
// over an operand.
TEST(NttMultiplyCheck, CyclicProductHoldsModuloADivisorOfItsModulus) {
  std::mt19937_64 random(
      testing::TestSeed("NttMultiplyCheck.CyclicProductHoldsModuloADivisorOfItsModulus"));
  for (const Shape& shape : kShapes) {
    const std::size_t minLimbs = std::max(shape.an, shape.bn) + shape.an / 3;
    const Limbs a = testing::MakeOperand(Kind::kUniform, shape.an, random);
    const Limbs b = testing::MakeOperand(Kind::kUniform, shape.bn, random);
    const std::size_t w = CyclicLimbs(shape.an, shape.bn, minLimbs);
    Limbs portable;
    for (const Variant& variant : Variants()) {
      if (!variant.supported()) continue;
      Limbs r(w);
      MultiplyCyclicWith(variant, r.data(), minLimbs, a.data(), a.size(), b.data(), b.size());
      if (portable.empty()) portable = r;
      EXPECT_TRUE(CyclicProductHolds(a, b, r) && r == portable)
          << shape.an << "x" << shape.bn << " in " << w << " limbs, " << variant.name;
    }
    Limbs flipped = portable;
    flipped[random() % w] ^= Limb{1} << (random() % 64);
    EXPECT_FALSE(CyclicProductHolds(a, b, flipped));
    Limbs oneOff = portable;
    for (std::size_t i = 0; i < w && ++oneOff[i] == 0; ++i) {
    }
    EXPECT_FALSE(CyclicProductHolds(a, b, oneOff));

    Limbs over = a;
    over.resize(w);
    MultiplyCyclic(over.data(), minLimbs, over.data(), a.size(), b.data(), b.size());
    EXPECT_EQ(over, portable);
  }
}

// A thread keeps the block of its last product for the next one: products
// made one after another, each in a block still full of the one before's
// values, equal the same products made on a fresh thread, which starts with
// no block kept.
TEST(NttMultiplyCheck, KeptBlockGivesTheSameProductsAsAFreshOne) {
  std::mt19937_64 random(
      testing::TestSeed("NttMultiplyCheck.KeptBlockGivesTheSameProductsAsAFreshOne"));
  for (const Shape& shape :
       {Shape{60000, 60000}, Shape{45000, 40000}, Shape{50000, 30000}, Shape{40000, 1000},
        Shape{2000, 2000}, Shape{1500, 1400}, Shape{1500, 1400}}) {
    const Limbs a = testing::MakeOperand(Kind::kUniform, shape.an, random);
    const Limbs b = testing::MakeOperand(Kind::kAllOnes, shape.bn, random);
    Limbs afterOthers(shape.an + shape.bn);
    Multiply(afterOthers.data(), a.data(), a.size(), b.data(), b.size());
    Limbs fresh(shape.an + shape.bn);
    std::thread([&] { Multiply(fresh.data(), a.data(), a.size(), b.data(), b.size()); }).join();
    EXPECT_EQ(afterOthers, fresh) << shape.an << "x" << shape.bn;
  }
}

// A product beyond the largest transform is refused before anything is read
// or written.
TEST(NttMultiplyCheck, RefusesProductsBeyondTheLargestTransform) {
  const Limbs a{1};
  Limbs r{42};
  EXPECT_THROW(Multiply(r.data(), a.data(), kMaxProductLimbs, a.data(), 1), std::length_error);
  EXPECT_THROW(Multiply(r.data(), a.data(), 1, a.data(), kMaxProductLimbs), std::length_error);
  EXPECT_THROW(Multiply(r.data(), a.data(), ~std::size_t{0}, a.data(), 2), std::length_error);
  EXPECT_THROW(PlanFor(kMaxProductLimbs / 2 + 1, kMaxProductLimbs / 2), std::length_error);
  EXPECT_EQ(r, Limbs{42});
  EXPECT_THROW(CyclicLimbs(5, 3, 4), std::length_error);  // an operand longer than the wrap
  EXPECT_THROW(CyclicLimbs(1, 1, kMaxProductLimbs + 1), std::length_error);
  const Plan largest = PlanFor(kMaxProductLimbs / 2, kMaxProductLimbs / 2);
  EXPECT_EQ(largest.length, kMaxProductLimbs);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
using test::MappedBytes;

// What the capped child found, as its exit status.
enum CappedOutcome : int {
  kAsExpected = 0,
  kNoLimit = 1,
  kLargeProductFitted = 2,
  kResultWritten = 3,
  kSmallProductWrong = 4,
  kProductRefused = 5,
};

// Under a real address-space limit, a product whose transforms do not fit
// throws std::bad_alloc before it writes anything, and a smaller product
// afterwards is still right. In a child process, which alone takes the limit.
TEST(NttMultiplyCheck, ProductBeyondTheMemoryLimitThrowsAndTheNextOneIsRight) {
#if defined(QUARNEL_EMULATED)
  GTEST_SKIP() << "under qemu-user an address-space limit caps the emulator, not the program";
#endif
  std::mt19937_64 random(
      testing::TestSeed("NttMultiplyCheck.ProductBeyondTheMemoryLimitThrowsAndTheNextOneIsRight"));
  // The large product takes a block of 32 MiB (and 16 MiB of root tables),
  // the small one about 1 MiB; the limit leaves 24 MiB.
  const Limbs large = testing::MakeOperand(Kind::kUniform, std::size_t{1} << 19, random);
  const Limbs a = testing::MakeOperand(Kind::kUniform, 20000, random);
  const Limbs b = testing::MakeOperand(Kind::kUniform, 15000, random);
  Limbs expected(a.size() + b.size());
  Multiply(expected.data(), a.data(), a.size(), b.data(), b.size());
  Limbs r(2 * large.size(), 42);
  Limbs small(a.size() + b.size());
  ASSERT_GT(MappedBytes(), 0u);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit cap{MappedBytes() + (std::uint64_t{24} << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(kNoLimit);
    try {
      Multiply(r.data(), large.data(), large.size(), large.data(), large.size());
      _exit(kLargeProductFitted);
    } catch (const std::bad_alloc&) {
    }
    if (r != Limbs(r.size(), 42)) _exit(kResultWritten);
    Multiply(small.data(), a.data(), a.size(), b.data(), b.size());
    _exit(small == expected ? kAsExpected : kSmallProductWrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
}

// A product needs no more address space than ScratchBytes and RootTableBytes
// say, with a little room (the allocator's alignment of the block, 2 MiB, and
// a root table's building, half its size for a moment): under that limit
// products of a power-of-two length (split into halves) and of a radix-3
// length, of two operands and squares, succeed and are right. The block of
// (primes + 1) N values and the two tables per prime of before would not fit.
TEST(NttMultiplyCheck, ProductFitsInTheBytesItAnnounces) {
#if defined(QUARNEL_EMULATED)
  GTEST_SKIP() << "under qemu-user an address-space limit caps the emulator, not the program";
#endif
  std::mt19937_64 random(testing::TestSeed("NttMultiplyCheck.ProductFitsInTheBytesItAnnounces"));
  constexpr std::uint64_t kRoom = std::uint64_t{8} << 20;
  for (const Shape shape : {Shape{1 << 19, (1 << 19) - 1}, Shape{300000, 280000}}) {
    for (const bool square : {false, true}) {
      const Limbs a = testing::MakeOperand(Kind::kUniform, shape.an, random);
      // A square is recognised by its operands' address: b then stays unused.
      const Limbs b = square ? Limbs{} : testing::MakeOperand(Kind::kUniform, shape.bn, random);
      const std::size_t bn = square ? shape.an : shape.bn;
      const std::uint64_t announced =
          ScratchBytes(shape.an, bn, square) + RootTableBytes(shape.an, bn);
      Limbs r(shape.an + bn);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const rlimit cap{MappedBytes() + announced + kRoom, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(kNoLimit);
        try {
          Multiply(r.data(), a.data(), shape.an, square ? a.data() : b.data(), bn);
        } catch (const std::bad_alloc&) {
          _exit(kProductRefused);
        }
        std::mt19937_64 check(1);
        _exit(ProductHolds(a, square ? a : b, r, check) ? kAsExpected : kSmallProductWrong);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), kAsExpected)
          << shape.an << "x" << bn << (square ? " squared" : "") << ": " << announced
          << " bytes announced";
    }
  }
}
#endif

}  // namespace
}  // namespace quarnel::ntt
