// The series sum in quasi-linear time.
//
// With P0 = floor(coefficient * 2^(32W) / firstDivisor), P_j = floor(P0 / D^j)
// and m_j = D^j * c_j, the rounds' slot is the integer
//
//     S = floor(P0 / c_0) + sum over rounds j = 1..R of sigma_j * floor(P0 / m_j),
//
// since floor(floor(x / a) / b) = floor(x / (a b)). Writing
// floor(P0 / m_j) = P0 / m_j - frac(P0 / m_j),
//
//     S - floor(P0 / c_0) = P0 * (sum of sigma_j / m_j) - (sum of sigma_j * frac(P0 / m_j)).
//
// The round tree gives the first sum exactly, as T / G, and every
// frac(P0 / m_j) to a few units of 2^-g (g = 64), starting from x = P0 / G. The
// difference is an integer, so knowing both terms to well within 1/2 pins it
// down, and how far the computed difference lies from the nearest integer
// certifies the error bound.
#include "fixedpoint/quasilinear/series_sum.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "fixedpoint/compiler.h"
#include "fixedpoint/kernels.h"
#include "fixedpoint/quasilinear/big_multiply.h"
#include "fixedpoint/quasilinear/division.h"
#include "fixedpoint/quasilinear/fallbacks.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/quasilinear/large_allocations.h"
#include "fixedpoint/quasilinear/quasilinear.h"
#include "fixedpoint/quasilinear/round_tree.h"
#include "fixedpoint/quasilinear/word_bridge.h"
#include "fixedpoint/spare_processors.h"

namespace quarnel {

namespace {

constexpr int kWordBits = 32;

// The rounds run while the first non-zero word of the power lies above word
// W, so the last round is the first j >= 1 with P_j < 2^32, that is with
// P0 < 2^32 * D^j. Returns that j, and D^(j+1) in power: the root's modulus
// needs it, and it costs as much to make as the count itself.
std::int64_t CountRounds(mpz_srcptr p0, Word d, mpz_ptr power) {
  const double estimate = std::floor(static_cast<double>(BitLength(p0) - kWordBits - 1) /
                                     std::log2(static_cast<double>(d)));
  std::int64_t j = std::max<std::int64_t>(1, static_cast<std::int64_t>(estimate));
  std::int64_t e = j;  // bound = 2^32 * D^e
  Mpz bound;
  PowerOf(d, e, power);
  mpz_mul_2exp(bound.get(), power, kWordBits);
  while (mpz_cmp(p0, bound.get()) >= 0) {
    mpz_mul_ui(bound.get(), bound.get(), SmallWord(d));
    j = ++e;
  }
  while (j > 1) {
    mpz_divexact_ui(bound.get(), bound.get(), SmallWord(d));
    --e;
    if (mpz_cmp(p0, bound.get()) >= 0) break;
    --j;
  }
  // D^(j+1) from D^e, e being j or j - 1.
  mpz_tdiv_q_2exp(power, bound.get(), kWordBits);
  for (; e <= j; ++e) mpz_mul_ui(power, power, SmallWord(d));
  return j;
}

std::atomic<std::int64_t> failedTreeChecks{0};

// The fractions' signed sum, kept as it comes: the added and the subtracted
// rounds' fractions apart, each below 2^64 * (rounds) < 2^128.
class SignedFractionSum final : public FractionSink {
 public:
  SignedFractionSum(const RoundRange& range, std::uint64_t fault) : range_(range), fault_(fault) {}

  void Take(std::int64_t round, std::uint64_t fraction) override {
    const UInt128 f = static_cast<UInt128>(fraction) + fault_;
    if (RoundSign(range_, round) > 0) {
      added_ += f;
    } else {
      subtracted_ += f;
    }
  }

  std::unique_ptr<FractionSink> Split() const override {
    return std::make_unique<SignedFractionSum>(range_, fault_);
  }

  void Merge(const FractionSink& part) override {
    const auto& sum = static_cast<const SignedFractionSum&>(part);
    added_ += sum.added_;
    subtracted_ += sum.subtracted_;
  }

  // total := total - added + subtracted.
  void ApplyTo(mpz_ptr total) const {
    Mpz v;
    SetWide(v.get(), added_);
    mpz_sub(total, total, v.get());
    SetWide(v.get(), subtracted_);
    mpz_add(total, total, v.get());
  }

 private:
  static void SetWide(mpz_ptr z, UInt128 v) {
    SetUint64(z, static_cast<std::uint64_t>(v >> 64));
    mpz_mul_2exp(z, z, 64);
    AddUint64(z, z, static_cast<std::uint64_t>(v));
  }

  const RoundRange& range_;
  std::uint64_t fault_;
  UInt128 added_ = 0;
  UInt128 subtracted_ = 0;
};

}  // namespace

std::int64_t FailedTreeChecks() { return failedTreeChecks.load(); }

bool SumSeriesCertified(const SeriesRecipe& recipe, WordArray& slot, std::int32_t w,
                        SeriesOutcome& outcome, const SeriesSumTuning& tuning) {
  constexpr std::int64_t g = kFractionBits;
  if (w < 2 || recipe.firstDivisor == 0 || recipe.stepDivisor < 2 || recipe.counterStart < 1 ||
      recipe.counterStep < 1 || tuning.blockRounds < 1) {
    return false;
  }
  MapLargeAllocationsApart();
  const ComputingThread computing;

  Mpz p0;
  mpz_set_ui(p0.get(), SmallWord(recipe.coefficient));
  mpz_mul_2exp(p0.get(), p0.get(),
               static_cast<mp_bitcnt_t>(kWordBits) * static_cast<mp_bitcnt_t>(w));
  mpz_fdiv_q_ui(p0.get(), p0.get(), SmallWord(recipe.firstDivisor));
  // The leading index is the first non-zero word of the power only when the
  // power starts within words 0 and 1.
  if (BitLength(p0.get()) <= std::int64_t{kWordBits} * (w - 1)) return false;

  Mpz power;  // D^(rounds+1)
  const std::int64_t rounds = CountRounds(p0.get(), recipe.stepDivisor, power.get());
  const std::int64_t lastCounter = recipe.counterStart + recipe.counterStep * rounds;
  if (lastCounter > std::numeric_limits<std::int32_t>::max()) return false;
  const RoundRange range{
      recipe.stepDivisor, recipe.counterStart, recipe.counterStep, recipe.sign, 1, rounds};

  using Clock = std::chrono::steady_clock;
  SeriesSumPhases phases;
  auto phaseStart = Clock::now();
  const auto endPhase = [&phaseStart](double& seconds) {
    const auto now = Clock::now();
    seconds = std::chrono::duration<double>(now - phaseStart).count();
    phaseStart = now;
  };

  RoundTree tree;
  RoundTreeOptions options;
  options.blockRounds = tuning.blockRounds;
  options.keptBlocks = tuning.keptBlocks;
  options.keepAllBlocks = tuning.keepAllBlocks;
  options.forkBlocks = tuning.forkBlocks;
  options.checkPrime = tuning.checkPrime;
  options.faultyNode = tuning.faultyNode;
  options.faultInDescent = tuning.faultInDescent;
  BuildRoundTree(range, tree, options);
  if (tuning.checkNodes && tree.failedChecks > 0) {
    ++failedTreeChecks;
    return false;
  }
  endPhase(phases.build);
  // The whole error, far inside the half unit the rounding below allows.
  const std::int64_t errorBound = rounds * FractionErrorUnits(tree) + 2;

  // x = p0 / G to precision bits, then A = x * T to g fraction bits: both
  // within one unit of 2^-g since |T| < 2^(precision - g).
  const std::int64_t precision = std::max(RootPrecision(tree), BitLength(tree.t.get()) + g);
  Mpz x;
  {
    Mpz root;
    RootModulus(tree, power.get(), root.get());
    power = Mpz();
    tree.l = Mpz();  // in G now, and needed nowhere else
    // p0 = floor(coefficient * 2^(32 w) / firstDivisor): the reciprocal's
    // estimate comes from those words instead of a product as long as x.
    ShiftedQuotient(p0.get(), precision, root.get(), x.get(),
                    {.numeratorWord = recipe.coefficient,
                     .numeratorDivisor = recipe.firstDivisor,
                     .numeratorShift = std::int64_t{kWordBits} * w});
  }
  Mpz total;  // 2^g * S, approximately
  MultiplyIntegers(total.get(), x.get(), tree.t.get());
  mpz_fdiv_q_2exp(total.get(), total.get(), static_cast<mp_bitcnt_t>(precision - g));
  ShrinkToFit(total.get());
  tree.t = Mpz();
  mpz_tdiv_r_2exp(x.get(), x.get(), static_cast<mp_bitcnt_t>(precision));
  ShrinkToFit(x.get());

  endPhase(phases.root);

  SignedFractionSum fractions(range, tuning.fractionFault);
  DescendRoundTree(tree, p0.get(), std::move(x), precision, tuning.exactMargin, fractions);
  fractions.ApplyTo(total.get());
  endPhase(phases.descent);
  if (tuning.checkNodes && tree.failedChecks > 0) {
    ++failedTreeChecks;
    return false;
  }
  if (tuning.phases != nullptr) *tuning.phases = phases;

  // Round to the nearest integer and check the distance against the bound.
  Mpz sum;
  mpz_set_ui(sum.get(), 1);
  mpz_mul_2exp(sum.get(), sum.get(), static_cast<mp_bitcnt_t>(g - 1));
  mpz_add(sum.get(), sum.get(), total.get());
  mpz_fdiv_q_2exp(sum.get(), sum.get(), static_cast<mp_bitcnt_t>(g));
  Mpz residual;
  mpz_mul_2exp(residual.get(), sum.get(), static_cast<mp_bitcnt_t>(g));
  mpz_sub(residual.get(), total.get(), residual.get());
  mpz_abs(residual.get(), residual.get());
  if (CompareUint64(residual.get(), static_cast<std::uint64_t>(errorBound)) > 0) return false;

  Mpz first;
  mpz_fdiv_q_ui(first.get(), p0.get(), SmallWord(static_cast<std::uint32_t>(recipe.counterStart)));
  mpz_add(sum.get(), sum.get(), first.get());
  mpz_fdiv_r_2exp(sum.get(), sum.get(),
                  static_cast<mp_bitcnt_t>(kWordBits) * static_cast<mp_bitcnt_t>(w + 1));
  ExportWords(sum.get(), slot, 0, w);
  outcome = {static_cast<std::int32_t>(rounds), static_cast<std::int32_t>(lastCounter)};
  return true;
}

SeriesOutcome SumSeriesOrFallBack(const SeriesRecipe& recipe, WordArray& slot, std::int32_t w,
                                  const SeriesSumTuning& tuning) {
  SeriesOutcome outcome{};
  if (SumSeriesCertified(recipe, slot, w, outcome, tuning)) return outcome;
  CountSeriesFallback();
  return SumSeries(recipe, slot, w);
}

SeriesOutcome SumSeriesQuasiLinear(const SeriesRecipe& recipe, WordArray& slot, std::int32_t w) {
  return SumSeriesOrFallBack(recipe, slot, w, {});
}

}  // namespace quarnel
