// Residues of long integers modulo a word, for the engine's checks modulo a
// prime below 2^61.
//
// With B_k = 2^(64k) mod m, four limbs l3..l0 below an accumulated value
// r1 * 2^64 + r0 fold in as
//
//     (r1 * 2^64 + r0) * 2^256 + l3 * 2^192 + l2 * 2^128 + l1 * 2^64 + l0
//         == r1 * B5 + r0 * B4 + l3 * B3 + l2 * B2 + l1 * B1 + l0   (mod m),
//
// and for m < 2^61 each product is below 2^125, so the six terms sum below
// 2^128: the new r1 * 2^64 + r0, with no reduction inside the loop. Only
// the last value is reduced, once. The products are independent of each
// other, where a reduction limb by limb waits on the one before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

// The largest modulus WordResidue takes, exclusive.
inline constexpr std::uint64_t kWordResidueLimit = std::uint64_t{1} << 61;

// (limbs[0, n), least significant first) mod m, for 1 <= m < 2^61; 0 for
// n = 0.
std::uint64_t WordResidue(const std::uint64_t* limbs, std::size_t n, std::uint64_t m);

}  // namespace quarnel
