/*
 * Reads numbers, currency, dates and times from text and checks both the accepted values and the
 * refusals. The Try functions report failure by returning false, while their plain counterparts
 * raise EConvertError. Round trips send random values through the formatting functions and back,
 * from fixed seeds so that a failure can be repeated. Date calls receive the current year as an
 * argument, which keeps short years independent of the clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "platform/rtl/convert_error.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/format_number.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/parse_number.h"
#include "tests/platform/rtl/test_settings.h"

namespace vellora::rtl {
namespace {

using test_locales::German;
using test_locales::Iso;

TEST(ParseNumberTest, StrictTrapsAreRefused) {
  // Several of these are accepted by the C library's strtod: "nan", "inf", "0x10", ".5" and "5.".
  // Grouping is refused on input too, so "1,000" does not read as a thousand although the
  // formatter can write it.
  const char* traps[] = {"",      " ",        "-",    "+",     "nan",   "NaN",    "inf",
                         "-inf",  "Infinity", "0x10", "$10",   "1e400", "-1e400", ".5",
                         "5.",    "-.5",      "5.e3", "1e",    "1e+",   "1,000",  "1 000",
                         "12abc", "--1",      "+-1",  "1.2.3", "١٢"};
  for (const char* t : traps) {
    // The 42 is a marker: a refused conversion must leave the caller's variable as it was.
    double d = 42;
    EXPECT_FALSE(TryStrToFloat(t, d, UsFormatSettings())) << t;
    EXPECT_EQ(d, 42) << t;
    Currency c = Currency::FromScaled(42);
    EXPECT_FALSE(TryStrToCurr(t, c, UsFormatSettings())) << t;
    EXPECT_EQ(c.scaled, 42) << t;
    std::int32_t i = 42;
    EXPECT_FALSE(TryStrToInt(t, i)) << t;
    EXPECT_THROW(StrToFloat(t, UsFormatSettings()), EConvertError) << t;
  }
  try {
    StrToInt("0x10");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'0x10' is not a valid integer value");
  }
}

TEST(ParseNumberTest, IntegerLimitsAreExact) {
  struct Case {
    const char* text;
    bool ok32;
    std::int64_t value;
  };
  // 2147483648 is one past the 32-bit maximum, so it fails there but still reads as 64-bit. Blanks
  // around the number and a leading plus are accepted, and leading zeros do not change the base.
  const Case cases[] = {
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483648LL},
      {"2147483648", false, 2147483648LL},
      {" +17 ", true, 17},
      {"-0", true, 0},
      {"0007", true, 7},
  };
  for (const Case& c : cases) {
    std::int32_t v32 = 0;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << c.text;
    if (c.ok32) {
      EXPECT_EQ(v32, c.value) << c.text;
    }
    EXPECT_EQ(StrToInt64(c.text), c.value) << c.text;
  }
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  std::int64_t v = 0;
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", v));
  EXPECT_FALSE(TryStrToInt64("-9223372036854775809", v));
  EXPECT_FALSE(TryStrToInt64("99999999999999999999999", v));
}

TEST(ParseNumberTest, FloatsAndCurrencyUnderEachSeparator) {
  EXPECT_EQ(StrToFloat("-12.5e2", UsFormatSettings()), -1250.0);
  EXPECT_EQ(StrToFloat("3,5", German()), 3.5);
  double d = 0;
  // The other locale's mark is refused, not skipped as grouping; otherwise "3.5" would silently
  // become 35 under German settings.
  EXPECT_FALSE(TryStrToFloat("3.5", d, German()));
  EXPECT_FALSE(TryStrToFloat("3,5", d, UsFormatSettings()));
  // Underflow is refused for floats; as currency it is simply zero.
  EXPECT_FALSE(TryStrToFloat("1e-400", d, UsFormatSettings()));
  EXPECT_EQ(StrToCurr("1e-400", UsFormatSettings()).scaled, 0);
  EXPECT_EQ(StrToFloat("1.7976931348623157e308", UsFormatSettings()),
            std::numeric_limits<double>::max());

  struct Case {
    const char* text;
    std::int64_t scaled;
  };
  // Values are in ten-thousandths, rounded half away from zero: "0.00005" is 0.5 units and becomes
  // 1, "1235e-5" is 123.5 and becomes 124, and "123456e-7" is 123.456 and becomes 123. A zero
  // stays zero however large its exponent.
  const Case cases[] = {
      {"12.345", 123450},
      {"0.00005", 1},
      {"-0.00005", -1},
      {"0.00004", 0},
      {"1.5e2", 1500000},
      {"123456e-7", 123},
      {"1235e-5", 124},
      {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
      {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
      {"0e999999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToCurr(c.text, UsFormatSettings()).scaled, c.scaled) << c.text;
  }
  Currency c;
  EXPECT_FALSE(TryStrToCurr("922337203685477.5808", c, UsFormatSettings()));
  // This is half a unit above the maximum and rounds up past it, so the range has to hold after
  // rounding, not just before.
  EXPECT_FALSE(TryStrToCurr("922337203685477.58075", c, UsFormatSettings()));
  EXPECT_FALSE(TryStrToCurr("1e20", c, UsFormatSettings()));
}

TEST(ParseNumberTest, FormattedFloatsParseBackExactly) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> exp10(-30, 30);
  for (const FormatSettings& fs : {UsFormatSettings(), German()}) {
    for (int i = 0; i < 3000; ++i) {
      // The powers of ten from -30 to 30 take the text through both its plain and its exponent
      // form.
      const double v = mant(rng) * std::pow(10.0, exp10(rng));
      const std::string text = FloatToStr(v, fs);
      const double back = StrToFloat(text, fs);
      // FloatToStr keeps 15 significant digits.
      ASSERT_NEAR(back, v, std::fabs(v) * 1e-14) << text;
    }
  }
}

TEST(ParseDateTest, RoundTripsUnderUsGermanAndIsoSettings) {
  struct Setting {
    const char* name;
    FormatSettings fs;
    const char* sample_text;
  };
  const Setting settings[] = {
      {"US", UsFormatSettings(), "12/17/2026"},
      {"German", German(), "17.12.2026"},
      {"ISO", Iso(), "2026-12-17"},
  };
  std::mt19937 rng(3);
  // The range includes negative day numbers, so dates before day zero make the trip as well.
  std::uniform_int_distribution<int> day(-693593, 2958465);
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    const TDateTime sample = EncodeDate(2026, 12, 17);
    EXPECT_EQ(DateToStr(sample, s.fs), s.sample_text);
    EXPECT_EQ(StrToDate(s.sample_text, s.fs, 2026), sample);
    for (int i = 0; i < 2000; ++i) {
      const TDateTime d = day(rng);
      const std::string text = DateToStr(d, s.fs);
      ASSERT_EQ(StrToDate(text, s.fs, 2026), d) << text;
      // The time varies with the counter: i = 61 gives 13:01:07. Milliseconds stay zero because
      // the time formats stop at seconds, and a fraction would be lost in the text.
      const TDateTime dt = CombineDateTime(d, EncodeTime(i % 24, i % 60, (i * 7) % 60, 0));
      const std::string dt_text = DateTimeToStr(dt, s.fs);
      ASSERT_EQ(StrToDateTime(dt_text, s.fs, 2026), dt) << dt_text;
    }
  }
}

TEST(ParseDateTest, TwoDigitYearsAndShortDates) {
  const FormatSettings& us = UsFormatSettings();
  struct Case {
    const char* text;
    int current_year;
    int year;
  };
  // One- and two-digit years fall in the hundred years that start 50 before the current one. For
  // 2026 that is 1976 to 2075, so 76 is 1976 and 75 is 2075. Three digits are taken literally,
  // making "075" the year 75, and a missing year is the current one.
  const Case cases[] = {
      {"1/2/75", 2026, 2075}, {"1/2/76", 2026, 1976}, {"1/2/00", 2026, 2000},
      {"1/2/99", 2026, 1999}, {"1/2/26", 2026, 2026}, {"1/2/49", 2000, 2049},
      {"1/2/50", 2000, 1950}, {"1/2/075", 2026, 75},  {"1/2/5", 1990, 2005},
      {"1/2", 2031, 2031},
  };
  for (const Case& c : cases) {
    int y = 0, m = 0, d = 0;
    DecodeDate(StrToDate(c.text, us, c.current_year), y, m, d);
    EXPECT_EQ(y, c.year) << c.text;
    EXPECT_EQ(m, 1) << c.text;
    EXPECT_EQ(d, 2) << c.text;
  }
  const char* bad[] = {"",          "12",       "13/1/2026", "2/30/2026", "1/2/",          "1//2",
                       "1/2/2026x", "1-2-2026", "١/٢/٢٠٢٦",  "1/2/10000", "1/2/2026 25:00"};
  for (const char* b : bad) {
    TDateTime out = 5;
    EXPECT_FALSE(TryStrToDate(b, out, us, 2026)) << b;
    EXPECT_EQ(out, 5) << b;
  }
  // A day-first date is not swapped to make it fit: 31 is read as the month and refused.
  EXPECT_THROW(StrToDate("31/12/2026", us, 2026), EConvertError);
}

TEST(ParseDateTest, OddShortDateFormatsStillParseAndFormat) {
  // Locales whose short date starts with text, or names no field at all,
  // must not break conversions: the order comes from the format, else m/d/y.
  struct Case {
    const char* format;
    DateOrder order;
    const char* text;
  };
  // Quoted text must not count as a field: the "y" in quotes does not put the year first, and the
  // letters of 'Day' do not set the order. The "gg" and "ww" codes have no part in it either.
  const Case cases[] = {
      {"'Day' d/M/yyyy", DateOrder::kDayMonthYear, "17/12/2026"},
      {"\"y\" M/d/yyyy", DateOrder::kMonthDayYear, "12/17/2026"},
      {"gg yyyy/M/d", DateOrder::kYearMonthDay, "2026/12/17"},
      {"", DateOrder::kMonthDayYear, "12/17/2026"},
      {"ww", DateOrder::kMonthDayYear, "12/17/2026"},
  };
  for (const Case& c : cases) {
    FormatSettings fs;
    fs.short_date_format = c.format;
    EXPECT_EQ(GetDateOrder(c.format), c.order) << c.format;
    EXPECT_EQ(StrToDate(c.text, fs, 2026), EncodeDate(2026, 12, 17)) << c.format;
    EXPECT_NO_THROW(DateToStr(EncodeDate(2026, 12, 17), fs)) << c.format;
  }
}

TEST(ParseTimeTest, ClockFormsAndLimits) {
  const FormatSettings& us = UsFormatSettings();
  struct Case {
    const char* text;
    int ms;  // -1: refused
  };
  // Twelve o'clock wraps: 12:30 AM is 30 minutes, or 1800000 ms, and 12:30 PM is 12.5 hours, or
  // 45000000 ms. A fraction is read as a decimal, so ".5" is 500 ms, and more than three digits
  // are refused. An hour by itself needs AM or PM: "5 PM" reads, "17" does not.
  const Case cases[] = {
      {"0:00", 0},
      {"23:59:59", 86399000},
      {"12:30 AM", 1800000},
      {"12:30 PM", 45000000},
      {"1:05pm", 47100000},
      {"5 PM", 61200000},
      {"PM 5:15", 62100000},
      {"10:20:30.5", 37230500},
      {"10:20:30.123", 37230123},
      {"24:00", -1},
      {"13:00 PM", -1},
      {"12:60", -1},
      {"17", -1},
      {"10:20:30.1234", -1},
      {"10:", -1},
      {"10:20 XM", -1},
  };
  for (const Case& c : cases) {
    TDateTime t = -1;
    const bool ok = TryStrToTime(c.text, t, us);
    if (c.ms < 0) {
      EXPECT_FALSE(ok) << c.text;
      continue;
    }
    ASSERT_TRUE(ok) << c.text;
    // A time is a fraction of a day and rarely exact in binary, so it is rounded to whole
    // milliseconds before comparing.
    EXPECT_EQ(std::llround(t * kMSecsPerDay), c.ms) << c.text;
  }
  // Either half may be missing: a time alone falls on day zero, and a date alone means midnight.
  EXPECT_EQ(StrToDateTime("10:00", us, 2026), EncodeTime(10, 0, 0, 0));
  EXPECT_EQ(StrToDateTime(" 12/31/1999 ", us, 2026), EncodeDate(1999, 12, 31));
  EXPECT_THROW(StrToDateTime("12/31/1999 junk", us, 2026), EConvertError);
}

}  // namespace
}  // namespace vellora::rtl
