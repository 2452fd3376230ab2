#include "tests/platform/ui/support/test_application.h"

#include <cstdlib>

namespace vellora::ui {

TGuardedApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "vellora_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: widgets that tests leave behind may outlive any scope.
  static TGuardedApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new TGuardedApplication(argc, argv);
  }();
  return *app;
}

}  // namespace vellora::ui
