/*
 * Checks the program's console and file output against the shapes the black-box tests expect: the
 * banner, CR LF line splitting, an error report, and a whole result file. For the result file, the
 * header, the layout and the leading decimals are compared with the pi fixture. It also prepares a
 * run over an existing pi.txt and reports the build's engine and the usable processors.
 */
#include "tests/support/transcript.h"

#include <sched.h>

#include <cctype>
#include <fstream>

#include "tests/support/error_report.h"
#include "tests/support/pi_digits.h"

namespace quarnel::test {

namespace {

// "H:MM:SS" or "HH:MM:SS" with the default separator.
bool IsElapsedTime(const std::string& text) {
  // Seven characters means a one-digit hour: "1:02:03" has its colons at 1 and 4. Any other length
  // is taken as two hour digits and must then be exactly eight.
  const std::size_t hours = text.size() == 7 ? 1 : 2;
  if (text.size() != hours + 6 || text[hours] != ':' || text[hours + 3] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != hours && i != hours + 3 && !std::isdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsBanner(const std::string& line) {
  const std::string head = "Quarnel version 3.10 ";
  const std::string tail = " / multithread - parallel processing";
  // The strict size check demands at least one character between the fixed head and tail.
  return line.size() > head.size() + tail.size() && line.starts_with(head) && line.ends_with(tail);
}

std::optional<std::vector<std::string>> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find("\r\n", from);
    // Text ending without CR LF is rejected, and so is a stray CR or LF inside a line. Empty text
    // yields an empty list.
    if (end == std::string::npos) return std::nullopt;  // an unfinished last line
    std::string line = text.substr(from, end - from);
    if (line.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    lines.push_back(std::move(line));
    from = end + 2;
  }
  return lines;
}

::testing::AssertionResult IsErrorReport(const std::string& text,
                                         const std::string& kindAndMessage) {
  auto fail = [&](const std::string& why) {
    return ::testing::AssertionFailure() << why << " in the error report:\n" << text;
  };
  const std::optional<ErrorReport> report = ParseErrorReport(text);
  if (!report) return fail("not exactly one well-formed report");
  if (report->error != kindAndMessage) return fail("not \"" + kindAndMessage + "\"");
  // ParseErrorReport returns a report only with at least one trace line, so front() has an
  // element.
  if (report->trace.front() != report->raisedAt) {
    return fail("a first trace line other than the raising address");
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsResultFileOf(int n, const std::string& file) {
  const auto lines = CrLfLines(file);
  if (!lines) return ::testing::AssertionFailure() << "a line not ending with CR LF";
  // Each digit line holds 50 decimals. So n = 1000 expects 20 digit lines plus the header and
  // "3.", 22 lines in all.
  const std::size_t digitLines = static_cast<std::size_t>(n / 50);
  if (lines->size() != digitLines + 2) {
    return ::testing::AssertionFailure() << lines->size() << " lines, not " << digitLines + 2;
  }
  const std::string plain = std::to_string(n);
  std::string rendered;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // A comma goes before each group of three counted from the right: "1000000" has size 7, so
    // commas come before indices 1 and 4, giving "1,000,000".
    if (i > 0 && (plain.size() - i) % 3 == 0) rendered += ',';
    rendered += plain[i];
  }
  rendered += " digits of the PI.  Caliculation time:";
  const std::string& header = lines->front();
  if (!header.starts_with(rendered) || !IsElapsedTime(header.substr(rendered.size()))) {
    return ::testing::AssertionFailure() << "a malformed header: " << header;
  }
  if ((*lines)[1] != "3.") return ::testing::AssertionFailure() << "line 2 is not 3.";
  // Decimals 1..100,000 after "3.", from a fixture made with GMP and checked
  // against a Chudnovsky evaluation (tests/data/README.md).
  std::string known = FixtureDecimals(100'000);
  if (known.size() != 100'000) return ::testing::AssertionFailure() << "no digits fixture";
  for (std::size_t i = 0; i < digitLines; ++i) {
    const std::string& line = (*lines)[i + 2];
    std::string digits;
    for (std::size_t block = 0; block < 5; ++block) {
      const std::size_t at = block * 11;
      // A digit line is five ten-digit blocks joined by four spaces, 54 characters in all, with
      // block b starting at 11b.
      if (line.size() != 54 || (block < 4 && line[at + 10] != ' ')) {
        return ::testing::AssertionFailure() << "a malformed digit line " << i + 3 << ": " << line;
      }
      digits += line.substr(at, 10);
    }
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
      return ::testing::AssertionFailure() << "a non-digit in line " << i + 3;
    }
    // Lines past the 100,000 fixture decimals are checked for shape and digits only.
    if (i * 50 < known.size() && digits != known.substr(i * 50, 50)) {
      return ::testing::AssertionFailure() << "line " << i + 3 << " differs from pi: " << line;
    }
  }
  return ::testing::AssertionSuccess();
}

ChildSetting RunOverPreviousFile(const TemporaryDirectory& work) {
  std::ofstream(work.File("pi.txt"), std::ios::binary) << kPreviousFile;
  ChildSetting setting;
  setting.cleanEnvironment = true;
  setting.workingDirectory = work.Path();
  return setting;
}

bool FastEngineBuilt() {
#if QUARNEL_FAST_ENGINE
  return true;
#else
  return false;
#endif
}

std::vector<int> UsableProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> cpus;
  // If the affinity cannot be read, the list comes back empty.
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &mask)) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace quarnel::test
