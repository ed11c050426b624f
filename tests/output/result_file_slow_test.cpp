// 100,000 digits through the whole computation, compared with the fixture.
// Slow with the plain kernels, hence a test of its own.
#include <gtest/gtest.h>

#include "fixedpoint/word_array.h"
#include "output/result_file.h"
#include "series/combine.h"
#include "series/series_tasks.h"
#include "tests/support/child_process.h"
#include "tests/support/pi_digits.h"

namespace quarnel {
namespace {

double Noon() { return 45'000.5; }

TEST(ResultFile, HundredThousandDigitsMatchTheFixture) {
  test::TemporaryDirectory dir;
  const std::string path = dir.File("pi.txt");
  const RegionalSettings regional{};
  const std::int32_t w = 100'000 / 8;
  const Engine& engine = ChooseEngine(100'000);
  ResultSlots slots;
  RunAndCombine(engine, w, slots);
  WriteResultFile(100'000, slots[1], w, engine, Noon() - 75.0 / 86'400.0,
                  {path.c_str(), Noon, &regional});
  EXPECT_EQ(test::ReadWholeFile(path), "100,000 digits of the PI.  Caliculation time:0:01:15\r\n" +
                                           test::ExpectedBody(test::FixtureDecimals(100'000)));
}

}  // namespace
}  // namespace quarnel
