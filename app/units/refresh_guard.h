// The pause of the main window's 30-second refresh, and the refresh's
// decision whether a table changed. Every window and command that works on
// the tables (the event editor, notes, the almanac, the pages, backup,
// restore, repair) holds a TRefreshPause while it is open or running; the
// refresh runs only while none is held, so it never reloads the event cache
// under an open editor.
//
// Contract: pauses nest and count; the count never goes below zero. The
// refresh asks RefreshPaused() at each tick; nothing else starts or stops
// the timer. TableChanged compares the tables' own last-update times, never
// this machine's clock, so a clock ahead or behind never hides a change.
// Who may call: the GUI thread.
#pragma once

#include <optional>

#include "platform/rtl/date_time.h"

namespace vellora::app {

class TRefreshPause {
 public:
  TRefreshPause();
  ~TRefreshPause();
  TRefreshPause(const TRefreshPause&) = delete;
  TRefreshPause& operator=(const TRefreshPause&) = delete;
};

// True while at least one TRefreshPause is held.
bool RefreshPaused();
int RefreshPauseCount();

// Whether a table another process may write must be read again: its
// last-update time now differs from the one last read, and from the one
// whose reading failed (failed: a damaged record is told once, not at every
// tick; the next change of the table is read again).
bool TableChanged(rtl::TDateTime now, rtl::TDateTime last_read,
                  std::optional<rtl::TDateTime> failed = std::nullopt);

}  // namespace vellora::app
