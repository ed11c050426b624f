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

LimbDivisor::LimbDivisor(std::uint64_t d)
    : normal_(d << std::countl_zero(d)), shift_(std::countl_zero(d)) {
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
  std::uint64_t rD = LimbDivisor::ShiftedIn(u[size - 1], sD);
  std::uint64_t rc = LimbDivisor::ShiftedIn(u[size - 1], sc);
  std::uint64_t high = u[size - 1];
  for (std::size_t i = size - 1; i > 0; --i) {
    const std::uint64_t next = u[i - 1];
    u[i] = LimbDivisor::DivideStep(rD, high << sD | LimbDivisor::ShiftedIn(next, sD), dD, vD, rD);
    LimbDivisor::DivideStep(rc, high << sc | LimbDivisor::ShiftedIn(next, sc), dc, vc, rc);
    high = next;
  }
  u[0] = LimbDivisor::DivideStep(rD, high << sD, dD, vD, rD);
  LimbDivisor::DivideStep(rc, high << sc, dc, vc, rc);
  while (size > 0 && u[size - 1] == 0) --size;
  return {rD >> sD, rc >> sc};
}

BlockPairRemainders BlockRoundPair(std::uint64_t* u, std::size_t& size, const LimbDivisor& square,
                                   const LimbDivisor& counter, const LimbDivisor& nextCounter) {
  if (size == 0) return {0, 0, 0};
  const int sE = square.shift();
  const int sc = counter.shift();
  const int sn = nextCounter.shift();
  const std::uint64_t dE = square.normal();
  const std::uint64_t vE = square.inverse();
  const std::uint64_t dc = counter.normal();
  const std::uint64_t vc = counter.inverse();
  const std::uint64_t dn = nextCounter.normal();
  const std::uint64_t vn = nextCounter.inverse();
  // Three chains: u by D^2 and u mod c_j over u's limbs, and the quotient
  // mod c_(j+1) over the quotient's limbs, a limb behind, as each needs the
  // limb below it.
  std::uint64_t rE = LimbDivisor::ShiftedIn(u[size - 1], sE);
  std::uint64_t rc = LimbDivisor::ShiftedIn(u[size - 1], sc);
  std::uint64_t high = u[size - 1];
  std::uint64_t q = 0;
  std::uint64_t rn = 0;
  for (std::size_t i = size - 1; i > 0; --i) {
    const std::uint64_t next = u[i - 1];
    const std::uint64_t below =
        LimbDivisor::DivideStep(rE, high << sE | LimbDivisor::ShiftedIn(next, sE), dE, vE, rE);
    LimbDivisor::DivideStep(rc, high << sc | LimbDivisor::ShiftedIn(next, sc), dc, vc, rc);
    if (i == size - 1) {
      rn = LimbDivisor::ShiftedIn(below, sn);
    } else {
      LimbDivisor::DivideStep(rn, q << sn | LimbDivisor::ShiftedIn(below, sn), dn, vn, rn);
    }
    u[i] = below;
    q = below;
    high = next;
  }
  const std::uint64_t low = u[0];
  const std::uint64_t last = LimbDivisor::DivideStep(rE, low << sE, dE, vE, rE);
  LimbDivisor::DivideStep(rc, low << sc, dc, vc, rc);
  if (size == 1) {
    rn = LimbDivisor::ShiftedIn(last, sn);
  } else {
    LimbDivisor::DivideStep(rn, q << sn | LimbDivisor::ShiftedIn(last, sn), dn, vn, rn);
  }
  LimbDivisor::DivideStep(rn, last << sn, dn, vn, rn);
  u[0] = last;
  while (size > 0 && u[size - 1] == 0) --size;
  return {rE >> sE, rc >> sc, rn >> sn};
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

void BlockRoundPairFast(std::uint64_t* u, std::size_t& size, std::uint64_t& phi,
                        const LimbDivisor& counter, const LimbDivisor& nextCounter,
                        const LimbDivisor& stepDivisor, const LimbDivisor& square,
                        std::uint64_t* fractions) {
  const BlockPairRemainders r = BlockRoundPair(u, size, square, counter, nextCounter);
  std::uint64_t digit = 0;
  const std::uint64_t nextDigit = stepDivisor.Divide(r.low, digit);  // below D, as r.low < D^2
  fractions[0] = counter.DivideFraction(r.rho, phi);
  phi = stepDivisor.DivideFraction(digit, phi);
  // D * nextHigh + nextDigit < D * c_(j+1) < 2^64.
  const std::uint64_t rho = nextCounter.Remainder(stepDivisor.value() * r.nextHigh + nextDigit);
  fractions[1] = nextCounter.DivideFraction(rho, phi);
  phi = stepDivisor.DivideFraction(nextDigit, phi);
}

}  // namespace quarnel
