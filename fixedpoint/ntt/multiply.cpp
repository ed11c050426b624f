#include "fixedpoint/ntt/multiply.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "fixedpoint/ntt/kernels.h"
#include "platform/mapped_blocks.h"
#include "platform/thread_exit.h"

namespace quarnel::ntt {

namespace {

__extension__ using U128 = unsigned __int128;

struct Prime {
  std::uint64_t p;
  std::uint64_t generator;  // a primitive root modulo p
};

constexpr std::size_t kMaxPrimes = 4;
// p - 1 = c 2^32 with 3 | c: every length 2^k and 3 * 2^k up to 2^32 has its
// roots of unity.
constexpr std::array<Prime, kMaxPrimes> kPrimes{
    {{562941363486721, 13}, {562477507018753, 10}, {562451737214977, 5}, {562361542901761, 38}}};
constexpr std::array<std::uint64_t, kMaxPrimes> kPrimeValues{kPrimes[0].p, kPrimes[1].p,
                                                             kPrimes[2].p, kPrimes[3].p};
// floor(log2(p_1 ... p_k)) for k = 0 .. 4 primes, rounded down.
constexpr std::array<int, kMaxPrimes + 1> kProductBits{0, 48, 97, 146, 195};
constexpr int kMinLog = 6;
constexpr int kMaxLog = 30;
// Transforms of a power of two from this length on start with a radix-2
// step (see MultiplyWith).
constexpr std::size_t kHalvesFrom = std::size_t{1} << 20;
// From this length on, the second operand's transform at the last prime is
// made a part at a time (see MultiplyWith); below it, where the block is a
// few MiB, whole, which saves recomputing the residues and the first step.
constexpr std::size_t kPartsFrom = std::size_t{1} << 18;
static_assert((std::size_t{1} << kMaxLog) == kMaxProductLimbs);

// Exact arithmetic modulo p < 2^63.
std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<U128>(a) * b % p);
}
std::uint64_t PowMod(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
  std::uint64_t r = 1;
  for (; e != 0; e >>= 1, a = MulMod(a, a, p)) {
    if ((e & 1) != 0) r = MulMod(r, a, p);
  }
  return r;
}
std::uint64_t InvMod(std::uint64_t a, std::uint64_t p) { return PowMod(a % p, p - 2, p); }

// Multiplication by a constant c < p with its quotient floor(c 2^64 / p):
// x * c mod p for any 64-bit x, without division.
struct ShoupConstant {
  std::uint64_t c = 0;
  std::uint64_t quotient = 0;
  ShoupConstant() = default;
  ShoupConstant(std::uint64_t value, std::uint64_t p)
      : c(value), quotient(static_cast<std::uint64_t>((static_cast<U128>(value) << 64) / p)) {}
  std::uint64_t Times(std::uint64_t x, std::uint64_t p) const {
    const auto q = static_cast<std::uint64_t>((static_cast<U128>(x) * quotient) >> 64);
    const std::uint64_t r = x * c - q * p;
    return r >= p ? r - p : r;
  }
};

// An integer of [0, p) as the symmetric double in [-p/2, p/2].
double Symmetric(std::uint64_t v, std::uint64_t p) {
  return v > p / 2 ? -static_cast<double>(p - v) : static_cast<double>(v);
}

Modulus ModulusOf(std::uint64_t p) {
  return {static_cast<double>(p), 1.0 / static_cast<double>(p)};
}

// roots[h + j] = w_2h^j for h = 1, 2, 4, ..., n/2 and j < h; a table for n
// serves every smaller length too. The inverse transforms take these forward
// roots as well (see MultiplyWith), so one table per prime is kept.
struct RootTables {
  std::size_t n = 0;
  std::vector<double> forward;
};

// Powers w^0 .. w^(h-1) into top[0, h), exactly: rows of kRow powers, each row
// the previous one times w^kRow.
void Powers(std::uint64_t w, std::size_t h, std::uint64_t p, std::vector<std::uint64_t>& top) {
  constexpr std::size_t kRow = 256;
  top.resize(h);
  const std::size_t first = std::min(h, kRow);
  std::uint64_t x = 1;
  for (std::size_t j = 0; j < first; ++j, x = MulMod(x, w, p)) top[j] = x;
  if (h <= kRow) return;
  const ShoupConstant step(x, p);  // w^kRow
  for (std::size_t j = kRow; j < h; ++j) top[j] = step.Times(top[j - kRow], p);
}

void FillRoots(std::uint64_t w, std::size_t n, std::uint64_t p, std::vector<double>& roots) {
  std::vector<std::uint64_t> top;
  Powers(w, n / 2, p, top);
  roots.assign(n, 0.0);
  for (std::size_t j = 0; j < n / 2; ++j) roots[n / 2 + j] = Symmetric(top[j], p);
  for (std::size_t h = n / 4; h >= 1; h /= 2) {
    for (std::size_t j = 0; j < h; ++j) roots[h + j] = roots[2 * h + 2 * j];
  }
}

std::shared_ptr<const RootTables> BuildRoots(const Prime& prime, std::size_t n) {
  auto tables = std::make_shared<RootTables>();
  const std::uint64_t p = prime.p;
  const std::uint64_t w = PowMod(prime.generator, (p - 1) / n, p);
  tables->n = n;
  FillRoots(w, n, p, tables->forward);
  return tables;
}

// The twiddles of a first step that splits a transform of length rm (r = 2
// or 3, m a power of two) into r transforms of length m, as two short tables
// (see TransformKernels::forwardRadix3): w^j = low[j mod block] high[j /
// block] for the primitive rm-th root w and j < m; for r = 3 also the cube
// root w^m. The inverse steps take them too.
struct SplitTables {
  std::size_t block = 0;
  std::vector<double> low;
  std::vector<double> high;
  double omega = 0;
};

std::shared_ptr<const SplitTables> BuildSplit(const Prime& prime, std::size_t radix,
                                              std::size_t m) {
  auto tables = std::make_shared<SplitTables>();
  const std::uint64_t p = prime.p;
  const std::uint64_t w = PowMod(prime.generator, (p - 1) / (radix * m), p);
  // 2^ceil(j/2) for m = 2^j >= 64: about the square root of m, at least 8.
  const std::size_t block = std::size_t{1} << (std::bit_width(m) / 2);
  tables->block = block;
  std::vector<std::uint64_t> powers;
  Powers(w, block, p, powers);
  tables->low.resize(block);
  for (std::size_t t = 0; t < block; ++t) tables->low[t] = Symmetric(powers[t], p);
  Powers(PowMod(w, block, p), m / block, p, powers);
  tables->high.resize(m / block);
  for (std::size_t u = 0; u < m / block; ++u) tables->high[u] = Symmetric(powers[u], p);
  tables->omega = Symmetric(PowMod(w, m, p), p);
  return tables;
}

// The split tables of each prime, one per radix and power of two m used so
// far (each of about 2 sqrt(m) values).
std::shared_ptr<const SplitTables> SplitFor(std::size_t primeIndex, std::size_t radix,
                                            std::size_t m) {
  static std::mutex mutex;
  static std::array<std::array<std::map<std::size_t, std::shared_ptr<const SplitTables>>, 2>,
                    kMaxPrimes>
      cache;
  const std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<const SplitTables>& entry = cache[primeIndex][radix - 2][m];
  if (!entry) entry = BuildSplit(kPrimes[primeIndex], radix, m);
  return entry;
}

// The root tables of each prime, for the longest transform so far. Shared by
// every thread; a table in use stays alive while a longer one replaces it.
std::shared_ptr<const RootTables> RootsFor(std::size_t primeIndex, std::size_t n) {
  static std::mutex mutex;
  static std::array<std::shared_ptr<const RootTables>, kMaxPrimes> cache;
  const std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<const RootTables>& entry = cache[primeIndex];
  if (!entry || entry->n < n) entry = BuildRoots(kPrimes[primeIndex], n);
  return entry;
}

std::size_t CeilDiv(std::size_t x, std::size_t y) { return (x + y - 1) / y; }

// The shortest length 2^k or 3 * 2^k, at least 2^(kMinLog + 1) and 3 *
// 2^kMinLog respectively, that holds count coefficients: each part of a
// split (halves or thirds) is at least 2^kMinLog long.
std::size_t TransformLength(std::size_t count) {
  const std::size_t two = std::max(std::bit_ceil(count), std::size_t{2} << kMinLog);
  const std::size_t three =
      3 * std::max(std::bit_ceil(CeilDiv(count, 3)), std::size_t{1} << kMinLog);
  return std::min(two, three);
}

// The cheapest (k, b, N) that the bound of the header allows; for each k
// the widest b, which gives the shortest transform.
Plan MakePlan(std::size_t an, std::size_t bn) {
  if (an == 0 || bn == 0 || an > kMaxProductLimbs || bn > kMaxProductLimbs - an) {
    throw std::length_error("no transform for this product");
  }
  Plan best{};
  double bestCost = 0;
  for (std::size_t k = 2; k <= kMaxPrimes; ++k) {
    for (unsigned b = 64; b >= 1; --b) {
      const std::size_t na = CeilDiv(an * 64, b);
      const std::size_t nb = CeilDiv(bn * 64, b);
      const auto t = static_cast<int>(std::bit_width(std::min(na, nb)));
      if (t + 2 * static_cast<int>(b) > kProductBits[k]) continue;
      const std::size_t n = TransformLength(na + nb - 1);
      if (n > (std::size_t{1} << kMaxLog)) break;
      const double cost = static_cast<double>(k) * static_cast<double>(n) *
                          (static_cast<double>(std::bit_width(n)) + 4.0);
      if (best.primes == 0 || cost < bestCost) {
        best = {k, b, na, nb, n};
        bestCost = cost;
      }
      break;
    }
  }
  if (best.primes == 0) throw std::length_error("product too large for the transform");
  return best;
}

// The cheapest (k, b, N) for a cyclic product of at least minLimbs limbs
// (N b >= 64 minLimbs) of operands of an, bn <= minLimbs limbs: for each k the
// shortest length whose narrowest b keeps the bound of the header. Each
// coefficient of the cyclic convolution is still a sum of at most min(na, nb)
// products, one per pair (i, j) with i + j = s mod N.
Plan MakeCyclicPlan(std::size_t an, std::size_t bn, std::size_t minLimbs) {
  if (an == 0 || bn == 0 || an > minLimbs || bn > minLimbs || minLimbs > kMaxProductLimbs) {
    throw std::length_error("no cyclic transform for this product");
  }
  Plan best{};
  double bestCost = 0;
  for (std::size_t k = 2; k <= kMaxPrimes; ++k) {
    for (std::size_t n = TransformLength(1); n <= (std::size_t{1} << kMaxLog);
         n = TransformLength(n + 1)) {
      const std::size_t b = CeilDiv(64 * minLimbs, n);
      if (b > 64) continue;
      const auto bits = static_cast<unsigned>(b);
      const std::size_t na = CeilDiv(an * 64, bits);
      const std::size_t nb = CeilDiv(bn * 64, bits);
      const auto t = static_cast<int>(std::bit_width(std::min(na, nb)));
      if (t + 2 * static_cast<int>(bits) > kProductBits[k]) continue;
      const double cost = static_cast<double>(k) * static_cast<double>(n) *
                          (static_cast<double>(std::bit_width(n)) + 4.0);
      if (best.primes == 0 || cost < bestCost) {
        best = {k, bits, na, nb, n};
        bestCost = cost;
      }
      break;
    }
  }
  if (best.primes == 0) throw std::length_error("product too large for the transform");
  return best;
}

// Coefficient j of x (bits j*b .. j*b + b - 1) into out[j - first] for
// first <= j < first + count, converted to Out.
template <class Out>
void Split(const Limb* x, std::size_t xn, unsigned b, std::size_t first, std::size_t count,
           Out* out) {
  const Limb mask = b == 64 ? ~Limb{0} : (Limb{1} << b) - 1;
  for (std::size_t j = first; j < first + count; ++j) {
    const std::size_t bit = j * b;
    const std::size_t k = bit / 64;
    const unsigned s = bit % 64;
    Limb v = x[k] >> s;
    if (s != 0 && s + b > 64 && k + 1 < xn) v |= x[k + 1] << (64 - s);
    out[j - first] = static_cast<Out>(v & mask);
  }
}

// y := the residues of x's `count` coefficients of `bits` bits, zeros up to
// `length`. A
// coefficient of b <= 48 bits is below 2^48 < 0.8 p for every prime, so it
// is its own residue and goes straight in. With b = 64 the coefficients are
// the limbs themselves; otherwise they are cut out a block at a time, so that
// no copy of the whole operand is made.
void OperandResidues(const TransformKernels& kernels, double* y, const Limb* x, std::size_t xn,
                     unsigned bits, std::size_t count, std::size_t length, double shift32,
                     const Modulus& m) {
  if (bits <= 48) {
    // Whole vectors of coefficients by the kernel, as far as their 8 bytes
    // lie within the operand (j b <= 64 (xn - 1)), the rest here.
    const std::size_t done =
        std::endian::native == std::endian::little
            ? kernels.fields(y, x, std::min(count, (64 * xn - 64) / bits + 1), bits)
            : 0;
    Split(x, xn, bits, done, count - done, y + done);
    std::fill(y + count, y + length, 0.0);
    return;
  }
  if (bits == 64) {
    kernels.residues(y, x, count, length, shift32, m);
    return;
  }
  // Whole vectors of coefficients by the kernel, as far as they end before
  // the last limb, the rest cut out here.
  const std::size_t wide = xn >= 2 ? (64 * xn - 65) / bits + 1 : 0;
  const std::size_t done = kernels.wideFields(y, x, std::min(count, wide), bits, shift32, m);
  constexpr std::size_t kBlock = 4096;
  std::array<std::uint64_t, kBlock> words;
  for (std::size_t first = done; first < count; first += kBlock) {
    const std::size_t len = std::min(kBlock, count - first);
    Split(x, xn, bits, first, len, words.data());
    // Blocks are whole vectors but the last, which also writes the zeros.
    const std::size_t span = first + len == count ? length - first : len;
    kernels.residues(y + first, words.data(), len, span, shift32, m);
  }
  if (done == count) std::fill(y + count, y + length, 0.0);
}

// y[0, length) := the residues of coefficients first .. first + length - 1
// of x, which has `count` coefficients of `bits` bits (zeros past them).
// first is a multiple of 64, so that coefficient `first` starts a limb and
// the limbs from there on are an operand of their own.
void RangeResidues(const TransformKernels& kernels, double* y, const Limb* x, std::size_t xn,
                   unsigned bits, std::size_t count, std::size_t first, std::size_t length,
                   double shift32, const Modulus& m) {
  const std::size_t live = first < count ? std::min(length, count - first) : 0;
  if (live == 0) {
    std::fill(y, y + length, 0.0);
    return;
  }
  const std::size_t skip = first / 64 * bits;
  OperandResidues(kernels, y, x + skip, xn - skip, bits, live, length, shift32, m);
}

// The constants of Garner's mixed-radix reconstruction for the first k
// primes (see TransformKernels::garner): c[i][i] = N^-1 / (p_0 .. p_(i-1))
// and c[i][j] = (p_0 .. p_(j-1)) / (p_0 .. p_(i-1)) mod p_i, so that digit
// y_i is the coefficient's i-th digit in the mixed radix p_0, p_1, ...: the
// coefficient is y_0 + p_0 (y_1 + p_1 (y_2 + p_2 y_3)).
struct GarnerConstants {
  double c[kMaxPrimes][kMaxPrimes] = {};
  std::array<Modulus, kMaxPrimes> moduli{};
  GarnerConstants(std::size_t k, std::size_t n) {
    for (std::size_t i = 0; i < k; ++i) {
      const std::uint64_t p = kPrimes[i].p;
      moduli[i] = ModulusOf(p);
      std::uint64_t below = 1;  // p_0 .. p_(i-1) mod p_i
      std::array<std::uint64_t, kMaxPrimes> prefix{};
      for (std::size_t j = 0; j < i; ++j) {
        prefix[j] = below;
        below = MulMod(below, kPrimes[j].p % p, p);
      }
      const std::uint64_t inverseBelow = InvMod(below, p);
      const std::uint64_t inverseN = InvMod(n % p, p);
      c[i][i] = Symmetric(MulMod(inverseN, inverseBelow, p), p);
      for (std::size_t j = 0; j < i; ++j)
        c[i][j] = Symmetric(MulMod(prefix[j], inverseBelow, p), p);
    }
  }
};

// The sum of Assemble below carried on by the coefficients of one block, whose
// Garner digits are in digits[k][0, len): the window and its state are local
// copies here, so that they stay in registers through the loop.
// kLimbAligned for b = 64, where the window needs no shifts.
template <std::size_t K, bool kLimbAligned>
void AddCoefficients(const std::array<double*, K>& digits, std::size_t len, unsigned bits,
                     std::array<Limb, K + 1>& windowState, unsigned& startState,
                     std::size_t& doneState, Limb* r, std::size_t rn) {
  if constexpr (K == 2 && !kLimbAligned) {
    // Two primes: a coefficient is below p_0 p_1 < 2^98, and the window's
    // low two limbs are one 128-bit sum, which the compiler adds with an add
    // and an add-with-carry and keeps in registers; with the limbs apart it
    // passed each carry through a flag register and back, the loop's chain.
    U128 low = (static_cast<U128>(windowState[1]) << 64) | windowState[0];
    Limb high = windowState[2];
    unsigned s = startState;
    std::size_t done = doneState;
    for (std::size_t at = 0; at < len; ++at) {
      const U128 value =
          static_cast<U128>(static_cast<Limb>(static_cast<std::int64_t>(digits[1][at]))) *
              kPrimes[0].p +
          static_cast<Limb>(static_cast<std::int64_t>(digits[0][at]));
      // value * 2^s: its low 128 bits, and those above (value's high limb
      // shifted by 64 - s, written to give 0 for s = 0).
      const auto above = (static_cast<Limb>(value >> 64) >> 1) >> (63 - s);
      U128 sum = 0;
      const bool carry = __builtin_add_overflow(low, value << s, &sum);
      low = sum;
      high += above + Limb{carry};
      s += bits;
      const bool leaves = s >= 64;
      if (done < rn) r[done] = static_cast<Limb>(low);
      const U128 down = (low >> 64) | (static_cast<U128>(high) << 64);
      low = leaves ? down : low;
      high = leaves ? 0 : high;
      done += leaves ? 1 : 0;
      s -= leaves ? 64 : 0;
    }
    windowState = {static_cast<Limb>(low), static_cast<Limb>(low >> 64), high};
    startState = s;
    doneState = done;
    return;
  }
  std::array<Limb, K + 1> window = windowState;
  unsigned s = startState;  // where the next coefficient starts in the window
  std::size_t done = doneState;
  for (std::size_t at = 0; at < len; ++at) {
    // Horner from the top digit: value := value * p_k + y_k.
    std::array<Limb, K> value{};
    value[0] = static_cast<Limb>(static_cast<std::int64_t>(digits[K - 1][at]));
#pragma GCC unroll 4
    for (std::size_t d = 1; d < K; ++d) {  // digit k = K - 1 - d
      const std::size_t k = K - 1 - d;
      auto carry = static_cast<Limb>(static_cast<std::int64_t>(digits[k][at]));
#pragma GCC unroll 4
      for (std::size_t t = 0; t < d; ++t) {
        const U128 v = static_cast<U128>(value[t]) * kPrimes[k].p + carry;
        value[t] = static_cast<Limb>(v);
        carry = static_cast<Limb>(v >> 64);
      }
      value[d] = carry;
    }
    // Three and four primes: limb by limb with overflow checks (their value
    // in 128-bit parts measured no faster).
    bool carry = false;
    if constexpr (kLimbAligned) {
      // b = 64: every coefficient starts at the window's bottom limb, which
      // then leaves.
#pragma GCC unroll 5
      for (std::size_t t = 0; t <= K; ++t) {
        Limb sum = 0;
        const bool first = __builtin_add_overflow(window[t], t < K ? value[t] : 0, &sum);
        const bool second = __builtin_add_overflow(sum, Limb{carry}, &window[t]);
        carry = first || second;
      }
      if (done < rn) r[done] = window[0];
#pragma GCC unroll 5
      for (std::size_t t = 0; t <= K; ++t) window[t] = t < K ? window[t + 1] : 0;
      ++done;
      continue;
    }
    // window += value * 2^s; (x >> 1) >> (63 - s) is x >> (64 - s), and 0
    // for s = 0.
#pragma GCC unroll 5
    for (std::size_t t = 0; t <= K; ++t) {
      const Limb high = t < K ? value[t] << s : 0;
      const Limb low = t > 0 ? (value[t - 1] >> 1) >> (63 - s) : 0;
      Limb sum = 0;
      const bool first = __builtin_add_overflow(window[t], high | low, &sum);
      const bool second = __builtin_add_overflow(sum, Limb{carry}, &window[t]);
      carry = first || second;
    }
    // At most one limb leaves per coefficient (b <= 64); written without a
    // branch, as the pattern of limbs leaving is irregular: the bottom limb
    // is stored every time (a limb that stays is stored again later) and the
    // window moves down by a selection.
    s += bits;
    const bool leaves = s >= 64;
    if (done < rn) r[done] = window[0];
#pragma GCC unroll 5
    for (std::size_t t = 0; t <= K; ++t) {
      const Limb next = t < K ? window[t + 1] : 0;
      window[t] = leaves ? next : window[t];
    }
    done += leaves ? 1 : 0;
    s -= leaves ? 64 : 0;
  }
  windowState = window;
  startState = s;
  doneState = done;
}

// r := the sum of coefficient i times 2^(i b) over the convolution, whose
// residues (magnitude at most 1.2 p_k) lie in x[k][0, period[k]) in the
// order the inverse transforms by forward roots leave them: coefficient i at
// (period - i) mod period, period[k] N or (once moved down) a multiple of 8
// of at least count. They are copied a block at a time into natural order,
// where their Garner digits, integers in [0, p_k), are formed just before the
// block is added in, so that the block is still in cache.
// The coefficients are added in order into a window of K + 1 limbs that holds
// the sum so far from limb `done` upwards; a limb leaves the window for r once
// no later coefficient reaches it. The window never overflows: every
// coefficient is below p_0 .. p_(K-1) < 2^(49 K), so the sum of coefficients
// 0 .. i is below 2^(49 K + i b + 1), and coefficient i starts s < 64 bits
// above the window's bottom, so the window holds less than 2^(49 K + 65)
// <= 2^(64 (K + 1)). Returns the limbs of the sum from limb rn on (all zero
// where the sum fits in rn limbs).
template <std::size_t K>
std::array<Limb, kMaxPrimes + 1> Assemble(const TransformKernels& kernels,
                                          const GarnerConstants& garner, const Plan& plan,
                                          const double* const* x, const std::size_t* period,
                                          std::size_t count, Limb* r, std::size_t rn) {
  constexpr std::size_t kBlock = 1024;  // a multiple of 8
  alignas(64) std::array<std::array<double, kBlock>, K> block;
  std::array<double*, K> digits{};
  for (std::size_t k = 0; k < K; ++k) digits[k] = block[k].data();
  std::array<Limb, K + 1> window{};
  std::size_t done = 0;
  unsigned s = 0;
  for (std::size_t i = 0; i < count; i += kBlock) {
    // Digits up to a multiple of 8 past count, within the period:
    // coefficients i .. i + len - 1, which lie at n - i .. n - i - len + 1
    // for the period n (coefficient 0 at 0).
    const std::size_t len = std::min(kBlock, CeilDiv(count - i, 8) * 8);
    for (std::size_t k = 0; k < K; ++k) {
      const double* from = x[k];
      const std::size_t n = period[k];
      double* to = digits[k];
      if (i == 0) {
        to[0] = from[0];
        std::reverse_copy(from + n - len + 1, from + n, to + 1);
      } else {
        std::reverse_copy(from + n - i - len + 1, from + n - i + 1, to);
      }
    }
    kernels.garner(digits.data(), K, len, garner.c, garner.moduli.data());
    const std::size_t add = std::min(kBlock, count - i);
    if (plan.bits == 64) {
      AddCoefficients<K, true>(digits, add, plan.bits, window, s, done, r, rn);
    } else {
      AddCoefficients<K, false>(digits, add, plan.bits, window, s, done, r, rn);
    }
  }
  for (; done < rn; ++done) {
    r[done] = window[0];
    for (std::size_t t = 0; t < K; ++t) window[t] = window[t + 1];
    window[K] = 0;
  }
  std::array<Limb, kMaxPrimes + 1> beyond{};
  std::copy(window.begin(), window.end(), beyond.begin());
  return beyond;
}

// r[0, rn) := r + (high limbs times 2^(64 rn)) modulo 2^(64 rn) - 1, where
// 2^(64 rn) is 1: each limb added at its place modulo rn, a carry out of the
// top coming back in at the bottom.
void FoldCyclic(Limb* r, std::size_t rn, const std::array<Limb, kMaxPrimes + 1>& high) {
  for (std::size_t i = 0; i < high.size(); ++i) {
    Limb v = high[i];
    for (std::size_t at = i % rn; v != 0; at = at + 1 == rn ? 0 : at + 1) {
      r[at] += v;
      v = r[at] < v ? 1 : 0;
    }
  }
}

// The transforms' block of one product. A block of 2 MiB or more is mapped
// from the system for the product and given back after it, on a boundary of
// large pages and in them where the system has them: faulting it in then
// takes one fault per 2 MiB instead of one per 4 KiB page, and a heap does
// not keep its pages once the largest products are done.
//
// Each thread keeps the block of its last product, up to kKeptBytes, for its
// next one: mapping a block afresh has the system clear every page of it,
// which costs about as much as a pass of the transform. A product that needs
// more gives the kept block back first, so that the largest products, which
// set the peak, find nothing held by their own thread. On Linux a product
// that needs less than half of the kept block gives it back too; elsewhere
// (Windows) every product that fits uses the kept block, as a block mapped
// afresh there takes a fault per 4 KiB page (at 10,000,000 digits the
// Windows program took 1.05 million page faults and 1.8 s of system time so,
// against 1.65 million and 2.6 s giving the block back, with the same peak).
class Block {
 public:
  explicit Block(std::size_t values) : bytes_(values * sizeof(double)) {
    Storage& kept = Kept();
    if (kept.data != nullptr && kept.bytes >= bytes_ &&
        (kServeSmaller || kept.bytes / 2 <= bytes_)) {
      storage_ = kept;
      kept = {};
      return;
    }
    kept.Release();
    storage_ = {Allocate(bytes_), bytes_};
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if (storage_.bytes > kKeptBytes) {
      storage_.Release();
      return;
    }
    Storage& kept = Kept();
    kept.Release();
    kept = storage_;
  }
  double* data() const { return storage_.data; }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kKeptBytes = std::size_t{8} << 20;
#if defined(__linux__)
  static constexpr bool kServeSmaller = false;
#else
  static constexpr bool kServeSmaller = true;
#endif

  struct Storage {
    double* data = nullptr;
    std::size_t bytes = 0;
    void Release() {
      if (data == nullptr) return;
      if (bytes < kHugePage) {
        ::operator delete(data);
      } else {
        UnmapBlock(data, bytes);
      }
      data = nullptr;
      bytes = 0;
    }
  };
  // The thread's kept block, given back when the thread ends: by the
  // system's thread-exit call (platform/thread_exit.h), not a destructor of
  // a thread_local object, which the Windows build may run on storage
  // already freed.
  static void ReleaseKept(void* storage) {
    auto* kept = static_cast<Storage*>(storage);
    kept->Release();
    delete kept;
  }
  static Storage& Kept() {
    static ThreadExitSlot slot(&ReleaseKept);
    auto* kept = static_cast<Storage*>(slot.Get());
    if (kept == nullptr) {
      auto owned = std::make_unique<Storage>();
      slot.Set(owned.get());
      kept = owned.release();
    }
    return *kept;
  }

  static double* Allocate(std::size_t bytes) {
    if (bytes < kHugePage) return static_cast<double*>(::operator new(bytes));
    void* data = MapLargePageBlock(bytes);
    if (data == nullptr) throw std::bad_alloc();
    return static_cast<double*>(data);
  }

  std::size_t bytes_;
  Storage storage_;
};

// How a product's block is laid out: the region of prime k from k * kept,
// kept N or the coefficient count rounded up to a multiple of 8, where its
// transforms take N values (and the second operand's the next N) until its
// result is moved down to kept values; and at the last prime, unless the
// product is a square or N < kPartsFrom, one part of a split of the transform
// into `radix` parts of `split` values, for the second operand's transform,
// and `radix` chunks of `chunk` values to make it in.
struct BlockShape {
  std::size_t radix;
  std::size_t split;
  std::size_t chunk;
  std::size_t kept;
  std::size_t values;
};

BlockShape ShapeOf(const Plan& plan, std::size_t count, bool square) {
  const std::size_t n = plan.length;
  const std::size_t radix = std::has_single_bit(n) ? 2 : 3;
  const std::size_t split = n / radix;
  // A multiple of the split tables' block (as BuildSplit chooses it) and of
  // 64 (split >= 64 as N >= 128) that divides split.
  const std::size_t block = std::size_t{1} << (std::bit_width(split) / 2);
  const std::size_t chunk = std::min(split, std::max(block, std::size_t{2048}));
  // Moving a result down costs a pass over it; it is done where it saves at
  // least an eighth of a region.
  std::size_t kept = CeilDiv(count, 8) * 8;
  if (kept > n - n / 8) kept = n;
  const std::size_t last = (plan.primes - 1) * kept + n;
  const std::size_t values =
      square           ? last
      : n < kPartsFrom ? last + n
                       : std::max((plan.primes - 2) * kept + 2 * n, last + split + radix * chunk);
  return {radix, split, chunk, kept, values};
}

bool Always() { return true; }

#if defined(QUARNEL_NTT_X86)
bool HasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
bool HasAvx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma"); }
#endif

constexpr std::array kVariants {
  Variant{"portable", Always, &kPortableKernels},
#if defined(QUARNEL_NTT_X86)
      Variant{"avx2", HasAvx2, &kAvx2Kernels}, Variant{"avx512", HasAvx512, &kAvx512Kernels},
#endif
};

const Variant& ChooseBest() {
  const Variant* best = &kVariants.front();
  for (const Variant& v : kVariants) {
    if (v.supported()) best = &v;
  }
  return *best;
}

}  // namespace

std::span<const Variant> Variants() { return kVariants; }

Plan PlanFor(std::size_t an, std::size_t bn) { return MakePlan(an, bn); }

std::size_t RootTableBytes(std::size_t an, std::size_t bn) {
  if (an == 0 || bn == 0) return 0;
  const Plan plan = MakePlan(an, bn);
  const std::size_t n = plan.length;
  const std::size_t part = !std::has_single_bit(n) ? n / 3 : n >= kHalvesFrom ? n / 2 : n;
  return plan.primes * part * sizeof(double);
}

std::size_t ScratchBytes(std::size_t an, std::size_t bn, bool square) {
  if (an == 0 || bn == 0) return 0;
  const Plan plan = MakePlan(an, bn);
  const std::size_t count = plan.aCoefficients + plan.bCoefficients - 1;
  return ShapeOf(plan, count, square && an == bn).values * sizeof(double);
}

std::span<const std::uint64_t> Primes() { return kPrimeValues; }

const Variant& BestVariant() {
  static const Variant& best = ChooseBest();
  return best;
}

namespace {

// r[0, rn) := the sum of the first `count` coefficients of the cyclic
// convolution of a's and b's coefficients (by `plan`) at 2^b; returns its
// limbs from rn on. r may be a or b.
std::array<Limb, kMaxPrimes + 1> Convolve(const Variant& variant, const Plan& plan,
                                          std::size_t count, Limb* r, std::size_t rn, const Limb* a,
                                          std::size_t an, const Limb* b, std::size_t bn) {
  const TransformKernels& kernels = *variant.kernels;
  const bool square = a == b && an == bn;
  const std::size_t n = plan.length;
  const BlockShape shape = ShapeOf(plan, count, square);
  const Block buffer(shape.values);
  // A length 3 * 2^j is one radix-3 step and three transforms of 2^j; a
  // power of two from kHalvesFrom on one radix-2 step and two transforms of
  // half the length, so that its root table is half as long; a shorter one
  // is transformed whole.
  const bool radix3 = shape.radix == 3;
  const bool splits = radix3 || n >= kHalvesFrom;
  const std::size_t part = splits ? shape.split : n;
  const std::size_t parts = splits ? shape.radix : 1;
  for (std::size_t k = 0; k < plan.primes; ++k) {
    const std::uint64_t p = kPrimes[k].p;
    const Modulus m = ModulusOf(p);
    const double shift32 = Symmetric((std::uint64_t{1} << 32) % p, p);
    const std::shared_ptr<const RootTables> roots = RootsFor(k, part);
    const bool last = !square && k + 1 == plan.primes && n >= kPartsFrom;
    const std::shared_ptr<const SplitTables> split =
        splits || last ? SplitFor(k, shape.radix, shape.split) : nullptr;
    // The first step of a split transform over `len` values per part, its
    // row roots from `high` on.
    const auto forwardSplit = [&](double* y, std::size_t len, const double* high) {
      if (radix3) {
        kernels.forwardRadix3(y, len, split->low.data(), high, split->block, split->omega, m);
      } else {
        kernels.forwardRadix2(y, len, split->low.data(), high, split->block, m);
      }
    };
    const auto forward = [&](double* y) {
      if (splits) forwardSplit(y, part, split->high.data());
      for (std::size_t i = 0; i < parts; ++i) {
        kernels.forward(y + i * part, part, roots->forward.data(), m);
      }
    };
    // The inverses by the forward roots w instead of w^-1: every step is the
    // same polynomial identity in the root, so they give sum_j X_j w^(ij) =
    // N c_(-i mod N) at i, the coefficients in the order k -> -k mod N, which
    // Assemble reads back.
    const auto inverseSplit = [&](double* y) {
      if (radix3) {
        kernels.inverseRadix3(y, shape.split, split->low.data(), split->high.data(), split->block,
                              split->omega, m);
      } else {
        kernels.inverseRadix2(y, shape.split, split->low.data(), split->high.data(), split->block,
                              m);
      }
    };
    double* x = buffer.data() + k * shape.kept;
    OperandResidues(kernels, x, a, an, plan.bits, plan.aCoefficients, n, shift32, m);
    forward(x);
    if (!last) {
      // The second operand's transform in the next prime's region, still
      // unused, or past the last region (or the first operand's own for a
      // square).
      double* y = x;
      if (!square) {
        y = x + n;
        OperandResidues(kernels, y, b, bn, plan.bits, plan.bCoefficients, n, shift32, m);
        forward(y);
      }
      for (std::size_t i = 0; i < parts; ++i) {
        kernels.inverse(x + i * part, y + i * part, part, roots->forward.data(), m);
      }
      if (splits) inverseSplit(x);
      if (k + 1 < plan.primes && shape.kept < n) {
        // Only the count coefficients are kept, moved down into kept values,
        // so that the next prime's region starts there: coefficient i >= 1
        // from n - i to kept - i, zeros (the coefficients from count on)
        // between them and coefficient 0.
        std::memmove(x + shape.kept - count + 1, x + n - count + 1, (count - 1) * sizeof(double));
        std::fill(x + 1, x + shape.kept - count + 1, 0.0);
      }
      continue;
    }
    // The last prime has no region to spare: the second operand's transform
    // is made a part (half or third) at a time, each part's first step from
    // the operand's residues a chunk at a time (its inputs are the residues
    // at j, j + split, ...), and taken into the inverse at once. The
    // residues and the first step are done once per part, which costs a few
    // passes over the operand instead of a whole transform's space.
    double* scratch = x + n;
    double* chunk = scratch + shape.split;
    for (std::size_t h = 0; h < shape.radix; ++h) {
      for (std::size_t j = 0; j < shape.split; j += shape.chunk) {
        for (std::size_t q = 0; q < shape.radix; ++q) {
          RangeResidues(kernels, chunk + q * shape.chunk, b, bn, plan.bits, plan.bCoefficients,
                        q * shape.split + j, shape.chunk, shift32, m);
        }
        forwardSplit(chunk, shape.chunk, split->high.data() + j / split->block);
        std::copy(chunk + h * shape.chunk, chunk + (h + 1) * shape.chunk, scratch + j);
      }
      kernels.forward(scratch, shape.split, roots->forward.data(), m);
      kernels.inverse(x + h * shape.split, scratch, shape.split, roots->forward.data(), m);
    }
    inverseSplit(x);
  }
  const GarnerConstants garner(plan.primes, n);
  std::array<const double*, kMaxPrimes> results{};
  std::array<std::size_t, kMaxPrimes> periods{};
  for (std::size_t k = 0; k < plan.primes; ++k) {
    results[k] = buffer.data() + k * shape.kept;
    periods[k] = k + 1 < plan.primes ? shape.kept : n;
  }
  const auto assemble = [&]<std::size_t K>() {
    return Assemble<K>(kernels, garner, plan, results.data(), periods.data(), count, r, rn);
  };
  switch (plan.primes) {
    case 2: return assemble.operator()<2>();
    case 3: return assemble.operator()<3>();
    default: return assemble.operator()<4>();
  }
}

}  // namespace

void Multiply(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn) {
  MultiplyWith(BestVariant(), r, a, an, b, bn);
}

void MultiplyWith(const Variant& variant, Limb* r, const Limb* a, std::size_t an, const Limb* b,
                  std::size_t bn) {
  if (an > kMaxProductLimbs || bn > kMaxProductLimbs - an) {
    throw std::length_error("product too large for the transform");
  }
  const std::size_t rn = an + bn;
  if (an == 0 || bn == 0) {
    std::fill(r, r + rn, Limb{0});
    return;
  }
  const Plan plan = MakePlan(an, bn);
  // The N >= count coefficients' cyclic convolution is the plain one, and
  // the product fits in rn limbs.
  Convolve(variant, plan, plan.aCoefficients + plan.bCoefficients - 1, r, rn, a, an, b, bn);
}

Plan CyclicPlanFor(std::size_t an, std::size_t bn, std::size_t minLimbs) {
  return MakeCyclicPlan(an, bn, minLimbs);
}

std::size_t CyclicLimbs(std::size_t an, std::size_t bn, std::size_t minLimbs) {
  const Plan plan = MakeCyclicPlan(an, bn, minLimbs);
  return plan.length * plan.bits / 64;
}

std::size_t MultiplyCyclic(Limb* r, std::size_t minLimbs, const Limb* a, std::size_t an,
                           const Limb* b, std::size_t bn) {
  return MultiplyCyclicWith(BestVariant(), r, minLimbs, a, an, b, bn);
}

std::size_t MultiplyCyclicWith(const Variant& variant, Limb* r, std::size_t minLimbs, const Limb* a,
                               std::size_t an, const Limb* b, std::size_t bn) {
  const Plan plan = MakeCyclicPlan(an, bn, minLimbs);
  // All N coefficients at 2^b, N b = 64 rn: the polynomial product modulo
  // x^N - 1 at x = 2^b is the integer product modulo 2^(64 rn) - 1.
  const std::size_t rn = plan.length * plan.bits / 64;
  FoldCyclic(r, rn, Convolve(variant, plan, plan.length, r, rn, a, an, b, bn));
  return rn;
}

}  // namespace quarnel::ntt
