#include "tests/support/pi_hex_digits.h"

#include <bit>
#include <stdexcept>

namespace quarnel::test {

namespace {

// a * b mod m for a, b < m < 2^31: the product fits 62 bits; its quotient
// by m is estimated in double precision (off by at most a few units) and
// the remainder corrected.
std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t m, double inverse) {
  const std::uint64_t product = a * b;
  const auto estimate =
      static_cast<std::uint64_t>(static_cast<double>(a) * static_cast<double>(b) * inverse);
  auto r = static_cast<std::int64_t>(product - estimate * m);
  const auto modulus = static_cast<std::int64_t>(m);
  while (r < 0) r += modulus;
  while (r >= modulus) r -= modulus;
  return static_cast<std::uint64_t>(r);
}

// 16^e mod m, by squaring from the top bit of e down.
std::uint64_t PowerOf16Mod(std::uint64_t e, std::uint64_t m) {
  if (m == 1) return 0;
  const double inverse = 1.0 / static_cast<double>(m);
  std::uint64_t result = 1;
  for (int bit = static_cast<int>(std::bit_width(e)) - 1; bit >= 0; --bit) {
    result = MulMod(result, result, m, inverse);
    if ((e >> bit) & 1) result = MulMod(result, 16 % m, m, inverse);
  }
  return result;
}

// floor(r * 2^64 / m) for r < m < 2^32, in two 32-bit steps of long division.
std::uint64_t FractionBits(std::uint64_t r, std::uint64_t m) {
  const std::uint64_t high = (r << 32) / m;
  const std::uint64_t rest = (r << 32) % m;
  return high << 32 | (rest << 32) / m;
}

// frac(sum over k >= 0 of 16^(d-k) / (8k+j)) * 2^64, modulo 2^64, each term
// truncated (too low by less than one unit); returns the term count too.
std::uint64_t SeriesBits(std::uint64_t d, std::uint64_t j, std::uint64_t& terms) {
  std::uint64_t sum = 0;
  terms = 0;
  for (std::uint64_t k = 0; k <= d; ++k, ++terms) {
    const std::uint64_t m = 8 * k + j;
    sum += FractionBits(PowerOf16Mod(d - k, m), m);
  }
  // 16^-(k-d) / (8k+j) for k > d, while 16^-(k-d) has bits left in 2^-64.
  for (std::uint64_t k = d + 1; k - d < 16; ++k, ++terms) {
    sum += (std::uint64_t{1} << (64 - 4 * (k - d))) / (8 * k + j);
  }
  return sum;
}

}  // namespace

PiFraction PiFractionAt(std::uint64_t d) {
  if (d >= (std::uint64_t{1} << 28)) throw std::invalid_argument("position beyond 2^28");
  std::uint64_t terms = 0;
  const std::uint64_t s1 = SeriesBits(d, 1, terms);
  const std::uint64_t s4 = SeriesBits(d, 4, terms);
  const std::uint64_t s5 = SeriesBits(d, 5, terms);
  const std::uint64_t s6 = SeriesBits(d, 6, terms);
  // Each series is low by less than `terms` units. The first counts four
  // times and is subtracted from nothing; the others count 2, 1 and 1 times
  // with a minus sign; the terms beyond the 16th after d add below one
  // unit per series. So the true value lies within 4 * (terms + 1) units.
  return PiFraction{4 * s1 - 2 * s4 - s5 - s6, 4 * (terms + 1)};
}

PiHexWord PiHexWordAt(std::uint64_t d) {
  const PiFraction f = PiFractionAt(d);
  return PiHexWord{static_cast<std::uint32_t>((f.bits - f.error) >> 32),
                   static_cast<std::uint32_t>((f.bits + f.error) >> 32)};
}

}  // namespace quarnel::test
