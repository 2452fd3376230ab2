/*
 * Checks how texts are judged as values of a field type: boolean words, default texts for fields,
 * and the format settings that steer them. The settings from GetFormatSettings are passed on to
 * IsValidDefaultText, so the same text can be valid under one set of separators and invalid under
 * another. The last test pins the fixed settings on which the table of default texts depends.
 */
#include "engine/value_text.h"

#include <gtest/gtest.h>

#include "engine/engine_error.h"
#include "platform/rtl/convert_error.h"

namespace vellora::engine {
namespace {

TEST(ValueTextTest, BooleansAndTheirNormalForm) {
  EXPECT_TRUE(StrToBoolean("TRUE"));
  EXPECT_TRUE(StrToBoolean("true"));
  EXPECT_FALSE(StrToBoolean("False"));
  try {
    StrToBoolean("yes");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'yes' is not a valid boolean value");
  }
  // Case is ignored but blanks aren't trimmed, so a single leading space makes the word invalid.
  EXPECT_THROW(StrToBoolean(" true"), rtl::EConvertError);
  EXPECT_THROW(StrToBoolean(""), rtl::EConvertError);
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  // Each non-zero value becomes 1, so normalised booleans can be compared as numbers.
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(NormalizeBoolean(2), 1);
}

TEST(ValueTextTest, DefaultTextsFitTheirTypes) {
  const TEngineFormatSettings us = GetFormatSettings(0, 0);
  struct Case {
    const char* text;
    std::uint8_t type;
    bool valid;
  };
  // Empty text passes even for a number field. The words for the current moment must suit the
  // type: "now" carries date and time, so a date field refuses it, while a date-and-time field
  // also takes "TIME" alone. Dates are read month first, which makes 31/12/1999 invalid. Integer
  // types are tested on both sides of a limit, such as 65535 and 70000 for a word.
  const Case cases[] = {
      {"", kFldInteger, true},
      {"anything", kFldString, true},
      {"anything", kFldBytes, true},
      {"anything", kFldBlob, true},
      {"now", kFldDateTime, true},
      {"now", kFldDate, false},
      {"Date", kFldDate, true},
      {"time", kFldTime, true},
      {"TIME", kFldDateTime, true},
      {"DATE", kFldTime, false},
      {"12/31/1999", kFldDate, true},
      {"31/12/1999", kFldDate, false},
      {"12/31/1999 10:30", kFldDateTime, true},
      {"10:30 PM", kFldDateTime, true},
      {"10:30 PM", kFldTime, true},
      {"25:00", kFldTime, false},
      {"65535", kFldWord, true},
      {"70000", kFldWord, false},
      {"-1", kFldWord, false},
      {"-32768", kFldSmallInt, true},
      {"32768", kFldSmallInt, false},
      {"2147483647", kFldInteger, true},
      {"2147483648", kFldInteger, false},
      {"1.5", kFldInteger, false},
      {"1.5e3", kFldFloat, true},
      {"nan", kFldFloat, false},
      {"12.345", kFldBcd, true},
      {"1e30", kFldBcd, false},
      {"true", kFldBoolean, true},
      {"yes", kFldBoolean, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidDefaultText(c.text, c.type, us, 2026), c.valid)
        << c.text << " type " << int(c.type);
  }
  // The settings decide the separators.
  TEngineFormatSettings german = us;
  // Only the decimal sign and the date settings change. The thousand separator stays a comma like
  // the new decimal sign, and "1,5" must still pass as a number.
  german.decimal_separator = ',';
  german.date_separator = '.';
  german.short_date_format = "dd.MM.yyyy";
  EXPECT_TRUE(IsValidDefaultText("1,5", kFldFloat, german, 2026));
  EXPECT_FALSE(IsValidDefaultText("1.5", kFldFloat, german, 2026));
  EXPECT_TRUE(IsValidDefaultText("31.12.1999", kFldDate, german, 2026));
}

TEST(ValueTextTest, LanguageZeroHasTheFixedUsSettings) {
  const TEngineFormatSettings s = GetFormatSettings(0, 0);
  EXPECT_EQ(s.currency_string, "$");
  EXPECT_EQ(s.decimal_separator, '.');
  EXPECT_EQ(s.thousand_separator, ',');
  EXPECT_EQ(s.currency_decimals, 2);
  EXPECT_EQ(s.short_date_format, "M/d/yyyy");
  EXPECT_EQ(s.long_date_format, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(s.short_time_format, "h:mm AMPM");
  EXPECT_EQ(s.long_time_format, "h:mm:ss AMPM");
  // The name arrays count from 0, so December is at 11 and Sunday, the first day, at 0.
  EXPECT_EQ(s.short_month_names[11], "Dec");
  EXPECT_EQ(s.long_day_names[0], "Sunday");
  // A non-zero language has to raise here instead of quietly falling back to the fixed settings.
  EXPECT_THROW(GetFormatSettings(0x0409, 0), EKovrinEngineError);
}

}  // namespace
}  // namespace vellora::engine
