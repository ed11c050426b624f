// The steps of the multiplication checked one by one, every variant, against
// the sums they are defined to compute, evaluated directly in exact integer
// arithmetic modulo each prime: the forward transform as a discrete Fourier
// transform at each output position, the inverse with its pointwise product
// likewise, the radix-3 and radix-2 first steps with both, the residues and
// the Garner digits from their definitions. Inputs sit at the edges of what
// each step accepts, and every output is checked to stay within the
// magnitude that the next step relies on. A wrong twiddle planted in a table
// (the transform's, or the short ones of a first step) shows that the checks
// catch it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixedpoint/ntt/kernels.h"
#include "fixedpoint/ntt/lanes_scalar.h"
#include "fixedpoint/ntt/multiply.h"
#include "fixedpoint/ntt/transform.h"
#include "tests/ntt/operands.h"

namespace quarnel::ntt {
namespace {

__extension__ using U128 = unsigned __int128;
using U64 = std::uint64_t;

U64 MulMod(U64 a, U64 b, U64 p) { return static_cast<U64>(static_cast<U128>(a) * b % p); }
U64 PowMod(U64 a, U64 e, U64 p) {
  U64 r = 1;
  for (; e != 0; e >>= 1, a = MulMod(a, a, p)) {
    if ((e & 1) != 0) r = MulMod(r, a, p);
  }
  return r;
}
U64 InvMod(U64 a, U64 p) { return PowMod(a, p - 2, p); }

// The integer a double holds, modulo p, in [0, p). Fails the test if the
// double is not an integer.
U64 Canonical(double v, U64 p) {
  EXPECT_EQ(v, std::nearbyint(v));
  const auto i = static_cast<std::int64_t>(v) % static_cast<std::int64_t>(p);
  return static_cast<U64>(i < 0 ? i + static_cast<std::int64_t>(p) : i);
}
double Symmetric(U64 v, U64 p) {
  return v > p / 2 ? -static_cast<double>(p - v) : static_cast<double>(v);
}

// A root of unity of order exactly n (a power of two times 1 or 3).
U64 RootOfOrder(std::size_t n, U64 p, std::mt19937_64& random) {
  for (;;) {
    const U64 w = PowMod(2 + random() % (p - 3), (p - 1) / n, p);
    if (PowMod(w, n / 2, p) != 1 && (n % 3 != 0 || PowMod(w, n / 3, p) != 1)) return w;
  }
}

// roots[h + j] = (w^(n / 2h))^j for h = 1, 2, ..., n/2 and j < h.
std::vector<double> RootTable(U64 w, std::size_t n, U64 p) {
  std::vector<double> roots(n, 0.0);
  for (std::size_t h = 1; h < n; h *= 2) {
    const U64 step = PowMod(w, n / (2 * h), p);
    U64 x = 1;
    for (std::size_t j = 0; j < h; ++j, x = MulMod(x, step, p)) roots[h + j] = Symmetric(x, p);
  }
  return roots;
}

// A transform of length n = 2^k, or 3m with m = 2^k, or 2m split into halves
// by the radix-2 step: its roots, and which frequency each output position
// holds (bit-reversed, within each third or half).
struct Layout {
  std::size_t n;
  std::size_t splits;                              // 1, or the parts of the first step
  std::size_t part;                                // n, or m
  U64 w;                                           // of order n
  std::vector<double> forwardRoots, inverseRoots;  // for length part
  std::size_t block = 0;
  std::vector<double> low, high, inverseLow, inverseHigh;
  double omega = 0, inverseOmega = 0;
  std::vector<U64> powers, inversePowers;  // w^e and w^-e for e < n

  std::size_t Frequency(std::size_t position) const {
    const auto bits = static_cast<unsigned>(std::bit_width(part) - 1);
    std::size_t reversed = 0;
    for (unsigned b = 0; b < bits; ++b) reversed |= ((position % part >> b) & 1) << (bits - 1 - b);
    return splits * reversed + position / part;
  }
};

// A length, split into halves by the radix-2 step or not.
struct Length {
  std::size_t n;
  bool halves = false;
};

Layout MakeLayout(Length length, U64 p, std::mt19937_64& random) {
  const std::size_t n = length.n;
  Layout l{};
  l.n = n;
  l.splits = n % 3 == 0 ? 3 : length.halves ? 2 : 1;
  l.part = n / l.splits;
  l.w = RootOfOrder(n, p, random);
  const U64 wi = InvMod(l.w, p);
  for (const auto& [root, table] : {std::pair{l.w, &l.powers}, std::pair{wi, &l.inversePowers}}) {
    U64 x = 1;
    for (std::size_t e = 0; e < n; ++e, x = MulMod(x, root, p)) table->push_back(x);
  }
  const U64 partRoot = PowMod(l.w, l.splits, p);
  l.forwardRoots = RootTable(partRoot, l.part, p);
  l.inverseRoots = RootTable(InvMod(partRoot, p), l.part, p);
  if (l.splits > 1) {
    l.block = std::size_t{1} << (std::bit_width(l.part) / 2);
    for (const auto& [root, low, high] :
         {std::tuple{l.w, &l.low, &l.high}, std::tuple{wi, &l.inverseLow, &l.inverseHigh}}) {
      for (std::size_t t = 0; t < l.block; ++t) low->push_back(Symmetric(PowMod(root, t, p), p));
      for (std::size_t u = 0; u < l.part / l.block; ++u) {
        high->push_back(Symmetric(PowMod(root, u * l.block, p), p));
      }
    }
    l.omega = Symmetric(PowMod(l.w, l.part, p), p);
    l.inverseOmega = Symmetric(PowMod(wi, l.part, p), p);
  }
  return l;
}

void Forward(const TransformKernels& k, const Layout& l, double* x, const Modulus& m) {
  if (l.splits == 3) k.forwardRadix3(x, l.part, l.low.data(), l.high.data(), l.block, l.omega, m);
  if (l.splits == 2) k.forwardRadix2(x, l.part, l.low.data(), l.high.data(), l.block, m);
  for (std::size_t t = 0; t < l.n; t += l.part) k.forward(x + t, l.part, l.forwardRoots.data(), m);
}

void Inverse(const TransformKernels& k, const Layout& l, double* x, const double* y,
             const Modulus& m) {
  for (std::size_t t = 0; t < l.n; t += l.part) {
    k.inverse(x + t, y + t, l.part, l.inverseRoots.data(), m);
  }
  if (l.splits == 3) {
    k.inverseRadix3(x, l.part, l.inverseLow.data(), l.inverseHigh.data(), l.block, l.inverseOmega,
                    m);
  }
  if (l.splits == 2) {
    k.inverseRadix2(x, l.part, l.inverseLow.data(), l.inverseHigh.data(), l.block, m);
  }
}

// Up to `samples` positions, always 0 and n - 1, all of them for small n.
std::vector<std::size_t> Positions(std::size_t n, std::size_t samples, std::mt19937_64& random) {
  std::vector<std::size_t> positions{0, n - 1};
  if (n <= samples) {
    positions.clear();
    for (std::size_t i = 0; i < n; ++i) positions.push_back(i);
  }
  while (positions.size() < std::min(n, samples)) positions.push_back(random() % n);
  return positions;
}

// The positions where out differs modulo p from the forward transform of in:
// out[i] = sum_j in[j] w^(j f(i)).
std::size_t ForwardMismatches(const Layout& l, const std::vector<double>& in,
                              const std::vector<double>& out, U64 p,
                              const std::vector<std::size_t>& positions) {
  std::vector<U64> x(l.n);
  for (std::size_t j = 0; j < l.n; ++j) x[j] = Canonical(in[j], p);
  std::size_t wrong = 0;
  for (const std::size_t i : positions) {
    const std::size_t f = l.Frequency(i);
    U64 sum = 0;
    for (std::size_t j = 0; j < l.n; ++j) sum = (sum + MulMod(x[j], l.powers[j * f % l.n], p)) % p;
    if (Canonical(out[i], p) != sum) ++wrong;
  }
  return wrong;
}

// Inputs at most bound in magnitude: random, all at +bound or -bound, and
// alternating, which drive the sums of the first levels to their largest.
std::vector<std::vector<double>> EdgeInputs(std::size_t n, double bound, std::mt19937_64& random) {
  const auto b = static_cast<std::int64_t>(bound);
  std::vector<std::vector<double>> inputs(4, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    inputs[0][i] =
        static_cast<double>(static_cast<std::int64_t>(random() % static_cast<U64>(2 * b + 1)) - b);
    inputs[1][i] = static_cast<double>(b);
    inputs[2][i] = static_cast<double>(-b);
    inputs[3][i] = static_cast<double>(i % 2 == 0 ? b : -b);
  }
  return inputs;
}

double Largest(const std::vector<double>& x) {
  double m = 0;
  for (const double v : x) m = std::max(m, std::fabs(v));
  return m;
}

std::string VariantPrime(const Variant& v, std::size_t n, U64 p) {
  return std::string(v.name) + " n=" + std::to_string(n) + " p=" + std::to_string(p);
}

// Lengths of every path through the transform: the leaf alone with an even
// and an odd number of levels, the recursion above the leaf likewise, and
// the radix-3 and radix-2 first steps on each; 65536 for the radix-4 steps
// that form all their twiddles from one.
const Length kLengths[] = {{64},    {128},       {1024},      {2048},        {8192},
                           {16384}, {32768},     {65536},     {192},         {384},
                           {24576}, {128, true}, {256, true}, {16384, true}, {32768, true}};

TEST(NttKernels, ForwardIsTheFourierTransformAndStaysWithinItsBound) {
  const std::uint64_t seed =
      testing::TestSeed("NttKernels.ForwardIsTheFourierTransformAndStaysWithinItsBound");
  std::mt19937_64 random(seed);
  for (const U64 p : Primes()) {
    const Modulus m{static_cast<double>(p), 1.0 / static_cast<double>(p)};
    for (const Length& length : kLengths) {
      const std::size_t n = length.n;
      const Layout l = MakeLayout(length, p, random);
      const auto positions = Positions(n, n > 4096 ? 8 : 24, random);
      for (const auto& in : EdgeInputs(n, 0.8 * m.p, random)) {
        for (const Variant& v : Variants()) {
          if (!v.supported()) continue;
          SCOPED_TRACE(VariantPrime(v, n, p));
          std::vector<double> out = in;
          Forward(*v.kernels, l, out.data(), m);
          EXPECT_LE(Largest(out), 0.8 * m.p);
          EXPECT_EQ(ForwardMismatches(l, in, out, p, positions), 0u);
        }
      }
    }
  }
}

// inverse(X, Y) at position t is n (x * y)_t with X, Y the transforms of x
// and y: sum_i X_i Y_i w^(-t f(i)). Checked from inputs at the forward
// outputs' bound, and against the cyclic convolution of random x and y.
TEST(NttKernels, InverseOfTheProductIsTheConvolutionAndStaysWithinItsBound) {
  const std::uint64_t seed =
      testing::TestSeed("NttKernels.InverseOfTheProductIsTheConvolutionAndStaysWithinItsBound");
  std::mt19937_64 random(seed);
  for (const U64 p : Primes()) {
    const Modulus m{static_cast<double>(p), 1.0 / static_cast<double>(p)};
    for (const Length& length : kLengths) {
      const std::size_t n = length.n;
      const Layout l = MakeLayout(length, p, random);
      const auto positions = Positions(n, n > 4096 ? 8 : 16, random);
      const auto edges = EdgeInputs(n, 0.8 * m.p, random);
      for (std::size_t e = 0; e < edges.size(); ++e) {
        const std::vector<double>& x = edges[e];
        const std::vector<double>& y = edges[(e + 1) % edges.size()];
        for (const Variant& v : Variants()) {
          if (!v.supported()) continue;
          SCOPED_TRACE(VariantPrime(v, n, p) + " edge " + std::to_string(e));
          std::vector<double> z = x;
          Inverse(*v.kernels, l, z.data(), y.data(), m);
          EXPECT_LE(Largest(z), 1.2 * m.p);
          std::vector<U64> xy(n);
          std::vector<std::size_t> f(n);
          for (std::size_t i = 0; i < n; ++i) {
            xy[i] = MulMod(Canonical(x[i], p), Canonical(y[i], p), p);
            f[i] = l.Frequency(i);
          }
          std::size_t wrong = 0;
          for (const std::size_t t : positions) {
            U64 sum = 0;
            for (std::size_t i = 0; i < n; ++i) {
              sum = (sum + MulMod(xy[i], l.inversePowers[t * f[i] % n], p)) % p;
            }
            if (Canonical(z[t], p) != sum) ++wrong;
          }
          EXPECT_EQ(wrong, 0u);
        }
      }
      // The whole round trip: n times the cyclic convolution.
      const auto random1 = EdgeInputs(n, 0.5 * m.p, random)[0];
      const auto random2 = EdgeInputs(n, 0.5 * m.p, random)[0];
      for (const Variant& v : Variants()) {
        if (!v.supported()) continue;
        SCOPED_TRACE(VariantPrime(v, n, p) + " convolution");
        std::vector<double> fx = random1, fy = random2;
        Forward(*v.kernels, l, fx.data(), m);
        Forward(*v.kernels, l, fy.data(), m);
        Inverse(*v.kernels, l, fx.data(), fy.data(), m);
        std::size_t wrong = 0;
        for (const std::size_t t : positions) {
          U64 sum = 0;
          for (std::size_t j = 0; j < n; ++j) {
            sum = (sum +
                   MulMod(Canonical(random1[j], p), Canonical(random2[(t + n - j) % n], p), p)) %
                  p;
          }
          if (Canonical(fx[t], p) != MulMod(sum, n % p, p)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
      }
    }
  }
}

// A table with one twiddle wrong (by one) gives a forward transform that the
// check above rejects, on every variant. The radix-4 steps of a large quarter
// q read only w^j (j < q) of their top level's twiddles and form the others
// from it and from the fourth root of unity, roots[3]: at n = 65536 a wrong
// one of those, or a wrong fourth root, is caught too.
TEST(NttKernels, WrongTwiddleIsCaught) {
  const std::uint64_t seed = testing::TestSeed("NttKernels.WrongTwiddleIsCaught");
  std::mt19937_64 random(seed);
  const U64 p = Primes()[0];
  const Modulus m{static_cast<double>(p), 1.0 / static_cast<double>(p)};
  enum class Plant { kAnyLevel, kTopLevelRead, kFourthRoot };
  const std::pair<std::size_t, Plant> cases[] = {
      {64, Plant::kAnyLevel}, {65536, Plant::kTopLevelRead}, {65536, Plant::kFourthRoot}};
  for (const auto& [n, plant] : cases) {
    Layout l = MakeLayout({n}, p, random);
    // One twiddle: of any level but the last, whose only twiddle is 1 and
    // is not read, when every output is checked; of the top level (which
    // reaches half the outputs) or the fourth root (which reaches most) when
    // a sample is.
    const bool all = plant == Plant::kAnyLevel;
    std::size_t j = 3;
    if (plant == Plant::kAnyLevel) {
      const std::size_t h = std::size_t{2} << (random() % (std::bit_width(n / 2) - 1));
      j = h + random() % h;
    } else if (plant == Plant::kTopLevelRead) {
      j = n / 2 + random() % (n / 4);
    }
    l.forwardRoots[j] += l.forwardRoots[j] < 0 ? 1 : -1;
    const auto in = EdgeInputs(n, 0.8 * m.p, random)[0];
    for (const Variant& v : Variants()) {
      if (!v.supported()) continue;
      SCOPED_TRACE(VariantPrime(v, n, p) + " twiddle " + std::to_string(j));
      std::vector<double> out = in;
      Forward(*v.kernels, l, out.data(), m);
      EXPECT_GT(ForwardMismatches(l, in, out, p, Positions(n, all ? n : 64, random)), 0u);
    }
  }
}

// A wrong twiddle in the short tables of a first step (one of the row roots
// `high`, from which every twiddle of its row is derived, or one of `low`)
// gives a forward transform that the check rejects, on every variant, for
// the radix-2 and the radix-3 step.
TEST(NttKernels, WrongSplitTwiddleIsCaught) {
  const std::uint64_t seed = testing::TestSeed("NttKernels.WrongSplitTwiddleIsCaught");
  std::mt19937_64 random(seed);
  const U64 p = Primes()[1];
  const Modulus m{static_cast<double>(p), 1.0 / static_cast<double>(p)};
  for (const Length length : {Length{16384, true}, Length{24576}}) {
    for (const bool row : {true, false}) {
      Layout l = MakeLayout(length, p, random);
      std::vector<double>& table = row ? l.high : l.low;
      const std::size_t i = 1 + random() % (table.size() - 1);
      table[i] += table[i] < 0 ? 1 : -1;
      const auto in = EdgeInputs(length.n, 0.8 * m.p, random)[0];
      for (const Variant& v : Variants()) {
        if (!v.supported()) continue;
        SCOPED_TRACE(VariantPrime(v, length.n, p) + (row ? " high " : " low ") + std::to_string(i));
        std::vector<double> out = in;
        Forward(*v.kernels, l, out.data(), m);
        EXPECT_GT(ForwardMismatches(l, in, out, p, Positions(length.n, 64, random)), 0u);
      }
    }
  }
}

// The portable lanes with every quotient taken as 0: each reduction is
// skipped and each product left unreduced.
struct UnreducedLanes : ScalarLanes {
  static T MulAdd(T, T, T c) { return c; }
};

// Skipped reductions take the values past the bounds the checks hold them to.
TEST(NttKernels, SkippedReductionsAreCaught) {
  const std::uint64_t seed = testing::TestSeed("NttKernels.SkippedReductionsAreCaught");
  std::mt19937_64 random(seed);
  const TransformKernels& unreduced = Transform<UnreducedLanes>::kKernels;
  const U64 p = Primes()[0];
  const Modulus m{static_cast<double>(p), 1.0 / static_cast<double>(p)};
  for (const Length length : {Length{64}, Length{192}, Length{128, true}}) {
    const std::size_t n = length.n;
    const Layout l = MakeLayout(length, p, random);
    const auto in = EdgeInputs(n, 0.8 * m.p, random)[0];
    std::vector<double> out = in;
    Forward(unreduced, l, out.data(), m);
    EXPECT_GT(Largest(out), 0.8 * m.p);
    out = in;
    Inverse(unreduced, l, out.data(), in.data(), m);
    EXPECT_GT(Largest(out), 1.2 * m.p);
  }
}

TEST(NttKernels, ResiduesAreTheWordsModuloThePrime) {
  const std::uint64_t seed = testing::TestSeed("NttKernels.ResiduesAreTheWordsModuloThePrime");
  std::mt19937_64 random(seed);
  constexpr std::size_t kN = 64;
  std::vector<U64> words(kN);
  for (std::size_t i = 0; i < kN; ++i) {
    words[i] = i < 4 ? std::vector<U64>{0, ~U64{0}, U64{1} << 63, 0xffffffff}[i] : random();
  }
  for (const U64 p : Primes()) {
    const Modulus m{static_cast<double>(p), 1.0 / static_cast<double>(p)};
    const double shift32 = Symmetric((U64{1} << 32) % p, p);
    for (const std::size_t count : {std::size_t{kN}, std::size_t{37}}) {
      for (const Variant& v : Variants()) {
        if (!v.supported()) continue;
        SCOPED_TRACE(VariantPrime(v, count, p));
        std::vector<double> x(kN, 1.0);
        v.kernels->residues(x.data(), words.data(), count, kN, shift32, m);
        EXPECT_LE(Largest(x), 0.8 * m.p);
        for (std::size_t i = 0; i < kN; ++i) {
          EXPECT_EQ(Canonical(x[i], p), i < count ? words[i] % p : 0) << i;
        }
      }
    }
  }
}

// Field j is bits j b .. j b + b - 1 of the limbs, read here one bit at a
// time; the kernel stops at the last whole vector below `whole`.
TEST(NttKernels, FieldsAreTheBitsOfTheOperand) {
  const std::uint64_t seed = testing::TestSeed("NttKernels.FieldsAreTheBitsOfTheOperand");
  std::mt19937_64 random(seed);
  for (const std::size_t xn : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
    const testing::Limbs limbs = testing::MakeOperand(testing::Kind::kRuns, xn, random);
    for (const unsigned b : {1u, 7u, 8u, 13u, 39u, 47u, 48u}) {
      const std::size_t whole = (64 * xn - 64) / b + 1;
      for (const Variant& v : Variants()) {
        if (!v.supported()) continue;
        SCOPED_TRACE(std::string(v.name) + " xn=" + std::to_string(xn) + " b=" + std::to_string(b));
        std::vector<double> x(whole + 8, -1.0);
        const std::size_t done = v.kernels->fields(x.data(), limbs.data(), whole, b);
        EXPECT_LE(done, whole);
        EXPECT_GT(done + 8, whole);
        for (std::size_t j = 0; j < whole + 8; ++j) {
          U64 field = 0;
          for (unsigned i = 0; i < b && j < done; ++i) {
            const std::size_t bit = j * b + i;
            field |= ((limbs[bit / 64] >> (bit % 64)) & 1) << i;
          }
          EXPECT_EQ(x[j], j < done ? static_cast<double>(field) : -1.0) << j;
        }
      }
    }
  }
}

// The same for fields of 49 to 64 bits, each reduced modulo the prime; the
// kernel takes the fields that end before the last limb.
TEST(NttKernels, WideFieldsAreTheBitsOfTheOperandModuloThePrime) {
  const std::uint64_t seed =
      testing::TestSeed("NttKernels.WideFieldsAreTheBitsOfTheOperandModuloThePrime");
  std::mt19937_64 random(seed);
  for (const std::size_t xn : {std::size_t{2}, std::size_t{3}, std::size_t{40}}) {
    for (const testing::Kind kind : {testing::Kind::kRuns, testing::Kind::kAllOnes}) {
      const testing::Limbs limbs = testing::MakeOperand(kind, xn, random);
      for (const unsigned b : {49u, 57u, 63u, 64u}) {
        const std::size_t whole = (64 * xn - 65) / b + 1;
        for (const U64 p : Primes()) {
          const Modulus m{static_cast<double>(p), 1.0 / static_cast<double>(p)};
          const double shift32 = Symmetric((U64{1} << 32) % p, p);
          for (const Variant& v : Variants()) {
            if (!v.supported()) continue;
            SCOPED_TRACE(std::string(v.name) + " xn=" + std::to_string(xn) +
                         " b=" + std::to_string(b));
            std::vector<double> x(whole + 8, -1.0);
            const std::size_t done =
                v.kernels->wideFields(x.data(), limbs.data(), whole, b, shift32, m);
            EXPECT_LE(done, whole);
            EXPECT_GT(done + 8, whole);
            EXPECT_LE(Largest(std::vector<double>(x.data(), x.data() + done)), 0.8 * m.p);
            for (std::size_t j = 0; j < whole + 8; ++j) {
              U64 field = 0;
              for (unsigned i = 0; i < b && j < done; ++i) {
                const std::size_t bit = j * b + i;
                field |= ((limbs[bit / 64] >> (bit % 64)) & 1) << i;
              }
              if (j < done) {
                EXPECT_EQ(Canonical(x[j], p), field % p) << j;
              } else {
                EXPECT_EQ(x[j], -1.0) << j;
              }
            }
          }
        }
      }
    }
  }
}

// Digit i is x_i c_ii - sum_{j<i} y_j c_ij mod p_i, in [0, p_i), from
// residues at the inverse's bound and constants at the ends of their range.
TEST(NttKernels, GarnerDigitsFollowTheirDefinition) {
  const std::uint64_t seed = testing::TestSeed("NttKernels.GarnerDigitsFollowTheirDefinition");
  std::mt19937_64 random(seed);
  constexpr std::size_t kN = 64;
  for (std::size_t k = 2; k <= 4; ++k) {
    std::vector<Modulus> moduli;
    double c[4][4] = {};
    std::vector<std::vector<double>> x(k, std::vector<double>(kN));
    for (std::size_t i = 0; i < k; ++i) {
      const U64 p = Primes()[i];
      moduli.push_back({static_cast<double>(p), 1.0 / static_cast<double>(p)});
      for (std::size_t j = 0; j <= i; ++j) {
        const auto half = static_cast<std::int64_t>(p / 2);
        c[i][j] =
            static_cast<double>(random() % 3 == 0 ? (random() % 2 == 0 ? half : -half)
                                                  : static_cast<std::int64_t>(random() % p) - half);
      }
      x[i] = EdgeInputs(kN, 1.2 * moduli[i].p, random)[random() % 4];
      x[i][0] = std::floor(1.2 * moduli[i].p);
      x[i][1] = -std::floor(1.2 * moduli[i].p);
    }
    for (const Variant& v : Variants()) {
      if (!v.supported()) continue;
      SCOPED_TRACE(std::string(v.name) + " k=" + std::to_string(k));
      std::vector<std::vector<double>> y = x;
      std::vector<double*> rows;
      for (auto& row : y) rows.push_back(row.data());
      v.kernels->garner(rows.data(), k, kN, c, moduli.data());
      for (std::size_t t = 0; t < kN; ++t) {
        for (std::size_t i = 0; i < k; ++i) {
          const U64 p = Primes()[i];
          ASSERT_GE(y[i][t], 0.0);
          ASSERT_LT(y[i][t], moduli[i].p);
          U64 expected = MulMod(Canonical(x[i][t], p), Canonical(c[i][i], p), p);
          for (std::size_t j = 0; j < i; ++j) {
            const U64 term = MulMod(static_cast<U64>(y[j][t]) % p, Canonical(c[i][j], p), p);
            expected = (expected + p - term) % p;
          }
          EXPECT_EQ(static_cast<U64>(y[i][t]), expected) << "t=" << t << " i=" << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarnel::ntt
