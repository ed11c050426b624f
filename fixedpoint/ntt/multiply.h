// Exact multiplication of big non-negative integers by number-theoretic
// transforms. An operand of n limbs (64-bit words, least significant first)
// is cut into coefficients of b <= 64 bits, so that it is the value at 2^b of
// a polynomial; the product's coefficients are the cyclic convolution of the
// operands' coefficients, computed modulo k in {2, 3, 4} primes p_i =
// c_i * 2^32 + 1 below 2^49 with 3 | c_i (562941363486721, 562477507018753,
// 562451737214977, 562361542901761) by transforms of length N = 2^j or
// 3 * 2^j, 128 <= N <= 2^30 (p_i - 1 is divisible by 3 * 2^32, so every such
// N has its roots of unity), and recovered by the Chinese remainder theorem.
// A product coefficient is a sum of at most m = min(operand coefficient
// counts) terms below 2^2b, so it is below m * 2^2b; b and k are chosen so
// that bit_width(m) + 2b <= 97, 146, 195 for k = 2, 3, 4, each at most
// log2(p_1 ... p_k), hence below the product of the primes: the residues
// determine every coefficient exactly, and so the product. N is at least the
// number of product coefficients, so the cyclic convolution is the plain one.
// With k = 4 and b = 64 the bound always holds, and the largest product is
// set by N <= 2^30: an + bn <= 2^30 limbs, 2^36 bits or about 2 * 10^10
// decimal digits, against about 10^8 bits for the largest product at
// 10,000,000 digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarnel::ntt {

using Limb = std::uint64_t;

struct TransformKernels;

struct Variant {
  const char* name;
  bool (*supported)();  // whether the running CPU has the instructions it needs
  const TransformKernels* kernels;
};

// Every variant built in, the portable one first and the fastest last. All
// give the same products; they differ only in speed.
std::span<const Variant> Variants();

// The last variant the running CPU supports; chosen once, on the first call.
const Variant& BestVariant();

// The largest an + bn that Multiply accepts.
constexpr std::size_t kMaxProductLimbs = std::size_t{1} << 30;

// r[0, an + bn) := a[0, an) * b[0, bn), exactly, with the best variant. r may
// be a or b (both are read in full before r is written). Squaring is
// recognised when a == b and an == bn. Throws std::length_error when
// an + bn > kMaxProductLimbs, std::bad_alloc when memory runs out; an or bn
// may be 0 (the product is then 0).
void Multiply(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn);

// The choice Multiply makes for an an by bn product (an, bn >= 1): the number
// of primes, the bits per coefficient, each operand's coefficient count and
// the transform length.
struct Plan {
  std::size_t primes;
  unsigned bits;
  std::size_t aCoefficients;
  std::size_t bCoefficients;
  std::size_t length;
};
Plan PlanFor(std::size_t an, std::size_t bn);

// The bytes of the block an an by bn product takes for its transforms (0 if
// an or bn is 0), a square (a == b, an == bn) if `square`: k N values for k
// primes and length N (less where every prime's result but the last is kept
// in about as many values as the product has coefficients), and for a
// product of two operands half or a third of N more (N more below N = 2^18).
// Besides it, the root tables (see RootTableBytes) stay cached for later
// products, and a block of at most 8 MiB stays with its thread for the
// thread's next product (one that needs a larger block gives it back first,
// and on Linux also one less than half as large). Throws std::length_error
// as PlanFor does.
std::size_t ScratchBytes(std::size_t an, std::size_t bn, bool square);

// The bytes of the root tables an an by bn product reads (0 if an or bn is
// 0): N/3, N/2 (for a power of two N >= 2^20) or N values per prime. Each
// prime's table is cached for the longest transform so far and serves every
// shorter one, so this is what the cache holds after the product unless a
// longer one came before. Throws std::length_error as PlanFor does.
std::size_t RootTableBytes(std::size_t an, std::size_t bn);

// The cyclic product, for operands whose product is longer than the part of
// it the caller needs: r[0, w) := a value congruent to a[0, an) * b[0, bn)
// modulo 2^(64 w) - 1, in [0, 2^(64 w) - 1], for a length w >= minLimbs that
// the plan chooses (an, bn <= minLimbs <= kMaxProductLimbs); returns w. Its
// transform takes all N coefficients of the operands' cyclic convolution, so
// that N b = 64 w and the product's limbs from w on come back added in at
// limb 0, where the plain product needs N >= na + nb - 1. r must hold
// CyclicLimbs(an, bn, minLimbs) limbs and may be a or b; squaring is
// recognised as in Multiply. Throws std::length_error for sizes outside
// these bounds, std::bad_alloc when memory runs out.
std::size_t MultiplyCyclic(Limb* r, std::size_t minLimbs, const Limb* a, std::size_t an,
                           const Limb* b, std::size_t bn);

// The w that MultiplyCyclic gives for these sizes, and its plan.
std::size_t CyclicLimbs(std::size_t an, std::size_t bn, std::size_t minLimbs);
Plan CyclicPlanFor(std::size_t an, std::size_t bn, std::size_t minLimbs);

// The primes, in the order a plan takes them.
std::span<const std::uint64_t> Primes();

// The same with the given variant, which the CPU must support.
void MultiplyWith(const Variant& variant, Limb* r, const Limb* a, std::size_t an, const Limb* b,
                  std::size_t bn);
std::size_t MultiplyCyclicWith(const Variant& variant, Limb* r, std::size_t minLimbs, const Limb* a,
                               std::size_t an, const Limb* b, std::size_t bn);

}  // namespace quarnel::ntt
