// The rounds of a series as a balanced tree over their moduli, giving both
// the exact sum of the reciprocals (binary splitting) and, for a number X,
// the fractional parts frac(X / m_j) of every round (a scaled remainder tree).
//
// Round j has the odd counter c_j = c_0 + j * counterStep, the sign sigma_j
// of TermIsAdded and the modulus m_j = D^j * c_j (D the step divisor). A node
// covering the rounds [lo, hi) has a common multiple L of its counters and
//
//     G = D^hi * L,   K_j = G / m_j (an integer),
//     T = sum of sigma_j * K_j,   so that   T / G = sum of sigma_j / m_j.
//
// A node's halves [lo, mid) and [mid, hi) have L_left and L_right; with g a
// common divisor of the two, L = L_left * A_left = L_right * A_right for the
// multipliers A_left = L_right / g and A_right = L_left / g, so that
// G = G_left * D^(hi-mid) * A_left = G_right * A_right. Binary splitting
// merges upwards with
//
//     T = T_left * D^(hi-mid) * A_left + T_right * A_right,
//
// and a fraction z = frac(X / G) passes downwards exactly the other way, as
// frac(X / G_left) = frac(z * D^(hi-mid) * A_left) and frac(X / G_right) =
// frac(z * A_right), since multiplying by an integer commutes with frac.
// Only the fractions travel, as fixed-point integers; each node is given the
// precision that its deepest descent needs.
//
// g collects the prime powers that divide a counter on each side. Two
// counters c_i, c_k of the node differ by (k - i) * counterStep, so an odd
// prime not dividing the step can divide both only when it is below the
// node's round count; which rounds a power p^e divides is a residue class of
// j modulo p^e. g is therefore made from those few primes alone, and L stays
// the least common multiple of the counters wherever the blocks' products
// allow, far shorter than their product. Any common divisor keeps the
// algebra exact, so a prime left out costs only length; a wrong multiplier
// would give the exact sum of other fractions. Every node's identity
// L_left * A_left = L_right * A_right, its L and its T are therefore checked
// modulo a random prime as the tree is built.
//
// The tree's leaves are blocks of a few dozen rounds, where one word-sized
// step per round replaces the tree's small multiplications; a block's L is
// the product of its counters. From frac(X / G_block) a block [a, b) gets,
// exactly, U = floor(X / D^a) mod (D^(b-a) L) and, to 64 bits,
// phi_a = frac(X / D^a); then for j = a, a+1, ...
//
//     rho_j = floor(U / D^(j-a)) mod c_j = floor(X / D^j) mod c_j,
//     frac(X / m_j) = (rho_j + phi_j) / c_j,   phi_(j+1) = (d_j + phi_j) / D,
//
// with d_j = floor(U / D^(j-a)) mod D the next base-D digit.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/series_rounds.h"

namespace quarnel {

struct RoundRange {
  Word stepDivisor;           // D
  std::int64_t counterStart;  // c_0
  std::int64_t counterStep;   // c_j = c_0 + j * counterStep
  TermSign sign;
  std::int64_t first;  // the rounds first..last, 1 <= first <= last
  std::int64_t last;
};

// The odd counter of round j.
constexpr std::int64_t RoundCounter(const RoundRange& r, std::int64_t j) {
  return r.counterStart + j * r.counterStep;
}

// +1 when round j adds its term, -1 when it subtracts it.
constexpr int RoundSign(const RoundRange& r, std::int64_t j) {
  return TermIsAdded(r.sign, static_cast<std::int32_t>(RoundCounter(r, j))) ? 1 : -1;
}

// Rounds per block where the caller does not choose.
inline constexpr std::int64_t kBlockRounds = 32;

// The bits of every round's fraction.
inline constexpr std::int64_t kFractionBits = 64;

struct RoundTree {
  RoundRange range;
  std::int64_t blockRounds = kBlockRounds;
  std::int64_t blockCount = 0;
  // A_left and A_right of the inner nodes, in pre-order. The build keeps
  // those of the nodes over more than keptBlocks blocks (every node where the
  // tree has at most keepAllBlocks, and then G / G_left = D^(hi-mid) * A_left
  // in place of A_left); the descent makes the others again, a subtree at a
  // time, and frees each node's once it has passed the node.
  std::vector<Mpz> leftMultiplier;
  std::vector<Mpz> rightMultiplier;
  // Their residues modulo checkPrime, from the build, to hold what the
  // descent makes again to what the build used.
  std::vector<std::uint64_t> leftResidue;
  std::vector<std::uint64_t> rightResidue;
  std::int64_t keptBlocks = 4096;
  std::vector<std::int64_t> need;  // the precision each inner node needs
  std::vector<std::int64_t> blockNeed;
  std::int64_t depth = 0;  // edges on the longest root-to-block path
  // Subtrees of forkBlocks to largestFork blocks may be built and descended
  // on a second thread where a processor stands idle (spare_processors.h).
  std::int64_t forkBlocks = 0;
  std::int64_t largestFork = 0;
  std::map<std::int64_t, Mpz> powers;  // D^k, made once each
  std::mutex powersMutex;              // guards the map, not the powers
  Mpz l;                               // L of the root
  Mpz t;                               // T of the root
  // The prime of the node checks and the number of nodes that failed them,
  // in the build or where the descent made a node's multipliers again.
  std::uint64_t checkPrime = 0;
  std::atomic<std::int64_t> failedChecks = 0;
  std::int64_t faultyNode = -1;  // the planted fault of RoundTreeOptions
  bool faultInDescent = false;
};

// Knobs of the tree build; the tests turn them.
struct RoundTreeOptions {
  std::int64_t blockRounds = kBlockRounds;
  // The prime of the node checks, below 2^62; 0 draws the run's own.
  std::uint64_t checkPrime = 0;
  // Nodes over more blocks than this keep their multipliers from the build
  // to the descent; all do in trees of at most keepAllBlocks blocks (up to
  // about 1,500,000 digits), where keeping them costs a few MB and saves the
  // descent a sixth of its time. Each level kept holds about as many bits as
  // all the counters (8 MB a task at 10,000,000 digits); from 256 to 1,024
  // blocks, two levels fewer are kept, at no measurable cost in time.
  std::int64_t keptBlocks = 1024;
  std::int64_t keepAllBlocks = 16'384;
  // Which subtrees may go to a second thread: those of forkBlocks to
  // largestFork blocks. The bound above keeps a second thread's share short,
  // so that a processor borrowed just before a task starts elsewhere is soon
  // given back.
  std::int64_t forkBlocks = 64;
  std::int64_t largestFork = 8192;
  // Pre-order number of an inner node whose A_left is made three times too
  // large, in the build or where the descent makes it again: a deliberate
  // fault for the node checks. -1 for none.
  std::int64_t faultyNode = -1;
  bool faultInDescent = false;
};

// Builds the tree of r (multipliers, precisions, the root's L and T) with
// blocks of blockRounds rounds (the last may be shorter), checking every
// inner node modulo a prime; tree.failedChecks counts the nodes whose
// identity failed, and a tree with failed checks must not be used. Needs
// c_j < 2^31 and D < 2^32.
void BuildRoundTree(const RoundRange& r, RoundTree& tree, const RoundTreeOptions& options);
void BuildRoundTree(const RoundRange& r, RoundTree& tree, std::int64_t blockRounds = kBlockRounds);

// A prime between 2^60 and 2^61, drawn at random once per process.
std::uint64_t RunCheckPrime();

// The precision (bits) the root's fraction needs.
std::int64_t RootPrecision(const RoundTree& tree);

// Bound on the error of DescendRoundTree's fractions, in units of 2^-64,
// when the root's error is below one unit of its own last place.
std::int64_t FractionErrorUnits(const RoundTree& tree);

// g := G of the root, D^(last+1) * L.
void RootModulus(RoundTree& tree, mpz_ptr g);

// The same from power = D^(last+1) where the caller has it already; power
// may be g.
void RootModulus(const RoundTree& tree, mpz_srcptr power, mpz_ptr g);

// z := D^k, from the tree's cache.
mpz_srcptr PowerOfDivisor(RoundTree& tree, std::int64_t k);

// Receives the rounds' fractions as the descent produces them, in order.
// A subtree descended on a second thread gives its fractions to a sink made
// by Split and handed back to Merge once that thread is done.
class FractionSink {
 public:
  virtual ~FractionSink() = default;
  virtual void Take(std::int64_t round, std::uint64_t fraction) = 0;
  virtual std::unique_ptr<FractionSink> Split() const = 0;
  virtual void Merge(const FractionSink& part) = 0;  // part made by this->Split()
};

// Given x >= 0 and rootFraction = floor(2^p * frac(x / G_root)) up to one
// unit, with p = precision >= RootPrecision(tree), gives sink
// floor(2^64 * frac(x / m_j)) for every round j, each within
// FractionErrorUnits(tree). A block whose phi_a lies within
// FractionErrorUnits + exactMargin units of a whole number is started from x
// directly instead. Consumes rootFraction and the tree's multipliers; adds
// to tree.failedChecks the nodes whose multipliers, made again, differ from
// the build's, and then the fractions must not be used.
void DescendRoundTree(RoundTree& tree, mpz_srcptr x, Mpz&& rootFraction, std::int64_t precision,
                      std::uint64_t exactMargin, FractionSink& sink);

// The same, filling fractions[j - first] for every round j.
void DescendRoundTree(RoundTree& tree, mpz_srcptr x, Mpz&& rootFraction, std::int64_t precision,
                      std::uint64_t exactMargin, std::vector<std::uint64_t>& fractions);

}  // namespace quarnel
