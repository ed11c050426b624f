// The whole program at its largest digit count: the decimals it writes to
// pi.txt against the SHA-256 of pi's first 10,000,000 decimals, known
// independently of this program.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/sha256.h"

namespace quarnel {
namespace {

// SHA-256 of the first 10,000,000 decimals of pi, digits only.
constexpr char kTenMillionDecimalsDigest[] =
    "c3d3dd4bd5d1051fd5995db983eb898ac0308189a20c46e80e5f67d5f415edf1";

TEST(PiDigest, TenMillionDigitsHaveTheKnownDigest) {
  test::TemporaryDirectory directory;
  test::ChildSetting setting;
  setting.input = "10000000\n";
  setting.workingDirectory = directory.Path();
  setting.environment = {{"LC_ALL", "C"}, {"LANG", "C"}};
  test::ChildProcess child(QUARNEL_PROGRAM, setting);
  child.SendInput(setting.input);
  const test::ChildResult result = child.Finish(std::chrono::minutes(30));
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  const std::string file = test::ReadWholeFile(directory.Path() / "pi.txt");
  // The header line, then "3." on a line of its own, then the decimals in
  // blocks separated by spaces and line ends.
  const std::size_t header = file.find("\r\n");
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(file.substr(0, header).find("10,000,000 digits of the PI."), 0u)
      << file.substr(0, header);
  ASSERT_EQ(file.compare(header + 2, 4, "3.\r\n"), 0);
  std::string decimals;
  decimals.reserve(10'000'000);
  for (std::size_t i = header + 6; i < file.size(); ++i) {
    const char ch = file[i];
    if (ch >= '0' && ch <= '9') {
      decimals += ch;
    } else {
      ASSERT_TRUE(ch == ' ' || ch == '\r' || ch == '\n') << "byte " << i << ": " << int{ch};
    }
  }
  ASSERT_EQ(decimals.size(), 10'000'000u);
  EXPECT_EQ(test::Sha256Hex(decimals), kTenMillionDecimalsDigest)
      << "last decimals " << decimals.substr(decimals.size() - 20);
}

}  // namespace
}  // namespace quarnel
