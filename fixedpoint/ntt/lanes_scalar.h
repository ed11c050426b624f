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
  // a * b - c and c - a * b, each with one rounding.
  static T MulSub(T a, T b, T c) { return std::fma(a, b, -c); }
  static T NegMulAdd(T a, T b, T c) { return std::fma(-a, b, c); }
  // x rounded to the nearest integer, ties to even, for |x| < 2^51: adding
  // and subtracting 1.5 * 2^52 under the default rounding mode.
  static T Round(T x) { return (x + 0x1.8p52) - 0x1.8p52; }
  // The high and low 32 bits of a 64-bit word, as doubles.
  static void SplitWords(const std::uint64_t* p, T& hi, T& lo) {
    hi = static_cast<double>(*p >> 32);
    lo = static_cast<double>(*p & 0xffffffff);
  }
};

}  // namespace quarnel::ntt
