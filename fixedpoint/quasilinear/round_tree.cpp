#include "fixedpoint/quasilinear/round_tree.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <random>

#include "fixedpoint/compiler.h"
#include "fixedpoint/quasilinear/big_multiply.h"
#include "fixedpoint/quasilinear/exact_division.h"
#include "fixedpoint/quasilinear/small_divisors.h"
#include "fixedpoint/spare_processors.h"

namespace quarnel {

namespace {

// The halves of the blocks [lo, hi) meet at block Middle(lo, hi).
constexpr std::int64_t Middle(std::int64_t lo, std::int64_t hi) { return lo + (hi - lo) / 2; }

// Inner nodes are numbered in pre-order: a node over n blocks has n - 1 inner
// nodes in its subtree, so its left child is id + 1 and its right child is
// id + (mid - lo). A single block is a leaf and has no number.
constexpr std::size_t LeftChild(std::size_t id) { return id + 1; }
constexpr std::size_t RightChild(std::size_t id, std::int64_t lo, std::int64_t mid) {
  return id + static_cast<std::size_t>(mid - lo);
}

// x mod m in [0, m), for m > 0.
constexpr std::int64_t Mod(std::int64_t x, std::int64_t m) {
  const std::int64_t r = x % m;
  return r < 0 ? r + m : r;
}

// The inverse of a modulo m, for gcd(a, m) = 1 and m < 2^62.
std::int64_t Inverse(std::int64_t a, std::int64_t m) {
  std::int64_t r0 = m;
  std::int64_t r1 = Mod(a, m);
  std::int64_t s0 = 0;
  std::int64_t s1 = 1;
  while (r1 != 0) {
    const std::int64_t q = r0 / r1;
    std::swap(r0, r1);
    r1 -= q * r0;
    std::swap(s0, s1);
    s1 -= q * s0;
  }
  return Mod(s0, m);
}

// base^e modulo the check prime m < 2^62.
std::uint64_t PowMod(std::uint64_t base, std::int64_t e, std::uint64_t m) {
  std::uint64_t result = 1 % m;
  base %= m;
  for (; e > 0; e >>= 1) {
    if ((e & 1) != 0) result = MulMod(result, base, m);
    base = MulMod(base, base, m);
  }
  return result;
}

std::uint64_t DrawCheckPrime() {
  std::uint64_t v = 0;
  try {
    std::random_device device;
    v = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock still differs from run to run.
  }
  v ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  v = (v & ((std::uint64_t{1} << 60) - 1)) | (std::uint64_t{1} << 60);
  Mpz z;
  SetUint64(z.get(), v);
  mpz_nextprime(z.get(), z.get());
  return LowUint64(z.get());
}

// An odd prime below the tree's round count that does not divide the
// counter step: p divides c_j exactly for j = residue (mod p). Rounds and
// counters are below 2^32. 32 bytes: the descent lists the primes again while
// the tree's kept multipliers are all held.
struct SharedPrime {
  SmallModulus modulus;  // p, with its reciprocal for the walk's residues
  std::uint32_t residue;
  // Where the higher powers of p that can divide a counter are listed.
  std::uint32_t firstPower;
  std::uint32_t powerCount;
  std::int64_t p() const { return modulus.value(); }
};
static_assert(sizeof(SharedPrime) <= 32);

// A prime power p^e, e >= 2: p^e divides c_j exactly for j = residue
// (mod p^e).
struct SharedPower {
  SmallModulus modulus;  // p^e
  std::uint32_t residue;
  std::int64_t power() const { return modulus.value(); }
};

// The node's own residues modulo the check prime, passed to its parent.
struct NodeResidues {
  std::uint64_t l = 0;
  std::uint64_t t = 0;
};

// out := the product of the words [first, last), as a balanced tree.
void ProductOf(const std::vector<std::uint64_t>& words, std::size_t first, std::size_t last,
               mpz_ptr out) {
  if (last - first == 1) {
    SetUint64(out, words[first]);
    return;
  }
  const std::size_t mid = first + (last - first) / 2;
  Mpz right;
  ProductOf(words, first, mid, out);
  ProductOf(words, mid, last, right.get());
  MultiplyIntegers(out, out, right.get());
}

class Walker {
 public:
  explicit Walker(RoundTree& tree)
      : tree_(tree),
        stepDivisor_(tree.range.stepDivisor),
        square_(std::uint64_t{tree.range.stepDivisor} * tree.range.stepDivisor) {}

  // The first round of block i (i = blockCount gives last + 1).
  std::int64_t BlockStart(std::int64_t i) const {
    return std::min(tree_.range.first + i * tree_.blockRounds, tree_.range.last + 1);
  }

  // Lists the odd primes below the round count, with the rounds they divide.
  void FindSharedPrimes() {
    const RoundRange& r = tree_.range;
    const std::int64_t n = r.last - r.first + 1;
    counterMax_ = RoundCounter(r, r.last);
    std::vector<bool> composite(static_cast<std::size_t>(std::max<std::int64_t>(n, 2)), false);
    for (std::int64_t p = 3; p < n; p += 2) {
      if (composite[static_cast<std::size_t>(p)]) continue;
      for (std::int64_t k = p * p; k < n; k += 2 * p) composite[static_cast<std::size_t>(k)] = true;
      if (r.counterStep % p == 0) continue;
      const auto firstPower = static_cast<std::uint32_t>(powers_.size());
      for (std::int64_t power = p; power <= counterMax_ / p;) {
        power *= p;
        powers_.push_back(
            {SmallModulus(static_cast<std::uint32_t>(power)),
             static_cast<std::uint32_t>(
                 Mod(-Mod(r.counterStart, power) * Inverse(r.counterStep, power), power))});
      }
      primes_.push_back(
          {SmallModulus(static_cast<std::uint32_t>(p)),
           static_cast<std::uint32_t>(Mod(-r.counterStart * Inverse(r.counterStep, p), p)),
           firstPower, static_cast<std::uint32_t>(powers_.size()) - firstPower});
    }
  }

  // t := T and the return value := L of the blocks [lo, hi), l holding L
  // when the node is not a single block; fills the node's multipliers and
  // precision and its residues, and counts the failed checks.
  mpz_srcptr Build(std::int64_t lo, std::int64_t hi, std::size_t id, mpz_ptr t, Mpz& l,
                   NodeResidues& residues) {
    const std::uint64_t m = tree_.checkPrime;
    if (hi - lo == 1) {
      BuildBlock(lo, t, l.get());
      residues = {Residue(l.get(), m), Residue(t, m)};
      return l.get();
    }
    const std::int64_t mid = Middle(lo, hi);
    const std::size_t left = LeftChild(id);
    const std::size_t right = RightChild(id, lo, mid);
    Mpz tLeft;
    Mpz tRight;
    Mpz lLeftOwned;
    Mpz lRightOwned;
    NodeResidues onLeft;
    NodeResidues onRight;
    mpz_srcptr lLeft = nullptr;
    mpz_srcptr lRight = nullptr;
    BothHalves(
        lo, hi, [&] { lLeft = Build(lo, mid, left, tLeft.get(), lLeftOwned, onLeft); },
        [&] { lRight = Build(mid, hi, right, tRight.get(), lRightOwned, onRight); });

    Mpz aLeft;
    Mpz aRight;
    MakeMultipliers(lo, mid, hi, id, lLeft, lLeftOwned, lRight, lRightOwned, !tree_.faultInDescent,
                    aLeft.get(), aRight.get(), l);

    Mpz shift;  // G / G_left
    const std::int64_t k = BlockStart(hi) - BlockStart(mid);
    MultiplyIntegers(shift.get(), PowerOfDivisor(tree_, k), aLeft.get());
    MultiplyIntegers(t, tLeft.get(), shift.get());
    tLeft = Mpz();
    MultiplyIntegers(tRight.get(), tRight.get(), aRight.get());
    mpz_add(t, t, tRight.get());
    tree_.need[id] = std::max(BitLength(shift.get()) + NodeNeed(lo, mid, left),
                              BitLength(aRight.get()) + NodeNeed(mid, hi, right));

    const std::uint64_t leftResidue = Residue(aLeft.get(), m);
    const std::uint64_t rightResidue = Residue(aRight.get(), m);
    const std::uint64_t leftOfL = MulMod(onLeft.l, leftResidue, m);
    const std::uint64_t rightOfL = MulMod(onRight.l, rightResidue, m);
    residues.l = Residue(l.get(), m);
    residues.t = Residue(t, m);
    const std::uint64_t shiftResidue =
        MulMod(PowMod(tree_.range.stepDivisor, k, m), leftResidue, m);
    const std::uint64_t wantT =
        (MulMod(onLeft.t, shiftResidue, m) + MulMod(onRight.t, rightResidue, m)) % m;
    if (leftOfL != rightOfL || residues.l != leftOfL || residues.t != wantT) ++tree_.failedChecks;
    tree_.leftResidue[id] = leftResidue;
    tree_.rightResidue[id] = rightResidue;
    if (hi - lo > tree_.keptBlocks) {
      // The descent scales by G / G_left. In a tree kept whole a node keeps
      // that product rather than A_left (the check of T above holds it): a
      // tenth of the descent's time for a few MB. In larger trees the powers
      // of D in it would add about an eighth to the run's peak.
      mpz_ptr kept = tree_.keptBlocks == 0 ? shift.get() : aLeft.get();
      mpz_swap(tree_.leftMultiplier[id].get(), kept);
      mpz_swap(tree_.rightMultiplier[id].get(), aRight.get());
    }
    return l.get();
  }

  // Makes the multipliers of the blocks [lo, hi) again, as the build made
  // them, checking each against the build's residues; returns L as Build.
  mpz_srcptr Remake(std::int64_t lo, std::int64_t hi, std::size_t id, Mpz& l) {
    if (hi - lo == 1) {
      BlockProduct(lo, l.get());
      return l.get();
    }
    const std::int64_t mid = Middle(lo, hi);
    Mpz lLeftOwned;
    Mpz lRightOwned;
    mpz_srcptr lLeft = Remake(lo, mid, LeftChild(id), lLeftOwned);
    mpz_srcptr lRight = Remake(mid, hi, RightChild(id, lo, mid), lRightOwned);
    mpz_ptr aLeft = tree_.leftMultiplier[id].get();
    mpz_ptr aRight = tree_.rightMultiplier[id].get();
    MakeMultipliers(lo, mid, hi, id, lLeft, lLeftOwned, lRight, lRightOwned, tree_.faultInDescent,
                    aLeft, aRight, l);
    const std::uint64_t m = tree_.checkPrime;
    if (Residue(aLeft, m) != tree_.leftResidue[id] ||
        Residue(aRight, m) != tree_.rightResidue[id]) {
      ++tree_.failedChecks;
    }
    return l.get();
  }

  // Consumes z, a fraction of p bits over the blocks [lo, hi), giving the
  // rounds' fractions to sink; remade tells that the multipliers of the
  // subtree are at hand.
  void Descend(std::int64_t lo, std::int64_t hi, std::size_t id, Mpz&& z, std::int64_t p,
               bool remade, FractionSink& sink) {
    if (hi - lo == 1) {
      DescendBlock(lo, std::move(z), p, sink);
      return;
    }
    if (!remade && hi - lo <= tree_.keptBlocks) {
      Mpz l;
      Remake(lo, hi, id, l);
      remade = true;
    }
    const std::int64_t mid = Middle(lo, hi);
    const std::size_t left = LeftChild(id);
    const std::size_t right = RightChild(id, lo, mid);
    Mpz zLeft;
    Mpz zRight;
    const std::int64_t pLeft = NodeNeed(lo, mid, left);
    const std::int64_t pRight = NodeNeed(mid, hi, right);
    {
      Mpz shift;  // G / G_left: kept from the build, or made from A_left
      if (remade || tree_.keptBlocks != 0) {
        MultiplyIntegers(shift.get(), PowerOfDivisor(tree_, BlockStart(hi) - BlockStart(mid)),
                         tree_.leftMultiplier[id].get());
      } else {
        mpz_swap(shift.get(), tree_.leftMultiplier[id].get());
      }
      tree_.leftMultiplier[id] = Mpz();
      ScaleFraction(z.get(), p, shift.get(), pLeft, zLeft.get());
    }
    ScaleFraction(z.get(), p, tree_.rightMultiplier[id].get(), pRight, zRight.get());
    tree_.rightMultiplier[id] = Mpz();
    z = Mpz();
    if (!MayFork(lo, hi)) {
      Descend(lo, mid, left, std::move(zLeft), pLeft, remade, sink);
      Descend(mid, hi, right, std::move(zRight), pRight, remade, sink);
      return;
    }
    const std::unique_ptr<FractionSink> rightSink = sink.Split();
    RunBoth([&] { Descend(lo, mid, left, std::move(zLeft), pLeft, remade, sink); },
            [&] { Descend(mid, hi, right, std::move(zRight), pRight, remade, *rightSink); });
    sink.Merge(*rightSink);
  }

  mpz_srcptr x = nullptr;
  std::uint64_t margin = 0;

 private:
  bool MayFork(std::int64_t lo, std::int64_t hi) const {
    return hi - lo >= 2 * tree_.forkBlocks && hi - lo <= tree_.largestFork;
  }

  // The two halves of the node over [lo, hi), on two threads where the node
  // may fork and a processor is idle. The halves touch disjoint parts of the
  // tree but for its powers of D and its count of failed checks, which are
  // safe to share.
  template <class Left, class Right>
  void BothHalves(std::int64_t lo, std::int64_t hi, Left&& left, Right&& right) const {
    if (MayFork(lo, hi)) {
      RunBoth(left, right);
    } else {
      left();
      right();
    }
  }

  std::int64_t NodeNeed(std::int64_t lo, std::int64_t hi, std::size_t id) const {
    return hi - lo > 1 ? tree_.need[id] : tree_.blockNeed[static_cast<std::size_t>(lo)];
  }

  // Mod(residue - a, modulus) by the modulus' reciprocal: the walk below
  // asks for two per prime and node, and a division would stall it. Rounds
  // are below 2^32, as their counters are 32-bit words.
  static std::int64_t StepsToClass(const SmallModulus& modulus, std::int64_t a,
                                   std::uint32_t residue) {
    return modulus.StepsToClass(static_cast<std::uint32_t>(a), residue);
  }

  // p^e for the largest e with p^e dividing a counter of the rounds [a, b),
  // given that p divides one.
  std::int64_t HighestPower(std::int64_t a, std::int64_t b, const SharedPrime& s) const {
    std::int64_t power = s.p();
    for (std::size_t k = s.firstPower; k < std::size_t{s.firstPower} + s.powerCount; ++k) {
      const SharedPower& higher = powers_[k];
      if (a + StepsToClass(higher.modulus, a, higher.residue) >= b) break;
      power = higher.power();
    }
    return power;
  }

  // g := the product of p^min(e_left, e_right) over the shared primes p
  // below b - a, with e the highest power of p dividing a counter of the
  // rounds [a, m) and of [m, b).
  void CommonPart(std::int64_t a, std::int64_t m, std::int64_t b, mpz_ptr g) const {
    std::vector<std::uint64_t> words;
    std::uint64_t word = 1;
    for (const SharedPrime& s : primes_) {
      if (s.p() >= b - a) break;
      // A side at least p rounds long holds every residue class modulo p.
      if ((s.p() > m - a && a + StepsToClass(s.modulus, a, s.residue) >= m) ||
          (s.p() > b - m && m + StepsToClass(s.modulus, m, s.residue) >= b)) {
        continue;
      }
      std::int64_t power = s.p();
      if (s.powerCount > 0) power = std::min(HighestPower(a, m, s), HighestPower(m, b, s));
      // word < 2^32 and power < 2^31 before the product.
      if (word > std::numeric_limits<std::uint32_t>::max()) {
        words.push_back(word);
        word = 1;
      }
      word *= static_cast<std::uint64_t>(power);
    }
    words.push_back(word);
    ProductOf(words, 0, words.size(), g);
  }

  // aLeft := L_right / g, aRight := L_left / g and l := L_left * aLeft for
  // the node over [lo, hi) with halves meeting at block mid; takes the
  // halves' own storage where it can. The planted fault applies where
  // mayFault is set.
  void MakeMultipliers(std::int64_t lo, std::int64_t mid, std::int64_t hi, std::size_t id,
                       mpz_srcptr lLeft, Mpz& lLeftOwned, mpz_srcptr lRight, Mpz& lRightOwned,
                       bool mayFault, mpz_ptr aLeft, mpz_ptr aRight, Mpz& l) const {
    Mpz common;
    CommonPart(BlockStart(lo), BlockStart(mid), BlockStart(hi), common.get());
    const bool coprime = mpz_cmp_ui(common.get(), 1) == 0;
    if (coprime) {
      Take(lRight, lRightOwned, aLeft);
    } else {
      ExactQuotients(common.get(), lRight, aLeft, lLeft, aRight, {.checkPrime = tree_.checkPrime});
    }
    if (mayFault && static_cast<std::int64_t>(id) == tree_.faultyNode) {
      mpz_mul_ui(aLeft, aLeft, 3);
    }
    MultiplyIntegers(l.get(), lLeft, aLeft);
    // L_left's storage goes to A_right only after its last use.
    if (coprime) Take(lLeft, lLeftOwned, aRight);
  }

  // out := side, taking side's own storage when it has it.
  static void Take(mpz_srcptr side, Mpz& owned, mpz_ptr out) {
    if (side == owned.get()) {
      mpz_swap(out, owned.get());
    } else {
      mpz_set(out, side);
    }
  }

  // q := L of block i, the product of its counters: made again wherever
  // needed rather than kept, as it costs a word-sized step per round.
  void BlockProduct(std::int64_t i, mpz_ptr q) const {
    // Sized for the whole product at once, not a limb more per round.
    mpz_realloc2(q, BitCount(32 * (BlockStart(i + 1) - BlockStart(i))));
    mpz_set_ui(q, 1);
    for (std::int64_t j = BlockStart(i); j < BlockStart(i + 1); ++j) {
      mpz_mul_ui(q, q, SmallWord(static_cast<std::uint32_t>(RoundCounter(tree_.range, j))));
    }
  }

  // Block i's q := L, its precision and t := T, one round at a time:
  // appending round j to [a, j) multiplies every K by D * c_j and adds
  // K_j = D * L.
  void BuildBlock(std::int64_t i, mpz_ptr t, mpz_ptr q) {
    const RoundRange& r = tree_.range;
    const std::int64_t rounds = BlockStart(i + 1) - BlockStart(i);
    // Sized for the block at once, not a limb more every round or two.
    mpz_realloc2(t, BitCount(64 * (rounds + 1)));
    mpz_realloc2(q, BitCount(32 * rounds));
    mpz_set_ui(t, 0);
    mpz_set_ui(q, 1);
    for (std::int64_t j = BlockStart(i); j < BlockStart(i + 1); ++j) {
      const auto c = static_cast<std::uint32_t>(RoundCounter(r, j));
      MulUint64(t, t, std::uint64_t{c} * r.stepDivisor);
      if (RoundSign(r, j) > 0) {
        mpz_addmul_ui(t, q, SmallWord(r.stepDivisor));
      } else {
        mpz_submul_ui(t, q, SmallWord(r.stepDivisor));
      }
      mpz_mul_ui(q, q, SmallWord(c));
    }
    Mpz m;  // D^(b-a) * L
    MultiplyIntegers(m.get(), q, PowerOfDivisor(tree_, rounds));
    tree_.blockNeed[static_cast<std::size_t>(i)] = BitLength(m.get()) + kFractionBits;
  }

  // m := D^(b-a) * L of block i = [a, b): G_block / D^a.
  void BlockModulusOverStart(std::int64_t i, mpz_ptr m) {
    BlockProduct(i, m);
    MultiplyIntegers(m, m, PowerOfDivisor(tree_, BlockStart(i + 1) - BlockStart(i)));
  }

  // Gives sink the fractions of block i from z = frac(x / G_block) to p bits.
  void DescendBlock(std::int64_t i, Mpz&& z, std::int64_t p, FractionSink& sink) {
    const RoundRange& r = tree_.range;
    const std::int64_t a = BlockStart(i);
    Mpz u;
    {
      Mpz m;
      BlockModulusOverStart(i, m.get());
      // v = z * m = x / D^a mod m = U + phi_a, to 2^-64 within the error bound.
      MultiplyIntegers(u.get(), z.get(), m.get());
    }
    z = Mpz();
    Mpz low;
    mpz_tdiv_r_2exp(low.get(), u.get(), BitCount(p));
    mpz_tdiv_q_2exp(low.get(), low.get(), BitCount(p - kFractionBits));
    std::uint64_t phi = LowUint64(low.get());
    mpz_tdiv_q_2exp(u.get(), u.get(), BitCount(p));
    const auto guard = static_cast<std::uint64_t>(FractionErrorUnits(tree_)) + margin;
    if (phi < guard || std::numeric_limits<std::uint64_t>::max() - phi < guard) {
      ExactBlockStart(i, u.get(), phi);
    }

    // The rounds work on a copy of u's limbs, dividing it in place by D^2
    // two rounds at a time, the odd one last by D (BlockRoundPlain is a
    // round through GMP).
    std::size_t size = mpz_size(u.get());
    std::vector<std::uint64_t> limbs(mpz_limbs_read(u.get()), mpz_limbs_read(u.get()) + size);
    const std::int64_t b = BlockStart(i + 1);
    std::int64_t j = a;
    for (; j + 1 < b; j += 2) {
      const LimbDivisor c(static_cast<std::uint32_t>(RoundCounter(r, j)));
      const LimbDivisor next(static_cast<std::uint32_t>(RoundCounter(r, j + 1)));
      std::uint64_t fractions[2];
      BlockRoundPairFast(limbs.data(), size, phi, c, next, stepDivisor_, square_, fractions);
      sink.Take(j, fractions[0]);
      sink.Take(j + 1, fractions[1]);
    }
    if (j < b) {
      const LimbDivisor c(static_cast<std::uint32_t>(RoundCounter(r, j)));
      sink.Take(j, BlockRoundFast(limbs.data(), size, phi, c, stepDivisor_));
    }
  }

  // u := floor(x / D^a) mod (D^(b-a) L), phi := floor(2^64 frac(x / D^a)),
  // both exactly, for block i = [a, b).
  void ExactBlockStart(std::int64_t i, mpz_ptr u, std::uint64_t& phi) {
    const std::int64_t a = BlockStart(i);
    Mpz powerA;
    PowerOf(tree_.range.stepDivisor, a, powerA.get());
    Mpz m;
    BlockModulusOverStart(i, m.get());
    MultiplyIntegers(m.get(), m.get(), powerA.get());
    Mpz rest;
    mpz_fdiv_r(rest.get(), x, m.get());
    mpz_fdiv_qr(u, rest.get(), rest.get(), powerA.get());
    mpz_mul_2exp(rest.get(), rest.get(), kFractionBits);
    mpz_fdiv_q(rest.get(), rest.get(), powerA.get());
    phi = LowUint64(rest.get());
  }

  // out := floor(2^pOut * frac(z / 2^p * m)), for p >= pOut + BitLength(m).
  // The low bits of z that cannot move the result by a whole unit are
  // dropped first, and only the product's bits that make the result are
  // asked for, which may come with a carry too many: the error is then below
  // three units of the result (modulo 1, as the result is a fraction).
  static void ScaleFraction(mpz_srcptr z, std::int64_t p, mpz_srcptr m, std::int64_t pOut,
                            mpz_ptr out) {
    const std::int64_t drop = std::max<std::int64_t>(0, p - pOut - BitLength(m));
    Mpz kept;
    mpz_tdiv_q_2exp(kept.get(), z, BitCount(drop));
    ProductBits(out, kept.get(), m, p - drop - pOut, p - drop);
  }

  RoundTree& tree_;
  LimbDivisor stepDivisor_;  // D
  LimbDivisor square_;       // D^2, for two rounds at a time
  std::vector<SharedPrime> primes_;
  std::vector<SharedPower> powers_;
  std::int64_t counterMax_ = 0;
};

class VectorSink final : public FractionSink {
 public:
  VectorSink(std::vector<std::uint64_t>& fractions, std::int64_t first)
      : fractions_(fractions), first_(first) {}
  void Take(std::int64_t round, std::uint64_t fraction) override {
    fractions_[static_cast<std::size_t>(round - first_)] = fraction;
  }
  // Every round has its own place: a part writes straight into the vector.
  std::unique_ptr<FractionSink> Split() const override {
    return std::make_unique<VectorSink>(fractions_, first_);
  }
  void Merge(const FractionSink&) override {}

 private:
  std::vector<std::uint64_t>& fractions_;
  std::int64_t first_;
};

}  // namespace

std::uint64_t RunCheckPrime() {
  static const std::uint64_t prime = DrawCheckPrime();
  return prime;
}

mpz_srcptr PowerOfDivisor(RoundTree& tree, std::int64_t k) {
  // D^j and D^(k-j) with the largest such j from the cache, where there are
  // two: the build asks for a node's power after its halves', which are
  // often exactly those, and one product costs half a chain of squarings.
  mpz_srcptr low = nullptr;
  mpz_srcptr high = nullptr;
  {
    const std::lock_guard<std::mutex> lock(tree.powersMutex);
    const auto at = tree.powers.find(k);
    if (at != tree.powers.end()) return at->second.get();
    for (auto j = tree.powers.lower_bound(k); j != tree.powers.begin();) {
      --j;
      if (2 * j->first < k) break;
      const auto rest = tree.powers.find(k - j->first);
      if (rest != tree.powers.end()) {
        high = j->second.get();
        low = rest->second.get();
        break;
      }
    }
  }
  // Made outside the lock; where two threads make the same power at once,
  // the first one in is kept. The map's entries never move.
  Mpz power;
  if (high != nullptr) {
    MultiplyIntegers(power.get(), high, low);
  } else {
    PowerOf(tree.range.stepDivisor, k, power.get());
  }
  const std::lock_guard<std::mutex> lock(tree.powersMutex);
  return tree.powers.try_emplace(k, std::move(power)).first->second.get();
}

void BuildRoundTree(const RoundRange& r, RoundTree& tree, const RoundTreeOptions& options) {
  tree.range = r;
  tree.blockRounds = options.blockRounds;
  tree.blockCount = (r.last - r.first + options.blockRounds) / options.blockRounds;
  const auto blocks = static_cast<std::size_t>(tree.blockCount);
  tree.leftMultiplier.clear();
  tree.leftMultiplier.resize(blocks - 1);
  tree.rightMultiplier.clear();
  tree.rightMultiplier.resize(blocks - 1);
  tree.leftResidue.assign(blocks - 1, 0);
  tree.rightResidue.assign(blocks - 1, 0);
  tree.keptBlocks = tree.blockCount <= options.keepAllBlocks ? 0 : options.keptBlocks;
  tree.faultyNode = options.faultyNode;
  tree.faultInDescent = options.faultInDescent;
  tree.need.assign(blocks - 1, 0);
  tree.blockNeed.assign(blocks, 0);
  // Each node's halves have floor(n / 2) and ceil(n / 2) blocks.
  tree.depth = static_cast<std::int64_t>(std::bit_width(static_cast<std::uint64_t>(blocks - 1)));
  tree.forkBlocks = std::max<std::int64_t>(1, options.forkBlocks);
  tree.largestFork = options.largestFork;
  tree.checkPrime = options.checkPrime != 0 ? options.checkPrime : RunCheckPrime();
  tree.failedChecks = 0;
  Walker walker(tree);
  if (blocks > 1) walker.FindSharedPrimes();
  Mpz l;
  NodeResidues residues;
  mpz_srcptr rootL = walker.Build(0, tree.blockCount, 0, tree.t.get(), l, residues);
  if (rootL == l.get()) {
    mpz_swap(tree.l.get(), l.get());
  } else {
    mpz_set(tree.l.get(), rootL);
  }
}

void BuildRoundTree(const RoundRange& r, RoundTree& tree, std::int64_t blockRounds) {
  RoundTreeOptions options;
  options.blockRounds = blockRounds;
  BuildRoundTree(r, tree, options);
}

std::int64_t RootPrecision(const RoundTree& tree) {
  return tree.need.empty() ? tree.blockNeed[0] : tree.need[0];
}

std::int64_t FractionErrorUnits(const RoundTree& tree) {
  // Below two units at the root (its given error and the truncation to the
  // precision it needs), three more from each descent (the dropped low bits
  // of the parent, the final truncation and a carry of the product's bits),
  // one from reading phi_a at the block and one from each round's own
  // division.
  return 3 * tree.depth + 4;
}

void RootModulus(RoundTree& tree, mpz_ptr g) {
  // Made here rather than cached: the root needs this power once.
  PowerOf(tree.range.stepDivisor, tree.range.last + 1, g);
  RootModulus(tree, g, g);
}

void RootModulus(const RoundTree& tree, mpz_srcptr power, mpz_ptr g) {
  MultiplyIntegers(g, power, tree.l.get());
}

void DescendRoundTree(RoundTree& tree, mpz_srcptr x, Mpz&& rootFraction, std::int64_t precision,
                      std::uint64_t exactMargin, FractionSink& sink) {
  Walker walker(tree);
  walker.x = x;
  walker.margin = exactMargin;
  const std::int64_t p = RootPrecision(tree);
  Mpz root = std::move(rootFraction);
  if (precision > p) mpz_tdiv_q_2exp(root.get(), root.get(), BitCount(precision - p));
  if (tree.keptBlocks > 0) walker.FindSharedPrimes();
  walker.Descend(0, tree.blockCount, 0, std::move(root), p, false, sink);
}

void DescendRoundTree(RoundTree& tree, mpz_srcptr x, Mpz&& rootFraction, std::int64_t precision,
                      std::uint64_t exactMargin, std::vector<std::uint64_t>& fractions) {
  const RoundRange& r = tree.range;
  fractions.assign(static_cast<std::size_t>(r.last - r.first + 1), 0);
  VectorSink sink(fractions, r.first);
  DescendRoundTree(tree, x, std::move(rootFraction), precision, exactMargin, sink);
}

}  // namespace quarnel
