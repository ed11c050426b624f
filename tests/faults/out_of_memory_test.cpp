// The program run under a real address-space limit (RLIMIT_AS): allocations
// by the program's own code and by GMP, on the main thread or a pool thread,
// fail. Every run ends either complete or with the out-of-memory report
// (status 217), never killed by a signal, and an earlier pi.txt survives a
// run that ran out of memory whole.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/transcript.h"

namespace quarnel::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kOutOfMemory = "EOutOfMemory: Out of memory";
constexpr rlim_t kMiB = rlim_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

struct MemoryRow {
  const char* name;
  int n;
  rlim_t megabytes;     // the address-space limit
  bool onOneProcessor;  // one computing thread; otherwise all usable processors
  bool mustRunOut;      // far below the run's need; otherwise either outcome is right
};

void PrintTo(const MemoryRow& row, std::ostream* out) { *out << row.name; }

// Each N at a limit well below its need and one near it (where the run may
// end either way). On one processor the main thread computes alone; on all,
// memory runs out in a pool thread too, so the limit leaves room for the
// result slots and the pool's thread stacks (below that, the run ends with
// the thread creation error instead). 10,000,000 runs out during the series,
// long before the end.
const MemoryRow kMemoryRows[] = {
    {"Digits1000At20MiB", 1'000, 20, true, true},
    {"Digits1000At28MiB", 1'000, 28, true, false},
    {"Digits100000At20MiB", 100'000, 20, true, true},
    {"Digits100000At32MiB", 100'000, 32, true, false},
    {"Digits1000000At28MiB", 1'000'000, 28, true, true},
    {"Digits1000000At44MiB", 1'000'000, 44, true, false},
    {"Digits1000000At56MiBAllProcessors", 1'000'000, 56, false, true},
    {"Digits10000000At64MiB", 10'000'000, 64, true, true},
    {"Digits10000000At120MiBAllProcessors", 10'000'000, 120, false, true},
};

// Checks one run's end: complete, or the out-of-memory report with the
// earlier file untouched.
void CheckOutcome(int n, const ChildResult& result, const std::string& piFile) {
  ASSERT_TRUE(result.Ran()) << result.Describe();
  ASSERT_FALSE(result.timedOut);
  if (result.exitStatus == 0) {
    EXPECT_TRUE(result.out.ends_with(std::string(kFinished) + "\r\n")) << result.out;
    EXPECT_TRUE(IsResultFileOf(n, piFile));
    EXPECT_EQ(result.err, "");
    return;
  }
  ASSERT_EQ(result.exitStatus, 217) << result.Describe() << "\n" << result.err;
  EXPECT_TRUE(IsErrorReport(result.err, kOutOfMemory));
  EXPECT_EQ(result.out.find(kFinished), std::string::npos);
  EXPECT_EQ(result.out.find("An unhandled exception"), std::string::npos);
  EXPECT_EQ(piFile, kPreviousFile) << "the earlier file is kept whole";
}

class OutOfMemory : public ::testing::TestWithParam<MemoryRow> {};

TEST_P(OutOfMemory, EndsWithTheReportOrCompletes) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not apply under a sanitizer";
  const MemoryRow& row = GetParam();
  if (row.n >= 1'000'000 && !FastEngineBuilt()) GTEST_SKIP() << "needs the GMP-based engine";
  if (!row.onOneProcessor && UsableProcessors().size() < 2) {
    GTEST_SKIP() << "needs two usable processors";
  }
  TemporaryDirectory work;
  ChildSetting setup = RunOverPreviousFile(work);
  if (row.onOneProcessor) setup.processors = {UsableProcessors().front()};
  setup.limits.push_back({RLIMIT_AS, row.megabytes * kMiB});
  setup.input = std::to_string(row.n) + "\n";
  const ChildResult result = RunChild(QUARNEL_PROGRAM, setup, milliseconds(240'000));
  SCOPED_TRACE(result.out);
  CheckOutcome(row.n, result, ReadWholeFile(work.File("pi.txt")));
  if (row.mustRunOut) {
    EXPECT_EQ(result.exitStatus, 217) << "the limit did not bite";
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, OutOfMemory, ::testing::ValuesIn(kMemoryRows),
                         [](const ::testing::TestParamInfo<MemoryRow>& row) {
                           return std::string(row.param.name);
                         });

// With nowhere to write the report, the run still ends, with its status.
TEST(OutOfMemoryUnreported, StandardErrorClosedStillEndsWithTheStatus) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not apply under a sanitizer";
  TemporaryDirectory work;
  ChildSetting setup;
  setup.cleanEnvironment = true;
  setup.workingDirectory = work.Path();
  setup.err = Stream::kClosed;
  setup.processors = {UsableProcessors().front()};
  setup.limits.push_back({RLIMIT_AS, 20 * kMiB});
  setup.input = "1000\n";
  const ChildResult result = RunChild(QUARNEL_PROGRAM, setup, milliseconds(30'000));
  ASSERT_TRUE(result.Ran()) << result.Describe();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 217) << result.Describe();
  EXPECT_EQ(result.out.find(kFinished), std::string::npos);
}

// Memory taken away once the result file is open, while the digits are
// converted: the run either needs none (and completes) or ends with the
// report, the earlier file still whole.
TEST(OutOfMemoryDuringConversion, KeepsTheEarlierFileWhole) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not apply under a sanitizer";
  if (!FastEngineBuilt()) GTEST_SKIP() << "needs the GMP-based engine";
  // Long enough a conversion to be caught with the file open.
  for (const int n : {1'000'000}) {
    SCOPED_TRACE(n);
    TemporaryDirectory work;
    ChildProcess child(QUARNEL_PROGRAM, RunOverPreviousFile(work));
    child.SendInput(std::to_string(n) + "\n");
    ASSERT_TRUE(AwaitFileOpened(child.Pid(), work.File("pi.txt"), milliseconds(120'000)));
    // No new mapping or heap growth succeeds from here on.
    const rlimit none{kMiB, kMiB};
    ASSERT_EQ(::prlimit(child.Pid(), RLIMIT_AS, &none, nullptr), 0);
    const ChildResult result = child.Finish(milliseconds(120'000));
    SCOPED_TRACE(result.out);
    CheckOutcome(n, result, ReadWholeFile(work.File("pi.txt")));
  }
}

}  // namespace
}  // namespace quarnel::test
