// The one application object of a headless test program: made on first use
// on the offscreen platform and kept for the life of the process (Qt allows
// one per process, and widgets a failed test leaves behind may outlive any
// scope).
//
// Contract: HeadlessApplication<T>() sets QT_QPA_PLATFORM to "offscreen",
// then constructs a T (QGuiApplication, QApplication or a subclass taking
// (int&, char**)) on its first call and answers the same object on every
// later one. A program asks for one type only.
// Who may call: tests and the programs they start, on the main thread.
#pragma once

#include <stdlib.h>

namespace vellora::test_support {

template <class TApplication>
TApplication& HeadlessApplication() {
  static int argc = 1;
  static char name[] = "vellora_test";
  static char* argv[] = {name, nullptr};
  static TApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new TApplication(argc, argv);
  }();
  return *app;
}

}  // namespace vellora::test_support
