// Four doubles per vector (AVX2 with FMA). Include only in files built with
// -mavx2 -mfma.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace quarnel::ntt {

struct Avx2Lanes {
  using T = __m256d;
  static constexpr std::size_t kLanes = 4;

  static T Load(const double* p) { return _mm256_loadu_pd(p); }
  static void Store(double* p, T x) { _mm256_storeu_pd(p, x); }
  static T Broadcast(double x) { return _mm256_set1_pd(x); }
  static T Add(T a, T b) { return _mm256_add_pd(a, b); }
  static T Sub(T a, T b) { return _mm256_sub_pd(a, b); }
  static T Mul(T a, T b) { return _mm256_mul_pd(a, b); }
  static T MulAdd(T a, T b, T c) { return _mm256_fmadd_pd(a, b, c); }
  static T MulSub(T a, T b, T c) { return _mm256_fmsub_pd(a, b, c); }
  static T NegMulAdd(T a, T b, T c) { return _mm256_fnmadd_pd(a, b, c); }
  // x + p where x < 0, x elsewhere.
  static T AddIfNegative(T x, T p) {
    return Add(x, _mm256_and_pd(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ), p));
  }
  // The high and low 32 bits of each 64-bit word, as doubles: each half put
  // into the mantissa of 2^52, and 2^52 taken off.
  static void SplitWords(const std::uint64_t* p, T& hi, T& lo) {
    const auto v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto exponent = _mm256_set1_epi64x(0x4330000000000000);
    const auto low = _mm256_and_si256(v, _mm256_set1_epi64x(0xffffffff));
    const T twoTo52 = Broadcast(0x1p52);
    const auto high = _mm256_srli_epi64(v, 32);
    hi = Sub(_mm256_castsi256_pd(_mm256_or_si256(high, exponent)), twoTo52);
    lo = Sub(_mm256_castsi256_pd(_mm256_or_si256(low, exponent)), twoTo52);
  }

  // Bit positions, one per lane, and the fields of bits they start.
  using Bits = __m256i;
  static Bits BitStarts(std::uint64_t first, unsigned width) {
    const auto w = static_cast<long long>(width);
    const auto f = static_cast<long long>(first);
    return _mm256_set_epi64x(f + 3 * w, f + 2 * w, f + w, f);
  }
  static Bits AdvanceBits(Bits s, std::uint64_t by) {
    return _mm256_add_epi64(s, _mm256_set1_epi64x(static_cast<long long>(by)));
  }

  // Lane l of BitField: bits s_l .. s_l + width - 1 of words[0, limit) as a
  // double (width <= 48), read from the 8 bytes from byte s_l / 8, which
  // lie below limit, by one gather.
  static T BitField(const std::uint64_t* words, std::size_t, std::size_t, Bits s,
                    std::uint64_t mask) {
    const auto at = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(words),
                                           _mm256_srli_epi64(s, 3), 1);
    const auto shifted = _mm256_srlv_epi64(at, _mm256_and_si256(s, _mm256_set1_epi64x(7)));
    const auto field = _mm256_and_si256(shifted, _mm256_set1_epi64x(static_cast<long long>(mask)));
    const auto exponent = _mm256_set1_epi64x(0x4330000000000000);
    return Sub(_mm256_castsi256_pd(_mm256_or_si256(field, exponent)), Broadcast(0x1p52));
  }
  // Lane l of WideField: bits s_l .. s_l + width - 1 of words[0, limit)
  // (width <= 64), s_0 = first, as its high and low 32 bits. The lanes start
  // at most 3 * 64 bits apart, so that their words lie among the 5 from lane
  // 0's first: two loads, masked to stay below limit (words from there on
  // read as 0), from which each lane's two words are picked by a
  // permutation, which is faster than two gathers.
  static void WideField(const std::uint64_t* words, std::size_t limit, std::size_t first, Bits s,
                        std::uint64_t mask, T& hi, T& lo) {
    const auto field = Field(words, limit, first, s, mask);
    const auto exponent = _mm256_set1_epi64x(0x4330000000000000);
    const auto low = _mm256_and_si256(field, _mm256_set1_epi64x(0xffffffff));
    const auto high = _mm256_srli_epi64(field, 32);
    hi = Sub(_mm256_castsi256_pd(_mm256_or_si256(high, exponent)), Broadcast(0x1p52));
    lo = Sub(_mm256_castsi256_pd(_mm256_or_si256(low, exponent)), Broadcast(0x1p52));
  }

  // Splits the eight values x0 ++ x1 into the pairs (i, i + kHalf) of the
  // butterflies of half-length kHalf: a holds the first of each pair, b the
  // second, in the same lane order. Zip is its inverse.
  template <std::size_t kHalf>
  static void Unzip(T x0, T x1, T& a, T& b) {
    if constexpr (kHalf == 2) {
      a = _mm256_permute2f128_pd(x0, x1, 0x20);
      b = _mm256_permute2f128_pd(x0, x1, 0x31);
    } else {
      static_assert(kHalf == 1);
      a = _mm256_unpacklo_pd(x0, x1);
      b = _mm256_unpackhi_pd(x0, x1);
    }
  }
  template <std::size_t kHalf>
  static void Zip(T a, T b, T& x0, T& x1) {
    if constexpr (kHalf == 2) {
      x0 = _mm256_permute2f128_pd(a, b, 0x20);
      x1 = _mm256_permute2f128_pd(a, b, 0x31);
    } else {
      static_assert(kHalf == 1);
      // a = (x0 x4 x2 x6), b = (x1 x5 x3 x7) after Unzip<1>.
      x0 = _mm256_unpacklo_pd(a, b);
      x1 = _mm256_unpackhi_pd(a, b);
    }
  }
  static __m256i Field(const std::uint64_t* words, std::size_t limit, std::size_t first, Bits s,
                       std::uint64_t mask) {
    const std::size_t base = first / 64;
    const auto left = static_cast<long long>(limit - base);  // at least 1
    const auto lanes = _mm256_set_epi64x(3, 2, 1, 0);
    const auto* at = reinterpret_cast<const long long*>(words + base);
    // words[base + i] and words[base + 1 + i], where below limit.
    const auto w = _mm256_maskload_epi64(at, _mm256_cmpgt_epi64(_mm256_set1_epi64x(left), lanes));
    const auto next =
        _mm256_maskload_epi64(at + 1, _mm256_cmpgt_epi64(_mm256_set1_epi64x(left - 1), lanes));
    // Lane l's word k: the 32-bit halves 2k and 2k + 1.
    const auto k =
        _mm256_sub_epi64(_mm256_srli_epi64(s, 6), _mm256_set1_epi64x(static_cast<long long>(base)));
    const auto halves =
        _mm256_or_si256(_mm256_slli_epi64(k, 1),
                        _mm256_add_epi64(_mm256_slli_epi64(k, 33), _mm256_set1_epi64x(1LL << 32)));
    const auto w0 = _mm256_permutevar8x32_epi32(w, halves);
    const auto w1 = _mm256_permutevar8x32_epi32(next, halves);
    const auto shift = _mm256_and_si256(s, _mm256_set1_epi64x(63));
    // A shift by 64 gives 0, as the field then lies in w0 alone.
    const auto up = _mm256_sub_epi64(_mm256_set1_epi64x(64), shift);
    return _mm256_and_si256(
        _mm256_or_si256(_mm256_srlv_epi64(w0, shift), _mm256_sllv_epi64(w1, up)),
        _mm256_set1_epi64x(static_cast<long long>(mask)));
  }

  // Zip<kFrom> and then Unzip<kTo>.
  template <std::size_t kFrom, std::size_t kTo>
  static void Regroup(T& a, T& b) {
    T x0, x1;
    Zip<kFrom>(a, b, x0, x1);
    Unzip<kTo>(x0, x1, a, b);
  }
};

}  // namespace quarnel::ntt
