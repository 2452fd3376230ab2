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
  EXPECT_THROW(StrToBoolean(" true"), rtl::EConvertError);
  EXPECT_THROW(StrToBoolean(""), rtl::EConvertError);
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(NormalizeBoolean(2), 1);
}

TEST(ValueTextTest, DefaultTextsFitTheirTypes) {
  const TEngineFormatSettings us = GetFormatSettings(0, 0);
  struct Case {
    const char* text;
    TEngineFieldType type;
    bool valid;
  };
  const Case cases[] = {
      {"", kFieldInteger, true},
      {"anything", kFieldString, true},
      {"anything", kFieldBytes, true},
      {"anything", kFieldBlob, true},
      {"now", kFieldDateTime, true},
      {"now", kFieldDate, false},
      {"Date", kFieldDate, true},
      {"time", kFieldTime, true},
      {"TIME", kFieldDateTime, true},
      {"DATE", kFieldTime, false},
      {"12/31/1999", kFieldDate, true},
      {"31/12/1999", kFieldDate, false},
      {"12/31/1999 10:30", kFieldDateTime, true},
      {"10:30 PM", kFieldDateTime, true},
      {"10:30 PM", kFieldTime, true},
      {"25:00", kFieldTime, false},
      {"65535", kFieldWord, true},
      {"70000", kFieldWord, false},
      {"-1", kFieldWord, false},
      {"-32768", kFieldSmallInt, true},
      {"32768", kFieldSmallInt, false},
      {"2147483647", kFieldInteger, true},
      {"2147483648", kFieldInteger, false},
      {"1.5", kFieldInteger, false},
      {"1.5e3", kFieldFloat, true},
      {"nan", kFieldFloat, false},
      {"12.345", kFieldBCD, true},
      {"1e30", kFieldBCD, false},
      {"true", kFieldBoolean, true},
      {"yes", kFieldBoolean, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidDefaultText(c.text, c.type, us, 2026), c.valid)
        << c.text << " type " << int(c.type);
  }
  // The settings decide the separators.
  TEngineFormatSettings german = us;
  german.decimal_separator = ',';
  german.date_separator = '.';
  german.short_date_format = "dd.MM.yyyy";
  EXPECT_TRUE(IsValidDefaultText("1,5", kFieldFloat, german, 2026));
  EXPECT_FALSE(IsValidDefaultText("1.5", kFieldFloat, german, 2026));
  EXPECT_TRUE(IsValidDefaultText("31.12.1999", kFieldDate, german, 2026));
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
  EXPECT_EQ(s.short_month_names[11], "Dec");
  EXPECT_EQ(s.long_day_names[0], "Sunday");
  EXPECT_THROW(GetFormatSettings(0x0409, 0), EKovrinEngineError);
}

}  // namespace
}  // namespace vellora::engine
