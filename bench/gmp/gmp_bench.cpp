// quarnel-gmp-bench [runs]: GMP's basic operations at the sizes the engine
// hands to GMP (products below the transform multiplication's threshold of
// 500 limbs, and the additions and single-limb products around them), in
// nanoseconds per call, the best of `runs` batches (default 7).
//
// It times whichever GMP it is linked with, so that two builds of GMP are
// compared by linking this program with each and running the two copies
// alternately on the same machine, e.g. the Windows build's GMP before and
// after a change to its CPU detection:
//
//     for r in 1 2 3; do wine before/quarnel-gmp-bench; wine after/quarnel-gmp-bench; done
//
// Every product and square is checked against a schoolbook product of this
// program's own, so a build that picks wrong code fails here rather than
// printing a time.
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Limbs = std::vector<mp_limb_t>;
__extension__ using Wide = unsigned __int128;

// r[0, an + bn) := a * b by schoolbook rows in 128-bit arithmetic of the
// compiler's, sharing no code with GMP.
void RowProduct(Limbs& r, const Limbs& a, const Limbs& b) {
  std::fill(r.begin(), r.end(), 0);
  for (std::size_t j = 0; j < b.size(); ++j) {
    mp_limb_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const Wide t = static_cast<Wide>(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<mp_limb_t>(t);
      carry = static_cast<mp_limb_t>(t >> 64);
    }
    r[j + a.size()] = carry;
  }
}

// Nanoseconds per call of f, the best of `runs` batches of about 20 ms.
template <class F>
double BestNanoseconds(int runs, F&& f) {
  using Clock = std::chrono::steady_clock;
  long calls = 1;
  for (;;) {
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i) f();
    if (Clock::now() - start > std::chrono::milliseconds(20)) break;
    calls *= 2;
  }
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i) f();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    best = std::min(best, ns / static_cast<double>(calls));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::mt19937_64 random(12345);
  auto randomLimbs = [&random](std::size_t n) {
    Limbs v(n);
    for (mp_limb_t& l : v) l = random();
    return v;
  };
  std::printf("GMP %s, best of %d\n%-22s %8s %8s %12s\n", gmp_version, runs, "operation", "limbs a",
              "limbs b", "ns per call");
  int failures = 0;

  // Products: balanced from the basecase up to the transform's threshold, and
  // unbalanced with the shorter operand below it.
  const std::pair<std::size_t, std::size_t> shapes[] = {{8, 8},     {32, 32},   {128, 128},
                                                        {499, 499}, {2000, 64}, {8000, 499}};
  for (const auto& [an, bn] : shapes) {
    const Limbs a = randomLimbs(an);
    const Limbs b = randomLimbs(bn);
    Limbs product(an + bn), expected(an + bn);
    RowProduct(expected, a, b);
    const double ns = BestNanoseconds(runs, [&] {
      if (an == bn) {
        mpn_mul_n(product.data(), a.data(), b.data(), static_cast<mp_size_t>(an));
      } else {
        mpn_mul(product.data(), a.data(), static_cast<mp_size_t>(an), b.data(),
                static_cast<mp_size_t>(bn));
      }
    });
    const bool right = product == expected;
    failures += right ? 0 : 1;
    std::printf("%-22s %8zu %8zu %12.0f%s\n", an == bn ? "mpn_mul_n" : "mpn_mul", an, bn, ns,
                right ? "" : "  WRONG PRODUCT");
    if (an == bn) {
      RowProduct(expected, a, a);
      const double sqrNs = BestNanoseconds(
          runs, [&] { mpn_sqr(product.data(), a.data(), static_cast<mp_size_t>(an)); });
      const bool sqrRight = product == expected;
      failures += sqrRight ? 0 : 1;
      std::printf("%-22s %8zu %8s %12.0f%s\n", "mpn_sqr", an, "", sqrNs,
                  sqrRight ? "" : "  WRONG SQUARE");
    }
  }

  // The linear operations at one size.
  const std::size_t n = 256;
  const Limbs a = randomLimbs(n);
  const Limbs b = randomLimbs(n);
  Limbs r(n);
  std::printf("%-22s %8zu %8s %12.0f\n", "mpn_add_n", n, "", BestNanoseconds(runs, [&] {
                mpn_add_n(r.data(), a.data(), b.data(), static_cast<mp_size_t>(n));
              }));
  std::printf("%-22s %8zu %8s %12.0f\n", "mpn_addmul_1", n, "", BestNanoseconds(runs, [&] {
                mpn_addmul_1(r.data(), a.data(), static_cast<mp_size_t>(n), b[0]);
              }));
  std::printf("%-22s %8zu %8s %12.0f\n", "mpn_lshift", n, "", BestNanoseconds(runs, [&] {
                mpn_lshift(r.data(), a.data(), static_cast<mp_size_t>(n), 17);
              }));

  // mpz_mul as the engine calls it, allocation included.
  mpz_t x, y, z;
  mpz_inits(x, y, z, nullptr);
  mpz_import(x, n, -1, sizeof(mp_limb_t), 0, 0, a.data());
  mpz_import(y, n, -1, sizeof(mp_limb_t), 0, 0, b.data());
  std::printf("%-22s %8zu %8zu %12.0f\n", "mpz_mul", n, n,
              BestNanoseconds(runs, [&] { mpz_mul(z, x, y); }));
  mpz_clears(x, y, z, nullptr);
  return failures == 0 ? 0 : 1;
}
