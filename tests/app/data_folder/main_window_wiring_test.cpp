// The commands on the real main window, as the menu will call them: the
// host it fills, a backup and restore with its own tables, and the month
// picture of its client area below the toolbar.
#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "app/windows/data_commands.h"
#include "app/windows/main_window.h"
#include "app/windows/month_picture.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::app {
namespace {

// Each fake is declared before its override. Members are built in that order and destroyed in
// reverse, so the overrides are in place before the test body creates the window and end before
// their fakes do.
class MainWindowWiringTest : public testing::HomeFolderTest {
 protected:
  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeHelpService help_;
  ui::HelpSeam::Override use_help_{help_};
  // The date counts days, so adding 0.5 sets the clock to noon on 17 December 2026.
  ui::TFixedClock clock_{rtl::EncodeDate(2026, 12, 17) + 0.5};
  ui::ClockSeam::Override use_clock_{clock_};
};

TEST_F(MainWindowWiringTest, BackupRestoreAndPictureOnTheRealWindow) {
  TFormVelloraMain window({});
  // The rest uses the window's tables, so the test stops here if startup gave up.
  ASSERT_FALSE(window.StartupAborted());
  window.show();
  {
    // Written in its own block, so this store is gone before the backup command looks up the
    // folder.
    ui::TSettingsStore store;
    store.WriteString("Backup Directory", Path("backup"));
  }
  TDataHost host = window.DataHost();
  dialogs_.Answer(ui::mrOk);
  BackuptoFloppyDisk1Click(host);
  EXPECT_TRUE(std::filesystem::exists(Path("backup") + "/event.dat"));
  dialogs_.Answer(ui::mrYes);
  dialogs_.Answer(ui::mrOk);
  DataRestore1Click(host);
  EXPECT_EQ(dialogs_.Texts().back(), "Operation Complete.");
  EXPECT_TRUE(window.State().Tables.Table1.Active() && window.State().Tables.Table2.Active() &&
              window.State().Tables.Table3.Active());

  QWidget* client = window.centralWidget();
  ASSERT_NE(client, nullptr);
  ASSERT_NE(window.Panel1, nullptr);
  // MonthAreaPicture returns a callable; the second pair of parentheses runs it and yields the
  // image. With a client 600 high and a toolbar of 40, the picture is 560 high.
  const QImage picture = MonthAreaPicture(client, window.Panel1->height())();
  EXPECT_EQ(picture.size(), QSize(client->width(), client->height() - window.Panel1->height()));
  // Saved for viewing only when the variable is set; otherwise getenv returns null and nothing is
  // written.
  if (const char* keep = std::getenv("VELLORA_KEEP_PICTURE")) picture.save(keep);
  window.close();
}

}  // namespace
}  // namespace vellora::app
