/*
 * Delegates to the shared headless helper, naming TGuardedApplication as the class to instantiate.
 */
#include "tests/platform/ui/support/test_application.h"

#include "tests/support/headless_application.h"

namespace vellora::ui {

TGuardedApplication& TestApplication() {
  return test_support::HeadlessApplication<TGuardedApplication>();
}

}  // namespace vellora::ui
