/*
 * Helpers shared by the fault tests for judging what a run of the program leaves behind: its
 * console lines, its error report on standard error and its pi.txt. CrLfLines splits text into CR
 * LF lines and underlies both IsErrorReport and IsResultFileOf, which check a report's header and
 * trace lines and a result file's header, layout and digits against fixture files under
 * QUARNEL_SOURCE_DIR. ReadWholeFile returns file contents as an optional, TempDir gives each test
 * its own working directory, and UsableProcessors lists the processors the tests may pin children
 * to.
 */
#include "tests/faults/transcript.h"

#include <sched.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quarnel::testing {

namespace {

// A report header is this text, then eight uppercase hex digits and a colon, so a whole header is
// the lead plus nine characters.
constexpr const char* kReportHeader = "An unhandled exception occurred at $";
constexpr const char* kTraceLead = "  $";

// Accepts exactly eight characters, each a decimal digit or an uppercase A to F; lowercase hex is
// rejected.
bool IsHex8(const std::string& text) {
  if (text.size() != 8) return false;
  for (const char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch)) && (ch < 'A' || ch > 'F')) return false;
  }
  return true;
}

// "H:MM:SS" or "HH:MM:SS" with the default separator.
bool IsElapsedTime(const std::string& text) {
  // A size of 7 means a one-digit hour; any other size assumes two, and the size check then
  // rejects everything but 8. For "1:02:03", hours is 1 and the colons must sit at 1 and 4.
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
  // The strict comparison demands something between head and tail, so the two joined with nothing
  // between them fail.
  return line.size() > head.size() + tail.size() && line.starts_with(head) && line.ends_with(tail);
}

// Returns nullopt unless every line, the last included, ends with CR LF; empty text gives an empty
// vector, and "a\r\n\r\n" gives {"a", ""}.
std::optional<std::vector<std::string>> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find("\r\n", from);
    if (end == std::string::npos) return std::nullopt;  // an unfinished last line
    std::string line = text.substr(from, end - from);
    // A lone CR or LF inside a line makes the whole text fail.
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
  const auto lines = CrLfLines(text);
  if (!lines) return fail("a line not ending with CR LF");
  // The minimum is the header, the kind line, one trace line and the empty last line.
  if (lines->size() < 4) return fail("fewer than four lines");
  const std::string& header = lines->front();
  const std::size_t lead = std::string(kReportHeader).size();
  if (!header.starts_with(kReportHeader) || header.size() != lead + 9 || header.back() != ':' ||
      !IsHex8(header.substr(lead, 8))) {
    return fail("a malformed header line");
  }
  if ((*lines)[1] != kindAndMessage) return fail("not \"" + kindAndMessage + "\"");
  // The report must end with an extra CR LF, which leaves an empty last line.
  if (!lines->back().empty()) return fail("no empty last line");
  // Every line between the kind line and the empty last one must be "  $" and eight hex digits,
  // eleven characters in all.
  for (std::size_t i = 2; i + 1 < lines->size(); ++i) {
    const std::string& trace = (*lines)[i];
    if (!trace.starts_with(kTraceLead) || !IsHex8(trace.substr(3)) || trace.size() != 11) {
      return fail("a malformed trace line");
    }
  }
  // The first trace address must equal the address in the header.
  if ((*lines)[2].substr(3) != header.substr(lead, 8)) {
    return fail("a first trace line other than the raising address");
  }
  return ::testing::AssertionSuccess();
}

// Only digit characters are kept from the fixture, so its layout does not matter; an unreadable
// fixture gives an empty string, and a count beyond the fixture's length returns all of it.
std::string KnownPiDecimals(int count) {
  // The first 1,000 decimals, from bc -l: 4*a(1) at scale 1010.
  const auto fixture =
      ReadWholeFile(std::string(QUARNEL_SOURCE_DIR) + "/tests/faults/data/pi_1000_digits.txt");
  std::string digits;
  for (const char ch : fixture.value_or("")) {
    if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
  }
  return digits.substr(0, static_cast<std::size_t>(count));
}

std::string ExpectedPiBody(int n) {
  const std::string digits = KnownPiDecimals(n);
  std::string body = "3.\r\n";
  // Groups digits ten at a time, ending a line after every fifth group: for 1,000 decimals, 100
  // groups on 20 lines.
  for (std::size_t i = 0; i < digits.size(); i += 10) {
    body += digits.substr(i, 10);
    body += (i + 10) % 50 == 0 ? "\r\n" : " ";
  }
  return body;
}

::testing::AssertionResult IsResultFileOf1000(const std::string& file) {
  const std::size_t headerEnd = file.find("\r\n");
  if (headerEnd == std::string::npos) return ::testing::AssertionFailure() << "no header line";
  const std::string header = file.substr(0, headerEnd);
  const std::string rendered = "1,000 digits of the PI.  Caliculation time:";
  if (!header.starts_with(rendered) || !IsElapsedTime(header.substr(rendered.size()))) {
    return ::testing::AssertionFailure() << "header line \"" << header << "\"";
  }
  if (file.substr(headerEnd + 2) != ExpectedPiBody(1'000)) {
    return ::testing::AssertionFailure() << "digits differ from the known digits of pi";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsResultFileOf(int n, const std::string& file) {
  const auto lines = CrLfLines(file);
  if (!lines) return ::testing::AssertionFailure() << "a line not ending with CR LF";
  // Only full lines of 50 decimals are counted, plus the header and "3." lines: n = 1,000 needs 22
  // lines, n = 99,000 needs 1,982.
  const std::size_t digitLines = static_cast<std::size_t>(n / 50);
  if (lines->size() != digitLines + 2) {
    return ::testing::AssertionFailure() << lines->size() << " lines, not " << digitLines + 2;
  }
  const std::string plain = std::to_string(n);
  std::string rendered;
  // A comma goes before each digit whose remaining count is a multiple of three: for "1000000",
  // before index 1 (six left) and index 4 (three left), giving "1,000,000".
  for (std::size_t i = 0; i < plain.size(); ++i) {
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
  std::string known =
      ReadWholeFile(std::string(QUARNEL_SOURCE_DIR) + "/tests/data/pi-100000.txt").value_or("");
  // Only the fixture's first line is used, and it must hold exactly 100,000 decimals.
  known = known.substr(0, known.find('\n'));
  if (known.size() != 100'000) return ::testing::AssertionFailure() << "no digits fixture";
  for (std::size_t i = 0; i < digitLines; ++i) {
    const std::string& line = (*lines)[i + 2];
    std::string digits;
    for (std::size_t block = 0; block < 5; ++block) {
      const std::size_t at = block * 11;
      // A digit line is 54 characters: five ten-digit blocks at offsets 0, 11, 22, 33 and 44, with
      // a space after each of the first four.
      if (line.size() != 54 || (block < 4 && line[at + 10] != ' ')) {
        return ::testing::AssertionFailure() << "a malformed digit line " << i + 3 << ": " << line;
      }
      digits += line.substr(at, 10);
    }
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
      return ::testing::AssertionFailure() << "a non-digit in line " << i + 3;
    }
    // Lines past the fixture are only checked for being digits: for n = 1,000,000, just the first
    // 2,000 digit lines are compared with pi.
    if (i * 50 < known.size() && digits != known.substr(i * 50, 50)) {
      return ::testing::AssertionFailure() << "line " << i + 3 << " differs from pi: " << line;
    }
  }
  return ::testing::AssertionSuccess();
}

bool FastEngineBuilt() {
#if QUARNEL_FAST_ENGINE
  return true;
#else
  return false;
#endif
}

// Gives nullopt when the file cannot be opened or the read goes bad; an empty file gives an empty
// string.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

// Creates a fresh, uniquely named directory under the system temporary path and throws
// std::runtime_error if mkdtemp fails.
TempDir::TempDir() {
  // mkdtemp replaces the six trailing X.
  std::string pattern =
      std::filesystem::temp_directory_path().string() + "/quarnel-faults-" + std::string(6, 'X');
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Open to every user: some children run unprivileged.
  std::filesystem::permissions(
      path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                 std::filesystem::perms::others_exec);
}

// Errors are ignored so that the destructor never throws.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Reads the calling thread's affinity mask and lists the allowed processor numbers in ascending
// order; a failed query gives an empty vector.
std::vector<int> UsableProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &mask)) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace quarnel::testing
