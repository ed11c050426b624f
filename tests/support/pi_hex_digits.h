// Hexadecimal digits of pi at any position, by the BBP digit-extraction
// formula
//
//     pi = sum over k >= 0 of 16^-k (4/(8k+1) - 2/(8k+4) - 1/(8k+5) - 1/(8k+6)),
//
// in 64-bit modular and fixed-point integer arithmetic: nothing in common
// with the word arrays, the series rounds or GMP, so it checks them from
// outside.
#pragma once

#include <cstdint>

namespace quarnel::test {

// The fraction of 16^d * pi is x / 2^64 with x within `error` of the value
// returned (x as an integer modulo 2^64; the true x may lie on either side).
struct PiFraction {
  std::uint64_t bits;
  std::uint64_t error;
};

// frac(16^d * pi) to 64 bits: its top 32 bits are hexadecimal digits d+1 to
// d+8 of pi after the point, unless they lie within `error` of a change.
// Needs d < 2^28.
PiFraction PiFractionAt(std::uint64_t d);

// Hexadecimal digits d+1..d+8 of pi after the point as one 32-bit number:
// `low` and `high` are the values at the two ends of the error interval,
// equal unless the digits are too close to a change to tell.
struct PiHexWord {
  std::uint32_t low;
  std::uint32_t high;
  bool Admits(std::uint32_t word) const { return word == low || word == high; }
};
PiHexWord PiHexWordAt(std::uint64_t d);

}  // namespace quarnel::test
