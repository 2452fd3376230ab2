// A test's fresh folder that is also the user's home for the program: the
// per-user data (the program folder) and the settings live under it, so
// the real main window starts there as on a first run. For tests of the
// real windows; link vellora_ui_test_support.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/dialog_service.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/scoped_env.h"

namespace vellora::app::testing {

class HomeFolderTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    ui::TestApplication();
    ui::SetApplicationTitle("Vellora");
    data_home_.emplace("XDG_DATA_HOME", Folder() + "data");
    config_home_.emplace("XDG_CONFIG_HOME", Folder() + "config");
  }
  void TearDown() override {
    config_home_.reset();
    data_home_.reset();
    FolderTest::TearDown();
  }
  std::string ProgramFolder() const { return Folder() + "data/vellora/"; }

 private:
  std::optional<test_support::TScopedEnv> data_home_;
  std::optional<test_support::TScopedEnv> config_home_;
};

}  // namespace vellora::app::testing
