// The reminder rules without a window: today's note, the pass's lists and
// files, the saved lists of Today's Reminders, and the two log-on entries.
#include "app/units/reminders.h"

#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/units/app_settings.h"
#include "app/units/calendar_tables.h"
#include "app/units/month_fill.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/autostart_entries.h"
#include "platform/ui/settings_store.h"
#include "tests/app/small_windows/small_windows_support.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/support/scoped_env.h"

namespace vellora::app {
namespace {

// Calls the reminder functions directly and compares what they return with the list files,
// settings and autostart entries they leave behind. The fixtures take their paths from
// FolderTest's Folder(). Dates are whole days, and a fraction added to one stands for the time of
// day, which the code under test has to ignore when it matches today. The log-on tests also
// redirect XDG_CONFIG_HOME before they create a settings store or autostart object. Results pass
// between calls through files, so a test can read them back with fresh objects.
const TDateTime kChristmas2024 = rtl::EncodeDate(2024, 12, 25);

class ReminderNoteTest : public testing::FolderTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the tables are made in Folder().
    FolderTest::SetUp();
    MakeAndOpen(tables_, Folder());
  }
  TCalendarTables tables_;
};

TEST_F(ReminderNoteTest, OnlyTheFirstNoteOfTodayCountsAndOnlyWithItsReminder) {
  struct Case {
    const char* what;
    std::vector<testing::NoteRow> notes;
    std::vector<std::string> expected;
  };
  const TDateTime today = kChristmas2024;
  const Case cases[] = {
      {"reminded note, lines split",
       {{today, "Call Ann\r\nthen Bob", true, "Main"}},
       {"Call Ann", "then Bob"}},
      {"without Reminder", {{today, "quiet", false, "Main"}}, {}},
      {"second note of the day is never read",
       {{today, "first", false, "Main"}, {today, "second", true, "Main"}},
       {}},
      {"another calendar", {{today, "work", true, "Work"}}, {}},
      {"yesterday and tomorrow",
       {{today - 1, "a", true, "Main"}, {today + 1, "b", true, "Main"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one table. A row left from the case before could become today's first note
    // and decide the result.
    testing::ClearTable(tables_.Table2);
    for (const auto& n : c.notes) testing::AppendNote(tables_.Table2, n);
    // Adding 0.75 makes it 18:00, while the notes carry the bare date, so the lookup must drop the
    // fraction. Filtering by date alone is not enough either: in the third case the unreminded
    // "first" hides the reminded "second".
    EXPECT_EQ(TodaysNote(tables_.Table2, today + 0.75), c.expected);
    // The range is gone afterwards: the table shows every note again.
    int count = 0;
    // The walk goes through the table's own filter, which AppendNote put back. The "Work" case
    // therefore expects a count of 0 although its row is in the table.
    for (tables_.Table2.First(); !tables_.Table2.Eof(); tables_.Table2.Next()) ++count;
    EXPECT_EQ(count, std::count_if(c.notes.begin(), c.notes.end(),
                                   [](const auto& n) { return n.type == "Main"; }));
  }
}

class ReminderFilesTest : public testing::FolderTest {};

TEST_F(ReminderFilesTest, PassListsTodaysHolidaysAndRemindedEventsAndWritesBothFiles) {
  // One event fits, one fails on its Remind flag and one on its date, so each condition is tested
  // separately.
  TEventCache events = {testing::OneTimeEvent(kChristmas2024, "Dinner at 6", true),
                        testing::OneTimeEvent(kChristmas2024, "Not reminded", false),
                        testing::OneTimeEvent(kChristmas2024 + 1, "Tomorrow", true)};
  TReminderPassInput input;
  input.Today = kChristmas2024 + 0.3;
  input.Switches = ParseHolidaySwitches(kDefaultHolidays);
  input.ProgramFolder = Folder();
  const TTodayLists lists = CollectReminderPassLists(events, {"my note"}, input);
  EXPECT_EQ(lists.Holidays, std::vector<std::string>{"Christmas Day"});
  EXPECT_EQ(lists.Events, std::vector<std::string>{"Dinner at 6"});
  EXPECT_EQ(lists.Notes, std::vector<std::string>{"my note"});
  EXPECT_EQ(ReadListFile(Path(kTodayHolidaysFile)), lists.Holidays);
  EXPECT_EQ(ReadListFile(Path(kTodayEventsFile)), lists.Events);

  // Switch 30 off: no holiday reaches the list, and Hol.txt is written empty.
  input.Switches[kTodayHolidaysSwitch] = false;
  const TTodayLists quiet = CollectReminderPassLists(events, {}, input);
  EXPECT_TRUE(quiet.Holidays.empty());
  // An empty file is still required: file_size throws when the file is missing. Size 0 also proves
  // that "Christmas Day" from the first call was overwritten.
  EXPECT_EQ(std::filesystem::file_size(Path(kTodayHolidaysFile)), 0u);
}

TEST_F(ReminderFilesTest, SavedListsAreReadFromTheFilesTheMonthFillWritesOrNotAtAll) {
  {
    // Binary mode with explicit CR LF fixes the bytes on disk, so the reader must strip both. The
    // unnamed streams close at the end of their statements, before the files are read.
    std::ofstream(Path("Hol.txt"), std::ios::binary) << "Christmas Day\r\nBoxing Day\r\n";
    std::ofstream(Path("Event.txt"), std::ios::binary) << "Party\r\n";
  }
  TTodayLists lists = ReadSavedTodayLists(Folder());
  EXPECT_EQ(lists.Holidays, (std::vector<std::string>{"Christmas Day", "Boxing Day"}));
  EXPECT_EQ(lists.Events, std::vector<std::string>{"Party"});
  // The names are exact: "hol.txt" is another file here.
  std::filesystem::rename(Path("Hol.txt"), Path("hol.txt"));
  lists = ReadSavedTodayLists(Folder());
  // Event.txt still holds "Party", yet both lists come back empty: one missing file discards the
  // other list too.
  EXPECT_TRUE(lists.Holidays.empty());
  EXPECT_TRUE(lists.Events.empty());
}

TEST(NoteReadTest, StoredAsEightLittleEndianBytesOfTheDate) {
  // 45651 is 25 December 2024 counted in days from 30 December 1899. As a double it is
  // 0x40E64A6000000000, so in little-endian order the sign and upper exponent bits, 0x40, come
  // last.
  const std::vector<std::uint8_t> bytes = NoteReadBytes(45651.0);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[7], 0x40);  // a positive double of this size
  EXPECT_EQ(NoteReadDate(bytes), 45651.0);
  // A value of the wrong length yields no date instead of a partly filled one.
  EXPECT_EQ(NoteReadDate({1, 2, 3}), std::nullopt);
}

// SHA-256 of "#!/bin/sh\n", the monitor the log-on tests install.
constexpr const char* kShellScriptSha256 =
    "a8076d3d28d21e02012b20eaf7dbf75409a6277134439025f282e368e3305abf";

class LogOnEntriesTest : public testing::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    // This has to precede any TSettingsStore or TAutostartEntries, or the tests would touch the
    // real user's configuration.
    config_home_.emplace("XDG_CONFIG_HOME", Folder() + "config");
    // The blank in the folder name makes the tests depend on correct quoting of the command.
    program_folder_ = Folder() + "my programs/";
    std::filesystem::create_directories(program_folder_);
  }
  void TearDown() override {
    config_home_.reset();
    FolderTest::TearDown();
  }
  // trusted: the monitor's SHA-256 as if built in.
  bool Set(bool enable, std::string* error, std::string_view trusted = {}) {
    // New objects on every call mean that nothing carries over in memory between switching on and
    // switching off.
    ui::TAutostartEntries entries;
    ui::TSettingsStore settings;
    return SetLogOnReminders(enable, program_folder_ + "vellora", program_folder_, entries,
                             settings, error, trusted);
  }
  std::string program_folder_;

 private:
  std::optional<test_support::TScopedEnv> config_home_;
};

TEST_F(LogOnEntriesTest, OnAndOffWithABlankInThePath) {
  // The trusted monitor is there: both entries are written.
  { std::ofstream(MonitorPath(program_folder_)) << "#!/bin/sh\n"; }
  std::string error;
  ASSERT_TRUE(Set(true, &error, kShellScriptSha256)) << error;
  ui::TAutostartEntries entries;
  // Command gives the arguments already split. The path stays one element despite its blank, and
  // "notes" is a separate one.
  EXPECT_EQ(entries.Command(kReminderEntry),
            (std::vector<std::string>{program_folder_ + "vellora", "notes"}));
  EXPECT_EQ(entries.Command(kMonitorEntry), std::vector<std::string>{program_folder_ + "Trevvik"});
  EXPECT_EQ(ui::TSettingsStore().ReadString("Folder", ""), program_folder_);
  for (const char* name : {kReminderEntry, kMonitorEntry}) {
    const std::string file = ui::TAutostartEntries::FilePath(name);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The raw text is checked as well, since reading back through the class that wrote it could
    // hide a quoting mistake shared by both directions.
    EXPECT_NE(text.find("Exec=\"" + program_folder_), std::string::npos) << text;
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/desktop-file-validate"))
        << "desktop-file-validate (desktop-file-utils) is needed";
    QProcess validate;
    validate.start("/usr/bin/desktop-file-validate", {QString::fromStdString(file)});
    ASSERT_TRUE(validate.waitForFinished(20000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
  }
  // The mark at the next start follows the reminder entry.
  EXPECT_TRUE(ReadRegistry(ui::TSettingsStore(), entries, program_folder_).RemindersEnabled);

  // No hash is passed here, so removing the monitor's entry does not depend on recognising the
  // monitor.
  ASSERT_TRUE(Set(false, &error)) << error;
  EXPECT_FALSE(entries.Exists(kReminderEntry));
  EXPECT_FALSE(entries.Exists(kMonitorEntry));
}

TEST_F(LogOnEntriesTest, WithoutTheMonitorOnlyTheReminderEntryIsWritten) {
  std::string error;
  ASSERT_TRUE(Set(true, &error)) << error;
  ui::TAutostartEntries entries;
  EXPECT_TRUE(entries.Exists(kReminderEntry));
  EXPECT_FALSE(entries.Exists(kMonitorEntry));
  // Starting a monitor that is not there reports false; it does not throw.
  EXPECT_FALSE(StartMonitor(program_folder_));
}

TEST_F(LogOnEntriesTest, AMonitorThatIsNotTheTrustedOneGetsNoEntry) {
  // Some other file under the monitor's name, with and without a trusted
  // value built in: the desktop must not be told to start it.
  { std::ofstream(MonitorPath(program_folder_)) << "#!/bin/sh\necho other\n"; }
  for (std::string_view trusted : {std::string_view{}, std::string_view{kShellScriptSha256}}) {
    std::string error;
    // A mismatch is not an error for the caller: the call succeeds and the reminder entry is still
    // written. Both rounds use the same folder, so the second one runs with that entry already
    // present.
    ASSERT_TRUE(Set(true, &error, trusted)) << error;
    ui::TAutostartEntries entries;
    EXPECT_TRUE(entries.Exists(kReminderEntry));
    EXPECT_FALSE(entries.Exists(kMonitorEntry));
  }
}

TEST_F(LogOnEntriesTest, AnAutostartFolderThatCannotBeWrittenFailsAndLeavesNoEntry) {
  // A file where the folder should be: no user, root included, can write.
  std::filesystem::create_directories(Folder() + "config");
  { std::ofstream(Folder() + "config/autostart") << "x"; }
  std::string error;
  EXPECT_FALSE(Set(true, &error));
  // The caller relies on the text to tell the user why the switch failed, so false must come with
  // a message.
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ui::TAutostartEntries().Exists(kReminderEntry));
}

}  // namespace
}  // namespace vellora::app
