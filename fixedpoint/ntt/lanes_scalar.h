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
  // A bit position and the field of width bits it starts, read from the 8
  // bytes from byte s / 8 as one little-endian word (width + s % 8 <= 64).
  using Bits = std::uint64_t;
  static Bits BitStarts(std::uint64_t first, unsigned) { return first; }
  static Bits AdvanceBits(Bits s, std::uint64_t by) { return s + by; }
  static T BitField(const unsigned char* bytes, Bits s, std::uint64_t mask) {
    std::uint64_t word = 0;
    for (unsigned i = 0; i < 8; ++i) word |= std::uint64_t{bytes[s / 8 + i]} << (8 * i);
    return static_cast<double>((word >> (s % 8)) & mask);
  }
  // Bits s .. s + width - 1 of the words, width <= 64, taken from the two
  // words they touch (both must exist), as its high and low 32 bits.
  static void WideField(const std::uint64_t* words, Bits s, std::uint64_t mask, T& hi, T& lo) {
    const unsigned shift = s % 64;
    std::uint64_t field = words[s / 64] >> shift;
    if (shift != 0) field |= words[s / 64 + 1] << (64 - shift);
    field &= mask;
    hi = static_cast<double>(field >> 32);
    lo = static_cast<double>(field & 0xffffffff);
  }
};

}  // namespace quarnel::ntt
