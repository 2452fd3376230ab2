// The wall clock of the calendar: local now as a TDateTime (days since
// 30 December 1899, local time of day as the fraction) and the local offset
// from UTC at an instant, which changes with daylight-saving time.
// Who may call: anything on the GUI thread; tests install a fixed clock.
#pragma once

#include "platform/ui/seam.h"

namespace vellora::ui {

class Clock {
 public:
  virtual ~Clock();
  // Local date and time now.
  virtual double Now() const = 0;
  // Minutes to add to UTC to get local time at the local instant
  // local_date_time (TDateTime); east of Greenwich is positive. An instant
  // that does not exist or exists twice around a change takes the offset in
  // force before the change.
  virtual int UtcOffsetMinutes(double local_date_time) const = 0;
};

// A clock stopped at one local instant with one fixed offset, for tests.
class TFixedClock : public Clock {
 public:
  explicit TFixedClock(double now, int utc_offset_minutes = 0)
      : now_(now), offset_(utc_offset_minutes) {}
  double Now() const override { return now_; }
  int UtcOffsetMinutes(double) const override { return offset_; }
  void Set(double now) { now_ = now; }

 private:
  double now_;
  int offset_;
};

using ClockSeam = TSeam<Clock>;
inline Clock& WallClock() { return ClockSeam::Current(); }

}  // namespace vellora::ui
