#include "fixedpoint/quasilinear/small_divisors.h"

#include <bit>

namespace quarnel {

namespace {

// floor((high * 2^64 + low) / d) for high < d < 2^32: two steps of the
// word-array long division, with 32-bit digits.
std::uint64_t PlainDivideFraction(std::uint64_t high, std::uint64_t low, std::uint64_t d) {
  const std::uint64_t upper = (high << 32) | (low >> 32);
  const std::uint64_t rest = ((upper % d) << 32) | (low & 0xFFFF'FFFFu);
  return ((upper / d) << 32) | (rest / d);
}

}  // namespace

LimbDivisor::LimbDivisor(std::uint32_t d)
    : normal_(std::uint64_t{d} << std::countl_zero(std::uint64_t{d})),
      shift_(std::countl_zero(std::uint64_t{d})) {
  // 2^128 - 1 - normal_ * 2^64 = ~normal_ * 2^64 + (2^64 - 1), whose quotient
  // by normal_ is below 2^64 as the top bit of normal_ is set.
  inverse_ = static_cast<std::uint64_t>(((UInt128{~normal_} << 64) | ~std::uint64_t{0}) / normal_);
}

BlockRoundRemainders BlockRound(std::uint64_t* u, std::size_t& size, const LimbDivisor& stepDivisor,
                                const LimbDivisor& counter) {
  if (size == 0) return {0, 0};
  // The divisors in locals: u's stores could otherwise alias them.
  const int sD = stepDivisor.shift();
  const int sc = counter.shift();
  const std::uint64_t dD = stepDivisor.normal();
  const std::uint64_t vD = stepDivisor.inverse();
  const std::uint64_t dc = counter.normal();
  const std::uint64_t vc = counter.inverse();
  // Both chains read u shifted left by their own divisor's shift, a limb
  // more on top; that limb is below 2^shift, so below the shifted divisor.
  std::uint64_t rD = u[size - 1] >> (64 - sD);
  std::uint64_t rc = u[size - 1] >> (64 - sc);
  std::uint64_t high = u[size - 1];
  for (std::size_t i = size - 1; i > 0; --i) {
    const std::uint64_t next = u[i - 1];
    u[i] = LimbDivisor::DivideStep(rD, high << sD | next >> (64 - sD), dD, vD, rD);
    LimbDivisor::DivideStep(rc, high << sc | next >> (64 - sc), dc, vc, rc);
    high = next;
  }
  u[0] = LimbDivisor::DivideStep(rD, high << sD, dD, vD, rD);
  LimbDivisor::DivideStep(rc, high << sc, dc, vc, rc);
  while (size > 0 && u[size - 1] == 0) --size;
  return {rD >> sD, rc >> sc};
}

std::uint64_t BlockRoundPlain(mpz_ptr u, std::uint64_t& phi, std::uint32_t c, std::uint32_t d) {
  const std::uint64_t rho = mpz_fdiv_ui(u, SmallWord(c));
  const std::uint64_t fraction = PlainDivideFraction(rho, phi, c);
  const std::uint64_t digit = mpz_fdiv_q_ui(u, u, SmallWord(d));
  phi = PlainDivideFraction(digit, phi, d);
  return fraction;
}

std::uint64_t BlockRoundFast(std::uint64_t* u, std::size_t& size, std::uint64_t& phi,
                             const LimbDivisor& counter, const LimbDivisor& stepDivisor) {
  const BlockRoundRemainders r = BlockRound(u, size, stepDivisor, counter);
  const std::uint64_t fraction = counter.DivideFraction(r.rho, phi);
  phi = stepDivisor.DivideFraction(r.digit, phi);
  return fraction;
}

}  // namespace quarnel
