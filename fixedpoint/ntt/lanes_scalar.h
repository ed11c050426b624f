// One double per "vector": the portable lanes, for any 64-bit CPU.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quarnel::ntt {

struct ScalarLanes {
  using T = double;
  static constexpr std::size_t kLanes = 1;

  static T Load(const double* p) { return *p; }
  static void Store(double* p, T x) { *p = x; }
  static T Broadcast(double x) { return x; }
  static T Add(T a, T b) { return a + b; }
  static T Sub(T a, T b) { return a - b; }
  static T Mul(T a, T b) { return a * b; }
  // a * b + c, a * b - c and c - a * b, each with one rounding.
  //
  // Without an FMA instruction std::fma is the C library's emulation, and
  // some libraries (the Windows cross toolchain's, for one) round twice
  // where the exact result is not a double. MulSub and NegMulAdd are used
  // only where it is (the error of a product, a remainder), which any
  // emulation gets right. MulAdd is used only to round a * b to an integer
  // (c = 1.5 * 2^52, |a b| < 2^51, where the doubles are the integers); there
  // it is computed from the exact product instead.
  static T MulAdd(T a, T b, T c) {
#if defined(__FP_FAST_FMA)
    return std::fma(a, b, c);
#else
    return c + NearestInteger(a, b);
#endif
  }
  static T MulSub(T a, T b, T c) { return std::fma(a, b, -c); }
  static T NegMulAdd(T a, T b, T c) { return std::fma(-a, b, c); }

  // a * b rounded to an integer, ties to even, for |a b| < 2^51. The exact
  // product is hi + lo (Dekker's product, no fused operation; |lo| is at
  // most half an ulp of hi, so at most 1/4). With r = hi rounded to an
  // integer, ties to even, and t = hi - r (exact): where |t| < 1/2, t is a
  // multiple of ulp(hi), so |t + lo| < 1/2 and r is the answer; where
  // t = 1/2, lo > 0 puts the product above r + 1/2 (answer r + 1) and
  // lo < 0 below it (answer r), lo = 0 leaves the tie r already settled; and
  // the same, mirrored, where t = -1/2.
  static T NearestInteger(T a, T b) {
    const double hi = a * b;
    const auto split = [](double x, double& high, double& low) {
      const double c = 134217729.0 * x;  // 2^27 + 1
      high = c - (c - x);
      low = x - high;
    };
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    const double lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
    const double r = std::nearbyint(hi);
    const double t = hi - r;
    if (t == 0.5 && lo > 0) return r + 1;
    if (t == -0.5 && lo < 0) return r - 1;
    return r;
  }
  // x + p where x < 0, x elsewhere.
  static T AddIfNegative(T x, T p) { return x < 0 ? x + p : x; }
  // The high and low 32 bits of a 64-bit word, as doubles.
  static void SplitWords(const std::uint64_t* p, T& hi, T& lo) {
    hi = static_cast<double>(*p >> 32);
    lo = static_cast<double>(*p & 0xffffffff);
  }
  // A bit position and the field of width bits it starts.
  using Bits = std::uint64_t;
  static Bits BitStarts(std::uint64_t first, unsigned) { return first; }
  static Bits AdvanceBits(Bits s, std::uint64_t by) { return s + by; }
  // Bits s .. s + width - 1 of words[0, limit), words from limit on read as
  // 0: as a double (width <= 52), or (WideField, width <= 64) as its high
  // and low 32 bits.
  static T BitField(const std::uint64_t* words, std::size_t limit, std::size_t first, Bits s,
                    std::uint64_t mask) {
    return static_cast<double>(Field(words, limit, first, s, mask));
  }
  static void WideField(const std::uint64_t* words, std::size_t limit, std::size_t first, Bits s,
                        std::uint64_t mask, T& hi, T& lo) {
    const std::uint64_t field = Field(words, limit, first, s, mask);
    hi = static_cast<double>(field >> 32);
    lo = static_cast<double>(field & 0xffffffff);
  }
  static std::uint64_t Field(const std::uint64_t* words, std::size_t limit, std::size_t, Bits s,
                             std::uint64_t mask) {
    const std::size_t k = s / 64;
    const unsigned shift = s % 64;
    std::uint64_t field = words[k] >> shift;
    if (shift != 0 && k + 1 < limit) field |= words[k + 1] << (64 - shift);
    return field & mask;
  }
};

}  // namespace quarnel::ntt
