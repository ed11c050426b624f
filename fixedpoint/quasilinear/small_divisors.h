// Division by word-sized divisors that stay fixed over many divisions, with
// precomputed reciprocals in place of the CPU's divide instruction: the
// round tree's walk over its shared primes, and the rounds of its blocks.
//
// SmallModulus (x mod p for x, p < 2^32): with M = ceil(2^64 / p) =
// (2^64 + e) / p, 0 <= e < p, the low 64 bits of M * x are
// 2^64 * frac(x / p) + x * e / p, still below 2^64, and times p / 2^64 they
// give (x mod p) + x * e / 2^64, where x * e < 2^64. So
//
//     x mod p = floor((M * x mod 2^64) * p / 2^64),
//
// exactly for every x, p < 2^32: two multiplications, no correction.
//
// LimbDivisor (a two-limb number by a word d >= 1): d is shifted to
// dn = d * 2^s with its top bit set, and v = floor((2^128 - 1) / dn) - 2^64
// is kept. For n1 * 2^64 + n0 with n1 < dn, the estimate
// q = floor((v * n1 + n1 * 2^64 + n0) / 2^64) + 1 is the quotient, one too
// large, or (rarely) one too small; the remainder n0 - q * dn (mod 2^64)
// shows which, and two corrections mend it (division by invariant integers,
// the 2/1 step with a normalised divisor). The shift costs nothing:
// floor(n * 2^s / dn) is floor(n / d), and the remainder comes out shifted
// by s.
//
// A block's round divides its remainder u by D and needs u mod c_j as well.
// BlockRound makes both in one pass over u's limbs from the top, the two
// dependent chains side by side, in place, where GMP's mpz_fdiv_ui and
// mpz_fdiv_q_ui take two passes and a fresh reciprocal each. BlockRoundPair
// takes two rounds per pass, dividing by D^2 (D < 2^32), since
//
//     floor(u / D) = D * floor(u / D^2) + floor((u mod D^2) / D):
//
// the digits of both rounds come from u mod D^2, round j's rho from u mod
// c_j, and round j + 1's from floor(u / D^2) mod c_(j+1), which a third
// chain folds from the quotient's limbs as they come out. The three chains
// are independent, so a pass costs little more than one round's, for two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixedpoint/compiler.h"
#include "fixedpoint/quasilinear/gmp_integer.h"

namespace quarnel {

// The divisor p, 1 <= p < 2^32, with its reciprocal for residues of x < 2^32.
class SmallModulus {
 public:
  SmallModulus() = default;
  explicit SmallModulus(std::uint32_t p) : magic_(~std::uint64_t{0} / p + 1), p_(p) {}

  std::uint32_t value() const { return p_; }

  // x mod p, for x < 2^32.
  std::uint32_t Reduce(std::uint32_t x) const {
    const std::uint64_t fraction = magic_ * x;  // 2^64 * frac(x / p), rounded up
    return static_cast<std::uint32_t>((UInt128{fraction} * p_) >> 64);
  }

  // The least t >= 0 with a + t == residue (mod p): (residue - a) mod p, for
  // a < 2^32 and residue < p.
  std::int64_t StepsToClass(std::uint32_t a, std::uint32_t residue) const {
    const std::int64_t t = std::int64_t{residue} - Reduce(a);
    return t < 0 ? t + p_ : t;
  }

 private:
  std::uint64_t magic_ = 0;  // ceil(2^64 / p) mod 2^64: 0 for p = 1, which gives 0
  std::uint32_t p_ = 1;
};

// The divisor d >= 1, normalised with its reciprocal.
class LimbDivisor {
 public:
  explicit LimbDivisor(std::uint64_t d);

  std::uint64_t value() const { return normal_ >> shift_; }

  // floor((high * 2^64 + low) / d), for high < d.
  std::uint64_t DivideFraction(std::uint64_t high, std::uint64_t low) const {
    std::uint64_t remainder = 0;
    return Step(high << shift_ | ShiftedIn(low, shift_), low << shift_, remainder);
  }

  // floor(x / d), remainder := x mod d.
  std::uint64_t Divide(std::uint64_t x, std::uint64_t& remainder) const {
    const std::uint64_t q = Step(ShiftedIn(x, shift_), x << shift_, remainder);
    remainder >>= shift_;
    return q;
  }

  // x mod d.
  std::uint64_t Remainder(std::uint64_t x) const {
    std::uint64_t remainder = 0;
    Divide(x, remainder);
    return remainder;
  }

  // The top s bits of x, which a shift left by s moves into the next limb:
  // x >> (64 - s), also for s = 0.
  static std::uint64_t ShiftedIn(std::uint64_t x, int s) { return x >> 1 >> (63 - s); }

  // q := floor((n1 * 2^64 + n0) / dn), remainder := the rest, for n1 < dn:
  // the 2/1 step on the shifted divisor.
  std::uint64_t Step(std::uint64_t n1, std::uint64_t n0, std::uint64_t& remainder) const {
    return DivideStep(n1, n0, normal_, inverse_, remainder);
  }

  // The 2/1 step on given dn and v, for loops that keep them in registers.
  // The first correction, taken about as often as not, is made without a
  // branch; the second is rare.
  static std::uint64_t DivideStep(std::uint64_t n1, std::uint64_t n0, std::uint64_t dn,
                                  std::uint64_t v, std::uint64_t& remainder) {
    const UInt128 estimate = UInt128{v} * n1 + ((UInt128{n1} << 64) | n0);
    auto q = static_cast<std::uint64_t>(estimate >> 64) + 1;
    const auto low = static_cast<std::uint64_t>(estimate);
    std::uint64_t r = n0 - q * dn;
    const std::uint64_t tooLarge = std::uint64_t{0} - static_cast<std::uint64_t>(r > low);
    q += tooLarge;  // q - 1 where the estimate was one too large
    r += tooLarge & dn;
    if (__builtin_expect(r >= dn, 0)) {  // q one too small
      ++q;
      r -= dn;
    }
    remainder = r;
    return q;
  }

  std::uint64_t normal() const { return normal_; }
  std::uint64_t inverse() const { return inverse_; }
  int shift() const { return shift_; }

 private:
  std::uint64_t normal_;   // d * 2^shift, top bit set
  std::uint64_t inverse_;  // floor((2^128 - 1) / normal_) - 2^64
  int shift_;              // 0..63
};

// The remainders one round of a block takes from u.
struct BlockRoundRemainders {
  std::uint64_t digit;  // u mod D
  std::uint64_t rho;    // u mod c
};

// u := floor(u / D) over the limbs [u, u + size), least significant first,
// giving u mod D and u mod c of the u before; size drops by the zero limbs
// left on top. size 0 is u = 0.
BlockRoundRemainders BlockRound(std::uint64_t* u, std::size_t& size, const LimbDivisor& stepDivisor,
                                const LimbDivisor& counter);

// The remainders two rounds take from u in one pass.
struct BlockPairRemainders {
  std::uint64_t low;       // u mod D^2
  std::uint64_t rho;       // u mod c_j
  std::uint64_t nextHigh;  // floor(u / D^2) mod c_(j+1)
};

// u := floor(u / D^2) as BlockRound, giving u mod D^2, u mod c_j and the new
// u mod c_(j+1); square is D^2 < 2^64.
BlockPairRemainders BlockRoundPair(std::uint64_t* u, std::size_t& size, const LimbDivisor& square,
                                   const LimbDivisor& counter, const LimbDivisor& nextCounter);

// One round of a block, the plain way (the reference of BlockRound and the
// divisors' fraction step): fraction := floor(2^64 frac(x / m_j)) =
// floor((u mod c * 2^64 + phi) / c), u := floor(u / D) and
// phi := floor(((u mod D) * 2^64 + phi) / D), for u >= 0, c and D < 2^32.
std::uint64_t BlockRoundPlain(mpz_ptr u, std::uint64_t& phi, std::uint32_t c, std::uint32_t d);

// The same round through BlockRound and LimbDivisor, bit for bit.
std::uint64_t BlockRoundFast(std::uint64_t* u, std::size_t& size, std::uint64_t& phi,
                             const LimbDivisor& counter, const LimbDivisor& stepDivisor);

// Rounds j and j + 1 through BlockRoundPair, as two of BlockRoundFast:
// fractions[0] and fractions[1] are theirs. With floor(u / D) =
// D * floor(u / D^2) + floor((u mod D^2) / D), round j + 1 takes
// rho = (D * nextHigh + digit) mod c_(j+1), digit = floor((u mod D^2) / D).
void BlockRoundPairFast(std::uint64_t* u, std::size_t& size, std::uint64_t& phi,
                        const LimbDivisor& counter, const LimbDivisor& nextCounter,
                        const LimbDivisor& stepDivisor, const LimbDivisor& square,
                        std::uint64_t* fractions);

}  // namespace quarnel
