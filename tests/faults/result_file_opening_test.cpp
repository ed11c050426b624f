// What the program does with what it finds at pi.txt when it opens it: a
// FIFO that someone reads, a link to the null device, and another run of
// the program writing the same file at the same time.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/transcript.h"

namespace quarnel::test {
namespace {

using std::chrono::milliseconds;

namespace fs = std::filesystem;

const std::string kConvertingEnd = std::string(kConverting) + "\r\n";
const std::string kFinishedEnd = std::string(kFinished) + "\r\n";

ChildSetting InDirectory(const TemporaryDirectory& work, std::string input = "") {
  ChildSetting setup;
  setup.cleanEnvironment = true;
  setup.workingDirectory = work.Path();
  setup.input = std::move(input);
  return setup;
}

// A reader waiting on the FIFO gets nothing: the run is refused before a
// byte is written.
TEST(ResultFileOpening, AFifoWithAReaderIsRefusedAndGetsNothing) {
  TemporaryDirectory work;
  ASSERT_EQ(::mkfifo(work.File("pi.txt").c_str(), 0644), 0);
  const int reader = ::open(work.File("pi.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ChildResult result =
      RunChild(QUARNEL_PROGRAM, InDirectory(work, "1000\n"), milliseconds(30'000));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 217) << result.Describe();
  EXPECT_TRUE(IsErrorReport(result.err, "EInOutError: Access denied"));
  EXPECT_TRUE(result.out.ends_with(kConvertingEnd)) << result.out;
  std::array<char, 64> buffer{};
  EXPECT_LE(::read(reader, buffer.data(), buffer.size()), 0) << "bytes reached the reader";
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(work.File("pi.txt")));
}

// A character device is written as a file would be: the null device takes
// the digits and the run completes, the link left as it was.
TEST(ResultFileOpening, ALinkToTheNullDeviceCompletes) {
  TemporaryDirectory work;
  fs::create_symlink("/dev/null", work.File("pi.txt"));
  const ChildResult result = RunChild(QUARNEL_PROGRAM, InDirectory(work, "1000\n"));
  EXPECT_EQ(result.exitStatus, 0) << result.Describe() << "\n" << result.err;
  EXPECT_TRUE(result.out.ends_with(kFinishedEnd)) << result.out;
  EXPECT_EQ(result.err, "");
  ASSERT_TRUE(fs::is_symlink(work.File("pi.txt")));
  EXPECT_EQ(fs::read_symlink(work.File("pi.txt")), "/dev/null");
}

// A run that opens pi.txt while another run holds it is refused ("Access
// denied") and touches nothing; the run holding it completes undisturbed.
TEST(TwoRuns, TheSecondIsRefusedWhileTheFirstHoldsTheFile) {
  if (!FastEngineBuilt()) GTEST_SKIP() << "needs the GMP-based engine";
  TemporaryDirectory work;
  { std::ofstream(work.File("pi.txt"), std::ios::binary) << kPreviousFile; }
  ChildProcess first(QUARNEL_PROGRAM, InDirectory(work));
  first.SendInput("1000000\n");
  ASSERT_TRUE(AwaitFileOpened(first.Pid(), work.File("pi.txt"), milliseconds(120'000)));
  // Stopped while it holds the file, so that on a loaded machine it cannot
  // finish and let go before the second run tries.
  ASSERT_EQ(::kill(first.Pid(), SIGSTOP), 0);

  const ChildResult second = RunChild(QUARNEL_PROGRAM, InDirectory(work, "1000\n"));
  EXPECT_EQ(second.exitStatus, 217) << second.Describe();
  EXPECT_TRUE(IsErrorReport(second.err, "EInOutError: Access denied"));
  EXPECT_TRUE(second.out.ends_with(kConvertingEnd)) << second.out;
  // The first run converts all its digits before its first write: while it
  // still holds the file, nothing in it has changed.
  const std::string during = ReadWholeFile(work.File("pi.txt"));
  if (!during.starts_with("1,000,000")) {
    EXPECT_EQ(during, kPreviousFile);
  }
  ASSERT_EQ(::kill(first.Pid(), SIGCONT), 0);

  const ChildResult firstResult = first.Finish(milliseconds(120'000));
  EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.Describe() << "\n" << firstResult.err;
  EXPECT_TRUE(firstResult.out.ends_with(kFinishedEnd));
  EXPECT_TRUE(IsResultFileOf(1'000'000, ReadWholeFile(work.File("pi.txt"))));
}

// Trials per order; QUARNEL_TWO_RUN_TRIALS asks for more.
int TrialCount() {
  const char* trials = std::getenv("QUARNEL_TWO_RUN_TRIALS");
  return trials != nullptr ? std::max(1, std::atoi(trials)) : 8;
}

// Two runs started together, each order in turn, many times: never a file
// that mixes them. Each run either completes or is refused at the opening;
// at least one completes, and pi.txt is the complete file of one that did.
TEST(TwoRuns, StartedTogetherNeverMixTheFile) {
  constexpr std::array<int, 2> kDigits = {100'000, 99'000};
  int refusals = 0;
  for (int trial = 0; trial < 2 * TrialCount(); ++trial) {
    const bool reversed = trial % 2 == 1;
    SCOPED_TRACE("trial " + std::to_string(trial) + (reversed ? ", 99,000 first" : ""));
    TemporaryDirectory work;
    { std::ofstream(work.File("pi.txt"), std::ios::binary) << kPreviousFile; }
    const int a = reversed ? kDigits[1] : kDigits[0];
    const int b = reversed ? kDigits[0] : kDigits[1];
    ChildProcess runA(QUARNEL_PROGRAM, InDirectory(work));
    ChildProcess runB(QUARNEL_PROGRAM, InDirectory(work));
    runA.SendInput(std::to_string(a) + "\n");
    runB.SendInput(std::to_string(b) + "\n");
    const ChildResult resultA = runA.Finish(milliseconds(120'000));
    const ChildResult resultB = runB.Finish(milliseconds(120'000));
    const std::string file = ReadWholeFile(work.File("pi.txt"));

    bool anyCompleted = false;
    bool fileMatchesACompletedRun = false;
    for (const auto& [n, result] : {std::pair{a, &resultA}, std::pair{b, &resultB}}) {
      if (result->exitStatus == 0) {
        anyCompleted = true;
        EXPECT_TRUE(result->out.ends_with(kFinishedEnd));
        if (IsResultFileOf(n, file)) fileMatchesACompletedRun = true;
      } else {
        ++refusals;
        EXPECT_EQ(result->exitStatus, 217) << result->Describe();
        EXPECT_TRUE(IsErrorReport(result->err, "EInOutError: Access denied"));
        EXPECT_TRUE(result->out.ends_with(kConvertingEnd)) << result->out;
      }
    }
    EXPECT_TRUE(anyCompleted);
    EXPECT_TRUE(fileMatchesACompletedRun) << "pi.txt is not one completed run's file";
  }
  std::cout << "[ info     ] " << refusals << " of " << 4 * TrialCount()
            << " runs refused for a file held by the other\n";
}

}  // namespace
}  // namespace quarnel::test
