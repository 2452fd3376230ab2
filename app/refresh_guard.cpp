/*
 * Counts the pause objects alive: constructors add one, destructors take it off, so nested pauses
 * end with the outermost.
 */
#include "app/refresh_guard.h"

namespace vellora::app {
namespace {
int pause_count = 0;
}  // namespace

TRefreshPause::TRefreshPause() { ++pause_count; }
TRefreshPause::~TRefreshPause() { --pause_count; }

bool RefreshPaused() { return pause_count > 0; }
int RefreshPauseCount() { return pause_count; }

}  // namespace vellora::app
