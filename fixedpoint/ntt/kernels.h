// The vectorised steps of the multiplication, one table per instruction set.
// Every table computes the same values modulo p as the portable one, within
// the same bounds, and so the same products; each orders its levels and
// reductions for its vector width, so a value may differ from the portable
// one by a multiple of p, but the digits garner returns are the canonical
// ones. The tables differ only in speed and in the instructions they need.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel::ntt {

// A prime p < 2^49 and 1/p rounded to double.
struct Modulus {
  double p;
  double pinv;
};

// Values live as doubles holding integers, not fully reduced: every step
// below takes and returns values of magnitude at most 0.8 p, except that
// inverse returns, and inverseRadix3 and garner take, at most 1.2 p.
// roots[h + j] = w^j for the primitive 2h-th root of unity w of the prime,
// for every power of two h < n and j < h, each in [-p/2, p/2]. `inverse` and
// `inverseRadix3` given the inverse roots invert `forward` and
// `forwardRadix3`; given the same roots as these they give that inverse in the
// order i -> -i mod the length.
struct TransformKernels {
  // x := its transform in bit-reversed order, n a power of two >= 64.
  void (*forward)(double* x, std::size_t n, const double* roots, const Modulus& m);
  // x := the inverse of forward, times n, applied to x[i] * y[i] mod p (the
  // pointwise product of two transforms, formed as each block of the
  // transform is first read): bit-reversed order in, natural out. y may be x.
  void (*inverse)(double* x, const double* y, std::size_t n, const double* roots, const Modulus& m);
  // The first step of a transform of length 3m: with w the primitive 3m-th
  // root and omega = w^m, (x[j], x[j + m], x[j + 2m]) := their transform of
  // length 3 by omega, the second times w^j and the third times w^2j, for
  // j < m. w^j = low[j mod block] * high[j / block] with low[t] = w^t and
  // high[u] = w^(u block), each in [-p/2, p/2]; block is a power of two of at
  // least 8 dividing m. Each third is then transformed by `forward`.
  void (*forwardRadix3)(double* x, std::size_t m, const double* low, const double* high,
                        std::size_t block, double omega, const Modulus& mod);
  // Its inverse times 3, with the inverse roots (omega the inverse cube root).
  void (*inverseRadix3)(double* x, std::size_t m, const double* low, const double* high,
                        std::size_t block, double omega, const Modulus& mod);
  // The first step of a transform of length 2m as a radix-2 step, with the
  // twiddles of forwardRadix3 for the primitive 2m-th root w: (x[j], x[j + m])
  // := (x[j] + x[j + m], (x[j] - x[j + m]) w^j) for j < m. Each half is then
  // transformed by `forward`; the result is forward's on the whole.
  void (*forwardRadix2)(double* x, std::size_t m, const double* low, const double* high,
                        std::size_t block, const Modulus& mod);
  // Its inverse times 2: (x[j], x[j + m]) := (x[j] + x[j + m] w^-j, x[j] -
  // x[j + m] w^-j), with the inverse roots.
  void (*inverseRadix2)(double* x, std::size_t m, const double* low, const double* high,
                        std::size_t block, const Modulus& mod);
  // x[i] := words[i] mod p for i < count, 0 for count <= i < n, where
  // shift32 = 2^32 mod p in [-p/2, p/2].
  void (*residues)(double* x, const std::uint64_t* words, std::size_t count, std::size_t n,
                   double shift32, const Modulus& m);
  // x[j] := bits j b .. j b + b - 1 of the number in limbs, for j from 0 in
  // whole vectors while j < whole, b <= 48; returns how many were done. The
  // 8 bytes from the byte holding the first bit of each field j < whole must
  // lie within the limbs; the fields are read as little-endian words.
  std::size_t (*fields)(double* x, const std::uint64_t* limbs, std::size_t whole, unsigned b);
  // x[j] := bits j b .. j b + b - 1 of the number in limbs, modulo p (as
  // residues does), for j from 0 in whole vectors while j < whole, b <= 64;
  // returns how many were done. Each field j < whole must end before the
  // last limb: j b < 64 (limb count - 1).
  std::size_t (*wideFields)(double* x, const std::uint64_t* limbs, std::size_t whole, unsigned b,
                            double shift32, const Modulus& m);
  // The mixed-radix digits of the coefficients with residues x[i][t] modulo
  // the primes moduli[i], i < k <= 4, t < n (a multiple of 8): x[i][t] :=
  // y_i in [0, p_i) with y_i = x[i][t] c[i][i] - sum_{j<i} y_j c[i][j] mod
  // p_i, each c[i][j] in [-p_i/2, p_i/2].
  void (*garner)(double* const* x, std::size_t k, std::size_t n, const double (*c)[4],
                 const Modulus* moduli);
};

extern const TransformKernels kPortableKernels;
#if defined(QUARNEL_NTT_X86)
extern const TransformKernels kAvx2Kernels;
extern const TransformKernels kAvx512Kernels;
#endif

}  // namespace quarnel::ntt
