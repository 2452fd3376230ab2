// The pause of the main window's 30-second refresh. Every window and
// command that works on the tables (the event editor, notes, the almanac,
// the pages, backup, restore, repair) holds a TRefreshPause while it is
// open or running; the refresh runs only while none is held, so it never
// reloads the event cache under an open editor.
//
// Contract: pauses nest and count; the count never goes below zero. The
// refresh asks RefreshPaused() at each tick; nothing else starts or stops
// the timer.
// Who may call: the GUI thread.
#pragma once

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

}  // namespace vellora::app
