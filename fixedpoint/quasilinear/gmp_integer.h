// An owned GMP integer, so that the engine's big numbers live exactly as long
// as the scope that holds them, and the engine's only ways of passing machine
// words in and out of GMP.
//
// GMP's *_ui functions take and return unsigned long, which is 64 bits on
// Linux but 32 bits on 64-bit Windows. The engine therefore passes a value
// through a *_ui call only when it is a 32-bit word (SmallWord below), and
// every 64-bit value goes through the limb-level helpers here, which do not
// depend on the width of long.
#pragma once

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "fixedpoint/compiler.h"
#include "fixedpoint/quasilinear/word_residue.h"

namespace quarnel {

static_assert(GMP_NUMB_BITS == 64 && sizeof(mp_limb_t) == sizeof(std::uint64_t),
              "the engine expects GMP with 64-bit limbs and no nail bits");
static_assert(std::numeric_limits<unsigned long>::digits >= 32);

class Mpz {
 public:
  Mpz() { mpz_init(value_); }
  explicit Mpz(std::uint32_t v) { mpz_init_set_ui(value_, v); }
  ~Mpz() { mpz_clear(value_); }
  Mpz(Mpz&& other) noexcept {
    mpz_init(value_);
    mpz_swap(value_, other.value_);
  }
  Mpz& operator=(Mpz&& other) noexcept {
    mpz_swap(value_, other.value_);
    return *this;
  }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;

  mpz_ptr get() { return value_; }
  mpz_srcptr get() const { return value_; }

 private:
  mpz_t value_;
};

// A 32-bit value as the unsigned long of GMP's *_ui calls: exact on every
// platform. Taking std::uint32_t makes a wider argument a compile error under
// -Wconversion instead of a silent truncation where long has 32 bits.
constexpr unsigned long SmallWord(std::uint32_t v) { return v; }

// A bit count or exponent as GMP's mp_bitcnt_t (unsigned long): n >= 0 and
// below 2^32, which every count of the engine is by far.
constexpr mp_bitcnt_t BitCount(std::int64_t n) { return static_cast<mp_bitcnt_t>(n); }

// A 64-bit value seen as a GMP integer without allocating: valid while the
// object lives, for GMP's read-only (mpz_srcptr) arguments.
class Uint64Operand {
 public:
  explicit Uint64Operand(std::uint64_t v) : limb_(v) {
    mpz_roinit_n(view_, &limb_, v != 0 ? 1 : 0);
  }
  Uint64Operand(const Uint64Operand&) = delete;
  Uint64Operand& operator=(const Uint64Operand&) = delete;

  mpz_srcptr get() const { return view_; }

 private:
  mp_limb_t limb_;
  mpz_t view_;
};

// z := v.
inline void SetUint64(mpz_ptr z, std::uint64_t v) { mpz_set(z, Uint64Operand(v).get()); }

// The low 64 bits of |z|.
inline std::uint64_t LowUint64(mpz_srcptr z) { return mpz_getlimbn(z, 0); }

// z := a + v, z := a - v, z := a * v.
inline void AddUint64(mpz_ptr z, mpz_srcptr a, std::uint64_t v) {
  mpz_add(z, a, Uint64Operand(v).get());
}
inline void SubUint64(mpz_ptr z, mpz_srcptr a, std::uint64_t v) {
  mpz_sub(z, a, Uint64Operand(v).get());
}
inline void MulUint64(mpz_ptr z, mpz_srcptr a, std::uint64_t v) {
  mpz_mul(z, a, Uint64Operand(v).get());
}

// z := z + a * v, z := z - a * v.
inline void AddMulUint64(mpz_ptr z, mpz_srcptr a, std::uint64_t v) {
  mpz_addmul(z, a, Uint64Operand(v).get());
}
inline void SubMulUint64(mpz_ptr z, mpz_srcptr a, std::uint64_t v) {
  mpz_submul(z, a, Uint64Operand(v).get());
}

// Compares z with v: negative, zero or positive as z <, =, > v.
inline int CompareUint64(mpz_srcptr z, std::uint64_t v) {
  return mpz_cmp(z, Uint64Operand(v).get());
}

// The number of bits of |x|: |x| < 2^BitLength(x); 0 for x = 0.
inline std::int64_t BitLength(mpz_srcptr x) {
  return mpz_sgn(x) == 0 ? 0 : static_cast<std::int64_t>(mpz_sizeinbase(x, 2));
}

// Gives back the space of z beyond its value: an integer cut down from a
// product keeps the product's whole allocation otherwise.
inline void ShrinkToFit(mpz_ptr z) {
  mpz_realloc2(z, static_cast<mp_bitcnt_t>(std::max<std::int64_t>(BitLength(z), 1)));
}

// z mod m in [0, m), z of either sign, for 0 < m.
inline std::uint64_t Residue(mpz_srcptr z, std::uint64_t m) {
  const std::size_t size = mpz_size(z);
  if (size == 0) return 0;
  const std::uint64_t r = m < kWordResidueLimit
                              ? WordResidue(mpz_limbs_read(z), size, m)
                              : mpn_mod_1(mpz_limbs_read(z), static_cast<mp_size_t>(size), m);
  return mpz_sgn(z) < 0 && r != 0 ? m - r : r;
}

// a * b mod m, for a, b < m.
inline std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return static_cast<std::uint64_t>(static_cast<UInt128>(a) * b % m);
}

}  // namespace quarnel
