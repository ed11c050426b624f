// Times the quasi-linear engine beside the word-array rounds and checks that
// both give the same slots and digits.
//
//     quarnel-engine-bench N            each task (its phases) and the conversion,
//                                       both ways (the rounds only for N <= 200,000)
//     quarnel-engine-bench --whole [N]  the whole computation as the program runs it
//                                       (the four tasks on one thread per processor,
//                                       combine, convert) beside MPFR's pi and decimal
//                                       string in the same process, digits compared;
//                                       N = 1,000,000 and 10,000,000 when not given
//     quarnel-engine-bench --crossover  the engine beside the best word-array kernel
//                                       and the portable one, for rising N
//     quarnel-engine-bench --divide     the round tree's exact quotients (two by one
//                                       divisor) the 2-adic way beside GMP's, for
//                                       rising lengths, results compared
//     quarnel-engine-bench --block-rounds  the round tree's block rounds: GMP's two
//                                       calls a round (the plain reference) beside
//                                       one pass a round and two rounds a pass, on
//                                       blocks shaped as at 10,000,000 digits
//
// Every mode ends with the number of engine fallbacks to the word-array
// kernels, which should be 0. Where MPFR is not at hand (the Windows build),
// --whole runs the engine alone.
#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif
#if QUARNEL_HAS_MPFR
#include <mpfr.h>
#endif
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/gmp_memory.h"
#include "fixedpoint/engine.h"
#include "fixedpoint/kernels.h"
#include "fixedpoint/quasilinear/exact_division.h"
#include "fixedpoint/quasilinear/gmp_integer.h"
#include "fixedpoint/quasilinear/quasilinear.h"
#include "fixedpoint/quasilinear/series_sum.h"
#include "fixedpoint/quasilinear/small_divisors.h"
#include "fixedpoint/spare_processors.h"
#include "series/combine.h"
#include "series/series_tasks.h"

namespace quarnel {
namespace {

constexpr std::int32_t kLargestReferenceCount = 200'000;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The process's peak resident memory since the last ResetPeak, in MB: the
// kernel's high-water mark where it can be reset, else the whole run's.
double PeakMegabytes() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kilobytes = 0;
      status >> kilobytes;
      return kilobytes / 1024.0;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}

void PrintFallbacks() {
  const EngineFallbacks fallbacks = QuasiLinearFallbacks();
  std::printf("engine fallbacks: series %lld, conversion %lld\n",
              static_cast<long long>(fallbacks.series),
              static_cast<long long>(fallbacks.conversions));
}

// Starts the high-water mark again from the memory resident now.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5\n";
}

// CPU time of the calling thread, in seconds: steadier than wall time on a
// shared machine.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool ValidCount(std::int32_t n) { return n >= 1'000 && n <= 10'000'000 && n % 1'000 == 0; }

int CompareEachStage(std::int32_t n) {
  const std::int32_t w = n / 8;
  const bool reference = n <= kLargestReferenceCount;
  ResultSlots engine;
  std::vector<std::unique_ptr<WordArray>> rounds(4);
  bool same = true;
  // Each task on one thread, so that its times are its own CPU's.
  SetProcessorBudget(1);
  std::printf("N = %d (w = %d)\n", n, w);
  std::printf("%-12s %12s %12s %9s  %s\n", "stage", "rounds s", "engine s", "ratio", "result");
  for (int k = 0; k < 4; ++k) {
    SeriesSumPhases phases;
    SeriesSumTuning tuning;
    tuning.phases = &phases;
    SeriesOutcome e{};
    const double cpuStart = ThreadCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    if (!SumSeriesCertified(kSeriesTasks[static_cast<std::size_t>(k)], engine[k + 1], w, e,
                            tuning)) {
      std::printf("task %d: the engine refused the sum\n", k + 1);
      return 1;
    }
    const double engineSeconds = Seconds(start);
    const double engineCpu = ThreadCpuSeconds() - cpuStart;
    std::string verdict = "rounds " + std::to_string(e.rounds) + ", cpu " +
                          std::to_string(engineCpu) + " s, build " + std::to_string(phases.build) +
                          " s, root " + std::to_string(phases.root) + " s, descent " +
                          std::to_string(phases.descent) + " s";
    double roundSeconds = 0;
    if (reference) {
      rounds[static_cast<std::size_t>(k)] = std::make_unique<WordArray>();
      start = std::chrono::steady_clock::now();
      const SeriesOutcome r = SumSeriesPlain(kSeriesTasks[static_cast<std::size_t>(k)],
                                             *rounds[static_cast<std::size_t>(k)], w);
      roundSeconds = Seconds(start);
      bool equal = r.rounds == e.rounds && r.finalCounter == e.finalCounter &&
                   std::memcmp(rounds[static_cast<std::size_t>(k)]->data(), engine[k + 1].data(),
                               sizeof(Word) * static_cast<std::size_t>(w + 1)) == 0;
      verdict += equal ? ", identical" : ", DIFFERENT";
      same = same && equal;
      std::printf("task %-7d %12.3f %12.3f %9.1f  %s\n", k + 1, roundSeconds, engineSeconds,
                  roundSeconds / engineSeconds, verdict.c_str());
    } else {
      std::printf("task %-7d %12s %12.3f %9s  %s\n", k + 1, "-", engineSeconds, "-",
                  verdict.c_str());
    }
  }

  CombineSlots(engine, w);
  const auto groupCount = static_cast<std::size_t>(n / 5);
  std::vector<Word> engineGroups(groupCount);
  auto pi = std::make_unique<WordArray>(engine[1]);
  auto start = std::chrono::steady_clock::now();
  ConvertToGroupsQuasiLinear(*pi, w, n / 5, engineGroups.data());
  const double engineSeconds = Seconds(start);
  if (reference) {
    std::vector<Word> roundGroups(groupCount);
    pi = std::make_unique<WordArray>(engine[1]);
    start = std::chrono::steady_clock::now();
    ConvertToGroupsPlain(*pi, w, n / 5, roundGroups.data());
    const double roundSeconds = Seconds(start);
    const bool equal = roundGroups == engineGroups;
    same = same && equal;
    std::printf("%-12s %12.3f %12.3f %9.1f  %s\n", "conversion", roundSeconds, engineSeconds,
                roundSeconds / engineSeconds, equal ? "identical" : "DIFFERENT");
  } else {
    std::printf("%-12s %12s %12.3f %9s\n", "conversion", "-", engineSeconds, "-");
  }
  std::printf("first groups %05u %05u, peak %.0f MB\n", engineGroups[0], engineGroups[1],
              PeakMegabytes());
  return same ? 0 : 1;
}

#if QUARNEL_HAS_MPFR
// The decimals 1..n of pi from MPFR, its time and its peak memory.
struct MpfrPi {
  std::string decimals;
  double seconds = 0;
  double peakMegabytes = 0;
};

MpfrPi MpfrDecimals(std::int32_t n) {
  MpfrPi result;
  ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  mpfr_t pi;
  // The digits asked for and 64 guard bits.
  mpfr_init2(pi, static_cast<mpfr_prec_t>(std::ceil(n * std::log2(10.0))) + 64);
  mpfr_const_pi(pi, MPFR_RNDZ);
  mpfr_exp_t exponent = 0;
  // Three more digits than wanted, truncated: the first n decimals are then
  // pi's own unless its expansion has a run of 9s or 0s just there.
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<std::size_t>(n) + 4, pi, MPFR_RNDZ);
  result.seconds = Seconds(start);
  result.peakMegabytes = PeakMegabytes();
  if (text != nullptr && exponent == 1 && text[0] == '3') {
    result.decimals.assign(text + 1, static_cast<std::size_t>(n));
  }
  mpfr_free_str(text);
  mpfr_clear(pi);
  mpfr_free_cache();
  return result;
}

#endif

// The whole computation as the program runs it, timed, then MPFR's.
int RunWhole(std::int32_t n) {
  const std::int32_t w = n / 8;
  ResultSlots resultSlots;
  ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
  std::atomic<int> nextTask{1};
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) {
    threads.emplace_back([&nextTask, &resultSlots, w] {
      for (int k = nextTask++; k <= 4; k = nextTask++) {
        SumSeriesQuasiLinear(kSeriesTasks[static_cast<std::size_t>(k - 1)], resultSlots[k], w);
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seriesSeconds = Seconds(start);
  CombineSlots(resultSlots, w);
  const auto convertStart = std::chrono::steady_clock::now();
  std::vector<Word> groups(static_cast<std::size_t>(n / 5));
  ConvertToGroupsQuasiLinear(resultSlots[1], w, n / 5, groups.data());
  const double convertSeconds = Seconds(convertStart);
  const double seconds = Seconds(start);
  const double peak = PeakMegabytes();

  std::printf("N = %d, %d threads\n", n, workers);
  std::printf("  engine  %8.2f s (series %.2f s, conversion %.2f s), peak %5.0f MB\n", seconds,
              seriesSeconds, convertSeconds, peak);
#if QUARNEL_HAS_MPFR
  const MpfrPi mpfr = MpfrDecimals(n);
  std::string decimals(static_cast<std::size_t>(n), '0');
  for (std::size_t i = 0; i < groups.size(); ++i) {
    Word group = groups[i];
    for (std::size_t k = 5; k-- > 0; group /= 10)
      decimals[5 * i + k] = static_cast<char>('0' + group % 10);
  }
  const bool agree = decimals == mpfr.decimals;

  std::printf("  MPFR    %8.2f s (mpfr_const_pi + mpfr_get_str, one thread), peak %5.0f MB\n",
              mpfr.seconds, mpfr.peakMegabytes);
  std::printf("  engine / MPFR time %.2f, digits %s\n", seconds / mpfr.seconds,
              agree ? "agree" : "DIFFER");
  return agree ? 0 : 1;
#else
  return 0;
#endif
}

// The whole series and conversion work of a run, one thread, with the given
// series sum and conversion, the conversion in batches as the result file
// writer does.
double TimeAll(std::int32_t n, SumSeriesKernel sum, ConvertToGroupsKernel convert,
               std::int32_t groupsPerBatch) {
  const std::int32_t w = n / 8;
  auto slot = std::make_unique<WordArray>();
  const std::int32_t groupCount = n / 5;
  const std::int32_t batch = groupsPerBatch > 0 ? std::min(groupsPerBatch, groupCount) : groupCount;
  std::vector<Word> groups(static_cast<std::size_t>(batch));
  const auto start = std::chrono::steady_clock::now();
  for (const SeriesRecipe& recipe : kSeriesTasks) sum(recipe, *slot, w);
  for (std::int32_t first = 1; first <= groupCount; first += batch) {
    convert(*slot, w - (first - 1) / 2, std::min(batch, groupCount - first + 1), groups.data());
  }
  return Seconds(start);
}

int RunCrossover() {
  const Engine& engine = *QuasiLinearEngine();
  const std::int32_t batch = WordArrayEngine().groupsPerBatch;
  // Every word-array kernel the CPU supports but the plain reference.
  std::vector<const KernelVariant*> kernels;
  for (const KernelVariant& variant : KernelVariants()) {
    if (variant.supported() && std::strcmp(variant.name, "plain") != 0) kernels.push_back(&variant);
  }
  std::printf("engine time / kernel time (below 1: the engine is faster), best of several runs\n");
  std::printf("%10s %10s", "N", "engine s");
  for (const KernelVariant* kernel : kernels) std::printf(" %10s s %8s", kernel->name, "ratio");
  std::printf("\n");
  for (std::int32_t n :
       {1'000, 2'000, 4'000, 8'000, 16'000, 24'000, 32'000, 48'000, 64'000, 128'000}) {
    const int repeats = n <= 4'000 ? 20 : n <= 32'000 ? 5 : 2;
    double engineBest = 1e9;
    std::vector<double> kernelBest(kernels.size(), 1e9);
    for (int r = 0; r < repeats; ++r) {
      engineBest = std::min(
          engineBest, TimeAll(n, engine.sumSeries, engine.convertToGroups, engine.groupsPerBatch));
      for (std::size_t k = 0; k < kernels.size(); ++k) {
        kernelBest[k] = std::min(
            kernelBest[k], TimeAll(n, kernels[k]->sumSeries, kernels[k]->convertToGroups, batch));
      }
    }
    std::printf("%10d %10.4f", n, engineBest);
    for (double t : kernelBest) std::printf(" %12.4f %8.3f", t, engineBest / t);
    std::printf("\n");
  }
  std::printf("ChooseEngine at 1,000 / 16,000 / 128,000 digits: %s / %s / %s\n",
              ChooseEngine(1'000).name, ChooseEngine(16'000).name, ChooseEngine(128'000).name);
  return 0;
}

// The round tree's quotients L_right / g and L_left / g, shaped as at its
// nodes: g about a quarter of L's length, L_left a little shorter than
// L_right. Prints the best of a few runs each way and the ratio.
int RunDivide() {
  std::mt19937_64 random(11);
  const auto randomNumber = [&](mpz_ptr z, std::int64_t bits) {
    const auto limbs = static_cast<mp_size_t>((bits + 63) / 64);
    mp_limb_t* d = mpz_limbs_write(z, limbs);
    for (mp_size_t i = 0; i < limbs; ++i) d[i] = random();
    mpz_limbs_finish(z, limbs);
    mpz_tdiv_r_2exp(z, z, BitCount(bits));
    mpz_setbit(z, 0);
  };
  std::printf("%12s %12s %12s %12s %8s\n", "quotient bits", "divisor bits", "gmp ms", "2-adic ms",
              "ratio");
  bool same = true;
  for (std::int64_t bits = 64'000; bits <= 8'192'000; bits *= 2) {
    Mpz g, qa, qb, a, b;
    randomNumber(g.get(), bits / 3);
    randomNumber(qa.get(), bits);
    randomNumber(qb.get(), bits - bits / 4);
    mpz_mul(a.get(), qa.get(), g.get());
    mpz_mul(b.get(), qb.get(), g.get());
    const int runs = bits <= 1'000'000 ? 10 : 3;
    double best[2] = {1e9, 1e9};
    for (int r = 0; r < runs; ++r) {
      for (int way = 0; way < 2; ++way) {
        ExactDivision options;
        options.transformLimbs = way == 0 ? std::numeric_limits<std::size_t>::max() : 1;
        Mpz gotA, gotB;
        const auto start = std::chrono::steady_clock::now();
        ExactQuotients(g.get(), a.get(), gotA.get(), b.get(), gotB.get(), options);
        best[way] = std::min(best[way], Seconds(start));
        same = same && mpz_cmp(gotA.get(), qa.get()) == 0 && mpz_cmp(gotB.get(), qb.get()) == 0;
      }
    }
    std::printf("%12lld %12lld %12.3f %12.3f %8.2f\n", static_cast<long long>(bits),
                static_cast<long long>(bits / 3), best[0] * 1e3, best[1] * 1e3, best[0] / best[1]);
  }
  std::printf("2-adic from %zu limbs; quotients %s\n", kExactTransformLimbs,
              same ? "the same" : "DIFFER");
  return same ? 0 : 1;
}

// Blocks of 32 rounds from random remainders u of the size the tree gives
// them at 10,000,000 digits (D^32 * L, L the product of 32 counters near
// 9,600,000), for each series' step divisor: every way must give the same
// fractions, phi and u; each one's CPU time and its ratio to the plain one.
int RunBlockRounds() {
  constexpr int kBlocks = 20'000;
  constexpr int kRounds = 32;
  const std::uint32_t divisors[] = {104'976, 3'249, 57'121};
  std::printf("%-8s %10s %10s %10s %8s %8s\n", "D", "plain s", "one s", "pair s", "one x",
              "pair x");
  std::uint64_t seed = 20'261'213;
  int status = 0;
  for (const std::uint32_t d : divisors) {
    const std::size_t limbs =
        static_cast<std::size_t>((kRounds * (std::log2(d) + std::log2(9.6e6)) + 63) / 64);
    std::vector<std::uint64_t> start(limbs * kBlocks);
    for (std::uint64_t& limb : start) {
      seed = seed * 6'364'136'223'846'793'005u + 1'442'695'040'888'963'407u;
      limb = seed ^ (seed >> 29);
    }
    const LimbDivisor stepDivisor(d);
    const LimbDivisor square(std::uint64_t{d} * d);
    const std::uint32_t firstCounter = 9'600'001;
    std::vector<std::uint64_t> out[3];
    double seconds[3] = {};
    for (int way = 0; way < 3; ++way) {
      out[way].reserve(static_cast<std::size_t>(kBlocks) * (kRounds + 1) + limbs * kBlocks);
      const double begin = ThreadCpuSeconds();
      std::vector<std::uint64_t> u(limbs);
      Mpz z;
      for (int block = 0; block < kBlocks; ++block) {
        const std::uint64_t* first = start.data() + static_cast<std::size_t>(block) * limbs;
        std::uint64_t phi = first[0] * 0x9E37'79B9'7F4A'7C15u;
        std::size_t size = limbs;
        if (way == 0) {
          mpz_import(z.get(), limbs, -1, sizeof(std::uint64_t), 0, 0, first);
        } else {
          std::copy(first, first + limbs, u.begin());
        }
        for (int j = 0; j < kRounds;) {
          const auto c = firstCounter + 2 * static_cast<std::uint32_t>(j);
          if (way == 0) {
            out[way].push_back(BlockRoundPlain(z.get(), phi, c, d));
            ++j;
          } else if (way == 1 || j + 1 == kRounds) {
            out[way].push_back(BlockRoundFast(u.data(), size, phi, LimbDivisor(c), stepDivisor));
            ++j;
          } else {
            std::uint64_t fractions[2];
            BlockRoundPairFast(u.data(), size, phi, LimbDivisor(c), LimbDivisor(c + 2), stepDivisor,
                               square, fractions);
            out[way].insert(out[way].end(), fractions, fractions + 2);
            j += 2;
          }
        }
        out[way].push_back(phi);
        if (way == 0) {
          for (std::size_t i = 0; i < mpz_size(z.get()); ++i) {
            out[way].push_back(mpz_getlimbn(z.get(), static_cast<mp_size_t>(i)));
          }
        } else {
          out[way].insert(out[way].end(), u.begin(), u.begin() + static_cast<std::ptrdiff_t>(size));
        }
      }
      seconds[way] = ThreadCpuSeconds() - begin;
    }
    const bool same = out[1] == out[0] && out[2] == out[0];
    if (!same) status = 1;
    std::printf("%-8u %10.4f %10.4f %10.4f %7.2fx %7.2fx  %zu limbs%s\n", d, seconds[0], seconds[1],
                seconds[2], seconds[0] / seconds[1], seconds[0] / seconds[2], limbs,
                same ? "" : "  MISMATCH");
  }
  std::printf("%d blocks of %d rounds per divisor, CPU time of one thread; peak %.0f MB\n", kBlocks,
              kRounds, PeakMegabytes());
  return status;
}

}  // namespace
}  // namespace quarnel

int main(int argc, char** argv) {
  using namespace quarnel;
  // GMP allocates as in the program, for MPFR too.
  InstallGmpMemoryFunctions();
  if (argc == 2 && std::strcmp(argv[1], "--block-rounds") == 0) return RunBlockRounds();
  if (argc == 2 && std::strcmp(argv[1], "--crossover") == 0) {
    const int status = RunCrossover();
    PrintFallbacks();
    return status;
  }
  if (argc == 2 && std::strcmp(argv[1], "--divide") == 0) return RunDivide();
  const bool whole = argc >= 2 && std::strcmp(argv[1], "--whole") == 0;
  if (whole && argc == 2) {
    const int status = RunWhole(1'000'000) | RunWhole(10'000'000);
    PrintFallbacks();
    return status;
  }
  if ((argc == 2 && !whole) || (whole && argc == 3)) {
    const long n = std::strtol(argv[argc - 1], nullptr, 10);
    if (ValidCount(static_cast<std::int32_t>(n))) {
      const int status = whole ? RunWhole(static_cast<std::int32_t>(n))
                               : CompareEachStage(static_cast<std::int32_t>(n));
      PrintFallbacks();
      return status;
    }
  }
  std::fprintf(stderr,
               "usage: quarnel-engine-bench N | --whole [N] | --crossover | --divide |\n"
               "                            --block-rounds\n"
               "       N a multiple of 1,000 from 1,000 to 10,000,000\n");
  return 2;
}
