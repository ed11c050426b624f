// Eight doubles per vector (AVX-512F). Include only in files built with
// -mavx512f.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarnel::ntt {

struct Avx512Lanes {
  using T = __m512d;
  static constexpr std::size_t kLanes = 8;

  static T Load(const double* p) { return _mm512_loadu_pd(p); }
  static void Store(double* p, T x) { _mm512_storeu_pd(p, x); }
  static T Broadcast(double x) { return _mm512_set1_pd(x); }
  static T Add(T a, T b) { return _mm512_add_pd(a, b); }
  static T Sub(T a, T b) { return _mm512_sub_pd(a, b); }
  static T Mul(T a, T b) { return _mm512_mul_pd(a, b); }
  static T MulAdd(T a, T b, T c) { return _mm512_fmadd_pd(a, b, c); }
  static T MulSub(T a, T b, T c) { return _mm512_fmsub_pd(a, b, c); }
  static T NegMulAdd(T a, T b, T c) { return _mm512_fnmadd_pd(a, b, c); }
  // (Masked forms of plain operations below: GCC 12 warns about the plain
  // ones' undefined pass-through operand.)
  // x + p where x < 0, x elsewhere.
  static T AddIfNegative(T x, T p) {
    return _mm512_mask_add_pd(x, _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ), x, p);
  }
  // The high and low 32 bits of each 64-bit word, as doubles: each half put
  // into the mantissa of 2^52, and 2^52 taken off.
  static void SplitWords(const std::uint64_t* p, T& hi, T& lo) {
    const auto v = _mm512_loadu_si512(p);
    const auto exponent = _mm512_set1_epi64(0x4330000000000000);
    const auto low = _mm512_and_si512(v, _mm512_set1_epi64(0xffffffff));
    const T twoTo52 = Broadcast(0x1p52);
    const auto high = _mm512_maskz_srli_epi64(0xff, v, 32);
    hi = Sub(_mm512_castsi512_pd(_mm512_or_si512(high, exponent)), twoTo52);
    lo = Sub(_mm512_castsi512_pd(_mm512_or_si512(low, exponent)), twoTo52);
  }

  // Bit positions, one per lane, and the fields of bits they start.
  using Bits = __m512i;
  static Bits BitStarts(std::uint64_t first, unsigned width) {
    const auto w = static_cast<long long>(width);
    const auto f = static_cast<long long>(first);
    return _mm512_set_epi64(f + 7 * w, f + 6 * w, f + 5 * w, f + 4 * w, f + 3 * w, f + 2 * w, f + w,
                            f);
  }
  static Bits AdvanceBits(Bits s, std::uint64_t by) {
    return _mm512_add_epi64(s, _mm512_set1_epi64(static_cast<long long>(by)));
  }

  // Lane l of BitField: bits s_l .. s_l + width - 1 of words[0, limit) as a
  // double (width <= 48), read from the 8 bytes from byte s_l / 8, which
  // lie below limit, by one gather.
  static T BitField(const std::uint64_t* words, std::size_t, std::size_t, Bits s,
                    std::uint64_t mask) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);
    const auto at = GatherBytes(_mm512_maskz_srli_epi64(0xff, s, 3), bytes);
    const auto shifted =
        _mm512_maskz_srlv_epi64(0xff, at, _mm512_and_si512(s, _mm512_set1_epi64(7)));
    const auto field = _mm512_and_si512(shifted, _mm512_set1_epi64(static_cast<long long>(mask)));
    const auto exponent = _mm512_set1_epi64(0x4330000000000000);
    return Sub(_mm512_castsi512_pd(_mm512_or_si512(field, exponent)), Broadcast(0x1p52));
  }
  // Lane l of WideField: bits s_l .. s_l + width - 1 of words[0, limit)
  // (width <= 64), s_0 = first, as its high and low 32 bits. The lanes start
  // at most 7 * 64 bits apart, so that their words lie among the 16 from
  // lane 0's first: two loads, masked to stay below limit (words from there
  // on read as 0), from which each lane's two words are picked by a
  // permutation, which is about twice as fast as two gathers.
  static void WideField(const std::uint64_t* words, std::size_t limit, std::size_t first, Bits s,
                        std::uint64_t mask, T& hi, T& lo) {
    const auto field = Field(words, limit, first, s, mask);
    const auto exponent = _mm512_set1_epi64(0x4330000000000000);
    const auto low = _mm512_and_si512(field, _mm512_set1_epi64(0xffffffff));
    const auto high = _mm512_maskz_srli_epi64(0xff, field, 32);
    hi = Sub(_mm512_castsi512_pd(_mm512_or_si512(high, exponent)), Broadcast(0x1p52));
    lo = Sub(_mm512_castsi512_pd(_mm512_or_si512(low, exponent)), Broadcast(0x1p52));
  }

  // Splits the sixteen values x0 ++ x1 into the pairs (i, i + kHalf) of the
  // butterflies of half-length kHalf: a holds the first of each pair, b the
  // second, in the same lane order. Zip is its inverse.
  template <std::size_t kHalf>
  static void Unzip(T x0, T x1, T& a, T& b) {
    a = _mm512_permutex2var_pd(x0, Index(UnzipIndex(kHalf, 0)), x1);
    b = _mm512_permutex2var_pd(x0, Index(UnzipIndex(kHalf, kHalf)), x1);
  }
  template <std::size_t kHalf>
  static void Zip(T a, T b, T& x0, T& x1) {
    x0 = _mm512_permutex2var_pd(a, Index(ZipIndex(kHalf, 0)), b);
    x1 = _mm512_permutex2var_pd(a, Index(ZipIndex(kHalf, kLanes)), b);
  }
  // Zip<kFrom> and then Unzip<kTo>, each output in one permutation.
  template <std::size_t kFrom, std::size_t kTo>
  static void Regroup(T& a, T& b) {
    const T na = _mm512_permutex2var_pd(a, Index(RegroupIndex(kFrom, kTo, 0)), b);
    b = _mm512_permutex2var_pd(a, Index(RegroupIndex(kFrom, kTo, kTo)), b);
    a = na;
  }

 private:
  // The 64-bit values at bytes + at_l. Masked, with zeros as the source, as
  // the unmasked form reads an undefined register; GCC's macro for it, used
  // when not optimising, passes the all-lanes mask through a char, which
  // -Wsign-conversion reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
  static __m512i GatherBytes(__m512i at, const unsigned char* bytes) {
    return _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), 0xff, at, bytes, 1);
  }
#pragma GCC diagnostic pop

  using Indices = std::array<std::int64_t, kLanes>;

  static __m512i Field(const std::uint64_t* words, std::size_t limit, std::size_t first, Bits s,
                       std::uint64_t mask) {
    const std::size_t base = first / 64;
    const std::size_t left = limit - base;  // at least 1
    const auto lowMask = static_cast<__mmask8>(left >= 8 ? 0xffu : (1u << left) - 1);
    const auto highMask = static_cast<__mmask8>(left >= 16  ? 0xffu
                                                : left <= 8 ? 0u
                                                            : (1u << (left - 8)) - 1);
    const auto low = _mm512_maskz_loadu_epi64(lowMask, words + base);
    const auto high = _mm512_maskz_loadu_epi64(highMask, words + base + 8);
    const auto k = _mm512_sub_epi64(_mm512_maskz_srli_epi64(0xff, s, 6),
                                    _mm512_set1_epi64(static_cast<long long>(base)));
    const auto w0 = _mm512_permutex2var_epi64(low, k, high);
    const auto w1 = _mm512_permutex2var_epi64(low, _mm512_add_epi64(k, _mm512_set1_epi64(1)), high);
    const auto shift = _mm512_and_si512(s, _mm512_set1_epi64(63));
    // A shift by 64 gives 0, as the field then lies in w0 alone.
    const auto up = _mm512_sub_epi64(_mm512_set1_epi64(64), shift);
    return _mm512_and_si512(_mm512_or_si512(_mm512_maskz_srlv_epi64(0xff, w0, shift),
                                            _mm512_maskz_sllv_epi64(0xff, w1, up)),
                            _mm512_set1_epi64(static_cast<long long>(mask)));
  }

  // Lane k of a (offset 0) or b (offset h) is element g * 2h + k % h + offset
  // of x0 ++ x1, where g = k / h.
  static constexpr Indices UnzipIndex(std::size_t h, std::size_t offset) {
    Indices idx{};
    for (std::size_t k = 0; k < kLanes; ++k) {
      idx[k] = static_cast<std::int64_t>(k / h * 2 * h + k % h + offset);
    }
    return idx;
  }
  // Element i (of x0 ++ x1, from first) comes back from lane g * h + o of a
  // when o = i % 2h < h, else from lane g * h + o - h of b (index + 8).
  static constexpr Indices ZipIndex(std::size_t h, std::size_t first) {
    Indices idx{};
    for (std::size_t k = 0; k < kLanes; ++k) {
      const std::size_t i = first + k;
      const std::size_t g = i / (2 * h);
      const std::size_t o = i % (2 * h);
      idx[k] = static_cast<std::int64_t>(o < h ? g * h + o : kLanes + g * h + o - h);
    }
    return idx;
  }
  // Lane k of Unzip<to>'s output (offset 0 or to) is element e of x0 ++ x1,
  // which Zip<from> takes from lane ZipIndex(from, ...)[e] of a ++ b.
  static constexpr Indices RegroupIndex(std::size_t from, std::size_t to, std::size_t offset) {
    const Indices unzip = UnzipIndex(to, offset);
    const Indices zip0 = ZipIndex(from, 0), zip1 = ZipIndex(from, kLanes);
    Indices idx{};
    for (std::size_t k = 0; k < kLanes; ++k) {
      const auto e = static_cast<std::size_t>(unzip[k]);
      idx[k] = e < kLanes ? zip0[e] : zip1[e - kLanes];
    }
    return idx;
  }
  static __m512i Index(const Indices& idx) {
    return _mm512_set_epi64(idx[7], idx[6], idx[5], idx[4], idx[3], idx[2], idx[1], idx[0]);
  }
};

}  // namespace quarnel::ntt
