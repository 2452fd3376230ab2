// A shared data folder as another local user would turn it: links, FIFOs
// and odd entries planted at the names of table files, backup files and
// their temporary names. Each case checks what the user sees and that no
// file outside the folders changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/units/calendar_list.h"
#include "app/units/data_folder.h"
#include "app/units/notes_store.h"
#include "app/units/paths.h"
#include "app/windows/data_commands.h"
#include "engine/index_format.h"
#include "platform/os/fault_injection.h"
#include "platform/os/whole_file.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/settings_store.h"
#include "tests/app/data_folder/data_test_support.h"
#include "tests/platform/os/second_user.h"
#include "tests/platform/ui/support/fake_dialog_service.h"

namespace vellora::app {
namespace {

namespace fs = std::filesystem;
using testing::DataTest;
using vellora::testing::AsSecondUser;
using vellora::testing::MakeShared;
using vellora::testing::StateOf;
using vellora::testing::TFileState;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

enum class TPlant { Link, Fifo };

// Replaces name in folder (another user's folder entry) by a link to
// target or a FIFO, as the second user.
bool Plant(const std::string& folder, const std::string& name, TPlant kind,
           const std::string& target) {
  const std::string path = JoinPath(folder, name);
  return AsSecondUser([&] {
    ::unlink(path.c_str());
    return kind == TPlant::Link ? ::symlink(target.c_str(), path.c_str()) == 0
                                : ::mkfifo(path.c_str(), 0666) == 0;
  });
}

std::vector<std::string> AllTexts(const ui::FakeDialogService& dialogs) {
  std::vector<std::string> texts;
  for (const ui::TDialogRequest& r : dialogs.Requests()) texts.push_back(r.text);
  return texts;
}

bool AnyTextContains(const ui::FakeDialogService& dialogs, const std::string& part) {
  const std::vector<std::string> texts = AllTexts(dialogs);
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::string LastText(const ui::FakeDialogService& dialogs) {
  return dialogs.Requests().empty() ? "" : dialogs.Requests().back().text;
}

class SharedFolderTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // The second user may pass through the test's folder; the victim's own
    // files stay 0600.
    ::chmod(fs::path(Path("data")).parent_path().c_str(), 0755);
    fs::create_directories(Path("victim"));
    victim_ = JoinPath(Path("victim"), "id_key");
    WriteText(victim_, "-----BEGIN PRIVATE KEY----- the victim's own");
    ::chmod(victim_.c_str(), 0600);
    victim_before_ = StateOf(victim_);
    ui::TSettingsStore().WriteString("Backup Directory", Path("backup"));
    WriteText(JoinPath(Path("program"), "icon.dt1"), "icons");
  }
  void ExpectVictimUnchanged() {
    EXPECT_TRUE(StateOf(victim_) == victim_before_) << "the victim's file changed";
  }
  // No regular file of folder holds the victim's bytes (links planted by
  // the other user are not files of the folder).
  void ExpectNoCopyOfVictimIn(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!fs::is_regular_file(fs::symlink_status(entry.path()))) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string::npos) << entry.path();
    }
  }
  std::string victim_;
  TFileState victim_before_;
};

TEST_F(SharedFolderTest, PlantedTableFilesAreRefusedByNameAndNothingOutsideChanges) {
  struct Case {
    const char* name;
    TPlant kind;
  };
  const Case cases[] = {
      {"notes.IDX", TPlant::Link}, {"notes.BLB", TPlant::Link}, {"GrayDay.IDX", TPlant::Link},
      {"notes.dat", TPlant::Link}, {"event.dat", TPlant::Fifo}, {"GrayDay.dat", TPlant::Fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = Path("shared");
    fs::remove_all(shared);
    MakeShared(shared);
    ASSERT_TRUE(Plant(shared, c.name, c.kind, victim_));
    const std::string planted = JoinPath(shared, c.name);

    // New Database in that folder: refused with the file's name, and the
    // folder in use stays.
    ui::FakeDialogService dialogs;
    ui::DialogSeam::Override use(dialogs);
    dialogs.AnswerFolder(shared);
    dialogs.Answer(ui::mrOk);  // the refusal
    BtnNewClick(host_);
    EXPECT_TRUE(AnyTextContains(dialogs, "\"" + planted + "\" is a link or not a regular file"))
        << ::testing::PrintToString(AllTexts(dialogs));
    EXPECT_EQ(data_, Path("data"));
    EXPECT_TRUE(AllActive());

    // The table layer on its own refuses too (the name is never followed).
    TCalendarTables other;
    const std::string base = std::string(c.name).substr(0, std::string(c.name).find('.'));
    const TCalendarTable which = base == "event"   ? TCalendarTable::Event
                                 : base == "notes" ? TCalendarTable::Notes
                                                   : TCalendarTable::Gray;
    try {
      MakeCalendarTable(other.Table(which), which, shared);
    } catch (const std::exception&) {
    }
    TCalendarOpenOptions options;
    options.folder = shared;
    EXPECT_ANY_THROW(OpenCalendarTable(other.Table(which), which, options));
    other.CloseAll();

    ExpectVictimUnchanged();
    EXPECT_EQ(os::KindOfEntry(planted),
              c.kind == TPlant::Link ? os::EntryKind::kLink : os::EntryKind::kOther);
  }
}

TEST_F(SharedFolderTest, BackupAndRestoreCopyRegularFilesOnly) {
  struct Case {
    const char* what;
    bool restore;      // else a backup
    const char* name;  // planted in the folder copied from (restore) or to (backup)
    TPlant kind;
  };
  const Case cases[] = {
      {"restore: notes.BLB links to a private key", true, "notes.BLB", TPlant::Link},
      {"restore: calendar.lst links elsewhere", true, "calendar.lst", TPlant::Link},
      {"restore: icon.dt1 links elsewhere", true, "icon.dt1", TPlant::Link},
      {"restore: event.IDX is a FIFO", true, "event.IDX", TPlant::Fifo},
      {"backup: notes.BLB in the backup links to a private key", false, "notes.BLB", TPlant::Link},
      {"backup: calendar.lst in the backup is a FIFO", false, "calendar.lst", TPlant::Fifo},
  };
  WriteText(JoinPath(data_, "calendar.lst"), "Work\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string backup = Path("backup");
    fs::remove_all(backup);
    MakeShared(backup);
    ui::FakeDialogService dialogs;
    ui::DialogSeam::Override use(dialogs);
    dialogs.Answer(ui::mrOk);
    BackuptoFloppyDisk1Click(host_);
    ASSERT_EQ(LastText(dialogs), "Operation Complete.");
    ASSERT_TRUE(Plant(backup, c.name, c.kind, victim_));
    const std::string planted = JoinPath(backup, c.name);

    tables_.CloseAll();
    const auto data_before = testing::Snapshot(data_);
    const auto program_before = testing::Snapshot(Path("program"));
    const auto backup_before = testing::Snapshot(backup);
    MakeAndOpen(tables_, data_);
    dialogs.Clear();
    dialogs.Answer(ui::mrOk);  // the refusal, before anything is asked
    if (c.restore) {
      DataRestore1Click(host_);
    } else {
      BackuptoFloppyDisk1Click(host_);
    }
    EXPECT_TRUE(AnyTextContains(dialogs, "\"" + planted + "\" is a link or not a regular file"))
        << ::testing::PrintToString(AllTexts(dialogs));
    EXPECT_TRUE(AllActive());
    tables_.CloseAll();
    EXPECT_EQ(testing::Snapshot(data_), data_before);
    EXPECT_EQ(testing::Snapshot(Path("program")), program_before);
    EXPECT_EQ(testing::Snapshot(backup), backup_before);
    MakeAndOpen(tables_, data_);
    ExpectVictimUnchanged();
    ExpectNoCopyOfVictimIn(data_);
    ExpectNoCopyOfVictimIn(Path("program"));
  }
}

// The other user keeps planting links at the temporary names a restore
// used to take; the restores work and the victim's file stays as it was.
TEST_F(SharedFolderTest, RestoresWhileAnotherUserPlantsLinksBesideTheTables) {
  MakeShared(data_);
  {
    ui::FakeDialogService dialogs;
    ui::DialogSeam::Override use(dialogs);
    dialogs.Answer(ui::mrOk);
    BackuptoFloppyDisk1Click(host_);
    ASSERT_EQ(LastText(dialogs), "Operation Complete.");
  }
  // Names made before the fork: the child only makes system calls.
  std::vector<std::string> names;
  for (const std::string& name : AllTableFileNames()) {
    for (const char* tag : {".vellora-new", ".vellora-old"}) {
      names.push_back(JoinPath(data_, "." + name + tag));
    }
  }
  const pid_t planter = ::fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    if (!vellora::testing::BecomeSecondUser()) ::_exit(3);
    for (;;) {
      for (const std::string& path : names) {
        ::unlink(path.c_str());
        ::symlink(victim_.c_str(), path.c_str());
      }
    }
  }
  // Its first link shows it has dropped the files it shared with us at the
  // fork (and with them our tables' locks).
  while (!fs::is_symlink(names.front())) ::usleep(1000);
  int done = 0;
  for (int i = 0; i < 10; ++i) {
    ui::FakeDialogService dialogs;
    ui::DialogSeam::Override use(dialogs);
    dialogs.Answer(ui::mrYes);  // replace the files
    dialogs.Answer(ui::mrOk);
    DataRestore1Click(host_);
    if (LastText(dialogs) == "Operation Complete.") {
      ++done;
    } else {
      ADD_FAILURE() << ::testing::PrintToString(AllTexts(dialogs));
    }
  }
  ::kill(planter, SIGKILL);
  ::waitpid(planter, nullptr, 0);
  EXPECT_EQ(done, 10);
  EXPECT_TRUE(AllActive());
  ExpectVictimUnchanged();
  ExpectNoCopyOfVictimIn(data_);
}

// The whole-file write (calendar.lst among others) never writes through a
// link at its name nor takes the mode of what a link points to.
TEST_F(SharedFolderTest, WholeFileWriteReplacesAPlantedLinkWithAFileOfItsOwnMode) {
  const std::string shared = Path("shared");
  MakeShared(shared);
  const std::string loose = JoinPath(Path("victim"), "loose");
  WriteText(loose, "set-id program");
  ::chmod(loose.c_str(), 04777);
  const TFileState loose_before = StateOf(loose);
  const std::string list = JoinPath(shared, kCalendarListName);
  ASSERT_TRUE(Plant(shared, kCalendarListName, TPlant::Link, loose));
  // Reading the list refuses the link with its name.
  try {
    ReadCalendarList(list);
    ADD_FAILURE() << "a linked list was read";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(list), std::string::npos) << e.what();
  }
  WriteCalendarList(list, {"Work"});
  EXPECT_TRUE(StateOf(loose) == loose_before);
  struct stat st {};
  ASSERT_EQ(::lstat(list.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(ReadCalendarList(list), std::vector<std::string>{"Work"});
}

// Every file read whole is read only when it is a regular file within its
// limit: a FIFO does not hang, a huge file is not read.
TEST_F(SharedFolderTest, FilesReadWholeRefuseFifosAndHugeFiles) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = Path("huge");
  {
    std::ofstream out(huge, std::ios::binary);
    out.seekp((std::streamoff{5} << 20) - 1);  // beyond every limit, settings too
    out.put('\0');
  }
  for (const std::string& path : {fifo, huge}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(ReadCalendarList(path), os::EWholeFileError);
    EXPECT_THROW(os::ReadWholeFile(path, 1 << 20), os::EWholeFileError);
  }
  // The settings file: every value reads its default, the problem is named
  // and a write is refused rather than replacing it.
  const std::string settings = ui::TSettingsStore::FilePath();
  fs::create_directories(fs::path(settings).parent_path());
  for (const std::string& path : {fifo, huge}) {
    SCOPED_TRACE(path);
    fs::remove(settings);
    if (path == fifo) {
      ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    } else {
      fs::copy_file(huge, settings);
    }
    ui::TSettingsStore store;
    EXPECT_EQ(store.ReadString("Backup Directory", "default"), "default");
    EXPECT_NE(ui::TSettingsStore::FileProblem().find(settings), std::string::npos);
    EXPECT_THROW(store.WriteString("Backup Directory", "x"), ui::ESettingsError);
  }
  fs::remove(settings);
  EXPECT_EQ(ui::TSettingsStore::FileProblem(), "");
}

// Repair Database on notes whose index lost its only definition (the
// calendar makes that index anew from its own definitions and keeps the
// damaged one aside) while the second user swaps a link to the victim's
// private file in at each name the command opens, at that very moment.
// Nothing is written through the link, no copy of the victim's file lands
// in the folder, no table file is emptied, and "Operation Complete." comes
// only with every note there.
TEST_F(SharedFolderTest, RepairDatabaseNeverFollowsALinkSwappedInAtAnyOpen) {
  for (int day : {4, 3}) {
    ASSERT_EQ(AppendNote(tables_.Table2, "Main", rtl::EncodeDate(2026, 12, day),
                         "note " + std::to_string(day), false)
                  .Outcome,
              TNoteWrite::Written);
  }
  tables_.CloseAll();
  MakeShared(data_);
  const std::string idx = FileInFolder(data_, "notes.IDX");
  std::vector<std::uint8_t> damaged = os::ReadWholeFile(idx, 1 << 20);
  damaged.at(engine::kHdrDescriptors + engine::kDescriptorSize + 54) = 0;
  damaged.at(engine::kHdrDescriptors + engine::kDescriptorSize + 55) = 0;
  os::WriteFileAtomically(idx, damaged);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> laid;
  for (const auto& entry : fs::directory_iterator(data_)) {
    laid.emplace_back(entry.path().string(), os::ReadWholeFile(entry.path().string(), 1 << 24));
  }
  auto lay = [&] {
    tables_.CloseAll();
    for (const auto& entry : fs::directory_iterator(data_)) fs::remove(entry.path());
    for (const auto& [path, bytes] : laid) os::WriteFileAtomically(path, bytes);
  };
  // The confirmation is answered Yes and every message after it OK; what
  // the user saw last comes back.
  auto repair = [&](ui::FakeDialogService& dialogs) {
    ui::DialogSeam::Override use(dialogs);
    dialogs.Answer(ui::mrYes);
    for (int i = 0; i < 3; ++i) dialogs.Answer(ui::mrOk);
    NotesDatabase1Click(host_);
    const std::string last = LastText(dialogs);
    while (dialogs.PendingAnswers() > 0) ui::Dialogs().ShowMessage("");
    return last;
  };
  auto notes = [&] {
    std::vector<std::string> texts;
    if (!tables_.Table2.Active()) return texts;
    for (tables_.Table2.First(); !tables_.Table2.Eof(); tables_.Table2.Next()) {
      texts.push_back(tables_.Table2.FieldByName("Note").AsString());
    }
    return texts;
  };
  const std::vector<std::string> every_note = {"note 3", "note 4"};

  std::vector<std::string> opens;
  {
    lay();
    ui::FakeDialogService dialogs;
    os::SetBeforeOpenHook([&](const std::string& path) {
      if (path.rfind(data_ + "/", 0) == 0) opens.push_back(path);
    });
    const std::string last = repair(dialogs);
    os::SetBeforeOpenHook({});
    ASSERT_EQ(last, "Operation Complete.");
    ASSERT_EQ(notes(), every_note);
  }
  ASSERT_GT(opens.size(), 10u);
  int swaps = 0;
  for (std::size_t k = 0; k < opens.size(); ++k) {
    SCOPED_TRACE("open " + std::to_string(k) + " of " + opens[k]);
    lay();
    std::size_t call = 0;
    std::string swapped;
    os::SetBeforeOpenHook([&](const std::string& path) {
      if (path.rfind(data_ + "/", 0) != 0 || call++ != k) return;
      swapped = path;
      EXPECT_TRUE(AsSecondUser([&] {
        if (::rename(path.c_str(), (path + ".moved").c_str()) != 0 && errno != ENOENT) return false;
        return ::symlink(victim_.c_str(), path.c_str()) == 0;
      }));
    });
    ui::FakeDialogService dialogs;
    const std::string last = repair(dialogs);
    os::SetBeforeOpenHook({});
    ASSERT_FALSE(swapped.empty());
    ++swaps;
    ExpectVictimUnchanged();
    ExpectNoCopyOfVictimIn(data_);
    const bool complete = last == "Operation Complete.";
    if (complete) {
      EXPECT_EQ(notes(), every_note);
    }
    tables_.CloseAll();
    ::unlink(swapped.c_str());
    ::rename((swapped + ".moved").c_str(), swapped.c_str());
    for (const auto& entry : fs::directory_iterator(data_)) {
      if (fs::is_regular_file(fs::symlink_status(entry.path()))) {
        EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
      }
    }
  }
  std::printf("Repair Database: %d link swaps over %zu opens\n", swaps, opens.size());
}

}  // namespace
}  // namespace vellora::app
