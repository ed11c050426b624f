// The program run under locales compiled for the test whose separators are a
// line feed, an escape, a C1 control or a digit: each counts as unreadable,
// so the digit count reads 1,000 and the time keeps ":" on the console and
// in pi.txt. A printable separator is still used as it is.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/transcript.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

struct LocaleRow {
  const char* name;          // the locale's name, also the row's
  const char* thousandsSep;  // in the locale source's <Uxxxx> form
  const char* timeFormat;
  const char* renderedCount;  // how 1,000 must read
};

void PrintTo(const LocaleRow& row, std::ostream* out) { *out << row.name; }

const LocaleRow kLocaleRows[] = {
    {"xx_LF", "<U000A>", "%H<U000A>%M<U000A>%S", "1,000"},
    {"xx_ESC", "<U001B>", "%H<U001B>%M<U001B>%S", "1,000"},
    {"xx_NEL", "<U0085>", "%H:%M:%S", "1,000"},
    {"xx_DIGIT", "<U0035>", "%H<U0035>%M<U0035>%S", "1,000"},
    {"xx_QUOTE", "<U0027>", "%H:%M:%S", "1'000"},
};

// Compiles the row's locale into a directory the child is pointed to with
// LOCPATH; an empty text when that worked, otherwise why not.
std::string CompileLocale(const LocaleRow& row, const TemporaryDirectory& directory) {
  const std::string source = directory.File(row.name);
  std::ofstream(source) << "LC_CTYPE\ncopy \"en_US\"\nEND LC_CTYPE\n"
                        << "LC_NUMERIC\ndecimal_point \".\"\nthousands_sep \"" << row.thousandsSep
                        << "\"\ngrouping 3;3\nEND LC_NUMERIC\n"
                        << "LC_TIME\ncopy \"en_US\"\nt_fmt \"" << row.timeFormat
                        << "\"\nEND LC_TIME\n";
  const std::string target = (directory.Path() / (std::string(row.name) + ".UTF-8")).string();
  // -c: the categories left out are only warned about.
  const std::string command =
      "localedef -c -f UTF-8 -i '" + source + "' '" + target + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  if (fs::exists(target + "/LC_NUMERIC")) return "";
  return "localedef could not compile the locale (status " + std::to_string(WEXITSTATUS(status)) +
         "); it needs the locales package";
}

class CraftedLocale : public ::testing::TestWithParam<LocaleRow> {};

TEST_P(CraftedLocale, SeparatorsThatCannotBeShownCountAsUnreadable) {
  const LocaleRow& row = GetParam();
  TemporaryDirectory locales;
  ASSERT_EQ(CompileLocale(row, locales), "");
  TemporaryDirectory work;
  ChildSetting setup;
  setup.cleanEnvironment = true;
  setup.workingDirectory = work.Path();
  setup.environment = {{"LOCPATH", locales.Path().string()},
                       {"LC_ALL", std::string(row.name) + ".UTF-8"},
                       // The C library keeps the search path of a LOCPATH
                       // locale to the end, which the leak check would report.
                       {"ASAN_OPTIONS", "detect_leaks=0"}};
  setup.input = "1000\n";
  const ChildResult result = RunChild(QUARNEL_PROGRAM, setup);
  ASSERT_EQ(result.exitStatus, 0) << result.Describe() << "\n" << result.err;

  const auto lines = CrLfLines(result.out);
  ASSERT_TRUE(lines) << "a line broken by a separator:\n" << result.out;
  ASSERT_GE(lines->size(), 4u);
  EXPECT_EQ((*lines)[3],
            std::string(row.renderedCount) + " digits of the PI calculation started...");

  const std::string file = ReadWholeFile(work.File("pi.txt"));
  const std::string header =
      std::string(row.renderedCount) + " digits of the PI.  Caliculation time:";
  ASSERT_TRUE(file.starts_with(header)) << file.substr(0, 80);
  // With the separator back to the default, the whole file is the one for
  // the default settings.
  std::string asDefault = file;
  asDefault.replace(0, std::string(row.renderedCount).size(), "1,000");
  EXPECT_TRUE(IsResultFileOf(1'000, asDefault)) << file.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(Separators, CraftedLocale, ::testing::ValuesIn(kLocaleRows),
                         [](const ::testing::TestParamInfo<LocaleRow>& row) {
                           return std::string(row.param.name).substr(3);
                         });

}  // namespace
}  // namespace quarnel::test
