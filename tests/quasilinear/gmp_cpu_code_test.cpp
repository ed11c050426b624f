// The fat GMP that cmake/gmp/build-gmp.sh builds picks, for the CPU it runs
// on, the code that CPU's instructions allow: on an Intel or AMD processor
// with BMI2 and ADX, the basecase multiplication that uses mulx, adcx and
// adox (the Broadwell/Skylake code on Intel, the zen code on AMD), however
// new the model. Built only against that GMP (QUARNEL_GMP_PREFIX, x86-64).
#include <cpuid.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// GMP's own symbols in a fat build: the table of the functions it chose, its
// first members function pointers, and three of the basecase
// multiplications it may choose from (the generic one, "fat").
extern "C" {
extern char __gmpn_cpuvec[];
void __gmpn_mul_basecase_coreibwl();
void __gmpn_mul_basecase_zen();
void __gmpn_mul_basecase_fat();
}

namespace {

// The pointers at the start of GMP's table: one per function it dispatches
// (37 in GMP 6.2.1), before its thresholds.
constexpr std::size_t kTableFunctions = 37;

bool TableHolds(void (*function)()) {
  for (std::size_t i = 0; i < kTableFunctions; ++i) {
    void (*entry)() = nullptr;
    std::memcpy(&entry, __gmpn_cpuvec + i * sizeof(entry), sizeof(entry));
    if (entry == function) return true;
  }
  return false;
}

struct Processor {
  std::string vendor;
  unsigned family = 0;
  bool bmi2 = false;
  bool adx = false;
};

// Read here from cpuid, not through GMP.
Processor ThisProcessor() {
  Processor p;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return p;
  const unsigned highest = a;
  std::array<char, 12> vendor{};
  std::memcpy(vendor.data(), &b, 4);
  std::memcpy(vendor.data() + 4, &d, 4);
  std::memcpy(vendor.data() + 8, &c, 4);
  p.vendor.assign(vendor.data(), vendor.size());
  __get_cpuid(1, &a, &b, &c, &d);
  p.family = ((a >> 8) & 0xf) + ((a >> 20) & 0xff);
  if (highest >= 7) {
    __get_cpuid_count(7, 0, &a, &b, &c, &d);
    p.bmi2 = (b >> 8) & 1;
    p.adx = (b >> 19) & 1;
  }
  return p;
}

// A product long enough for GMP to have chosen its code, checked against a
// schoolbook product of the test's own, so that the code chosen also runs
// correctly here.
void MultiplyAndCheck() {
  __extension__ using Wide = unsigned __int128;
  std::mt19937_64 random(99);
  const std::size_t n = 24;
  std::vector<mp_limb_t> a(n), b(n), r(2 * n), expected(2 * n, 0);
  for (mp_limb_t& l : a) l = random();
  for (mp_limb_t& l : b) l = random();
  mpn_mul_n(r.data(), a.data(), b.data(), static_cast<mp_size_t>(n));
  for (std::size_t j = 0; j < n; ++j) {
    mp_limb_t carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Wide t = static_cast<Wide>(a[i]) * b[j] + expected[i + j] + carry;
      expected[i + j] = static_cast<mp_limb_t>(t);
      carry = static_cast<mp_limb_t>(t >> 64);
    }
    expected[j + n] = carry;
  }
  ASSERT_EQ(r, expected);
}

TEST(GmpCpuCode, TheBasecaseThatUsesAdxWhereTheCpuHasBmi2AndAdx) {
  MultiplyAndCheck();
  const Processor cpu = ThisProcessor();
  const bool intel = cpu.vendor == "GenuineIntel" && cpu.family == 6;
  const bool amd = cpu.vendor == "AuthenticAMD" && cpu.family >= 0x17;
  if (!(intel || amd) || !cpu.bmi2 || !cpu.adx) {
    GTEST_SKIP() << "no Intel family 6 or AMD zen-or-later processor with BMI2 and ADX here ("
                 << cpu.vendor << ", family " << cpu.family << ")";
  }
  // GMP's table holds one of its basecase multiplications, the generic one
  // or a CPU's: one that holds none would mean the scan reads the wrong place.
  ASSERT_TRUE(TableHolds(__gmpn_mul_basecase_coreibwl) || TableHolds(__gmpn_mul_basecase_zen) ||
              TableHolds(__gmpn_mul_basecase_fat))
      << "no basecase multiplication found in GMP's table";
  if (intel) {
    EXPECT_TRUE(TableHolds(__gmpn_mul_basecase_coreibwl)) << "GMP runs older code on this CPU";
  } else {
    EXPECT_TRUE(TableHolds(__gmpn_mul_basecase_zen)) << "GMP runs older code on this CPU";
  }
}

}  // namespace
