// The quasi-linear conversion against the plain passes, group for group.
#include "fixedpoint/quasilinear/decimal_conversion.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>

#include "tests/support/capped_child.h"
#endif

#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/quasilinear/quasilinear.h"
#include "fixedpoint/quasilinear/word_bridge.h"
#include "series/combine.h"
#include "series/series_tasks.h"
#include "tests/support/mapped_bytes.h"

namespace quarnel {
namespace {

// Converts copies of x both ways and expects the same groups.
void ExpectSameGroups(const WordArray& x, std::int32_t w, std::int32_t groupCount,
                      const char* what) {
  auto plain = std::make_unique<WordArray>(x);
  auto engine = std::make_unique<WordArray>(x);
  std::vector<Word> want(static_cast<std::size_t>(groupCount));
  std::vector<Word> got(static_cast<std::size_t>(groupCount), 0xFFFFFFFFu);
  ConvertToGroupsPlain(*plain, w, groupCount, want.data());
  ConvertToGroupsQuasiLinear(*engine, w, groupCount, got.data());
  for (std::int32_t i = 0; i < groupCount; ++i) {
    ASSERT_EQ(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)])
        << what << ": group " << i + 1 << " of " << groupCount << ", w " << w;
  }
  // Each way of splitting the work certifies the same x and gives the same
  // groups as the plain passes.
  bool certified[2] = {};
  for (int threads : {1, 2}) {
    std::vector<Word> split(static_cast<std::size_t>(groupCount), 0xFFFFFFFFu);
    certified[threads - 1] = ConvertToGroupsCertified(x, w, groupCount, split.data(), threads);
    if (certified[threads - 1]) {
      ASSERT_EQ(split, want) << what << ", " << threads << " threads, w " << w;
    }
  }
  EXPECT_EQ(certified[0], certified[1]) << what << ", w " << w;
}

// Pi to n digits (w = n / 8) in slot 1, from the plain rounds' four slots.
WordArray& PlainPi(std::int32_t n, ResultSlots& slots) {
  const std::int32_t w = n / 8;
  for (int k = 1; k <= kSeriesTaskCount; ++k) {
    SumSeriesPlain(kSeriesTasks[static_cast<std::size_t>(k - 1)], slots[k], w);
  }
  CombineSlots(slots, w);
  return slots[1];
}

TEST(ConvertToGroupsQuasiLinear, MatchesThePlainPassesOnPi) {
  for (std::int32_t n : {1'000, 9'000}) {
    ResultSlots slots;
    WordArray& pi = PlainPi(n, slots);
    ASSERT_EQ(pi[0], 3u);
    ExpectSameGroups(pi, n / 8, n / 5, "pi");
  }
}

TEST(ConvertToGroupsQuasiLinear, MatchesThePlainPassesOnRandomArrays) {
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  const unsigned long seed = 77'001;
  gmp_randseed_ui(random, seed);
  auto x = std::make_unique<WordArray>();
  // (w, groups): the usual ratio, the most groups the precondition allows,
  // a single group, and tiny widths.
  const std::int32_t shapes[][2] = {{125, 200}, {40, 80}, {300, 600}, {1, 1}, {2, 4}, {61, 3}};
  for (const auto& shape : shapes) {
    for (int trial = 0; trial < 6; ++trial) {
      Mpz v;
      const auto bits = static_cast<mp_bitcnt_t>(32 * (shape[0] + 1));
      // Long runs of zeros and ones, then uniform bits.
      if (trial % 2 == 0) {
        mpz_rrandomb(v.get(), random, bits);
      } else {
        mpz_urandomb(v.get(), random, bits);
      }
      ExportWords(v.get(), *x, 0, shape[0]);
      ExpectSameGroups(*x, shape[0], shape[1], "random");
    }
  }
  gmp_randclear(random);
  SUCCEED() << "seed " << seed;
}

// x with frac(x) = ceil(d * 2^(32w) / 10^N) / 2^(32w) for an N-digit d: its
// expansion is d, then a run of zeros far longer than the truncation error.
// Here d = floor(10^N / 7); returns its last group.
Word MakeZeroRunAfterDigits(WordArray& x, std::int32_t w, std::int32_t digits) {
  Mpz d;
  mpz_ui_pow_ui(d.get(), 10, static_cast<unsigned long>(digits));
  Mpz scale;
  mpz_set(scale.get(), d.get());
  mpz_fdiv_q_ui(d.get(), d.get(), 7);
  const auto lastGroup = static_cast<Word>(mpz_fdiv_ui(d.get(), 100'000));
  mpz_mul_2exp(d.get(), d.get(), static_cast<mp_bitcnt_t>(32 * w));
  mpz_cdiv_q(d.get(), d.get(), scale.get());
  ExportWords(d.get(), x, 1, w);
  x[0] = 3;
  return lastGroup;
}

TEST(ConvertToGroupsQuasiLinear, ZeroRunAfterTheLastDigitFallsBackToTheKernels) {
  // At 100,000 digits the fallback takes a fraction of a second with the
  // word-array kernels, several seconds with the plain passes.
  auto x = std::make_unique<WordArray>();
  for (std::int32_t n : {1'000, 5'000, 100'000}) {
    const std::int32_t w = n / 8;
    const Word lastGroup = MakeZeroRunAfterDigits(*x, w, n);
    std::vector<Word> groups(static_cast<std::size_t>(n / 5));
    EXPECT_FALSE(ConvertToGroupsCertified(*x, w, n / 5, groups.data(), 1)) << n;
    EXPECT_FALSE(ConvertToGroupsCertified(*x, w, n / 5, groups.data(), 2)) << n;
    const EngineFallbacks before = QuasiLinearFallbacks();
    ExpectSameGroups(*x, w, n / 5, "zero run");
    EXPECT_EQ(QuasiLinearFallbacks().conversions - before.conversions, 1) << n;
    EXPECT_EQ(QuasiLinearFallbacks().series, before.series) << n;
    // The plain passes' truncations lose the last unit here, which is why
    // the exact digits could not stand in for them.
    auto plain = std::make_unique<WordArray>(*x);
    ConvertToGroupsPlain(*plain, w, n / 5, groups.data());
    EXPECT_EQ(groups.back(), lastGroup - 1) << n;
  }
}

// Numbers long enough to be split at powers of ten before GMP's conversion,
// on one thread and two, with runs of zeros and of nines planted where the
// parts meet (a low part with leading zeros, a high part ending in nines):
// every digit as planted. frac(x) = (D + 1/2) / 10^N for the N planted digits
// D, so that the certificate holds.
TEST(ConvertToGroupsQuasiLinear, LongNumbersSplitAtPowersOfTenKeepEveryDigit) {
  std::mt19937_64 random(4'242);
  for (const auto& [digits, threads] : {std::pair{150'000, 1}, std::pair{260'000, 2}}) {
    SCOPED_TRACE(std::to_string(digits) + " digits, " + std::to_string(threads) + " threads");
    std::string d(static_cast<std::size_t>(digits), '0');
    for (char& c : d) c = static_cast<char>('0' + random() % 10);
    // Where the parts meet, counted from the end of the whole and of the
    // two threads' high half.
    for (const int end : {digits, digits / 2}) {
      for (const int part : {50'000, 100'000, 200'000}) {
        const int at = end - part;
        if (at < 40) continue;
        std::fill_n(d.begin() + at - 20, 20, '9');
        std::fill_n(d.begin() + at, 20, '0');
      }
    }
    const auto w = static_cast<std::int32_t>(digits * 3.33 / 32) + 8;
    Mpz value, scale;
    mpz_set_str(value.get(), d.c_str(), 10);
    mpz_mul_2exp(value.get(), value.get(), 1);
    mpz_add_ui(value.get(), value.get(), 1);
    mpz_mul_2exp(value.get(), value.get(), static_cast<mp_bitcnt_t>(32 * w));
    mpz_ui_pow_ui(scale.get(), 10, static_cast<unsigned long>(digits));
    mpz_mul_2exp(scale.get(), scale.get(), 1);
    mpz_fdiv_q(value.get(), value.get(), scale.get());
    auto x = std::make_unique<WordArray>();
    ExportWords(value.get(), *x, 1, w);
    (*x)[0] = 3;
    std::vector<Word> groups(static_cast<std::size_t>(digits / 5));
    ASSERT_TRUE(ConvertToGroupsCertified(*x, w, digits / 5, groups.data(), threads));
    for (std::size_t i = 0; i < groups.size(); ++i) {
      ASSERT_EQ(groups[i], static_cast<Word>(std::stoul(d.substr(5 * i, 5)))) << "group " << i + 1;
    }
  }
}

TEST(ConvertToGroupsQuasiLinear, CertifiedConversionLeavesTheInputAlone) {
  const std::int32_t w = 125;
  auto x = std::make_unique<WordArray>();
  SumSeriesPlain(kSeriesTasks[2], *x, w);
  const auto copy = std::make_unique<WordArray>(*x);
  std::vector<Word> groups(200);
  for (int threads : {1, 2}) {
    ASSERT_TRUE(ConvertToGroupsCertified(*x, 125, 200, groups.data(), threads));
    EXPECT_EQ(*x, *copy) << threads << " threads";
  }
  // Nor is a certified conversion counted as a fallback.
  const std::int64_t before = QuasiLinearFallbacks().conversions;
  ConvertToGroupsQuasiLinear(*x, 125, 200, groups.data());
  EXPECT_EQ(QuasiLinearFallbacks().conversions, before);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr const char* kCappedChild = "QUARNEL_CAPPED_CONVERSION";

using test::MappedBytes;

// Pi to n digits in slot 1, and its groups from the plain passes.
std::vector<Word> PiAndItsGroups(std::int32_t n, ResultSlots& slots) {
  const WordArray& pi = PlainPi(n, slots);
  std::vector<Word> groups(static_cast<std::size_t>(n / 5));
  auto copy = std::make_unique<WordArray>(pi);
  ConvertToGroupsPlain(*copy, n / 8, n / 5, groups.data());
  return groups;
}

// Run by the next test in a fresh process (no thread stack cached yet): its
// address space capped a little above what it has mapped, so that no thread
// stack fits, the two-thread conversion must still give every group.
TEST(ConvertToGroupsQuasiLinear, CappedChildConvertsOnOneThread) {
  if (std::getenv(kCappedChild) == nullptr) GTEST_SKIP() << "runs as the next test's child";
  constexpr std::int32_t n = 20'000;
  ResultSlots slots;
  const std::vector<Word> want = PiAndItsGroups(n, slots);
  std::vector<Word> groups(n / 5, 0xFFFFFFFFu);
  const rlimit cap{MappedBytes() + (1u << 20), RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
  int used = 0;
  const bool certified = ConvertToGroupsCertified(slots[1], n / 8, n / 5, groups.data(), 2, &used);
  EXPECT_TRUE(certified);
  EXPECT_EQ(used, 1) << "the second thread started under the cap";
  EXPECT_EQ(groups, want);
}

TEST(ConvertToGroupsQuasiLinear, WithoutASecondThreadBothHalvesAreConvertedOnTheCaller) {
  constexpr std::int32_t n = 20'000;
  ResultSlots slots;
  const std::vector<Word> want = PiAndItsGroups(n, slots);
  int threadsUsed = 0;
  std::vector<Word> got(n / 5);
  ASSERT_TRUE(ConvertToGroupsCertified(slots[1], n / 8, n / 5, got.data(), 2, &threadsUsed));
  EXPECT_EQ(threadsUsed, 2);
  EXPECT_EQ(got, want);

  const int status = test::RunTestInChild(
      "ConvertToGroupsQuasiLinear.CappedChildConvertsOnOneThread", kCappedChild);
  if (status == test::kCannotExecute) {
    GTEST_SKIP() << "the capped child cannot start: this executable is not the host's";
  }
  EXPECT_EQ(status, 0) << "the capped child failed (its output is above)";
}
#endif

}  // namespace
}  // namespace quarnel
