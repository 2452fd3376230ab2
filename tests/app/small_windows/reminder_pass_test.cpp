// The reminder pass as a process on a fixture data folder: the real main
// window started with the command line "notes" and today fixed.
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "app/units/calendar_tables.h"
#include "app/units/paths.h"
#include "app/units/reminders.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/settings_store.h"
#include "tests/app/small_windows/small_windows_support.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

const TDateTime kChristmas2024 = rtl::EncodeDate(2024, 12, 25);

class ReminderPassTest : public testing::FolderTest {
 protected:
  std::string ProgramFolder() const { return Folder() + "data/vellora/"; }

  // The tables of the program folder, as a first start makes them.
  void Fill(const std::vector<testing::NoteRow>& notes, const std::vector<TEventCacheRec>& events) {
    PrepareProgramFolder(ProgramFolder());
    TCalendarTables tables;
    MakeAndOpen(tables, ProgramFolder());
    for (const auto& n : notes) testing::AppendNote(tables.Table2, n);
    for (const auto& e : events) testing::AppendEvent(tables.Table1, e);
    tables.CloseAll();
  }

  struct Run {
    int exit_code = -1;
    std::string out;
  };
  Run Pass(const std::string& holidays) {
    std::filesystem::create_directories(Folder() + "config/vellora");
    {
      test_support::TScopedEnv config_home("XDG_CONFIG_HOME", Folder() + "config");
      ui::TSettingsStore().WriteString("Holidays", holidays);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(Folder() + "data"));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(Folder() + "config"));
    p.setProcessEnvironment(env);
    p.start(VELLORA_SMALL_WINDOWS_HELPER, {"pass", QString::number(kChristmas2024 + 0.4, 'f', 6)});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString()};
  }
};

TEST_F(ReminderPassTest, ShowsTodaysRemindersUnderTheThreeHeadingsAndEnds) {
  Fill({{kChristmas2024, "Call Ann", true, "Main"},
        {kChristmas2024, "second note", true, "Main"},
        {kChristmas2024 + 1, "tomorrow", true, "Main"}},
       {testing::OneTimeEvent(kChristmas2024, "Dinner at six", true),
        testing::OneTimeEvent(kChristmas2024, "Not reminded", false)});
  const Run run = Pass(kDefaultHolidays);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // The caption's long date is the locale's.
  const std::string caption = "caption: Reminders for ";
  ASSERT_EQ(run.out.rfind(caption, 0), 0u) << run.out;
  const std::size_t text = run.out.find('\n') + 1;
  EXPECT_NE(run.out.substr(0, text).find("2024"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(text),
            "\nHolidays\n\nChristmas Day\n\nEvents\n\nDinner at six\n\nNotes\n\nCall Ann\n");
  // The month fill's files, for the monitor program.
  EXPECT_EQ(ReadListFile(ProgramFolder() + "Hol.txt"), std::vector<std::string>{"Christmas Day"});
  EXPECT_EQ(ReadListFile(ProgramFolder() + "Event.txt"), std::vector<std::string>{"Dinner at six"});
  // The hidden main window wrote none of its settings.
  test_support::TScopedEnv config_home("XDG_CONFIG_HOME", Folder() + "config");
  EXPECT_FALSE(ui::TSettingsStore().ValueExists("Left"));
  EXPECT_TRUE(ui::TSettingsStore().ValueExists(kNoteReadValue));
}

TEST_F(ReminderPassTest, NothingToRemindEndsAtOnceWithoutAWindow) {
  // Switch 30 off, and a note of today without its Reminder flag.
  Fill({{kChristmas2024, "quiet", false, "Main"}},
       {testing::OneTimeEvent(kChristmas2024, "Not reminded", false)});
  const Run run = Pass("111111111111111111111000000010");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace vellora::app
