// quarnel-ntt-bench --crossover: the best variant against GMP's mpn_mul from
// 250 to 16,000 limbs, balanced and at 1:4 and 1:16, to place the engine's
// threshold.
//
// quarnel-ntt-bench [--variant NAME] [bits...]: multiplies two random numbers
// of each size (default 1M, 10M and 40M bits) with GMP's mpz_mul and with
// every variant of the transform multiplication this CPU supports, in this
// process on the same operands, alternating, checks each product against
// GMP's, and prints the best of a few runs of each, the ratios over GMP, the
// transforms' scratch over the product's size and the peak resident memory.
// Ends with one line for the best variant at the largest size.
#include <gmp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fixedpoint/ntt/multiply.h"

namespace {

using quarnel::ntt::Limb;

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <class F>
double BestSeconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

int Crossover() {
  std::mt19937_64 random(7);
  std::printf("%8s %8s %12s %12s %8s\n", "limbs a", "limbs b", "gmp us", "ntt us", "ratio");
  for (const std::size_t ratio : {std::size_t{1}, std::size_t{4}, std::size_t{16}}) {
    for (std::size_t bn = 250; bn <= 16000; bn *= 2) {
      const std::size_t an = bn * ratio;
      std::vector<Limb> a(an), b(bn), r(an + bn);
      for (Limb& l : a) l = random();
      for (Limb& l : b) l = random();
      const int runs = 20;
      const double gmp = BestSeconds(runs, [&] {
        mpn_mul(r.data(), a.data(), static_cast<mp_size_t>(an), b.data(),
                static_cast<mp_size_t>(bn));
      });
      const double ntt =
          BestSeconds(runs, [&] { quarnel::ntt::Multiply(r.data(), a.data(), an, b.data(), bn); });
      std::printf("%8zu %8zu %12.1f %12.1f %8.2f\n", an, bn, gmp * 1e6, ntt * 1e6, gmp / ntt);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--crossover") return Crossover();
  std::vector<std::size_t> sizes;
  std::string only;  // --variant NAME: that variant alone
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--variant" && i + 1 < argc) {
      only = argv[++i];
    } else {
      sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {1'000'000, 10'000'000, 40'000'000};
  std::mt19937_64 random(12345);
  double lastBestRatio = 0;
  const char* lastBestName = "";
  for (const std::size_t bits : sizes) {
    const std::size_t n = (bits + 63) / 64;
    std::vector<Limb> a(n), b(n), r(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = random();
      b[i] = random();
    }
    mpz_t za, zb, zr;
    mpz_roinit_n(za, a.data(), static_cast<mp_size_t>(n));
    mpz_roinit_n(zb, b.data(), static_cast<mp_size_t>(n));
    mpz_init(zr);
    const int runs = bits <= 2'000'000 ? 10 : 3;
    const quarnel::ntt::Plan plan = quarnel::ntt::PlanFor(n, n);
    std::printf("%zu bits (%zu limbs; %zu primes, %u-bit coefficients, length %zu)\n", bits, n,
                plan.primes, plan.bits, plan.length);
    double bestRatio = 0;
    const char* bestName = "";
    for (const quarnel::ntt::Variant& variant : quarnel::ntt::Variants()) {
      if (!variant.supported() || (!only.empty() && only != variant.name)) continue;
      // GMP and the variant alternate, so that both see the same load.
      double gmp = 1e30, t = 1e30;
      for (int run = 0; run < runs; ++run) {
        gmp = std::min(gmp, BestSeconds(1, [&] { mpz_mul(zr, za, zb); }));
        t = std::min(t, BestSeconds(1, [&] {
                       quarnel::ntt::MultiplyWith(variant, r.data(), a.data(), n, b.data(), n);
                     }));
      }
      const auto size = static_cast<mp_size_t>(mpz_size(zr));
      const bool same = mpz_size(zr) <= 2 * n && mpn_cmp(r.data(), mpz_limbs_read(zr), size) == 0 &&
                        std::all_of(r.begin() + static_cast<std::ptrdiff_t>(mpz_size(zr)), r.end(),
                                    [](Limb l) { return l == 0; });
      std::printf("  %-10s %9.2f ms   gmp %9.2f ms   %5.2fx over gmp%s\n", variant.name, t * 1e3,
                  gmp * 1e3, gmp / t, same ? "" : "  WRONG PRODUCT");
      if (!same) return 1;
      if (gmp / t > bestRatio) {
        bestRatio = gmp / t;
        bestName = variant.name;
      }
    }
    // The transforms' block against the product's own n + n limbs.
    const std::size_t scratch = quarnel::ntt::ScratchBytes(n, n, false);
    std::printf("  scratch %.1f MiB, %.2fx the product's %.1f MiB\n",
                static_cast<double>(scratch) / 1048576.0,
                static_cast<double>(scratch) / static_cast<double>(2 * n * sizeof(Limb)),
                static_cast<double>(2 * n * sizeof(Limb)) / 1048576.0);
    std::printf("  peak resident memory %.1f MiB\n", PeakResidentMiB());
    lastBestRatio = bestRatio;
    lastBestName = bestName;
    mpz_clear(zr);
  }
  std::printf("best variant: %s\n", lastBestName);
  std::printf("multiply: %zu bits %.1fx over GMP\n", sizes.back(), lastBestRatio);
  return 0;
}
