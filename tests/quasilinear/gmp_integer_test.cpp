// The 64-bit helpers against GMP's decimal text, which does not depend on the
// width of long: values at and beyond 2^32 must pass whole on every platform.
#include "fixedpoint/quasilinear/gmp_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quarnel {
namespace {

// z := the integer written in decimal.
void SetText(mpz_ptr z, const std::string& text) { ASSERT_EQ(mpz_set_str(z, text.c_str(), 10), 0); }

std::string Text(mpz_srcptr z) {
  std::string text(mpz_sizeinbase(z, 10) + 2, '\0');
  mpz_get_str(text.data(), 10, z);
  return text.c_str();
}

// Values either side of the 32-bit boundary and the 64-bit extremes.
const std::uint64_t kValues[] = {0,
                                 1,
                                 0xFFFF'FFFFu,
                                 std::uint64_t{1} << 32,
                                 (std::uint64_t{1} << 32) + 7,
                                 0x1234'5678'9ABC'DEF0u,
                                 std::uint64_t{1} << 63,
                                 0xFFFF'FFFF'FFFF'FFFFu};

// A big operand of three limbs and a small one, both positive.
const char* const kOperands[] = {"123456789012345678901234567890123456789012345678901234567", "5"};

TEST(GmpInteger, SetAndLowKeepAll64Bits) {
  for (const std::uint64_t v : kValues) {
    Mpz z;
    SetUint64(z.get(), v);
    EXPECT_EQ(Text(z.get()), std::to_string(v));
    EXPECT_EQ(LowUint64(z.get()), v);
  }
  // The low limb of a larger number, and of a negative one (its magnitude).
  Mpz big;
  SetText(big.get(), "-340282366920938463463374607431768211455");  // -(2^128 - 1)
  EXPECT_EQ(LowUint64(big.get()), 0xFFFF'FFFF'FFFF'FFFFu);
}

TEST(GmpInteger, ArithmeticWithA64BitValue) {
  for (const char* operand : kOperands) {
    for (const std::uint64_t v : kValues) {
      Mpz a;
      SetText(a.get(), operand);
      Mpz value;
      SetText(value.get(), std::to_string(v));
      Mpz got;
      Mpz want;
      const std::string why = std::string(operand) + " and " + std::to_string(v);

      AddUint64(got.get(), a.get(), v);
      mpz_add(want.get(), a.get(), value.get());
      EXPECT_EQ(mpz_cmp(got.get(), want.get()), 0) << "add " << why;

      SubUint64(got.get(), a.get(), v);
      mpz_sub(want.get(), a.get(), value.get());
      EXPECT_EQ(mpz_cmp(got.get(), want.get()), 0) << "sub " << why;

      MulUint64(got.get(), a.get(), v);
      mpz_mul(want.get(), a.get(), value.get());
      EXPECT_EQ(mpz_cmp(got.get(), want.get()), 0) << "mul " << why;

      mpz_set(got.get(), a.get());
      AddMulUint64(got.get(), a.get(), v);
      mpz_mul(want.get(), a.get(), value.get());
      mpz_add(want.get(), want.get(), a.get());
      EXPECT_EQ(mpz_cmp(got.get(), want.get()), 0) << "addmul " << why;

      mpz_set(got.get(), a.get());
      SubMulUint64(got.get(), a.get(), v);
      mpz_mul(want.get(), a.get(), value.get());
      mpz_sub(want.get(), a.get(), want.get());
      EXPECT_EQ(mpz_cmp(got.get(), want.get()), 0) << "submul " << why;

      const int sign = CompareUint64(a.get(), v);
      const int expected = mpz_cmp(a.get(), value.get());
      EXPECT_EQ(sign > 0, expected > 0) << "compare " << why;
      EXPECT_EQ(sign < 0, expected < 0) << "compare " << why;
    }
  }
}

TEST(GmpInteger, CompareAtTheEdgesOfA64BitValue) {
  // z = v - 1, v, v + 1 around values beyond 32 bits, where a cut v would
  // compare wrongly.
  for (const std::uint64_t v : {std::uint64_t{1} << 32, std::uint64_t{0xFFFF'FFFF'FFFF'FFFEu}}) {
    for (const int delta : {-1, 0, 1}) {
      Mpz z;
      SetText(z.get(), std::to_string(v));
      if (delta < 0) mpz_sub_ui(z.get(), z.get(), 1);
      if (delta > 0) mpz_add_ui(z.get(), z.get(), 1);
      const int sign = CompareUint64(z.get(), v);
      EXPECT_EQ(sign > 0, delta > 0) << v << " " << delta;
      EXPECT_EQ(sign < 0, delta < 0) << v << " " << delta;
    }
  }
}

}  // namespace
}  // namespace quarnel
