// The local clock: offsets from UTC on both sides of daylight-saving
// changes, including the skipped and the repeated hour, in two zones.
#include "platform/ui/wall_clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "platform/rtl/date_time.h"
#include "tests/support/scoped_env.h"

namespace vellora::ui {
namespace {

// The process's time zone for one scope.
class TScopedZone {
 public:
  // env_ has already set TZ when this body runs, so tzset() reads the new zone rather than the old
  // one.
  explicit TScopedZone(const std::string& zone) : env_("TZ", zone) { ::tzset(); }

 private:
  // Destroyed after env_, so the zone is read again once TZ is restored.
  struct Restore {
    ~Restore() { ::tzset(); }
  } restore_;
  // Must stay declared below restore_. Members are destroyed in reverse order, and if the two were
  // swapped tzset() would run while TZ still named the test's zone.
  test_support::TScopedEnv env_;
};

// A date-time counted in days: the date gives the whole part and the time the fraction, so 12:00
// adds 0.5.
double At(int year, int month, int day, int hour, int minute) {
  return rtl::EncodeDate(year, month, day) + rtl::EncodeTime(hour, minute, 0, 0);
}

TEST(WallClockTest, OffsetsAcrossDaylightSavingChanges) {
  const struct {
    const char* zone;
    double local;
    // Minutes to add to UTC to get local time, so zones west of Greenwich are negative: five hours
    // behind is -300, five and a half ahead is 330.
    int offset;
    const char* label;
  } cases[] = {
      // New York 2024: 02:00 becomes 03:00 on 10 March; 02:00 becomes
      // 01:00 on 3 November.
      {"America/New_York", At(2024, 1, 15, 12, 0), -300, "winter"},
      {"America/New_York", At(2024, 3, 10, 1, 59), -300, "last minute before the change"},
      {"America/New_York", At(2024, 3, 10, 2, 30), -300, "skipped hour: offset before"},
      {"America/New_York", At(2024, 3, 10, 3, 0), -240, "first minute after"},
      {"America/New_York", At(2024, 7, 4, 0, 0), -240, "summer midnight"},
      {"America/New_York", At(2024, 11, 3, 0, 59), -240, "before the repeated hour"},
      {"America/New_York", At(2024, 11, 3, 1, 30), -240, "repeated hour: offset before"},
      {"America/New_York", At(2024, 11, 3, 2, 0), -300, "after the repeated hour"},
      // Berlin 2024: 02:00 becomes 03:00 on 31 March; 03:00 becomes 02:00
      // on 27 October.
      {"Europe/Berlin", At(2024, 1, 15, 12, 0), 60, "winter"},
      {"Europe/Berlin", At(2024, 3, 31, 1, 59), 60, "last minute before the change"},
      {"Europe/Berlin", At(2024, 3, 31, 2, 30), 60, "skipped hour: offset before"},
      {"Europe/Berlin", At(2024, 3, 31, 3, 0), 120, "first minute after"},
      {"Europe/Berlin", At(2024, 10, 27, 1, 59), 120, "before the repeated hour"},
      {"Europe/Berlin", At(2024, 10, 27, 2, 30), 120, "repeated hour: offset before"},
      {"Europe/Berlin", At(2024, 10, 27, 3, 0), 60, "after the repeated hour"},
      {"Europe/Berlin", At(1975, 7, 1, 12, 0), 60, "no daylight saving that year"},
      {"Asia/Kolkata", At(2024, 6, 1, 12, 0), 330, "half-hour zone"},
      {"UTC", At(2024, 6, 1, 12, 0), 0, "UTC"},
  };
  for (const auto& c : cases) {
    // Without its zone file the C library quietly falls back to UTC, and the offsets below would
    // fail for a misleading reason.
    ASSERT_TRUE(std::filesystem::exists(std::string("/usr/share/zoneinfo/") + c.zone))
        << "tzdata is needed";
    // Lives for one pass of the loop, so TZ is restored before the next row sets its own.
    TScopedZone zone(c.zone);
    EXPECT_EQ(WallClock().UtcOffsetMinutes(c.local), c.offset) << c.zone << ", " << c.label;
  }
}

TEST(WallClockTest, NowIsLocalTime) {
  // UTC alone would also pass if Now() returned UTC; the zone 330 minutes ahead tells the two
  // apart.
  for (const auto& [zone, offset] : {std::pair{"UTC", 0}, std::pair{"Asia/Kolkata", 330}}) {
    SCOPED_TRACE(zone);
    TScopedZone scoped(zone);
    const std::time_t before = std::time(nullptr);
    const double now = WallClock().Now();
    const std::time_t after = std::time(nullptr);
    // Seconds since 1970 turned into local days: t = 0 in UTC gives 25569.0, and with offset 330
    // it gives 25569 + 19800 / 86400, which is 05:30 on that day.
    const auto local = [&](std::time_t t) { return (t + offset * 60) / 86400.0 + 25569.0; };
    EXPECT_GE(now, local(before));
    // std::time() drops the fraction of a second, so Now() may lie up to a second past after.
    EXPECT_LE(now, local(after + 1));
  }
}

}  // namespace
}  // namespace vellora::ui
