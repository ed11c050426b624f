// What the program writes, as the black-box tests expect it: console lines,
// the error report and the result file, checked byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace quarnel::test {

inline constexpr const char* kPrompt =
    "Digits to calculate (multiple of 1,000, upto 10,000,000) = ";
inline constexpr const char* kStartLine1000 = "1,000 digits of the PI calculation started...";
inline constexpr const char* kCalculationFinished = "Calculation finished.";
inline constexpr const char* kConverting = "Now converting the result to decimal";
inline constexpr const char* kFinished = "Finished successfully. Saved in pi.txt.";

// What pi.txt holds before a run that must leave it as it was.
inline constexpr const char* kPreviousFile = "the previous run's file\r\n";

// Writes kPreviousFile to pi.txt in `work` and returns the setting of a run
// there, in a clean environment.
ChildSetting RunOverPreviousFile(const TemporaryDirectory& work);

// The banner: its version and closing words are fixed, the owner notice
// between them is the program's own.
bool IsBanner(const std::string& line);

// Splits text into its lines, each of which must end with CR LF; nothing
// when a line ends otherwise or a CR or LF stands alone.
std::optional<std::vector<std::string>> CrLfLines(const std::string& text);

// Success when `text` is exactly one error report for `kindAndMessage`
// ("EInOutError: Disk Full"): the header with its address, the kind and
// message, at least one trace line (the first being the raising address)
// and an empty line, every line ending with CR LF.
::testing::AssertionResult IsErrorReport(const std::string& text,
                                         const std::string& kindAndMessage);

// Success when `file` is the complete result file for n decimals (a
// multiple of 1,000): the header for n with a well-formed time, "3.", and
// n / 50 digit lines of the right shape, the first (up to) 100,000
// decimals checked against an independently computed fixture.
::testing::AssertionResult IsResultFileOf(int n, const std::string& file);

// True where the program has its GMP-based engine: a million digits take
// seconds, and the conversion runs whole before the first write. Without
// it they take minutes.
bool FastEngineBuilt();

// The processors this process may run on.
std::vector<int> UsableProcessors();

}  // namespace quarnel::test
