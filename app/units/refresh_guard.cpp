/*
 * Keeps one unsynchronized count of live TRefreshPause objects and compares table times for the
 * refresh.
 */
#include "app/units/refresh_guard.h"

namespace vellora::app {
namespace {
int pause_count = 0;
}  // namespace

TRefreshPause::TRefreshPause() {
  ++pause_count;
}
TRefreshPause::~TRefreshPause() {
  --pause_count;
}

bool RefreshPaused() {
  return pause_count > 0;
}
int RefreshPauseCount() {
  return pause_count;
}

bool TableChanged(rtl::TDateTime now, rtl::TDateTime last_read,
                  std::optional<rtl::TDateTime> failed) {
  // An empty failed differs from every time, so last_read alone decides.
  return now != last_read && now != failed;
}

}  // namespace vellora::app
