/*
 * Checks the conversions between calendar dates, clock times and day serials, where serial 0 is 30
 * December 1899 and the fraction is the time of day. Known values, a day-by-day walk and Python's
 * calendar test the dates; random times and time stamps test the rest. Time stamps count days from
 * 1 January 0001 as day 1, so their day number is the serial plus 693594. Random inputs use fixed
 * seeds, so a failure repeats.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "platform/rtl/convert_error.h"
#include "tests/support/test_paths.h"

namespace vellora::rtl {
namespace {

TEST(DateTimeTest, KnownDatesEncodeToTheirDayNumbers) {
  struct Case {
    int y, m, d;
    double serial;
    // Weekdays run from 1 for Sunday to 7 for Saturday.
    int weekday;
  };
  const Case cases[] = {
      {1899, 12, 30, 0, 7},       {1899, 12, 29, -1, 6},    {1900, 1, 1, 2, 2},
      {2000, 1, 1, 36526, 7},     {2000, 2, 29, 36585, 3},  {1, 1, 1, -693593, 2},
      {9999, 12, 31, 2958465, 6}, {2026, 12, 17, 46373, 5},
  };
  for (const Case& c : cases) {
    // Labels a failure with the date as one number, such as 20000229.
    SCOPED_TRACE(c.y * 10000 + c.m * 100 + c.d);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    int y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(DayOfWeek(c.serial), c.weekday);
  }
}

TEST(DateTimeTest, EveryDayRoundTripsAndWeekdaysCycle) {
  // Walks a wide span day by day: each decode must re-encode to itself and
  // the weekday must advance by one.
  int prev_weekday = DayOfWeek(-700);
  // The span runs from 1898 into 2119, so it crosses 1900 and 2100, which are not leap years, and
  // 2000, which is.
  for (int serial = -699; serial < 80000; ++serial) {
    const DateTimeParts p = DecodeDateTime(serial);
    ASSERT_EQ(EncodeDate(p.year, p.month, p.day), serial);
    // After 7 comes 1: 7 % 7 + 1 is 1, while 3 % 7 + 1 is 4.
    ASSERT_EQ(p.day_of_week, prev_weekday % 7 + 1);
    prev_weekday = p.day_of_week;
  }
}

TEST(DateTimeTest, AgreesWithPythonsCalendar) {
  // Python's proleptic Gregorian calendar as an independent oracle: it
  // prints random day serials with their date and weekday (1 = Sunday).
  const std::string cmd = std::string(VELLORA_PYTHON) +
                          " -c \"import datetime as d, random; r = random.Random(5); b = "
                          "d.date(1899, 12, 30)\n"
                          "for _ in range(3000):\n"
                          " n = r.randint(-693593, 2958465); x = b + d.timedelta(days=n)\n"
                          " print(n, x.year, x.month, x.day, x.isoweekday() % 7 + 1)\"";
  // pclose is the deleter, so the pipe is also closed when an ASSERT leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  long serial = 0;
  int year = 0, month = 0, day = 0, weekday = 0, lines = 0;
  while (std::fscanf(pipe.get(), "%ld %d %d %d %d", &serial, &year, &month, &day, &weekday) == 5) {
    const DateTimeParts p = DecodeDateTime(static_cast<double>(serial));
    ASSERT_EQ(p.year, year) << serial;
    ASSERT_EQ(p.month, month) << serial;
    ASSERT_EQ(p.day, day) << serial;
    ASSERT_EQ(p.day_of_week, weekday) << serial;
    ASSERT_EQ(EncodeDate(year, month, day), static_cast<double>(serial));
    ++lines;
  }
  // The loop also ends quietly if Python fails to start or stops halfway; the count turns that
  // into a failure.
  EXPECT_EQ(lines, 3000);
}

TEST(DateTimeTest, CalendarRulesAndInvalidInputs) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
  // 123 is a marker: a Try function that fails must leave its output as it was, which is checked
  // after the five calls.
  TDateTime out = 123;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, out));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, out));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, out));
  EXPECT_EQ(out, 123);
  EXPECT_THROW(EncodeDate(2023, 4, 31), EConvertError);
  EXPECT_THROW(DecodeDateTime(std::numeric_limits<double>::quiet_NaN()), EConvertError);
  // The serials run from -693593 to 2958465, the years 1 to 9999, and these two lie outside on
  // either side.
  EXPECT_THROW(DecodeDateTime(3e6), EConvertError);
  EXPECT_THROW(DecodeDateTime(-1e6), EConvertError);
}

TEST(DateTimeTest, TimesDecodeToTheMillisecondAndNegativeDatesKeepForwardTime) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ms_of_day(0, 86399999);
  for (int i = 0; i < 2000; ++i) {
    const int ms = ms_of_day(rng);
    // Splits the milliseconds into clock parts: 45296789 becomes 12:34:56.789.
    const TDateTime t = EncodeTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    // Added to 40000, the fraction is no longer exact, so decoding has to round to the nearest
    // millisecond to get ms back.
    const DateTimeParts p = DecodeDateTime(40000 + t);
    ASSERT_EQ(((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.msec, ms);
  }
  // Before the epoch the time still counts forward from midnight.
  const TDateTime v = CombineDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_EQ(v, -1.25);
  const DateTimeParts p = DecodeDateTime(v);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 6);
  // A value a hair before midnight rounds into the next day, not to 24:00.
  const DateTimeParts q = DecodeDateTime(1.0 - 1e-10);
  EXPECT_EQ(q.day, 31);
  EXPECT_EQ(q.hour, 0);
}

TEST(DateTimeTest, StoredTimeStampsRoundTrip) {
  const TTimeStamp epoch = DateTimeToTimeStamp(0.0);
  EXPECT_EQ(epoch.Date, 693594);
  EXPECT_EQ(epoch.Time, 0);
  const TTimeStamp first = DateTimeToTimeStamp(EncodeDate(1, 1, 1));
  EXPECT_EQ(first.Date, 1);
  const TTimeStamp t = DateTimeToTimeStamp(-1.25);  // 29 December 1899, 06:00
  EXPECT_EQ(t.Date, 693593);
  EXPECT_EQ(t.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(t), -1.25);
  EXPECT_EQ(TimeStampToMSecs(t), 693593.0 * 86400000 + 6 * 3600000);
  std::mt19937 rng(17);
  // 3652059 is 31 December 9999, that is 2958465 + 693594.
  std::uniform_int_distribution<int> day(1, 3652059);
  std::uniform_int_distribution<int> ms(0, 86399999);
  for (int i = 0; i < 2000; ++i) {
    // The time comes first in TTimeStamp, then the date.
    const TTimeStamp s{ms(rng), day(rng)};
    const TTimeStamp back = DateTimeToTimeStamp(TimeStampToDateTime(s));
    ASSERT_EQ(back.Date, s.Date);
    ASSERT_EQ(back.Time, s.Time);
    const TTimeStamp via_ms = MSecsToTimeStamp(TimeStampToMSecs(s));
    ASSERT_EQ(via_ms.Date, s.Date);
    ASSERT_EQ(via_ms.Time, s.Time);
  }
  TTimeStamp out;
  TDateTime dt = 0;
  EXPECT_FALSE(TryMSecsToTimeStamp(std::nan(""), out));
  EXPECT_FALSE(TryMSecsToTimeStamp(0.0, out));  // day 0 is before 1 January 0001
  // One day past the last valid one.
  EXPECT_FALSE(TryMSecsToTimeStamp(3652060.0 * 86400000, out));
  // Time runs from 0 to 86399999, so a full day of milliseconds is already out of range.
  EXPECT_FALSE(TryTimeStampToDateTime(TTimeStamp{86400000, 5}, dt));
  EXPECT_FALSE(TryTimeStampToDateTime(TTimeStamp{0, 0}, dt));
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 5}), EConvertError);
}

}  // namespace
}  // namespace vellora::rtl
