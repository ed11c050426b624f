/*
 * Moves a range of word-array words to and from GMP integers. The lower index is the more
 * significant word, which matches the order of the array itself.
 */
#include "fixedpoint/quasilinear/word_bridge.h"

#include <algorithm>

namespace quarnel {

namespace {
constexpr int kMostSignificantFirst = 1;
constexpr int kNativeEndian = 0;
}  // namespace

void ImportWords(mpz_ptr z, const WordArray& a, std::int32_t first, std::int32_t last) {
  // An empty range, where last < first, reads as zero instead of importing zero words.
  if (last < first) {
    mpz_set_ui(z, 0);
    return;
  }
  mpz_import(z, static_cast<std::size_t>(last - first + 1), kMostSignificantFirst, sizeof(Word),
             kNativeEndian, 0, &a[static_cast<std::size_t>(first)]);
}

void ExportWords(mpz_srcptr z, WordArray& a, std::int32_t first, std::int32_t last) {
  const auto count = static_cast<std::size_t>(last - first + 1);
  Mpz low;
  mpz_tdiv_r_2exp(low.get(), z, BitCount(32 * static_cast<std::int64_t>(count)));
  // The count of 32-bit words the value needs. For example, a 41-bit value in a three-word range
  // needs 2, which are written from begin + 1 so that its lowest word lands at index last.
  const std::size_t used = (mpz_sizeinbase(low.get(), 2) + 31) / 32;
  Word* begin = &a[static_cast<std::size_t>(first)];
  std::fill(begin, begin + count, Word{0});
  if (mpz_sgn(low.get()) == 0) return;
  std::size_t written = 0;
  mpz_export(begin + (count - used), &written, kMostSignificantFirst, sizeof(Word), kNativeEndian,
             0, low.get());
}

}  // namespace quarnel
