#include "fixedpoint/quasilinear/word_residue.h"

#include <array>

#include "fixedpoint/compiler.h"

namespace quarnel {

namespace {

// B_0..B_5 for one modulus; each thread keeps those of its last modulus,
// since the engine's checks ask for one prime throughout a run.
struct Powers {
  std::uint64_t m = 0;
  std::array<std::uint64_t, 6> b{};
};

const Powers& PowersFor(std::uint64_t m) {
  thread_local Powers powers;
  if (powers.m != m) {
    powers.m = m;
    powers.b[0] = 1;
    powers.b[1] = static_cast<std::uint64_t>((UInt128{1} << 64) % m);
    for (std::size_t k = 2; k < powers.b.size(); ++k) {
      powers.b[k] = static_cast<std::uint64_t>(UInt128{powers.b[k - 1]} * powers.b[1] % m);
    }
  }
  return powers;
}

UInt128 Product(std::uint64_t a, std::uint64_t b) { return UInt128{a} * b; }

}  // namespace

std::uint64_t WordResidue(const std::uint64_t* limbs, std::size_t n, std::uint64_t m) {
  if (n == 0) return 0;
  const std::array<std::uint64_t, 6>& b = PowersFor(m).b;
  // The top n mod 4 limbs start the value, each term below 2^125.
  std::size_t i = n - n % 4;
  UInt128 r = 0;
  switch (n % 4) {
    case 3: r = Product(limbs[i + 2], b[2]) + Product(limbs[i + 1], b[1]) + limbs[i]; break;
    case 2: r = (UInt128{limbs[i + 1]} << 64) | limbs[i]; break;
    case 1: r = limbs[i]; break;
    default: break;
  }
  while (i >= 4) {
    i -= 4;
    const auto r1 = static_cast<std::uint64_t>(r >> 64);
    const auto r0 = static_cast<std::uint64_t>(r);
    r = Product(r1, b[5]) + Product(r0, b[4]) + Product(limbs[i + 3], b[3]) +
        Product(limbs[i + 2], b[2]) + Product(limbs[i + 1], b[1]) + limbs[i];
  }
  const auto r1 = static_cast<std::uint64_t>(r >> 64);
  const auto r0 = static_cast<std::uint64_t>(r);
  return static_cast<std::uint64_t>((Product(r1, b[1]) + r0) % m);
}

}  // namespace quarnel
