// The program started with a tiny stack limit (a shell's `ulimit -s 64`):
// every computing thread still has the stack the arithmetic needs, whether
// the limit can be raised (soft limit only) or not (hard limit too), on one
// processor or all, and the run completes with the right digits.
#include <sys/resource.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/transcript.h"

namespace quarnel::test {
namespace {

using std::chrono::milliseconds;

constexpr rlim_t kTinyStack = 64 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers' own start needs more stack
#else
constexpr bool kSanitized = false;
#endif

struct StackRow {
  const char* name;
  int n;
  bool hardLimitToo;  // `ulimit -s 64` sets both; `ulimit -S -s 64` the soft one
  bool onOneProcessor;
};

void PrintTo(const StackRow& row, std::ostream* out) { *out << row.name; }

const StackRow kStackRows[] = {
    {"HardLimitOneProcessor", 100'000, true, true},
    {"HardLimitAllProcessors", 100'000, true, false},
    {"SoftLimitOneProcessor", 100'000, false, true},
    {"SoftLimitAllProcessors", 100'000, false, false},
    {"HardLimitAllProcessorsMillionDigits", 1'000'000, true, false},
    {"HardLimitWordArrayEngine", 1'000, true, false},
};

class TinyStackLimit : public ::testing::TestWithParam<StackRow> {};

TEST_P(TinyStackLimit, RunCompletes) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer cannot start within this stack limit";
  const StackRow& row = GetParam();
  if (row.n >= 1'000'000 && !FastEngineBuilt()) GTEST_SKIP() << "needs the GMP-based engine";
  TemporaryDirectory work;
  ChildSetting setup;
  setup.cleanEnvironment = true;
  setup.workingDirectory = work.Path();
  if (row.onOneProcessor) setup.processors = {UsableProcessors().front()};
  setup.limits.push_back({RLIMIT_STACK, kTinyStack, !row.hardLimitToo});
  setup.input = std::to_string(row.n) + "\n";
  const ChildResult result = RunChild(QUARNEL_PROGRAM, setup, milliseconds(240'000));
  ASSERT_TRUE(result.Ran()) << result.Describe();
  EXPECT_EQ(result.exitStatus, 0) << result.Describe() << "\n" << result.err;
  EXPECT_TRUE(result.out.ends_with(std::string(kFinished) + "\r\n")) << result.out;
  EXPECT_TRUE(IsResultFileOf(row.n, ReadWholeFile(work.File("pi.txt"))));
}

INSTANTIATE_TEST_SUITE_P(Stacks, TinyStackLimit, ::testing::ValuesIn(kStackRows),
                         [](const ::testing::TestParamInfo<StackRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace quarnel::test
