// Operands for the multiplication tests: the seed, the kinds of operand, and
// a dump of a failing case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "fixedpoint/ntt/multiply.h"
#include "tests/support/seed.h"

namespace quarnel::ntt::testing {

using Limbs = std::vector<Limb>;

// The test's seed (tests/support/seed.h), printed either way.
inline std::uint64_t TestSeed(const char* testName) {
  const std::uint64_t seed = quarnel::test::TestSeed();
  std::cout << testName << ": " << quarnel::test::SeedTrace(seed) << "\n";
  return seed;
}

enum class Kind {
  kUniform,   // uniform random limbs
  kRuns,      // long runs of zero and one bits
  kAllOnes,   // 2^(64 n) - 1: every coefficient at its largest
  kHighZero,  // uniform, with the top quarter of the limbs zero
  kSparse,    // 2^(64 n - 1) + 1
};

inline const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kUniform: return "uniform";
    case Kind::kRuns: return "runs";
    case Kind::kAllOnes: return "all-ones";
    case Kind::kHighZero: return "high-zero";
    case Kind::kSparse: return "sparse";
  }
  return "?";
}

// Limbs made of runs of equal bits, of random lengths from 1 to 200 bits.
inline Limbs RunLimbs(std::size_t n, std::mt19937_64& random) {
  Limbs x(n, 0);
  bool one = random() % 2 == 0;
  std::size_t bit = 0;
  while (bit < 64 * n) {
    const std::size_t run = 1 + random() % 200;
    for (std::size_t i = bit; i < bit + run && i < 64 * n; ++i) {
      if (one) x[i / 64] |= Limb{1} << (i % 64);
    }
    bit += run;
    one = !one;
  }
  return x;
}

inline Limbs MakeOperand(Kind kind, std::size_t n, std::mt19937_64& random) {
  Limbs x(n);
  switch (kind) {
    case Kind::kUniform:
      for (Limb& l : x) l = random();
      break;
    case Kind::kRuns: x = RunLimbs(n, random); break;
    case Kind::kAllOnes:
      for (Limb& l : x) l = ~Limb{0};
      break;
    case Kind::kHighZero:
      for (std::size_t i = 0; i < n; ++i) x[i] = i < n - n / 4 ? random() : 0;
      break;
    case Kind::kSparse:
      x.assign(n, 0);
      x[0] = 1;
      x[n - 1] |= Limb{1} << 63;
      break;
  }
  return x;
}

// Writes the operands of a failing product to a file named after the test
// and the seed, in hex, most significant limb first, and returns its name.
inline std::string DumpOperands(const std::string& name, std::uint64_t seed, const Limbs& a,
                                const Limbs& b) {
  const std::string path = "ntt-mismatch-" + name + "-" + std::to_string(seed) + ".txt";
  std::ofstream out(path);
  out << std::hex;
  for (const Limbs* x : {&a, &b}) {
    for (std::size_t i = x->size(); i-- > 0;) out << (*x)[i] << (i == 0 ? "\n" : " ");
  }
  return path;
}

}  // namespace quarnel::ntt::testing
