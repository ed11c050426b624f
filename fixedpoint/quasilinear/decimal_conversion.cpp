// The decimal conversion in quasi-linear time.
//
// The plain conversion multiplies y_0 = frac(x) by 10^5 per group, first
// cutting it to the words the step still uses: step i keeps words up to
// w - floor(i / 2), so step 2m drops word w - m + 1, whose value is below
// 2^(-32 (w - m)), and the G - 2m + 1 multiplications left scale that loss.
// With N = 5G the groups, read as one integer, are therefore
//
//     floor(10^N * frac(x) - L),   0 <= L < 10^N * 2^(-32w) * B,
//     B = 10^5 * sum over m >= 1 of (2^32 / 10^10)^m = 10^5 * 2^32 / (10^10 - 2^32),
//
// and they equal floor(10^N * frac(x)) whenever frac(10^N * frac(x)) >= L.
// With X = frac(x) * 2^(32w), 10^N * X = F * 2^(32w) + r: F is the digits and
// r >= 10^N * B certifies them.
//
// On two threads the digits are split at 10^h, h = N - floor(N / 2): with
// X * 10^(N-h) = H * 2^(32w) + s, F = H * 10^h + floor(s * 10^h / 2^(32w))
// and r = (s * 10^h) mod 2^(32w), so one thread writes the decimals of H
// while the other makes and writes the low half and checks r.
#include "fixedpoint/quasilinear/decimal_conversion.h"

#include <gmp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "fixedpoint/decimal_groups.h"
#include "fixedpoint/kernels.h"
#include "fixedpoint/quasilinear/big_multiply.h"
#include "fixedpoint/quasilinear/division.h"
#include "fixedpoint/spare_processors.h"
#include "fixedpoint/quasilinear/fallbacks.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/quasilinear/large_allocations.h"
#include "fixedpoint/quasilinear/quasilinear.h"
#include "fixedpoint/quasilinear/word_bridge.h"

namespace quarnel {

namespace {

constexpr int kWordBits = 32;
constexpr int kGroupDigits = 5;

// ceil(10^5 * 2^32 / (10^10 - 2^32)).
constexpr auto kTruncationBound =
    static_cast<std::uint32_t>((std::uint64_t{100'000} * (std::uint64_t{1} << 32) +
                                (std::uint64_t{10'000'000'000} - (std::uint64_t{1} << 32)) - 1) /
                               (std::uint64_t{10'000'000'000} - (std::uint64_t{1} << 32)));
static_assert(kTruncationBound == 75'284);

// Numbers of at most this many decimals go to GMP's conversion whole;
// longer ones are split first (see WriteDecimals).
constexpr std::size_t kSplitDecimals = 50'000;

// 10^h for h = kSplitDecimals 2^j, and its reciprocal for the quotients
// below 10^h.
struct PowerOfTen {
  Mpz power;
  std::unique_ptr<Divisor> divisor;
};

// Writes v < 10^count as exactly count decimals, leading zeros included;
// scratch holds count + 2 characters. A number of more than kSplitDecimals
// decimals is split as v = q 10^h + r with h = kSplitDecimals 2^j the largest
// below count, by the reciprocal division (division.h), whose products go to
// the transform multiplication where GMP's conversion divides with its own;
// each part is written apart. The powers 10^h and their reciprocals are made
// once per call, in powers[j]: q < 10^(count - h) <= 10^h.
void WriteDecimals(mpz_srcptr v, std::size_t count, char* scratch, char* out,
                   std::vector<PowerOfTen>& powers) {
  if (count <= kSplitDecimals) {
    mpz_get_str(scratch, 10, v);
    const std::size_t used = std::strlen(scratch);
    std::memset(out, '0', count - used);
    std::memcpy(out + (count - used), scratch, used);
    return;
  }
  std::size_t j = 0;
  while (kSplitDecimals << (j + 1) < count) ++j;
  const std::size_t h = kSplitDecimals << j;
  while (powers.size() <= j) {
    PowerOfTen next;
    if (powers.empty()) {
      PowerOf(10, static_cast<std::int64_t>(kSplitDecimals), next.power.get());
    } else {
      MultiplyIntegers(next.power.get(), powers.back().power.get(), powers.back().power.get());
    }
    powers.push_back(std::move(next));
  }
  PowerOfTen& split = powers[j];
  if (split.divisor == nullptr) {
    const auto quotientBits = static_cast<std::int64_t>(static_cast<double>(h) * 3.33) + 2;
    split.divisor = std::make_unique<Divisor>(split.power.get(), quotientBits);
  }
  Mpz q;
  Mpz r;
  QuotientAndRemainder(v, split.power.get(), q.get(), r.get(), split.divisor.get());
  WriteDecimals(q.get(), count - h, scratch, out, powers);
  q = Mpz();
  WriteDecimals(r.get(), h, scratch, out + (count - h), powers);
}

void WriteDecimals(mpz_srcptr v, std::size_t count, char* scratch, char* out) {
  std::vector<PowerOfTen> powers;
  WriteDecimals(v, count, scratch, out, powers);
}

// True when rest >= 10^digits * kTruncationBound: decided by the lengths
// where they differ enough, else by the product itself, 10^digits being
// scale * otherScale (otherScale may be null for 1).
bool Certifies(mpz_srcptr rest, mpz_srcptr scale, mpz_srcptr otherScale, std::int64_t digits) {
  // log2(10^digits * bound) < digits * log2(10) + 17, with room for the
  // rounding.
  const auto boundBits =
      static_cast<std::int64_t>(std::ceil(static_cast<double>(digits) * std::log2(10.0))) + 19;
  if (BitLength(rest) > boundBits) return true;
  Mpz least;
  if (otherScale != nullptr) {
    MultiplyIntegers(least.get(), scale, otherScale);
  } else {
    mpz_set(least.get(), scale);
  }
  mpz_mul_ui(least.get(), least.get(), SmallWord(kTruncationBound));
  return mpz_cmp(rest, least.get()) >= 0;
}

// The groups from their N decimals.
void GroupsFromDecimals(const char* text, std::int32_t groupCount, Word* groups) {
  for (std::int32_t i = 0; i < groupCount; ++i) {
    Word group = 0;
    for (int k = 0; k < kGroupDigits; ++k) {
      group = group * 10 + static_cast<Word>(text[i * kGroupDigits + k] - '0');
    }
    groups[i] = group;
  }
}

bool ConvertOnOneThread(const WordArray& x, std::int32_t w, std::int32_t groupCount, Word* groups) {
  const auto digits = static_cast<std::size_t>(groupCount) * kGroupDigits;
  const mp_bitcnt_t fractionBits = BitCount(std::int64_t{kWordBits} * w);

  Mpz scale;  // 10^N
  PowerOf(10, static_cast<std::int64_t>(digits), scale.get());
  Mpz product;
  ImportWords(product.get(), x, 1, w);
  MultiplyIntegers(product.get(), product.get(), scale.get());

  Mpz rest;
  mpz_tdiv_r_2exp(rest.get(), product.get(), fractionBits);
  if (!Certifies(rest.get(), scale.get(), nullptr, static_cast<std::int64_t>(digits))) {
    return false;
  }
  scale = Mpz();
  rest = Mpz();

  mpz_tdiv_q_2exp(product.get(), product.get(), fractionBits);
  // The number has at most N digits; the missing leading ones are zeros.
  const auto scratch = std::make_unique<char[]>(digits + 2);
  const auto text = std::make_unique<char[]>(digits);
  WriteDecimals(product.get(), digits, scratch.get(), text.get());
  GroupsFromDecimals(text.get(), groupCount, groups);
  return true;
}

bool ConvertOnTwoThreads(const WordArray& x, std::int32_t w, std::int32_t groupCount, Word* groups,
                         int* threadsUsed) {
  const auto digits = static_cast<std::size_t>(groupCount) * kGroupDigits;
  const std::size_t highDigits = digits / 2;
  const std::size_t lowDigits = digits - highDigits;
  const mp_bitcnt_t fractionBits = BitCount(std::int64_t{kWordBits} * w);

  Mpz highScale;  // 10^(N-h)
  PowerOf(10, static_cast<std::int64_t>(highDigits), highScale.get());
  Mpz lowScale;  // 10^h
  mpz_mul_ui(lowScale.get(), highScale.get(), SmallWord(lowDigits > highDigits ? 10 : 1));
  Mpz high;
  ImportWords(high.get(), x, 1, w);
  MultiplyIntegers(high.get(), high.get(), highScale.get());
  Mpz low;  // s
  mpz_tdiv_r_2exp(low.get(), high.get(), fractionBits);
  mpz_tdiv_q_2exp(high.get(), high.get(), fractionBits);

  const auto text = std::make_unique<char[]>(digits);
  const auto highScratch = std::make_unique<char[]>(highDigits + 2);
  const auto lowScratch = std::make_unique<char[]>(lowDigits + 2);
  const auto writeHigh = [&] {
    WriteDecimals(high.get(), highDigits, highScratch.get(), text.get());
  };
  std::thread helper;
  try {
    helper = std::thread(writeHigh);
  } catch (const std::system_error&) {
    // No second thread: the calling thread writes both halves below.
  }

  MultiplyIntegers(low.get(), low.get(), lowScale.get());
  Mpz rest;
  mpz_tdiv_r_2exp(rest.get(), low.get(), fractionBits);
  const bool certified =
      Certifies(rest.get(), highScale.get(), lowScale.get(), static_cast<std::int64_t>(digits));
  highScale = Mpz();
  lowScale = Mpz();
  rest = Mpz();
  if (certified) {
    mpz_tdiv_q_2exp(low.get(), low.get(), fractionBits);
    WriteDecimals(low.get(), lowDigits, lowScratch.get(), text.get() + highDigits);
  }
  if (threadsUsed != nullptr) *threadsUsed = helper.joinable() ? 2 : 1;
  if (helper.joinable()) {
    helper.join();
  } else if (certified) {
    writeHigh();
  }
  if (!certified) return false;
  GroupsFromDecimals(text.get(), groupCount, groups);
  return true;
}

}  // namespace

bool ConvertToGroupsCertified(const WordArray& x, std::int32_t w, std::int32_t groupCount,
                              Word* groups, int threads, int* threadsUsed) {
  if (threadsUsed != nullptr) *threadsUsed = 1;
  if (groupCount <= 0) return true;
  MapLargeAllocationsApart();
  if (threads == 0) {
    const bool large = groupCount >= kTwoThreadConversionDigits / kGroupDigits;
    threads = large && ProcessorBudget() >= 2 ? 2 : 1;
  }
  if (threads >= 2 && groupCount >= 2) {
    return ConvertOnTwoThreads(x, w, groupCount, groups, threadsUsed);
  }
  return ConvertOnOneThread(x, w, groupCount, groups);
}

void ConvertToGroupsQuasiLinear(WordArray& x, std::int32_t w, std::int32_t groupCount,
                                Word* groups) {
  if (!ConvertToGroupsCertified(x, w, groupCount, groups)) {
    CountConversionFallback();
    ConvertToGroups(x, w, groupCount, groups);
  }
}

}  // namespace quarnel
