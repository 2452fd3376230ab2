#include "platform/ui/wall_clock.h"

#include <ctime>

#include "platform/rtl/date_time.h"

namespace vellora::ui {
namespace {

constexpr long long kSecsPerDay = 86400;
// TDateTime of 1 January 1970.
constexpr int kUnixEpochDate = 25569;

// Offset from UTC, in seconds, in force at the UTC instant utc.
long long OffsetAt(long long utc) {
  const std::time_t t = static_cast<std::time_t>(utc);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

class TSystemClock : public Clock {
 public:
  double Now() const override {
    ::tzset();  // follow a change of TZ
    return rtl::NowLocal();
  }

  int UtcOffsetMinutes(double local_date_time) const override {
    ::tzset();
    rtl::DateTimeParts p;
    if (!rtl::TryDecodeDateTime(local_date_time, p)) {
      return static_cast<int>(OffsetAt(std::time(nullptr)) / 60);
    }
    // The wall-clock reading as seconds, counted as if it were UTC.
    const long long local =
        (static_cast<long long>(rtl::EncodeDate(p.year, p.month, p.day)) - kUnixEpochDate) *
            kSecsPerDay +
        p.hour * 3600LL + p.minute * 60LL + p.second;
    // The offsets in force a day before and a day after the reading: a
    // reading near a change lies between them. It is valid under an offset
    // when that offset is the one in force at the instant it names. Valid
    // under both (the repeated hour) or neither (the skipped hour): the
    // offset before the change.
    const long long before = OffsetAt(local - kSecsPerDay);
    const long long after = OffsetAt(local + kSecsPerDay);
    long long offset = before;
    if (OffsetAt(local - before) != before && OffsetAt(local - after) == after) offset = after;
    return static_cast<int>(offset / 60);
  }
};

}  // namespace

Clock::~Clock() = default;

template <>
Clock& TSeam<Clock>::DefaultInstance() {
  static TSystemClock clock;
  return clock;
}

}  // namespace vellora::ui
