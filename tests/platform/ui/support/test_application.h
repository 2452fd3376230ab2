// The application object of a headless widget test: one TGuardedApplication
// (the program's own, so exceptions escaping a handler are shown as the
// program shows them) on the offscreen platform, made on first use and kept
// for the life of the process, since Qt allows one per process.
// Who may call: tests, on the main thread.
#pragma once

#include "platform/ui/command_guard.h"

namespace vellora::ui {

TGuardedApplication& TestApplication();

}  // namespace vellora::ui
