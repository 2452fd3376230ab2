/*
 * Turns dates, numbers and currency into text and compares the results with expected strings.
 * Formats and values are paired in tables and converted under settings passed as an argument, so
 * the outcome does not hang on the host's locale. The US and German settings differ in separators,
 * date order and currency, which shows what comes from the settings and what from the format.
 * Input that cannot be converted is expected to raise EConvertError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/rtl/convert_error.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/format_number.h"
#include "tests/platform/rtl/test_settings.h"

namespace vellora::rtl {
namespace {

using test_locales::German;

TEST(FormatDateTimeTest, TokensUnderUsSettings) {
  // Thursday 17 December 2026, 15:04:05.006
  const TDateTime v = EncodeDate(2026, 12, 17) + EncodeTime(15, 4, 5, 6);
  // With no time part, "c" and the empty format give the date alone, "3/1/2026"; the value with a
  // time gets both.
  const TDateTime midnight = EncodeDate(2026, 3, 1);
  const TDateTime morning = EncodeDate(2026, 3, 1) + EncodeTime(0, 30, 0, 0);
  struct Case {
    const char* format;
    TDateTime value;
    const char* expected;
  };
  // "mm" depends on what precedes it: after an hour it is minutes, so "hhmm" gives 1504, and
  // elsewhere it is the month, so "dd/mm/yyyy" gives 01/03/2026. "nn" is minutes wherever it
  // stands.
  const Case cases[] = {
      {"d/m/yy", v, "17/12/26"},
      {"dd/mm/yyyy", midnight, "01/03/2026"},
      {"ddd dddd", v, "Thu Thursday"},
      {"mmm mmmm", v, "Dec December"},
      {"mmmm yyyy", v, "December 2026"},
      {"mmm dd, yyyy", midnight, "Mar 01, 2026"},
      {"h:mm AM/PM", v, "3:04 PM"},
      {"h:mm am/pm", morning, "12:30 am"},
      {"h:mma/p", v, "3:04p"},
      {"hh:nn:ss.zzz", v, "15:04:05.006"},
      {"h:n:s.z", v, "15:4:5.6"},
      {"hhmm", v, "1504"},
      {"h:mm AMPM", v, "3:04 PM"},
      {"ddddd", v, "12/17/2026"},
      {"dddddd", v, "Thursday, December 17, 2026"},
      {"t", v, "3:04 PM"},
      {"tt", v, "3:04:05 PM"},
      {"c", v, "12/17/2026 3:04:05 PM"},
      {"c", midnight, "3/1/2026"},
      {"", midnight, "3/1/2026"},
      {"'d' \"mm\" d", v, "d mm 17"},
      {"M/d/yyyy", v, "12/17/2026"},
      {"yyyy-mm-dd", v, "2026-12-17"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, c.value, UsFormatSettings()), c.expected) << c.format;
  }
}

TEST(FormatDateTimeTest, SeparatorsComeFromTheSettingsAndBadValuesRaise) {
  const TDateTime v = EncodeDate(2026, 12, 17) + EncodeTime(9, 5, 0, 0);
  FormatSettings fs = German();
  // Changes this copy alone; the calls below that build a fresh German() still write ':' between
  // the time fields.
  fs.time_separator = '.';
  EXPECT_EQ(FormatDateTime("d/m/yyyy h:nn", v, fs), "17.12.2026 9.05");
  EXPECT_EQ(DateToStr(v, German()), "17.12.2026");
  EXPECT_EQ(TimeToStr(v, German()), "09:05:00");
  EXPECT_THROW(FormatDateTime("c", std::numeric_limits<double>::infinity(), fs), EConvertError);
  EXPECT_THROW(FormatDateTime("c", 1e9, fs), EConvertError);
  // A settings format that names itself must not recurse without end.
  FormatSettings loop;
  // "ddddd" stands for the short date format, so this setting expands to itself. The check below
  // asks just that the call returns without raising, not what text it gives.
  loop.short_date_format = "ddddd";
  EXPECT_NO_THROW(FormatDateTime("c", v, loop));
}

TEST(FormatNumberTest, MasksAndGeneralText) {
  struct Case {
    const char* mask;
    double value;
    const char* us;
    const char* german;
  };
  // The double nearest 1.005 lies slightly below it, so rounding the binary value would give 1.00;
  // rounding the decimal digits gives 1.01. A negative that rounds to zero loses its sign. With
  // sections split by ';', -3.0 takes the second one, whose parentheses replace the minus, and 0.0
  // takes the third.
  const Case cases[] = {
      {"0.00", 1.005, "1.01", "1,01"},  // half away from zero on the decimal form
      {"0.00", -2.5, "-2.50", "-2,50"},
      {"0.00", -0.001, "0.00", "0,00"},
      {"#,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
      {"#,##0", 999.5, "1,000", "1.000"},
      {"##############0", 12.5, "13", "13"},
      {"##############0.0000", 3.5, "3.5000", "3,5000"},
      {"#.##", 0.5, ".5", ",5"},
      {"0.##", 2.0, "2", "2"},
      {"000", 7.0, "007", "007"},
      {"0.00E+00", 12345.0, "1.23E+04", "1,23E+04"},
      {"0.0e-0", 0.000123, "1.2e-4", "1,2e-4"},
      {"0.00;(0.00);'zero'", -3.0, "(3.00)", "(3,00)"},
      {"0.00;(0.00);'zero'", 0.0, "zero", "zero"},
      {"\"$\"#,##0.00", 1500.0, "$1,500.00", "$1.500,00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloat(c.mask, c.value, UsFormatSettings()), c.us) << c.mask;
    EXPECT_EQ(FormatFloat(c.mask, c.value, German()), c.german) << c.mask;
  }
  struct General {
    double value;
    const char* text;
  };
  // Plain digits run from 0.0001 up to 1e14; 1e-5 and 1e15 switch to an exponent. The sum 0.1 +
  // 0.2 is not exactly 0.3 in binary, but 15 significant digits hide the difference.
  const General general[] = {
      {0.0, "0"},         {0.5, "0.5"},        {-3.0, "-3"},   {0.0001, "0.0001"},
      {1e-5, "1E-5"},     {1.5e-7, "1.5E-7"},  {1e15, "1E15"}, {1e14, "100000000000000"},
      {0.1 + 0.2, "0.3"}, {46373.5, "46373.5"}};
  for (const General& g : general) EXPECT_EQ(FloatToStr(g.value, UsFormatSettings()), g.text);
  EXPECT_EQ(FloatToStr(2.5, German()), "2,5");
  EXPECT_EQ(FormatFloat("0.00", std::nan(""), UsFormatSettings()), "NAN");
}

TEST(FormatNumberTest, CurrencyFormatsExactly) {
  const FormatSettings& us = UsFormatSettings();
  EXPECT_EQ(FormatCurr("##############0.00", Currency::FromScaled(123450), us), "12.35");
  EXPECT_EQ(FormatCurr("##############0.00", Currency::FromScaled(-123450), us), "-12.35");
  // Currency counts ten-thousandths in 64 bits. Its limits need 19 digits, more than a double can
  // hold, so a detour through floating point would change the last ones. The minimum has no
  // positive counterpart in 64 bits, so its sign cannot simply be flipped.
  EXPECT_EQ(FormatCurr("0.0000", Currency::Max(), us), "922337203685477.5807");
  EXPECT_EQ(FormatCurr("0.0000", Currency::Min(), us), "-922337203685477.5808");
  EXPECT_EQ(FormatCurr("#,##0", Currency::Max(), us), "922,337,203,685,478");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(125000), us), "12.5");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-70000), us), "-7");
}

TEST(FormatTest, DirectivesProduceTheirText) {
  const FormatSettings& us = UsFormatSettings();
  struct Case {
    std::string text;
    std::string expected;
  };
  // Format runs while this table is being built, so a directive that raises ends the test before
  // the first comparison. An explicit index also moves the position for what follows: after "%0:s"
  // a plain "%s" takes argument 1, giving "b a b". For "%.3e" the precision counts significant
  // digits, and for "%.4s" it counts bytes.
  const Case cases[] = {
      {Format("%d|%5d|%-5d|%.3d", {42, 42, 42, 7}, us), "42|   42|42   |007"},
      {Format("%d %d", {std::numeric_limits<std::int64_t>::min(), -1}, us),
       "-9223372036854775808 -1"},
      {Format("%u %x %x", {42u, 255, -1}, us), "42 FF FFFFFFFF"},
      {Format("%s and %.2s", {"text", std::string("abcdef")}, us), "text and ab"},
      {Format("%f %.0f %.3f", {2.5, 2.5, 1.0005}, us), "2.50 3 1.001"},
      {Format("%f", {3}, us), "3.00"},
      {Format("%g %g", {0.1, 1e20}, us), "0.1 1E20"},
      {Format("%e", {1.5}, us), "1.50000000000000E+000"},
      {Format("%.3e", {-123456.0}, us), "-1.23E+005"},
      {Format("%n", {1234567.5}, us), "1,234,567.50"},
      {Format("%m|%m", {1234.5, -2.0}, us), "$1,234.50|($2.00)"},
      {Format("%m|%m", {1234.5, -2.0}, German()), "1.234,50 EUR|-2,00 EUR"},
      {Format("%1:s %0:s %s", {"a", "b"}, us), "b a b"},
      {Format("100%% %s", {"done"}, us), "100% done"},
      {Format("%f", {2.5}, German()), "2,50"},
      {Format("Rows: %.0f", {3.0}, us), "Rows: 3"},
      {Format("%.4s|", {"ab\xE2\x82\xAC"}, us), "ab|"},  // never half a character
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(FormatTest, MismatchesAndMalformedDirectivesRaise) {
  const FormatSettings& us = UsFormatSettings();
  struct Case {
    const char* directives;
    // The list does not own its elements. They live as long as the table because the braces
    // initialize it in place; a list assigned later would dangle.
    std::initializer_list<FormatArg> args;
  };
  // Conversion goes one way: "%f" takes an integer, as the test above shows, but "%d" refuses 2.5
  // and "%s" refuses numbers. "%3:d" points past the single argument.
  const Case cases[] = {
      {"%d", {"text"}},    {"%d", {2.5}},   {"%u", {1.0}}, {"%x", {"ff"}}, {"%s", {42}},
      {"%s", {1.5}},       {"%f", {"1.5"}}, {"%g", {"x"}}, {"%d %d", {1}}, {"%s", {}},
      {"%", {1}},          {"%5", {1}},     {"%q", {1}},   {"%.f", {1.0}}, {"%3:d", {1}},
      {"%99999999d", {1}}, {"%n", {"1"}},   {"%m", {"1"}}, {"%e", {"1"}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(Format(c.directives, c.args, us), EConvertError) << c.directives;
  }
  // A directive text read from a file cannot reach memory it was not given.
  EXPECT_THROW(Format("%s%s%s%s%s%n%n", {"one"}, us), EConvertError);
}

}  // namespace
}  // namespace vellora::rtl
