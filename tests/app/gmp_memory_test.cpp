// GMP's memory functions of the run: numbers keep their limbs as they move
// between the heap and blocks mapped apart, arithmetic on numbers of either
// kind is right, and a freed large number's pages go back to the system.
#include "app/gmp_memory.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>

#include <cerrno>
#endif

namespace quarnel {
namespace {

constexpr std::size_t kLimbsPerMiB = (std::size_t{1} << 20) / sizeof(mp_limb_t);

class GmpMemory : public testing::Test {
 protected:
  static void SetUpTestSuite() { InstallGmpMemoryFunctions(); }
  void SetUp() override {
    gmp_randinit_default(random_);
    gmp_randseed_ui(random_, 20261213);
  }
  void TearDown() override { gmp_randclear(random_); }
  gmp_randstate_t random_;
};

mp_bitcnt_t Bits(std::size_t limbs) { return static_cast<mp_bitcnt_t>(limbs * GMP_NUMB_BITS); }

std::vector<mp_limb_t> Limbs(const mpz_t z) {
  const mp_limb_t* p = mpz_limbs_read(z);
  return {p, p + mpz_size(z)};
}

TEST_F(GmpMemory, NumbersKeepTheirLimbsAcrossTheMappedSize) {
  // Limb counts on both sides of 1 MiB, resized in turn: heap to heap, heap
  // to mapped, mapped to mapped (larger and smaller) and back to the heap.
  const std::size_t sizes[] = {
      100, kLimbsPerMiB - 1, kLimbsPerMiB, 3 * kLimbsPerMiB + 7, kLimbsPerMiB + 1, kLimbsPerMiB - 1,
      10,  5 * kLimbsPerMiB};
  mpz_t z;
  mpz_init(z);
  std::size_t previous = 1;
  for (const std::size_t limbs : sizes) {
    SCOPED_TRACE(testing::Message() << previous << " -> " << limbs << " limbs");
    const std::size_t keep = std::min(previous, limbs);
    mpz_urandomb(z, random_, Bits(keep));
    mpz_realloc2(z, Bits(previous));
    mpz_urandomb(z, random_, Bits(keep));
    const std::vector<mp_limb_t> before = Limbs(z);
    mpz_realloc2(z, Bits(limbs));
    EXPECT_EQ(Limbs(z), before);
    previous = limbs;
  }
  mpz_clear(z);
}

TEST_F(GmpMemory, ProductsOfMappedNumbersAreRight) {
  // Residues modulo a prime check each product independently of how its
  // operands, result and temporaries were stored.
  constexpr std::uint64_t kPrime = 4294967291;  // 2^32 - 5
  const auto residue = [](const mpz_t z) -> std::uint64_t { return mpz_fdiv_ui(z, kPrime); };
  for (const std::size_t limbs : {std::size_t{1000}, kLimbsPerMiB / 2, 2 * kLimbsPerMiB}) {
    SCOPED_TRACE(testing::Message() << limbs << " limbs");
    mpz_t a, b, product;
    mpz_inits(a, b, product, nullptr);
    mpz_urandomb(a, random_, Bits(limbs));
    mpz_urandomb(b, random_, Bits(limbs / 3));
    mpz_mul(product, a, b);
    EXPECT_EQ(residue(product), residue(a) * residue(b) % kPrime);
    const std::uint64_t aResidue = residue(a);
    mpz_mul(a, a, a);  // the result's block replaces its operand's
    EXPECT_EQ(residue(a), aResidue * aResidue % kPrime);
    mpz_clears(a, b, product, nullptr);
  }
}

#if defined(__linux__)
TEST_F(GmpMemory, AFreedLargeNumbersPagesGoBackToTheSystem) {
  mpz_t z;
  mpz_init2(z, Bits(2 * kLimbsPerMiB));
  mpz_urandomb(z, random_, Bits(2 * kLimbsPerMiB));
  const mp_limb_t* limbs = mpz_limbs_read(z);
  mpz_clear(z);
  unsigned char resident = 0;
  EXPECT_EQ(mincore(const_cast<mp_limb_t*>(limbs), 4096, &resident), -1);
  EXPECT_EQ(errno, ENOMEM);
}
#endif

}  // namespace
}  // namespace quarnel
