// Backup, restore, repair and new tables over real tables: round trips
// compared with cmp, a second copy of the program holding a table, a copy
// failing midway, and files named in upper case by another system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/units/data_folder.h"
#include "app/units/notes_store.h"
#include "app/units/paths.h"
#include "app/units/window_captions.h"
#include "engine/index_format.h"
#include "platform/os/fault_injection.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/settings_store.h"
#include "tests/app/data_folder/data_test_support.h"
#include "tests/platform/ui/support/fake_dialog_service.h"

namespace vellora::app {
namespace {

namespace fs = std::filesystem;
using testing::DataTest;
using testing::OtherCopyHolding;
using testing::SameBytes;
using testing::Snapshot;

// The stream is a temporary, so the file is flushed and closed before the call returns and the
// next step can read it. Binary mode keeps "\r\n" as given.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Adds to the shared fixture a stored backup folder and an icon file in the program folder, so the
// commands find both without asking.
class DataFolderTest : public DataTest {
 protected:
  void SetUp() override {
    // The base comes first: it creates the program folder and points XDG_CONFIG_HOME into the
    // test's own folder, which has to be done before the settings store is written.
    DataTest::SetUp();
    ui::TSettingsStore store;
    store.WriteString("Backup Directory", Path("backup"));
    WriteText(JoinPath(Path("program"), "icon.dt1"), "icons");
  }
  // Adds a note to the open Table2 on a day of December 2026. A failed ASSERT here returns from
  // this helper only; the calling test runs on.
  void AddNote(int day, const std::string& text) {
    ASSERT_EQ(
        AppendNote(tables_.Table2, "Main", rtl::EncodeDate(2026, 12, day), text, false).Outcome,
        TNoteWrite::Written);
  }
  // Every file of the backup set that the data folder holds now.
  std::vector<std::string> TableFiles(const std::string& folder) {
    // Names absent from the folder are skipped, so the result can be shorter than the full set.
    // The names are matched in the case the program itself uses.
    std::vector<std::string> names;
    for (const std::string& name : AllTableFileNames()) {
      if (fs::exists(JoinPath(folder, name))) names.push_back(name);
    }
    return names;
  }
  // Gives an empty string when no dialog was shown, so a missing message fails as a text mismatch
  // instead of calling back() on an empty list.
  std::string LastText(const ui::FakeDialogService& dialogs) {
    return dialogs.Requests().empty() ? "" : dialogs.Requests().back().text;
  }
};

TEST_F(DataFolderTest, BackupThenRestoreGivesBackEveryFileWithAndWithoutTheList) {
  // Both passes share one data folder, so the second starts with the notes of the first still in
  // the tables.
  for (const bool with_list : {true, false}) {
    SCOPED_TRACE(with_list ? "with calendar.lst" : "without calendar.lst");
    // Without the old backup folder there is nothing to replace, and the backup has to make the
    // folder itself. Removing the list as well leaves with_list alone to decide whether one
    // exists.
    fs::remove_all(Path("backup"));
    fs::remove(JoinPath(data_, "calendar.lst"));
    if (with_list) WriteText(JoinPath(data_, "calendar.lst"), "Work\r\n");
    AddNote(with_list ? 1 : 2, "before the backup");
    ui::FakeDialogService dialogs;
    // Declared after the fake, so it is destroyed before it and the seam does not outlive the
    // object it points to.
    ui::DialogSeam::Override use(dialogs);

    // Answers are queued ahead because the command runs to its end inside the call. One OK is
    // enough here: with no earlier backup, only the closing message appears.
    dialogs.Answer(ui::mrOk);
    BackuptoFloppyDisk1Click(host_);
    EXPECT_EQ(LastText(dialogs), "Operation Complete.");
    EXPECT_TRUE(AllActive());
    for (const std::string& name : TableFiles(data_)) {
      EXPECT_TRUE(SameBytes(JoinPath(data_, name), JoinPath(Path("backup"), name))) << name;
    }
    EXPECT_EQ(fs::exists(JoinPath(Path("backup"), "calendar.lst")), with_list);
    EXPECT_TRUE(
        SameBytes(JoinPath(Path("program"), "icon.dt1"), JoinPath(Path("backup"), "icon.dt1")));

    // The tables and the icon file both move away from the backup; without this the comparisons
    // below would hold even if the restore copied nothing.
    AddNote(with_list ? 10 : 11, "after the backup");
    WriteText(JoinPath(Path("program"), "icon.dt1"), "changed icons");
    // The counter runs on through both passes, so the check compares with its value just before
    // the restore instead of with a fixed number.
    const int reloads = reloads_;
    dialogs.Answer(ui::mrYes);  // replace the files
    dialogs.Answer(ui::mrOk);
    DataRestore1Click(host_);
    EXPECT_EQ(LastText(dialogs), "Operation Complete.");
    EXPECT_TRUE(AllActive());
    EXPECT_GT(reloads_, reloads);
    // The loop takes its names from the backup, so a file the restore left out is compared too;
    // cmp also reports failure when one of the two is missing.
    for (const std::string& name : TableFiles(Path("backup"))) {
      EXPECT_TRUE(SameBytes(JoinPath(data_, name), JoinPath(Path("backup"), name))) << name;
    }
    EXPECT_TRUE(
        SameBytes(JoinPath(Path("program"), "icon.dt1"), JoinPath(Path("backup"), "icon.dt1")));
    if (with_list) {
      // The list the program reads is the restored one too.
      EXPECT_TRUE(SameBytes(JoinPath(Path("program"), "calendar.lst"),
                            JoinPath(Path("backup"), "calendar.lst")));
    }
  }
}

// The note is added after the backup, so data and backup differ and a restore that went ahead
// despite the No would show in the snapshot.
TEST_F(DataFolderTest, RestoreAnsweredNoChangesNothing) {
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.Answer(ui::mrOk);
  BackuptoFloppyDisk1Click(host_);
  AddNote(3, "kept");
  // Snapshots are taken with the tables closed, before and after, so that both read the files in
  // the same settled state. The command itself needs them open again in between.
  tables_.CloseAll();
  const auto before = Snapshot(data_);
  MakeAndOpen(tables_, data_);
  dialogs.Answer(ui::mrNo);
  DataRestore1Click(host_);
  // The last dialog is still the question, so nothing more was shown after the No.
  EXPECT_EQ(dialogs.Requests().back().caption, "Confirm File Replace");
  tables_.CloseAll();
  EXPECT_EQ(Snapshot(data_), before);
}

TEST_F(DataFolderTest, AnotherCopyHoldingATableMakesEveryCommandRefuseAndChangeNothing) {
  {
    // This first backup gives the restore something to read and the later snapshot something to
    // compare. The block ends its override before the next fake is installed.
    ui::FakeDialogService dialogs;
    ui::DialogSeam::Override use(dialogs);
    dialogs.Answer(ui::mrOk);
    BackuptoFloppyDisk1Click(host_);
  }
  // Makes the data newer than the backup, so a backup or a restore that slipped through would
  // change one of the two snapshots.
  AddNote(4, "mine");
  const auto data_before = [&] {
    tables_.CloseAll();
    auto snapshot = Snapshot(data_);
    MakeAndOpen(tables_, data_);
    return snapshot;
  }();
  const auto backup_before = Snapshot(Path("backup"));

  struct Case {
    const char* name;
    // The fake is passed in so that each case starts with a new one, and LastText then speaks of
    // that case alone.
    std::function<void(ui::FakeDialogService&)> run;
  };
  // Each case queues the user's answers; the refusal's OK comes last.
  const std::vector<Case> cases = {{"backup",
                                    [&](ui::FakeDialogService& d) {
                                      // The backup folder already holds a set, yet no Yes is
                                      // queued: the refusal has to come before the question about
                                      // replacing files. The restore below is the same.
                                      d.Answer(ui::mrOk);
                                      BackuptoFloppyDisk1Click(host_);
                                    }},
                                   {"restore",
                                    [&](ui::FakeDialogService& d) {
                                      d.Answer(ui::mrOk);
                                      DataRestore1Click(host_);
                                    }},
                                   {"repair", [&](ui::FakeDialogService& d) {
                                      // Repair differs from the other two: it asks for
                                      // confirmation first and finds the table in use afterwards,
                                      // so a Yes precedes the OK.
                                      d.Answer(ui::mrYes);
                                      d.Answer(ui::mrOk);
                                      NotesDatabase1Click(host_);
                                    }}};
  {
    // The constructor waits until the other process reports the table open, and the destructor
    // waits for it to end. The table is therefore held for this whole block and free after it.
    // Holding notes alone must stop the commands that copy the whole set.
    OtherCopyHolding other(data_, "notes");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ui::FakeDialogService dialogs;
      ui::DialogSeam::Override use(dialogs);
      c.run(dialogs);
      EXPECT_EQ(LastText(dialogs), kInUseText);
      EXPECT_TRUE(AllActive());
      // host_ points at data_, so a command that switched folders would show here.
      EXPECT_EQ(data_, Path("data"));
    }
    // New Database on the folder in use is refused, naming it, before
    // anything is asked or closed.
    ui::FakeDialogService dialogs;
    ui::DialogSeam::Override use(dialogs);
    dialogs.AnswerFolder(data_);
    dialogs.Answer(ui::mrOk);
    BtnNewClick(host_);
    EXPECT_EQ(LastText(dialogs), "The tables in use are in this folder and are not overwritten: " +
                                     data_ + "\n\nChoose another folder for the new database.");
    EXPECT_TRUE(AllActive());
    EXPECT_EQ(data_, Path("data"));
  }
  // Closed as they were for data_before, so a difference can only come from the refused commands.
  tables_.CloseAll();
  EXPECT_EQ(Snapshot(data_), data_before);
  EXPECT_EQ(Snapshot(Path("backup")), backup_before);

  // Once the other copy is gone the same commands work.
  MakeAndOpen(tables_, data_);
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  // The set from the first backup is still there, so this time the replace question comes first
  // and takes the Yes.
  dialogs.Answer(ui::mrYes);
  dialogs.Answer(ui::mrOk);
  BackuptoFloppyDisk1Click(host_);
  EXPECT_EQ(LastText(dialogs), "Operation Complete.");
  dialogs.Answer(ui::mrYes);
  dialogs.Answer(ui::mrOk);
  NotesDatabase1Click(host_);
  EXPECT_EQ(LastText(dialogs), "Operation Complete.");
  EXPECT_TRUE(AllActive());
}

TEST_F(DataFolderTest, ACopyFailingMidwayLeavesTheTargetAsItWas) {
  tables_.CloseAll();
  TBackupPlan plan;
  plan.source_folder = data_;
  plan.target_folder = Path("backup");
  // The target folder exists but is empty, so no callback is needed to agree to replacing files;
  // the later copy over this set passes one that returns true.
  ASSERT_TRUE(CopyBackupSet(plan, {}).Ok());
  MakeAndOpen(tables_, data_);
  // Makes the source differ from the finished backup. Otherwise a half-replaced target could still
  // have the same bytes as before.
  AddNote(5, "newer");
  tables_.CloseAll();
  const auto before = Snapshot(Path("backup"));

  os::IoFaults faults;
  // A later write than the first is chosen so that the copy is already under way when the disk
  // reports it is full.
  faults.fail_write_at = 3;
  faults.fail_errno = ENOSPC;
  os::SetIoFaults(faults);
  const TDataOutcome outcome = CopyBackupSet(plan, [](const auto&) { return true; });
  // The faults stay set until cleared, so they are lifted straight after the call, before other
  // code writes files.
  os::ClearIoFaults();
  EXPECT_EQ(outcome.status, TDataStatus::Failed);
  // The message has to name the folder that could not be written.
  EXPECT_NE(outcome.message.find(Path("backup")), std::string::npos) << outcome.message;
  EXPECT_EQ(Snapshot(Path("backup")), before);  // no temporary file left either
}

TEST_F(DataFolderTest, UpperCaseFilesOfAnotherSystemAreBackedUpAndRestoredWhole) {
  tables_.CloseAll();
  // TableFiles returns a finished list, so renaming inside the loop does not disturb the
  // iteration.
  for (const std::string& name : TableFiles(data_)) {
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF. "notes.dat" becomes "NOTES.DAT".
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::rename(JoinPath(data_, name), JoinPath(data_, upper));
  }
  const auto before = Snapshot(data_);
  TBackupPlan plan;
  plan.source_folder = data_;
  plan.target_folder = Path("backup");
  ASSERT_TRUE(CopyBackupSet(plan, {}).Ok());
  // Snapshot is keyed by file name, so equality covers the upper-case names as well as the bytes.
  EXPECT_EQ(Snapshot(Path("backup")), before);

  // Restored over themselves: the same names, no lower-case twins.
  plan.source_folder = Path("backup");
  plan.target_folder = data_;
  ASSERT_TRUE(CopyBackupSet(plan, [](const auto&) { return true; }).Ok());
  EXPECT_EQ(Snapshot(data_), before);
}

TEST_F(DataFolderTest, NewDatabaseOverAFolderWithTables) {
  const std::string other = Path("other");
  fs::create_directories(other);
  {
    // The tables live only in this block, so they are gone before the snapshot and before New
    // Database works on the folder. The "old" note is what the overwrite must remove.
    TCalendarTables theirs;
    MakeAndOpen(theirs, other);
    ASSERT_EQ(AppendNote(theirs.Table2, "Main", rtl::EncodeDate(2026, 1, 1), "old", false).Outcome,
              TNoteWrite::Written);
    ASSERT_TRUE(theirs.Table3.Active());
  }
  const auto before = Snapshot(other);
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);

  // Cancel changes nothing.
  dialogs.AnswerFolder(other);
  dialogs.Answer(ui::mrCancel);
  BtnNewClick(host_);
  EXPECT_EQ(dialogs.Requests().back().caption, "Existing Database Selected");
  EXPECT_EQ(dialogs.Requests().back().text, "Overwrite database files in " + other + "?");
  EXPECT_EQ(Snapshot(other), before);
  EXPECT_EQ(data_, Path("data"));

  // OK empties all three tables and moves there.
  dialogs.AnswerFolder(other);
  dialogs.Answer(ui::mrOk);
  BtnNewClick(host_);
  // The host holds both the path in use and the stored one; a successful change has to move the
  // two together.
  EXPECT_EQ(data_, other);
  EXPECT_EQ(stored_, other);
  ASSERT_TRUE(AllActive());
  EXPECT_EQ(tables_.Table2.RecordCount(), 0);
  EXPECT_EQ(caption_, MainWindowCaption(other, "Main"));
  // The files set aside during the overwrite must be gone after success: for "notes.dat" that
  // would be ".notes.dat.vellora-old".
  for (const std::string& name : TableFiles(other)) {
    EXPECT_FALSE(fs::exists(JoinPath(other, "." + name + ".vellora-old"))) << name;
  }
}

TEST_F(DataFolderTest, AFolderWhoseTablesCannotBeMadeKeepsThePreviousOne) {
  const std::string blocked = Path("blocked");
  // A plain file at this path means no folder can be made there, so creating the tables fails
  // whatever the user's permissions are.
  WriteText(blocked, "a file, not a folder");
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.AnswerFolder(blocked);
  dialogs.Answer(ui::mrOk);  // "Table create failure"
  dialogs.Answer(ui::mrOk);  // "Database read failure"
  BtnNewClick(host_);
  const std::vector<std::string> texts = dialogs.Texts();
  // The whole list is searched because only the appearance of the message matters, not its place
  // among the others.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Database read failure"), texts.end());
  EXPECT_EQ(data_, Path("data"));
  EXPECT_EQ(stored_, Path("data"));
  EXPECT_TRUE(AllActive());
}

TEST_F(DataFolderTest, SelectingAFileNotNamedEventDatDoesNothing) {
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.AnswerFile(JoinPath(Path("data"), "notes.dat"));
  Open1Click(host_);
  // The file dialog is the only request: the wrong name is dropped without a message, and the open
  // tables stay as they are.
  EXPECT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].file.caption, "Select Calendar Database");
  EXPECT_EQ(reloads_, 0);
  EXPECT_TRUE(AllActive());
}

// Runs the command twice. Request 0 is the question answered No, request 1 the same question
// answered Yes, and request 2 the closing message; only the second run may reload.
TEST_F(DataFolderTest, RepairOfAFreeTableReloadsTheEvents) {
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.Answer(ui::mrNo);
  Eventdatabase1Click(host_);
  EXPECT_EQ(reloads_, 0);
  dialogs.Answer(ui::mrYes);
  dialogs.Answer(ui::mrOk);
  Eventdatabase1Click(host_);
  ASSERT_EQ(dialogs.Requests().size(), 3u);
  EXPECT_EQ(dialogs.Requests()[1].text, "Repairing event database, please confirm.");
  EXPECT_EQ(dialogs.Requests()[1].help_context, 188);
  // A repair that ended well says so.
  EXPECT_EQ(dialogs.Requests()[2].text, "Operation Complete.");
  EXPECT_EQ(reloads_, 1);
  EXPECT_TRUE(AllActive());
}

TEST_F(DataFolderTest, RepairFailingForAnotherReasonShowsItsOwnError) {
  // Closed first so the files can be taken away with no table open on them. Both the data and the
  // index file go, leaving nothing to repair from.
  tables_.CloseAll();
  fs::remove(JoinPath(data_, "GrayDay.IDX"));
  fs::remove(JoinPath(data_, "GrayDay.dat"));
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.Answer(ui::mrYes);
  dialogs.Answer(ui::mrOk);  // "Gray Day database read failure"
  dialogs.Answer(ui::mrOk);  // the repair's own error
  GrayDayDatabase1Click(host_);
  ASSERT_EQ(dialogs.Requests().size(), 3u);
  EXPECT_EQ(dialogs.Requests()[1].text, "Gray Day database read failure");
  EXPECT_EQ(dialogs.Requests()[2].type, ui::mtError);
  EXPECT_EQ(dialogs.Requests()[2].caption, "Repair Failed");
  // A missing table must not be reported as one that another copy of the program holds.
  EXPECT_NE(dialogs.Requests()[2].text, kInUseText);
}

// An index descriptor that lost its fields leaves an index the engine
// cannot rebuild from the file itself, while every record is intact: the
// calendar makes the index file anew from its own definitions, keeps the
// damaged one aside, and every note is there again in date order.
TEST_F(DataFolderTest, RepairRebuildsAnIndexFileWhoseDefinitionIsLostFromTheCalendars) {
  // Day 4 is entered before day 3, so entry order and date order differ, and the list read at the
  // end shows whether the index really orders the notes.
  AddNote(4, "second by date");
  AddNote(3, "first by date");
  tables_.CloseAll();
  const std::string idx = FileInFolder(data_, "notes.IDX");
  std::vector<char> damaged;
  {
    // The block closes the input stream before the same file is written again.
    std::ifstream in(idx, std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // "By Date"'s only field number.
  const std::size_t at = engine::kHdrDescriptors + engine::kDescriptorSize + 54;
  // Guards both bytes cleared below: the last index used is at + 1, so the size must be at least
  // at + 2.
  ASSERT_GT(damaged.size(), at + 1);
  damaged[at] = 0;
  damaged[at + 1] = 0;
  std::ofstream(idx, std::ios::binary | std::ios::trunc)
      .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.Answer(ui::mrYes);
  dialogs.Answer(ui::mrOk);
  NotesDatabase1Click(host_);
  // Exactly the question and the closing message; an error dialog in between would raise the
  // count, and its text is printed on failure.
  ASSERT_EQ(dialogs.Requests().size(), 2u) << LastText(dialogs);
  EXPECT_EQ(LastText(dialogs), "Operation Complete.");
  ASSERT_TRUE(tables_.Table2.Active());
  std::vector<std::string> notes;
  for (tables_.Table2.First(); !tables_.Table2.Eof(); tables_.Table2.Next())
    notes.push_back(tables_.Table2.FieldByName("Note").AsString());
  EXPECT_EQ(notes, (std::vector<std::string>{"first by date", "second by date"}));
  // The file kept aside is compared with the bytes as written after the damage, so it must be the
  // broken index and not a rebuilt one.
  std::ifstream kept(JoinPath(data_, ".notes.IDX.damaged"), std::ios::binary);
  EXPECT_EQ(
      std::vector<char>(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()),
      damaged);
}

TEST_F(DataFolderTest, BackupFolderDefaultsToOneInHomeAndIsMadeWhenMissing) {
  ui::TSettingsStore store;
  // Replaces the folder that SetUp stored, so the default shows. HOME points into the test folder,
  // which keeps that default away from the real home.
  store.WriteString("Backup Directory", "");
  const std::string dflt = JoinPath(Path("home"), "Vellora Backup") + "/";
  EXPECT_EQ(BackupDirectory(), dflt);
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.Answer(ui::mrOk);
  dialogs.AnswerFolder(Path("elsewhere"));
  SetDataBackupFolder1Click(host_);
  EXPECT_EQ(dialogs.Requests()[0].text,
            "Databack destination is " + dflt + ". To change this click OK.");
  // The chosen folder comes back exactly as picked, without the trailing slash the default
  // carries. SetUp does not create it, so the backup below has to.
  EXPECT_EQ(BackupDirectory(), Path("elsewhere"));
  dialogs.Answer(ui::mrOk);
  BackuptoFloppyDisk1Click(host_);
  EXPECT_TRUE(fs::exists(JoinPath(Path("elsewhere"), "event.dat")));
}

// The index file's header loses its definitions in other ways: the
// secondary index count drops to 0 (the engine takes the definitions the
// header still holds back), or the first sector is zeroed (nothing is left
// to take them from: the calendar's own definitions make the file anew).
// Either way "By Date" is there again and every note comes back in order.
TEST_F(DataFolderTest, RepairGivesBackAnIndexDefinitionTheHeaderLost) {
  // damage changes the bytes in memory and keeps their number; the test then writes them back as
  // the whole index file.
  struct Case {
    const char* what;
    void (*damage)(std::vector<char>& idx);
  };
  const Case cases[] = {
      {"secondary index count 1 -> 0",
       [](std::vector<char>& i) { i[engine::kHdrSecondaryCount] = 0; }},
      {"first sector zeroed", [](std::vector<char>& i) { std::fill_n(i.begin(), 512, '\0'); }},
  };
  // Entered once, out of date order, before the loop. The second case damages the index that the
  // first repair made, so the notes must survive two repairs in a row.
  AddNote(4, "second by date");
  AddNote(3, "first by date");
  for (const Case& c : cases) {
    tables_.CloseAll();
    const std::string idx = FileInFolder(data_, "notes.IDX");
    std::vector<char> damaged;
    {
      std::ifstream in(idx, std::ios::binary);
      damaged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // More than 512 bytes are needed so that clearing the first sector stays inside the buffer and
    // leaves part of the file untouched.
    ASSERT_GT(damaged.size(), 512u) << c.what;
    c.damage(damaged);
    std::ofstream(idx, std::ios::binary | std::ios::trunc)
        .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    ui::FakeDialogService dialogs;
    ui::DialogSeam::Override use(dialogs);
    dialogs.Answer(ui::mrYes);
    dialogs.Answer(ui::mrOk);
    NotesDatabase1Click(host_);
    ASSERT_EQ(dialogs.Requests().size(), 2u) << c.what << ": " << LastText(dialogs);
    EXPECT_EQ(LastText(dialogs), "Operation Complete.") << c.what;
    ASSERT_TRUE(tables_.Table2.Active()) << c.what;
    std::vector<std::string> notes;
    for (tables_.Table2.First(); !tables_.Table2.Eof(); tables_.Table2.Next())
      notes.push_back(tables_.Table2.FieldByName("Note").AsString());
    EXPECT_EQ(notes, (std::vector<std::string>{"first by date", "second by date"})) << c.what;
    // A second table object asks for the index by name. Reading the notes in order would not prove
    // that the name is in the file again; opening with it does.
    engine::TKovrinTable check;
    check.SetDatabaseName(data_);
    check.SetTableName("notes");
    check.SetIndexName(kByDateIndex);
    EXPECT_NO_THROW(check.Open()) << c.what << ": the index \"By Date\" is there";
    check.Close();
  }
}

}  // namespace
}  // namespace vellora::app
