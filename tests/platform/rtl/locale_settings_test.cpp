/*
 * Converts a LocaleDescription, which holds strftime patterns and monetary conventions, into
 * FormatSettings and checks the resulting fields. The date cases then send the settings on through
 * DateToStr, GetDateOrder and StrToDate, so a converted format must also work for writing and
 * reading. Most descriptions are filled in by hand and do not depend on the locales installed; the
 * last test asks the system through DescribePosixLocale.
 */
#include "platform/rtl/locale_settings.h"

#include <gtest/gtest.h>

#include "platform/rtl/format_date_time.h"
#include "platform/rtl/parse_date_time.h"

namespace vellora::rtl {
namespace {

TEST(LocaleSettingsTest, StrftimeFormatsBecomeShortDateFormats) {
  struct Case {
    const char* locale;
    const char* date_format;
    const char* short_date;
    char separator;
    DateOrder order;
    const char* formatted;  // 17 December 2026
  };
  // The separator comes from the text between the fields, and '/' stands in where that text is
  // just spaces or multi-byte characters. Letters are quoted one at a time, so the "D", "a" and
  // "y" of "Day" are not taken for date fields. A pattern with no usable date field, such as "%A",
  // falls back to "M/d/yyyy".
  const Case cases[] = {
      {"US", "%m/%d/%Y", "MM/dd/yyyy", '/', DateOrder::kMonthDayYear, "12/17/2026"},
      {"C", "%m/%d/%y", "MM/dd/yy", '/', DateOrder::kMonthDayYear, "12/17/26"},
      {"German", "%d.%m.%Y", "dd.MM.yyyy", '.', DateOrder::kDayMonthYear, "17.12.2026"},
      {"ISO", "%F", "yyyy-MM-dd", '-', DateOrder::kYearMonthDay, "2026-12-17"},
      {"Czech", "%-d.%-m.%Y", "d.M.yyyy", '.', DateOrder::kDayMonthYear, "17.12.2026"},
      {"Korean", "%Y. %m. %d.", "yyyy. MM. dd.", '.', DateOrder::kYearMonthDay, "2026. 12. 17."},
      // Native digits and leading text: fields keep their order, digits stay Latin.
      {"Persian", "%Oy/%Om/%Od", "yy/MM/dd", '/', DateOrder::kYearMonthDay, "26/12/17"},
      {"Chinese", "%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5",
       "yyyy\xE5\xB9\xB4MM\xE6\x9C\x88"
       "dd\xE6\x97\xA5",
       '/', DateOrder::kYearMonthDay,
       "2026\xE5\xB9\xB4"
       "12\xE6\x9C\x88"
       "17\xE6\x97\xA5"},
      {"Day-name first", "%a %d %b %Y", "ddd dd MMM yyyy", '/', DateOrder::kDayMonthYear,
       "Thu 17 Dec 2026"},
      {"Letters", "Day %d of %m, %Y", "'D''a''y' dd 'o''f' MM, yyyy", ',', DateOrder::kDayMonthYear,
       "Day 17 of 12, 2026"},
      {"No date field", "%A", "M/d/yyyy", '/', DateOrder::kMonthDayYear, "12/17/2026"},
  };
  const TDateTime day = EncodeDate(2026, 12, 17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    LocaleDescription d;
    d.date_format = c.date_format;
    const FormatSettings fs = FormatSettingsFromLocale(d);
    EXPECT_EQ(fs.short_date_format, c.short_date);
    EXPECT_EQ(fs.date_separator, c.separator);
    EXPECT_EQ(GetDateOrder(fs.short_date_format), c.order);
    EXPECT_EQ(DateToStr(day, fs), c.formatted);
    // Numbers joined by the separator always parse, in the format's order.
    const char sep = fs.date_separator;
    // The year is written with four digits even where the format has "yy", so this check does not
    // depend on how short years are resolved. The "Letters" row, for example, reads "17,12,2026".
    const std::string numeric =
        c.order == DateOrder::kYearMonthDay   ? std::string("2026") + sep + "12" + sep + "17"
        : c.order == DateOrder::kDayMonthYear ? std::string("17") + sep + "12" + sep + "2026"
                                              : std::string("12") + sep + "17" + sep + "2026";
    EXPECT_EQ(StrToDate(numeric, fs, 2026), day) << numeric;
  }
}

TEST(LocaleSettingsTest, TimeSymbolsAndCurrencyPlacement) {
  LocaleDescription us;
  us.time_format = "%r";
  us.am = "AM";
  us.pm = "PM";
  us.currency_symbol = "$";
  us.currency_digits = 2;
  us.positive_symbol_precedes = 1;
  us.positive_separated_by_space = 0;
  us.negative_symbol_precedes = 1;
  us.negative_separated_by_space = 0;
  // Position 1 puts the sign ahead of both amount and symbol. With a leading "$" and no space,
  // that makes the negative format 1, as in -$1.00.
  us.negative_sign_position = 1;
  us.thousands_separator = ",";
  us.decimal_point = ".";
  FormatSettings fs = FormatSettingsFromLocale(us);
  EXPECT_EQ(fs.short_time_format, "hh:mm AMPM");
  EXPECT_EQ(fs.long_time_format, "hh:mm:ss AMPM");
  EXPECT_EQ(fs.currency_format, 0);
  EXPECT_EQ(fs.negative_currency_format, 1);

  LocaleDescription de;
  de.time_format = "%T";
  de.decimal_point = ",";
  de.thousands_separator = ".";
  de.currency_symbol = "\xE2\x82\xAC";
  de.currency_digits = 2;
  de.positive_symbol_precedes = 0;
  de.positive_separated_by_space = 1;
  de.negative_symbol_precedes = 0;
  de.negative_separated_by_space = 1;
  de.negative_sign_position = 1;
  // Month names count from zero, so index 2 is March. The other entries stay empty, which the
  // "April" check relies on.
  de.months[2] = "M\xC3\xA4rz";
  fs = FormatSettingsFromLocale(de);
  EXPECT_EQ(fs.long_time_format, "hh:mm:ss");
  EXPECT_EQ(fs.decimal_separator, ',');
  EXPECT_EQ(fs.thousand_separator, '.');
  // A comma is already the decimal mark here, so lists are separated by ';'.
  EXPECT_EQ(fs.list_separator, ';');
  EXPECT_EQ(fs.currency_string, "\xE2\x82\xAC");
  // Formats 3 and 8 put the symbol after the amount with a space, the minus leading: the same
  // numbers the German() test settings use.
  EXPECT_EQ(fs.currency_format, 3);
  EXPECT_EQ(fs.negative_currency_format, 8);
  EXPECT_EQ(fs.long_month_names[2], "M\xC3\xA4rz");
  EXPECT_EQ(fs.long_month_names[3], "April");  // missing names keep the default
  EXPECT_EQ(FormatDateTime("tt", EncodeTime(9, 5, 7, 0), fs), "09:05:07");

  LocaleDescription odd;
  // The '.' moves into time_separator while the format keeps ':' as its placeholder, so "%l.%M %p"
  // becomes "h:mm AMPM".
  odd.time_format = "%l.%M %p";
  odd.decimal_point = ",";
  // Three bytes in UTF-8, too long for the single char of thousand_separator, so an ordinary space
  // takes its place.
  odd.thousands_separator = "\xE2\x80\xAF";  // narrow no-break space
  fs = FormatSettingsFromLocale(odd);
  EXPECT_EQ(fs.short_time_format, "h:mm AMPM");
  EXPECT_EQ(fs.time_separator, '.');
  EXPECT_EQ(fs.thousand_separator, ' ');
  LocaleDescription clash;
  // With no thousands separator given, the default ',' would equal the decimal mark and make
  // numbers ambiguous; '.' is used instead.
  clash.decimal_point = ",";
  EXPECT_EQ(FormatSettingsFromLocale(clash).thousand_separator, '.');
}

TEST(LocaleSettingsTest, TheCLocaleReadsAndUnknownLocalesAreRefused) {
  LocaleDescription d;
  // Stops the test on failure, because the checks below read what this call stores in d.
  ASSERT_TRUE(DescribePosixLocale("C", d));
  EXPECT_EQ(d.date_format, "%m/%d/%y");
  const FormatSettings fs = FormatSettingsFromLocale(d);
  EXPECT_EQ(fs.short_date_format, "MM/dd/yy");
  EXPECT_EQ(fs.decimal_separator, '.');
  EXPECT_EQ(fs.thousand_separator, ',');  // C has none: the default
  EXPECT_EQ(fs.currency_string, "$");
  EXPECT_EQ(fs.currency_decimals, 2);
  EXPECT_EQ(fs.long_time_format, "hh:mm:ss");
  EXPECT_EQ(fs.long_day_names[0], "Sunday");
  // The C format writes a two-digit year, "12/31/99". Read with 2026 as the current year, 99 comes
  // back as 1999 and not 2099.
  EXPECT_EQ(StrToDate(DateToStr(EncodeDate(1999, 12, 31), fs), fs, 2026), EncodeDate(1999, 12, 31));
  EXPECT_FALSE(DescribePosixLocale("xx_NOWHERE.UTF-8", d));
}

}  // namespace
}  // namespace vellora::rtl
