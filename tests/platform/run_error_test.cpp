// The run-time errors: their messages and the layout of the error report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/call_trace.h"
#include "platform/run_error.h"

namespace quarnel {
namespace {

// Numbers with a message map to that text. Any other number gives "Unknown Run-Time error : " and
// the number padded to at least three digits: 8 gives "008", while 1028 keeps all four digits.
TEST(InOutErrorMessage, NumbersWithAndWithoutMessages) {
  struct Case {
    int number;
    const char* message;
  };
  const Case cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "Access denied"},
      {6, "Invalid file handle"},
      {15, "Invalid drive specified"},
      {100, "Read past end of file"},
      {101, "Disk Full"},
      {102, "File not assigned"},
      {103, "File not open"},
      {104, "File not open for input"},
      {105, "File not open for output"},
      {106, "Invalid input"},
      {8, "Unknown Run-Time error : 008"},
      {152, "Unknown Run-Time error : 152"},
      {1028, "Unknown Run-Time error : 1028"},
  };
  // The number is streamed after a failed check so that the failing case is named.
  for (const Case& c : cases) EXPECT_EQ(InOutErrorMessage(c.number), c.message) << c.number;
}

// The exact bytes, built from the error's own trace.
TEST(FormatErrorReport, Layout) {
  // The trace is taken when the error is built, so the expected bytes come from that same trace
  // rather than from fixed offsets.
  const EInOutError error(io_error::kInvalidInput);
  ASSERT_FALSE(error.Trace().empty());
  // Each offset prints as "$" and eight uppercase hex digits after a cast to unsigned, so 0x1A2B
  // prints as "$00001A2B".
  const auto hex = [](std::uintptr_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(offset));
    return std::string(text);
  };
  // The header names the first offset, then "class: message". Every line ends in CR LF.
  std::string expected = "An unhandled exception occurred at " + hex(error.Trace().front()) +
                         ":\r\n" + "EInOutError: Invalid input\r\n";
  // The first offset is listed again with the rest, each indented two spaces, and an empty CR LF
  // line ends the report.
  for (const std::uintptr_t offset : error.Trace()) expected += "  " + hex(offset) + "\r\n";
  expected += "\r\n";
  EXPECT_EQ(FormatErrorReport(error), expected);
}

TEST(FormatErrorReport, ThreadError) {
  // EThread puts "Thread creation error: " before its message. Searching between CR LF pairs
  // leaves the trace lines out of the check.
  const EThread error("Resource temporarily unavailable");
  const std::string report = FormatErrorReport(error);
  EXPECT_NE(report.find("\r\nEThread: Thread creation error: Resource temporarily unavailable\r\n"),
            std::string::npos)
      << report;
}

// The trace starts in the function that raised the error, not in the
// error's constructors, and holds offsets into this executable only.
[[gnu::noinline]] EInOutError RaiseHere() { return EInOutError(io_error::kDiskFull); }

TEST(RunError, TraceStartsWhereTheErrorIsRaised) {
  const EInOutError error = RaiseHere();
  ASSERT_FALSE(error.Trace().empty());
  const std::uintptr_t load = ProgramLoadAddress();
  // Subtracting the load address puts RaiseHere's address in the same terms as the trace's
  // offsets.
  const auto raisedAt = reinterpret_cast<std::uintptr_t>(&RaiseHere) - load;
  // The first entry must fall after RaiseHere's entry and within 256 bytes of it, which is a
  // return address inside RaiseHere and not inside a constructor.
  EXPECT_GT(error.Trace().front(), raisedAt);
  EXPECT_LT(error.Trace().front(), raisedAt + 256);
  for (const std::uintptr_t offset : error.Trace()) {
    // The load address is added back because IsProgramCode takes an absolute address.
    EXPECT_TRUE(IsProgramCode(load + offset)) << std::hex << offset;
  }
}

}  // namespace
}  // namespace quarnel
