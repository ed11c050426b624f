// The regional settings decided from raw locale data, case by case, and read
// from the locales installed on this machine.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/linux/regional_rules.h"

namespace quarnel {
namespace {

// The first of LC_ALL, the category's variable and LANG that is neither null nor empty wins, and
// "C" comes back when none is set. For example, an empty LC_ALL with "fr_FR.UTF-8" for the
// category gives "fr_FR.UTF-8". The "POSIX" case shows that the winning name is returned as it
// stands, even when LANG is null.
TEST(EffectiveLocaleName, LcAllThenCategoryThenLang) {
  struct Case {
    const char* lcAll;
    const char* lcCategory;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "C"},
      {"", "", "", "C"},
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE.UTF-8"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"},
      {"pt_PT.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "pt_PT.UTF-8"},
      {"", "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"},
      {"", "", "de_DE.UTF-8", "de_DE.UTF-8"},
      {"POSIX", "fr_FR.UTF-8", nullptr, "POSIX"},
  };
  for (const Case& c : cases) {
    // Each null argument is printed as "-", because streaming a null char pointer is undefined.
    EXPECT_EQ(EffectiveLocaleName(c.lcAll, c.lcCategory, c.lang), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCategory ? c.lcCategory : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// Matching is exact and case-sensitive: "c" and "CA" are refused. "POSIX.UTF-8x" is refused too,
// while "C.UTF-8" and "C.utf8" pass, so only "C" takes a codeset suffix in these cases.
TEST(IsDefaultLocaleName, OnlyCPosixAndCDot) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "C.utf8"}) {
    EXPECT_TRUE(IsDefaultLocaleName(name)) << name;
  }
  for (const char* name : {"", "en_US.UTF-8", "CA", "ca_ES.UTF-8", "POSIX.UTF-8x", "c"}) {
    EXPECT_FALSE(IsDefaultLocaleName(name)) << name;
  }
}

// The default locales and unreadable data give ",". An empty separator is kept as no separator.
// Any other separator is kept whole only when it is exactly one character of the codeset: one
// well-formed UTF-8 sequence, or one byte in a single-byte codeset. It must also be neither a
// control character nor a digit. Everything else falls back to ",". For example, "''" is two
// characters and gives ",".
TEST(ThousandsSeparatorFrom, EveryRule) {
  struct Case {
    const char* why;
    const char* locale;
    std::optional<std::string> separator;
    const char* codeset;
    std::string expected;
  };
  // The codeset field decides how the bytes are split into characters. "\xA0" alone passes under
  // ISO-8859-1, while "\xC2\xA0" passes only under UTF-8.
  const Case cases[] = {
      {"C gives the default", "C", "", "ANSI_X3.4-1968", ","},
      {"POSIX gives the default", "POSIX", "", "ANSI_X3.4-1968", ","},
      {"C.UTF-8 gives the default", "C.UTF-8", "", "UTF-8", ","},
      {"a locale's own separator", "de_DE.UTF-8", ".", "UTF-8", "."},
      {"a comma", "en_US.UTF-8", ",", "UTF-8", ","},
      {"an empty separator gives none", "pt_PT.UTF-8", "", "UTF-8", ""},
      {"cannot be read", "xx_YY.UTF-8", std::nullopt, "", ","},
      {"narrow no-break space whole", "fr_FR.UTF-8", "\xE2\x80\xAF", "UTF-8", "\xE2\x80\xAF"},
      {"right single quote whole", "de_CH.UTF-8", "\xE2\x80\x99", "UTF-8", "\xE2\x80\x99"},
      {"two-byte character", "xx.UTF-8", "\xC2\xA0", "UTF-8", "\xC2\xA0"},
      {"four-byte character", "xx.UTF-8", "\xF0\x9F\x98\x80", "UTF-8", "\xF0\x9F\x98\x80"},
      {"two characters", "xx.UTF-8", "''", "UTF-8", ","},
      {"a character and more", "xx.UTF-8", "\xE2\x80\xAF.", "UTF-8", ","},
      {"truncated sequence", "xx.UTF-8", "\xE2\x80", "UTF-8", ","},
      {"lone continuation byte", "xx.UTF-8", "\x80", "UTF-8", ","},
      {"overlong form", "xx.UTF-8", "\xC0\xA0", "UTF-8", ","},
      {"overlong three-byte form", "xx.UTF-8", "\xE0\x80\xA0", "UTF-8", ","},
      {"surrogate", "xx.UTF-8", "\xED\xA0\x80", "UTF-8", ","},
      {"beyond U+10FFFF", "xx.UTF-8", "\xF4\x90\x80\x80", "UTF-8", ","},
      {"one byte of a single-byte codeset", "fr_FR.ISO-8859-1", "\xA0", "ISO-8859-1", "\xA0"},
      {"two bytes in a single-byte codeset", "xx.ISO-8859-1", "\xC2\xA0", "ISO-8859-1", ","},
      {"codeset spelled utf8", "xx.utf8", "\xE2\x80\xAF", "utf8", "\xE2\x80\xAF"},
      // Characters that would break the line or read as part of the number.
      {"a line feed", "xx.UTF-8", "\n", "UTF-8", ","},
      {"a carriage return", "xx.UTF-8", "\r", "UTF-8", ","},
      {"an escape", "xx.UTF-8", "\x1B", "UTF-8", ","},
      {"a zero byte's neighbour, U+0001", "xx.UTF-8", "\x01", "UTF-8", ","},
      {"delete", "xx.UTF-8", "\x7F", "UTF-8", ","},
      {"a C1 control in UTF-8", "xx.UTF-8", "\xC2\x85", "UTF-8", ","},
      {"the last C1 control", "xx.UTF-8", "\xC2\x9F", "UTF-8", ","},
      {"a digit zero", "xx.UTF-8", "0", "UTF-8", ","},
      {"a digit nine", "xx.ISO-8859-1", "9", "ISO-8859-1", ","},
      {"a tab in a single-byte codeset", "xx.ISO-8859-1", "\t", "ISO-8859-1", ","},
      {"a blank stays", "xx.UTF-8", " ", "UTF-8", " "},
      {"the first character past C1 stays", "xx.UTF-8", "\xC2\xA0", "UTF-8", "\xC2\xA0"},
  };
  // Only the numeric fields are filled in, so each result rests on them alone.
  for (const Case& c : cases) {
    LocaleData data;
    data.numericLocale = c.locale;
    data.thousandsSeparator = c.separator;
    data.numericCodeset = c.codeset;
    EXPECT_EQ(ThousandsSeparatorFrom(data), c.expected) << c.why;
  }
}

// The separator is the one character right after the first hour field. It is kept only when it is
// printable and is neither a letter nor a digit; otherwise, and when there is no hour, it is ':'.
// "%%" counts as a literal '%'. The leading zero follows the hour's conversion: %H, %I, %T and %R
// keep it, %k, %l and the flags - and _ drop it, and the flag 0 asks for it. %r is read through
// the am/pm format when that format is not empty. The default locales give ':' and no zero
// whatever their format says.
TEST(TimeSettingsFrom, EveryRule) {
  struct Case {
    const char* why;
    const char* locale;
    std::optional<std::string> format;
    const char* ampm;
    char separator;
    bool leadingZero;
  };
  const Case cases[] = {
      {"C gives the defaults", "C", "%H:%M:%S", "%I:%M:%S %p", ':', false},
      {"POSIX gives the defaults", "POSIX", "%H.%M.%S", "", ':', false},
      {"C.UTF-8 gives the defaults", "C.UTF-8", "%H:%M:%S", "", ':', false},
      {"cannot be read", "xx_YY.UTF-8", std::nullopt, "", ':', false},
      {"%H", "de_DE.UTF-8", "%H:%M:%S", "", ':', true},
      {"%T", "de_DE.UTF-8", "%T", "", ':', true},
      {"%R", "xx.UTF-8", "%R", "", ':', true},
      {"%I", "xx.UTF-8", "%I:%M:%S %p", "", ':', true},
      {"%r with the locale's own am/pm format", "en_US.UTF-8", "%r", "%I.%M.%S %p", '.', true},
      {"%r with an hour without zero", "xx.UTF-8", "%r", "%l:%M:%S %p", ':', false},
      {"%r without an am/pm format", "xx.UTF-8", "%r", "", ':', true},
      {"%k", "xx.UTF-8", "%k:%M:%S", "", ':', false},
      {"%l", "bg_BG.UTF-8", "%l,%M,%S", "", ',', false},
      {"period", "fi_FI.UTF-8", "%H.%M.%S", "", '.', true},
      {"space", "xx.UTF-8", "%H %M %S", "", ' ', true},
      {"a line feed is no separator", "xx.UTF-8", "%H\n%M\n%S", "", ':', true},
      {"an escape is no separator", "xx.UTF-8", "%H\x1B%M\x1B%S", "", ':', true},
      {"a digit is no separator", "xx.UTF-8", "%H0%M0%S", "", ':', true},
      {"flag - drops the zero", "xx.UTF-8", "%-H:%M", "", ':', false},
      {"flag _ drops the zero", "xx.UTF-8", "%_H:%M", "", ':', false},
      {"flag 0 asks for it", "xx.UTF-8", "%0k:%M", "", ':', true},
      {"alternative digits", "xx.UTF-8", "%OH:%OM", "", ':', true},
      {"text before the hour", "xx.UTF-8", "at %H-%M", "", '-', true},
      {"letters between", "xx.UTF-8", "%Hh%M", "", ':', true},
      {"two characters between", "xx.UTF-8", "%H: %M", "", ':', true},
      {"nothing between", "xx.UTF-8", "%H%M", "", ':', true},
      {"multi-byte between", "xx.UTF-8", "%H\xE6\x99\x82%M", "", ':', true},
      {"hour last", "xx.UTF-8", "%M.%H", "", ':', true},
      {"percent sign as the separator", "xx.UTF-8", "%H%%%M", "", '%', true},
      {"no hour", "xx.UTF-8", "%M:%S", "", ':', false},
      {"empty format", "xx.UTF-8", "", "", ':', false},
      {"a lone percent at the end", "xx.UTF-8", "%H:%", "", ':', true},
  };
  // Every case starts from '?' and the opposite of the expected flag, so it passes only when
  // TimeSettingsFrom writes both fields.
  for (const Case& c : cases) {
    LocaleData data;
    data.timeLocale = c.locale;
    data.timeFormat = c.format;
    data.timeFormatAmPm = c.ampm;
    RegionalSettings settings;
    settings.timeSeparator = '?';
    settings.hourLeadingZero = !c.leadingZero;
    TimeSettingsFrom(data, settings);
    EXPECT_EQ(settings.timeSeparator, c.separator) << c.why;
    EXPECT_EQ(settings.hourLeadingZero, c.leadingZero) << c.why;
  }
}

// The numeric data cannot be read, yet the time category still yields '.' and a leading zero. A
// failure in one category leaves the other category's result alone.
TEST(RegionalSettingsFrom, CategoriesDecidedApart) {
  LocaleData data;
  data.numericLocale = "xx_YY.UTF-8";
  data.thousandsSeparator = std::nullopt;
  data.timeLocale = "de_DE.UTF-8";
  data.timeFormat = "%H.%M.%S";
  const RegionalSettings settings = RegionalSettingsFrom(data);
  EXPECT_EQ(settings.thousandsSeparator, ",");
  EXPECT_EQ(settings.timeSeparator, '.');
  EXPECT_TRUE(settings.hourLeadingZero);
}

// newlocale returns a zero handle when the locale cannot be loaded. The handle is freed at once,
// because only whether it loaded matters.
bool LocaleInstalled(const char* name) {
  locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  freelocale(locale);
  return true;
}

// The expected values come from the locale data installed on typical systems. For example,
// bg_BG.UTF-8 gives no separator and no hour zero, and fi_FI.UTF-8 gives '.'. A locale that is
// missing is reported and skipped, so a machine without it still passes.
TEST(ReadLocaleData, InstalledLocales) {
  struct Case {
    const char* locale;
    std::string separator;
    char timeSeparator;
    bool leadingZero;
  };
  const Case cases[] = {
      {"C", ",", ':', false},
      {"POSIX", ",", ':', false},
      {"de_DE.UTF-8", ".", ':', true},
      {"en_US.UTF-8", ",", ':', true},
      {"fr_FR.UTF-8", "\xE2\x80\xAF", ':', true},
      {"de_CH.UTF-8", "\xE2\x80\x99", ':', true},
      {"pt_PT.UTF-8", "", ':', true},
      {"bg_BG.UTF-8", "", ':', false},
      {"fi_FI.UTF-8", "\xE2\x80\xAF", '.', true},
  };
  for (const Case& c : cases) {
    if (!LocaleInstalled(c.locale)) {
      std::printf("skipped %s: the locale is not installed\n", c.locale);
      continue;
    }
    // The same name is passed for both categories. The first argument is the numeric locale and
    // the second is the time locale, as the next test shows.
    const RegionalSettings settings = RegionalSettingsFrom(ReadLocaleData(c.locale, c.locale));
    EXPECT_EQ(settings.thousandsSeparator, c.separator) << c.locale;
    EXPECT_EQ(settings.timeSeparator, c.timeSeparator) << c.locale;
    EXPECT_EQ(settings.hourLeadingZero, c.leadingZero) << c.locale;
  }
}

// GTEST_SKIP reports the test as skipped, not passed, when the known locale is absent.
TEST(ReadLocaleData, AMissingLocaleLeavesTheOtherCategory) {
  if (!LocaleInstalled("de_DE.UTF-8")) {
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
  }
  const LocaleData data = ReadLocaleData("xx_YY.UTF-8", "de_DE.UTF-8");
  EXPECT_FALSE(data.thousandsSeparator.has_value());
  ASSERT_TRUE(data.timeFormat.has_value());
  const RegionalSettings settings = RegionalSettingsFrom(data);
  EXPECT_EQ(settings.thousandsSeparator, ",");
  EXPECT_TRUE(settings.hourLeadingZero);

  // With the arguments swapped, de_DE.UTF-8's "." is read for numbers while the time format stays
  // empty.
  const LocaleData swapped = ReadLocaleData("de_DE.UTF-8", "xx_YY.UTF-8");
  EXPECT_EQ(swapped.thousandsSeparator, ".");
  EXPECT_FALSE(swapped.timeFormat.has_value());
}

}  // namespace
}  // namespace quarnel
