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
  static T MulAdd(T a, T b, T c) { return std::fma(a, b, c); }
  static T MulSub(T a, T b, T c) { return std::fma(a, b, -c); }
  static T NegMulAdd(T a, T b, T c) { return std::fma(-a, b, c); }
  // x + p where x < 0, x elsewhere.
  static T AddIfNegative(T x, T p) { return x < 0 ? x + p : x; }
  // The high and low 32 bits of a 64-bit word, as doubles.
  static void SplitWords(const std::uint64_t* p, T& hi, T& lo) {
    hi = static_cast<double>(*p >> 32);
    lo = static_cast<double>(*p & 0xffffffff);
  }
};

}  // namespace quarnel::ntt
