// A long run interrupted after its start line ends at once, killed by the
// signal (130 or 143 in a shell), and leaves an earlier pi.txt untouched:
// the file is opened only after the computation, and emptied only when the
// first block of new digits is written.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/transcript.h"

namespace quarnel::test {
namespace {

using std::chrono::milliseconds;

class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, EndsPromptlyKilledBySignal) {
  TemporaryDirectory work;
  ChildProcess child(QUARNEL_PROGRAM, RunOverPreviousFile(work));
  child.SendInput("1000000\n");
  ASSERT_TRUE(child.AwaitOutput("1,000,000 digits of the PI calculation started...\r\n",
                                milliseconds(30'000)));
  child.Signal(GetParam());
  const ChildResult result = child.Finish(milliseconds(5'000));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, GetParam()) << result.Describe();
  EXPECT_EQ(result.out.find(kCalculationFinished), std::string::npos);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadWholeFile(work.File("pi.txt")), kPreviousFile);
}

// Interrupted once pi.txt is open, while the digits are converted: the
// earlier file is still whole.
TEST_P(Interrupt, DuringTheConversionKeepsTheEarlierFile) {
  if (!FastEngineBuilt()) GTEST_SKIP() << "needs the GMP-based engine";
  TemporaryDirectory work;
  ChildProcess child(QUARNEL_PROGRAM, RunOverPreviousFile(work));
  child.SendInput("1000000\n");
  ASSERT_TRUE(AwaitFileOpened(child.Pid(), work.File("pi.txt"), milliseconds(120'000)));
  child.Signal(GetParam());
  const ChildResult result = child.Finish(milliseconds(5'000));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, GetParam()) << result.Describe();
  EXPECT_TRUE(result.out.ends_with(std::string(kConverting) + "\r\n")) << result.out;
  EXPECT_EQ(ReadWholeFile(work.File("pi.txt")), kPreviousFile);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return std::string(row.param == SIGINT    ? "SIGINT"
                                              : row.param == SIGTERM ? "SIGTERM"
                                                                     : "SIGKILL");
                         });

}  // namespace
}  // namespace quarnel::test
