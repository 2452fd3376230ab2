// A test's fresh folder that is also the user's home for the program: the
// per-user data (the program folder) and the settings live under it, so
// the real main window starts there as on a first run. For tests of the
// real windows; link vellora_ui_test_support.
#pragma once

#include <stdlib.h>

#include <string>

#include "platform/ui/dialog_service.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::app::testing {

class HomeFolderTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    ui::TestApplication();
    ui::SetApplicationTitle("Vellora");
    setenv("XDG_DATA_HOME", (Folder() + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder() + "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    FolderTest::TearDown();
  }
  std::string ProgramFolder() const { return Folder() + "data/vellora/"; }
};

}  // namespace vellora::app::testing
