// The number-theoretic transform written once over a lane type V (see
// lanes_*.h) and instantiated per instruction set by the variant files.
//
// Arithmetic modulo a prime p < 2^49 in doubles: a product a * b of two
// integers of magnitude below 2^49 is h + l exactly, h = a * b rounded and
// l = fma(a, b, -h). The quotient q = round(h / p) comes from one fused
// operation, fma(h, 1/p, M) - M with M = 1.5 * 2^52: while |h / p| < 2^51 the
// fused sum lies in [2^52, 2^53), where the spacing of doubles is 1, so it is
// M plus h * (1/p) rounded to the nearest integer (ties to even, M being
// even), and taking M off is exact. Then h - q * p (one fused operation) and
// + l are exact because the result is an integer below 2^53 in magnitude.
// The estimate h * (1/p) is off from ab / p by at most 2 * 2^-53 |ab / p|
// (h and 1/p each rounded once), so the result has magnitude at most
// p/2 + 2^-52 |ab| <= p/2 + 0.125 |ab| / p^2 * p when p < 2^49.
// The tables' twiddles lie in [-p/2, p/2], so that a product a w by one
// comes back at most p/2 + |a|/16 (2^-52 |a| p/2 < |a|/16), and |h / p| <
// 2^51 holds while |a| < 8 p; twiddles formed from them (see Twiddles) are
// at most 17p/32, and a product by one at most p/2 + 17|a|/256.
// Reductions are left out wherever these bounds allow: no value multiplied
// by a twiddle exceeds 5.4 p, and no value exceeds 10.8 p < 2^52, so every
// value stays an exact integer. Between the forward steps values are at
// most 1.35 p in magnitude (see Radix4Dif), and the forward transform
// returns them reduced, at most p/2 + tiny; between the inverse steps they
// are at most 2.4 p, and the inverse returns them below 1.2 p (see
// Radix4Dit).
// Every lane type rounds to nearest, ties to even, and fuses exactly the
// operations written as fused, so every step of the same schedule gives the
// same numbers in every variant.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "fixedpoint/ntt/kernels.h"

namespace quarnel::ntt {

template <class V>
class Transform {
 public:
  static void Forward(double* x, std::size_t n, const double* roots, const Modulus& m) {
    ForwardBlock(Arith(m), x, n, roots);
  }

  static void Inverse(double* x, const double* y, std::size_t n, const double* roots,
                      const Modulus& m) {
    InverseBlock(Arith(m), x, y, n, n, roots);
  }

  static void Residues(double* x, const std::uint64_t* words, std::size_t count, std::size_t n,
                       double shift32, const Modulus& m) {
    const Arith ar(m);
    const T shift = V::Broadcast(shift32);
    // hi * 2^32 + lo: hi * (2^32 mod p) has magnitude at most p/2 + tiny.
    const auto residue = [&](const std::uint64_t* w, double* out) {
      T hi, lo;
      V::SplitWords(w, hi, lo);
      V::Store(out, ar.Reduce(V::Add(ar.MulMod(hi, shift), lo)));
    };
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) residue(words + i, x + i);
    if (i < count) {
      std::uint64_t tail[kLanes] = {};
      std::copy(words + i, words + count, tail);
      residue(tail, x + i);
      i += kLanes;
    }
    std::fill(x + i, x + n, 0.0);
  }

  static std::size_t Fields(double* x, const std::uint64_t* limbs, std::size_t whole,
                            unsigned bits) {
    if (whole == 0) return 0;
    // The limbs hold the 8 bytes from the byte of field whole - 1's first
    // bit, and so every word a field below it touches.
    const std::size_t limit = ((whole - 1) * bits / 8 + 15) / 8;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    typename V::Bits starts = V::BitStarts(0, bits);
    std::size_t j = 0;
    for (; j + kLanes <= whole; j += kLanes) {
      V::Store(x + j, V::BitField(limbs, limit, j * bits, starts, mask));
      starts = V::AdvanceBits(starts, kLanes * bits);
    }
    return j;
  }

  static std::size_t WideFields(double* x, const std::uint64_t* limbs, std::size_t whole,
                                unsigned bits, double shift32, const Modulus& m) {
    if (whole == 0) return 0;
    // Field whole - 1 ends before the last limb: the limbs hold the word
    // after its first one, and so every word a field below it touches.
    const std::size_t limit = (whole - 1) * bits / 64 + 2;
    const Arith ar(m);
    const T shift = V::Broadcast(shift32);
    const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    typename V::Bits starts = V::BitStarts(0, bits);
    std::size_t j = 0;
    for (; j + kLanes <= whole; j += kLanes) {
      T hi, lo;
      V::WideField(limbs, limit, j * bits, starts, mask, hi, lo);
      // As in Residues.
      V::Store(x + j, ar.Reduce(V::Add(ar.MulMod(hi, shift), lo)));
      starts = V::AdvanceBits(starts, kLanes * bits);
    }
    return j;
  }

  static void ForwardRadix3(double* x, std::size_t m, const double* low, const double* high,
                            std::size_t block, double omega, const Modulus& mod) {
    const Arith ar(mod);
    const T cube = V::Broadcast(omega);
    for (std::size_t u = 0; u < m / block; ++u) {
      const T rowRoot = V::Broadcast(high[u]);
      for (std::size_t t = 0; t < block; t += kLanes) {
        const std::size_t j = u * block + t;
        const T a = V::Load(x + j), b = V::Load(x + j + m), c = V::Load(x + j + 2 * m);
        // a + omega b + omega^2 c = (a - c) + omega (b - c) as omega^2 =
        // -1 - omega, and a + omega^2 b + omega c = (a - b) - omega (b - c).
        const T d = ar.MulMod(V::Sub(b, c), cube);
        // w^j at most 0.55 p and w^2j at most 0.56 p, which keeps the
        // products within 0.8 p.
        const T w = ar.MulMod(V::Load(low + t), rowRoot);
        V::Store(x + j, ar.Reduce(V::Add(a, V::Add(b, c))));
        V::Store(x + j + m, ar.MulMod(V::Add(V::Sub(a, c), d), w));
        V::Store(x + j + 2 * m, ar.MulMod(V::Sub(V::Sub(a, b), d), ar.MulMod(w, w)));
      }
    }
  }

  static void InverseRadix3(double* x, std::size_t m, const double* low, const double* high,
                            std::size_t block, double omega, const Modulus& mod) {
    const Arith ar(mod);
    const T cube = V::Broadcast(omega);
    for (std::size_t u = 0; u < m / block; ++u) {
      const T rowRoot = V::Broadcast(high[u]);
      for (std::size_t t = 0; t < block; t += kLanes) {
        const std::size_t j = u * block + t;
        // From inputs at most 1.2 p: b and c come back at most 0.59 p, d at
        // most 0.58 p, and each sum below is at most 2.4 p before Reduce.
        const T w = ar.MulMod(V::Load(low + t), rowRoot);
        const T a = V::Load(x + j);
        const T b = ar.MulMod(V::Load(x + j + m), w);
        const T c = ar.MulMod(V::Load(x + j + 2 * m), ar.MulMod(w, w));
        const T d = ar.MulMod(V::Sub(b, c), cube);
        V::Store(x + j, ar.Reduce(V::Add(a, V::Add(b, c))));
        V::Store(x + j + m, ar.Reduce(V::Add(V::Sub(a, c), d)));
        V::Store(x + j + 2 * m, ar.Reduce(V::Sub(V::Sub(a, b), d)));
      }
    }
  }

  // w^j = low[t] high[u] comes back at most (0.5 + 0.125 * 0.25) p < 0.54 p.
  // From inputs at most 0.8 p the difference, at most 1.6 p, times w^j comes
  // back at most (0.5 + 0.125 * 1.6 * 0.54) p < 0.61 p; the sum is reduced.
  static void ForwardRadix2(double* x, std::size_t m, const double* low, const double* high,
                            std::size_t block, const Modulus& mod) {
    Radix2Split(x, m, low, high, block, mod, true);
  }

  // From inputs at most 1.2 p (Dit's bound with a twiddle of 0.54 p): x[j +
  // m] w^-j comes back at most (0.5 + 0.125 * 1.2 * 0.54) p < 0.59 p, the
  // reduced x[j] p/2 + tiny, so the outputs are at most 1.09 p + tiny.
  static void InverseRadix2(double* x, std::size_t m, const double* low, const double* high,
                            std::size_t block, const Modulus& mod) {
    Radix2Split(x, m, low, high, block, mod, false);
  }

  // Each term of digit i is a product of x (at most 1.2 p_i) or of y_j (below
  // p_j < 1.001 p_i) by a constant of at most p_i/2, so at most (0.5 + 0.125
  // * 1.2 * 0.5) p_i = 0.575 p_i; the at most four terms sum to at most
  // 2.3 p_i, which Reduce brings to [-p_i/2 - tiny, p_i/2 + tiny] and adding
  // p_i to a negative one to [0, p_i).
  static void Garner(double* const* x, std::size_t k, std::size_t n, const double (*c)[4],
                     const Modulus* moduli) {
    Arith ar[4] = {Arith(moduli[0]), Arith(moduli[k > 1 ? 1 : 0]), Arith(moduli[k > 2 ? 2 : 0]),
                   Arith(moduli[k > 3 ? 3 : 0])};
    T cs[4][4];
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = 0; j <= i; ++j) cs[i][j] = V::Broadcast(c[i][j]);
    }
    for (std::size_t t = 0; t < n; t += kLanes) {
      T y[4];
      for (std::size_t i = 0; i < k; ++i) {
        T acc = ar[i].MulMod(V::Load(x[i] + t), cs[i][i]);
        for (std::size_t j = 0; j < i; ++j) acc = V::Sub(acc, ar[i].MulMod(y[j], cs[i][j]));
        y[i] = V::AddIfNegative(ar[i].Reduce(acc), ar[i].p);
        V::Store(x[i] + t, y[i]);
      }
    }
  }

  static constexpr TransformKernels kKernels{
      Forward,       Inverse,  ForwardRadix3, InverseRadix3, ForwardRadix2,
      InverseRadix2, Residues, Fields,        WideFields,    Garner};

 private:
  using T = typename V::T;
  static constexpr std::size_t kLanes = V::kLanes;
  // Blocks up to this many values (32 KiB) are done level by level; larger
  // ones recursively, so that every level but the top few runs in cache.
  static constexpr std::size_t kLeaf = std::size_t{1} << 12;

  struct Arith {
    T p, pinv, magic;
    explicit Arith(const Modulus& m)
        : p(V::Broadcast(m.p)), pinv(V::Broadcast(m.pinv)), magic(V::Broadcast(0x1.8p52)) {}

    // round(x / p) for |x / p| < 2^51, as the header explains.
    T Quotient(T x) const { return V::Sub(V::MulAdd(x, pinv, magic), magic); }
    // x - p * round(x / p), of magnitude at most p/2 + tiny for |x| <= 4 p.
    T Reduce(T x) const { return V::NegMulAdd(Quotient(x), p, x); }
    T MulMod(T a, T b) const {
      const T h = V::Mul(a, b);
      const T l = V::MulSub(a, b, h);
      return V::Add(V::NegMulAdd(Quotient(h), p, h), l);
    }
    // Decimation in frequency: (x, y) := (x + y, (x - y) w), the sum
    // reduced.
    void Dif(T& x, T& y, T w) const {
      const T s = V::Add(x, y);
      const T d = V::Sub(x, y);
      x = Reduce(s);
      y = MulMod(d, w);
    }
    // The same with the sum left unreduced, for a level whose sums are
    // reduced further on (see Radix4Dif and DifLevels).
    void DifLazy(T& x, T& y, T w) const {
      const T s = V::Add(x, y);
      const T d = V::Sub(x, y);
      x = s;
      y = MulMod(d, w);
    }
    // Decimation in time: (x, y) := (x + y w, x - y w) with x reduced first:
    // y w comes back at most p/2 + |y|/16 for a twiddle from the tables, so
    // the outputs are at most p + |y|/16 + tiny.
    void Dit(T& x, T& y, T w) const {
      const T t = MulMod(y, w);
      const T r = Reduce(x);
      x = V::Add(r, t);
      y = V::Sub(r, t);
    }
    // Dif or Dit with w = 1: the last level forward, where MulMod(y, 1) is
    // Reduce(y) to the bit (h = y, l = 0), and the first level inverse, whose
    // inputs come straight from the pointwise product (at most 0.58 p), so
    // that its outputs are at most 1.16 p unreduced.
    void ButterflyByOne(T& x, T& y, bool dif) const {
      const T s = V::Add(x, y);
      const T d = V::Sub(x, y);
      x = dif ? Reduce(s) : s;
      y = dif ? Reduce(d) : d;
    }
    // The same with x not reduced: the outputs are at most |x| + p/2 +
    // |y|/16 for a twiddle from the tables, |x| + p/2 + 17|y|/256 for a
    // formed one.
    void DitLazy(T& x, T& y, T w) const {
      const T t = MulMod(y, w);
      const T s = V::Add(x, t);
      y = V::Sub(x, t);
      x = s;
    }
  };

  // The twiddles of a radix-4 step of quarter q at offset j: w1 = w^j, w2 =
  // w^(j + q) and w3 = w^2j for the primitive 4q-th root w. w1 is read; from
  // quarters of kComputedFrom on, where formW2, w2 = w1 I (I = w^q =
  // roots[3], a fourth root of unity) is formed from it, and from quarters
  // of kSquaredFrom on w3 = w1^2 too: each measured faster there than
  // reading the table, and slower below. As products of two values of at
  // most p/2 they are at most p/2 + p/32 = 17p/32, and a product by one of
  // them comes back at most p/2 + 17|a|/256.
  static constexpr std::size_t kComputedFrom = 512;
  static constexpr std::size_t kSquaredFrom = 16384;
  static void Twiddles(const Arith& ar, const double* roots, std::size_t q, std::size_t j,
                       bool formW2, T& w1, T& w2, T& w3) {
    w1 = V::Load(roots + 2 * q + j);
    w2 = q >= kComputedFrom && formW2 ? ar.MulMod(w1, V::Broadcast(roots[3]))
                                      : V::Load(roots + 3 * q + j);
    w3 = q >= kSquaredFrom ? ar.MulMod(w1, w1) : V::Load(roots + q + j);
  }

  // In the radix-4 steps above the leaf, whose blocks come from the outer
  // caches or memory, the values kAhead on in each of the four rows and in
  // w^j's table are asked for ahead of their use, which measures a few
  // percent faster than leaving it to the hardware.
  static constexpr std::size_t kAhead = 256;
  static void Prefetch(const double* x, const double* roots, std::size_t q, std::size_t j) {
    if (q >= kLeaf && j + kAhead < q) {
      for (std::size_t i = 0; i < 4; ++i) __builtin_prefetch(x + i * q + j + kAhead, 1);
      __builtin_prefetch(roots + 2 * q + j + kAhead, 0);
    }
  }

  // Levels of half-length 2q and q at once on each block of length s = 4q,
  // only the sum of all four inputs reduced. From inputs at most B = 1.35 p
  // the first level's sums are at most 2B, its differences times w1 at most
  // p/2 + 2B/16 and times w2 at most p/2 + 2B 17/256; the second level's
  // differences, at most 4B = 5.4 p, come back from MulMod at most p/2 +
  // 4B 17/256 < 0.86 p, and the sum of the two products, left unreduced, is
  // at most p + 0.258 B <= 1.35 p. Where q = 1 (one value per vector) this
  // is the transform's last step, which reduces that sum too, so that the
  // transform returns values of at most p/2 + tiny.
  static void Radix4Dif(const Arith& ar, double* x, std::size_t s, const double* roots) {
    const std::size_t q = s / 4;
    for (std::size_t j = 0; j < q; j += kLanes) {
      T a0 = V::Load(x + j), a1 = V::Load(x + j + q), a2 = V::Load(x + j + 2 * q),
        a3 = V::Load(x + j + 3 * q);
      Prefetch(x, roots, q, j);
      T w1, w2, w3;
      Twiddles(ar, roots, q, j, true, w1, w2, w3);
      ar.DifLazy(a0, a2, w1);
      ar.DifLazy(a1, a3, w2);
      ar.Dif(a0, a1, w3);
      ar.DifLazy(a2, a3, w3);
      V::Store(x + j, a0);
      V::Store(x + j + q, a1);
      V::Store(x + j + 2 * q, q == 1 ? ar.Reduce(a2) : a2);
      V::Store(x + j + 3 * q, a3);
    }
  }
  // The inverse: Radix4Dif's levels in the reverse order, with kReduce the
  // second level's x reduced (Dit), else not (DitLazy); steps with and
  // without alternate (see Radix4DitSteps), the top one with. Only steps
  // without form w2 (with c = 17/256 for formed twiddles): from inputs at
  // most B = 1.2 p they give first-level outputs of at most B1 = B + p/2 +
  // cB < 1.78 p and second-level ones of at most B1 + p/2 + c B1 < 2.4 p;
  // from these a step with gives B1 <= 2.4 p (1 + c) + p/2 < 3.06 p and then
  // at most p + B1/16 < 1.2 p again. Every product's input and every reduced
  // value stays below 3.06 p.
  template <bool kReduce>
  static void Radix4Dit(const Arith& ar, double* x, std::size_t s, const double* roots) {
    const std::size_t q = s / 4;
    for (std::size_t j = 0; j < q; j += kLanes) {
      T a0 = V::Load(x + j), a1 = V::Load(x + j + q), a2 = V::Load(x + j + 2 * q),
        a3 = V::Load(x + j + 3 * q);
      Prefetch(x, roots, q, j);
      T w1, w2, w3;
      Twiddles(ar, roots, q, j, !kReduce, w1, w2, w3);
      ar.DitLazy(a0, a1, w3);
      ar.DitLazy(a2, a3, w3);
      if constexpr (kReduce) {
        ar.Dit(a0, a2, w1);
        ar.Dit(a1, a3, w2);
      } else {
        ar.DitLazy(a0, a2, w1);
        ar.DitLazy(a1, a3, w2);
      }
      V::Store(x + j, a0);
      V::Store(x + j + q, a1);
      V::Store(x + j + 2 * q, a2);
      V::Store(x + j + 3 * q, a3);
    }
  }
  // The radix-4 inverse step on each block of length s of x[0, m), with the
  // second level reduced where log2(n / s) is a multiple of 4 for the
  // transform's length n: the top step and every second one below it, so
  // that the transform returns values below 1.2 p.
  static void Radix4DitSteps(const Arith& ar, double* x, std::size_t m, std::size_t s,
                             std::size_t n, const double* roots) {
    const bool reduce = (std::bit_width(n) - std::bit_width(s)) % 4 == 0;
    for (std::size_t b = 0; b < m; b += s) {
      if (reduce) {
        Radix4Dit<true>(ar, x + b, s, roots);
      } else {
        Radix4Dit<false>(ar, x + b, s, roots);
      }
    }
  }
  // The radix-2 first step of a split transform of 2m values, its twiddle
  // w^j = low[j mod block] high[j / block], as Dif or as Dit.
  static void Radix2Split(double* x, std::size_t m, const double* low, const double* high,
                          std::size_t block, const Modulus& mod, bool dif) {
    const Arith ar(mod);
    for (std::size_t u = 0; u < m / block; ++u) {
      const T rowRoot = V::Broadcast(high[u]);
      for (std::size_t t = 0; t < block; t += kLanes) {
        const std::size_t j = u * block + t;
        T a = V::Load(x + j), b = V::Load(x + j + m);
        const T w = ar.MulMod(V::Load(low + t), rowRoot);
        if (dif) {
          ar.Dif(a, b, w);
        } else {
          ar.Dit(a, b, w);
        }
        V::Store(x + j, a);
        V::Store(x + j + m, b);
      }
    }
  }
  static void Radix2(const Arith& ar, double* x, std::size_t s, const double* roots, bool dif) {
    const std::size_t h = s / 2;
    for (std::size_t j = 0; j < h; j += kLanes) {
      T a0 = V::Load(x + j), a1 = V::Load(x + j + h);
      const T w = V::Load(roots + h + j);
      if (h == 1) {
        ar.ButterflyByOne(a0, a1, dif);
      } else if (dif) {
        ar.Dif(a0, a1, w);
      } else {
        ar.Dit(a0, a1, w);
      }
      V::Store(x + j, a0);
      V::Store(x + j + h, a1);
    }
  }

  // How a block of length m <= kLeaf is done: radix-4 steps from m down to
  // `radix2` (while the quarter is at least one vector), then a radix-2 step
  // at `radix2` when its half is at least one vector, which leaves blocks of
  // one vector, then the levels of half-length below one vector inside
  // registers (SmallLevels).
  struct LeafPlan {
    std::size_t radix2;
    bool hasRadix2;
  };
  static LeafPlan PlanLeaf(std::size_t m) {
    std::size_t s = m;
    while (s >= 4 * kLanes && s >= 4) s /= 4;
    const bool hasRadix2 = s >= 2 * kLanes && s >= 2;
    return {s, hasRadix2};
  }

  static void ForwardBlock(const Arith& ar, double* x, std::size_t m, const double* roots) {
    if (m > kLeaf) {
      Radix4Dif(ar, x, m, roots);
      for (std::size_t k = 0; k < 4; ++k) ForwardBlock(ar, x + k * (m / 4), m / 4, roots);
      return;
    }
    const LeafPlan plan = PlanLeaf(m);
    for (std::size_t s = m; s > plan.radix2; s /= 4) {
      for (std::size_t b = 0; b < m; b += s) Radix4Dif(ar, x + b, s, roots);
    }
    if (plan.hasRadix2) {
      for (std::size_t b = 0; b < m; b += plan.radix2) Radix2(ar, x + b, plan.radix2, roots, true);
    }
    SmallLevels(ar, x, m, roots, true);
  }

  // The inverse of the block x[0, m) of a transform of length n.
  static void InverseBlock(const Arith& ar, double* x, const double* y, std::size_t m,
                           std::size_t n, const double* roots) {
    if (m > kLeaf) {
      for (std::size_t k = 0; k < 4; ++k) {
        InverseBlock(ar, x + k * (m / 4), y + k * (m / 4), m / 4, n, roots);
      }
      Radix4DitSteps(ar, x, m, m, n, roots);
      return;
    }
    // The pointwise product of the block, which then stays in cache for the
    // levels below. Inputs at most 0.8 p give at most (0.5 + 0.125 * 0.64) p.
    for (std::size_t i = 0; i < m; i += kLanes) {
      V::Store(x + i, ar.MulMod(V::Load(x + i), V::Load(y + i)));
    }
    const LeafPlan plan = PlanLeaf(m);
    SmallLevels(ar, x, m, roots, false);
    if (plan.hasRadix2) {
      for (std::size_t b = 0; b < m; b += plan.radix2) Radix2(ar, x + b, plan.radix2, roots, false);
    }
    for (std::size_t s = plan.radix2 * 4; s <= m; s *= 4) Radix4DitSteps(ar, x, m, s, n, roots);
  }

  // The levels of half-length kLanes/2, ..., 1 (all below one vector) on
  // each chunk of two vectors, forward in that order, inverse in the
  // reverse. The chunk is unzipped into the pairs of the first level, moved
  // from each level's pairs to the next one's by Regroup (Zip and Unzip in
  // one), and zipped back after the last.
  static void SmallLevels(const Arith& ar, double* x, std::size_t m, const double* roots,
                          bool dif) {
    if constexpr (kLanes > 1) {
      constexpr std::size_t kTop = kLanes / 2;
      T w[kLanes];  // w[h]: the roots of half-length h, in Unzip<h>'s order
      RootVectors<kTop>(roots, w);
      for (std::size_t c = 0; c < m; c += 2 * kLanes) {
        T x0 = V::Load(x + c), x1 = V::Load(x + c + kLanes), a, b;
        if (dif) {
          V::template Unzip<kTop>(x0, x1, a, b);
          DifLevels<kTop>(ar, a, b, w);
          V::template Zip<1>(a, b, x0, x1);
        } else {
          V::template Unzip<1>(x0, x1, a, b);
          DitLevels<1>(ar, a, b, w);
          V::template Zip<kTop>(a, b, x0, x1);
        }
        V::Store(x + c, x0);
        V::Store(x + c + kLanes, x1);
      }
    }
  }

  // The forward levels of half-length kHalf, ..., 1 on the pairs (a, b) of
  // the first, leaving the pairs of the last. Unreduced but for the last
  // level, which reduces both outputs: sums double per level, from 1.35 p to
  // at most 5.4 p after two, and differences of at most 5.4 p come back from
  // MulMod at most 0.84 p; the last level's sums and differences, at most
  // 10.8 p, are reduced to p/2 + tiny.
  template <std::size_t kHalf>
  static void DifLevels(const Arith& ar, T& a, T& b, const T* w) {
    if constexpr (kHalf == 1) {
      ar.ButterflyByOne(a, b, true);
    } else {
      ar.DifLazy(a, b, w[kHalf]);
      V::template Regroup<kHalf, kHalf / 2>(a, b);
      DifLevels<kHalf / 2>(ar, a, b, w);
    }
  }
  // The inverse levels of half-length kHalf, ..., kLanes/2. The first
  // (kHalf = 1) takes the pointwise products unreduced, at most 0.58 p, to
  // at most 1.16 p; those in between leave x unreduced, at most 1.16 p + p/2
  // + 1.16 p/16 < 1.74 p, and the last reduces it, to at most p + 1.74 p/16
  // < 1.11 p.
  template <std::size_t kHalf>
  static void DitLevels(const Arith& ar, T& a, T& b, const T* w) {
    if constexpr (kHalf == 1) {
      ar.ButterflyByOne(a, b, false);
    } else if constexpr (kHalf < kLanes / 2) {
      ar.DitLazy(a, b, w[kHalf]);
    } else {
      ar.Dit(a, b, w[kHalf]);
    }
    if constexpr (kHalf < kLanes / 2) {
      V::template Regroup<kHalf, 2 * kHalf>(a, b);
      DitLevels<2 * kHalf>(ar, a, b, w);
    }
  }
  template <std::size_t kHalf>
  static void RootVectors(const double* roots, T* w) {
    w[kHalf] = RootVector<kHalf>(roots);
    if constexpr (kHalf > 1) RootVectors<kHalf / 2>(roots, w);
  }

  // The roots of the butterflies of half-length kHalf in the lane order of
  // Unzip: lay w^(i mod 2h) at every first element i of a pair and unzip.
  template <std::size_t kHalf>
  static T RootVector(const double* roots) {
    double laid[2 * kLanes] = {};
    for (std::size_t i = 0; i < 2 * kLanes; ++i) {
      if (i % (2 * kHalf) < kHalf) laid[i] = roots[kHalf + i % (2 * kHalf)];
    }
    T a, b;
    V::template Unzip<kHalf>(V::Load(laid), V::Load(laid + kLanes), a, b);
    return a;
  }
};

}  // namespace quarnel::ntt
