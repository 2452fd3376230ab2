// Two copies of the calendar on one data folder, each a process of its own
// with its own settings (copy_driver): what one writes the other sees after
// one refresh; an edit never lands on another event than the one chosen; a
// day never gets two notes; backup, restore, repair and New Database refuse
// while the other copy has the tables open and change no byte, and work
// once it has quit. The table utility verifies the tables at the end and
// lists what they hold, independently of both copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/two_copies/copy_process.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

using copies::CopiesFixture;
using copies::Copy;
using copies::Reply;
using copies::Utility;

namespace fs = std::filesystem;

constexpr const char* kInUse = "Please exit Vellora on networked systems and retry.";
using FileBytes = std::map<std::string, std::string>;

FileBytes ReadFolder(const std::string& folder) {
  FileBytes files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

class TwoCopiesTest : public CopiesFixture {
 protected:
  TwoCopiesTest() : CopiesFixture("two_copies") {}

  // The captions of every event record, read by the table utility.
  std::vector<std::string> EventCaptions() {
    std::string out;
    EXPECT_TRUE(
        Utility({"dump", QString::fromStdString(Table("event.dat")), "--fields", "Title"}, &out));
    std::vector<std::string> titles;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
        line = line.substr(1, line.size() - 2);
      }
      titles.push_back(line);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
  }

  void ExpectTablesClean() {
    for (const char* file : {"event.dat", "notes.dat", "GrayDay.dat"}) {
      std::string out;
      EXPECT_TRUE(Utility({"verify", QString::fromStdString(Table(file))}, &out))
          << file << ": " << out;
    }
  }
};

TEST_F(TwoCopiesTest, EachSeesTheOthersEventsAndGrayDaysAfterOneRefresh) {
  auto a = Start("a");
  auto b = Start("b");
  a->Do("add-event 2024-03-05 from A");
  EXPECT_EQ(a->Do("gray 2024-03-07").payload, "gray");
  // Until its refresh, B shows what it read at its start.
  EXPECT_EQ(b->Do("events").payload, "");
  EXPECT_EQ(b->Do("grays").payload, "");
  b->Do("refresh");
  EXPECT_EQ(b->Do("events").payload, "from A");
  EXPECT_EQ(b->Do("grays").payload, "2024-03-07");

  b->Do("add-event 2024-03-06 from B");
  EXPECT_EQ(b->Do("gray 2024-03-08").payload, "gray");
  const std::vector<std::string> both_events{"from A", "from B"};
  for (Copy* copy : {a.get(), b.get()}) {
    copy->Do("refresh");
    EXPECT_EQ(copy->Do("events").List(), both_events);
    EXPECT_EQ(copy->Do("grays").payload, "2024-03-07;2024-03-08");
  }
  // A change of the other's gray day, and a refresh with nothing new.
  EXPECT_EQ(b->Do("gray 2024-03-07").payload, "clear");
  a->Do("refresh");
  EXPECT_EQ(a->Do("grays").payload, "2024-03-08");
  b->Do("refresh");
  EXPECT_EQ(b->Do("grays").payload, "2024-03-08");
  EXPECT_EQ(b->Do("events").List(), both_events);
  a->Quit();
  b->Quit();
  EXPECT_EQ(EventCaptions(), both_events);
  ExpectTablesClean();
}

TEST_F(TwoCopiesTest, WritesOfBothCopiesAtOnceAreAllSeenAfterOneRefresh) {
  auto a = Start("a");
  auto b = Start("b");
  std::vector<std::string> all;
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    // Both write at the same moment; often within one millisecond.
    a->Send("add-event 2024-03-10 a" + std::to_string(i));
    b->Send("add-event 2024-03-10 b" + std::to_string(i));
    EXPECT_EQ(a->Read().payload, "added");
    EXPECT_EQ(b->Read().payload, "added");
    all.push_back("a" + std::to_string(i));
    all.push_back("b" + std::to_string(i));
    std::sort(all.begin(), all.end());
    for (Copy* copy : {a.get(), b.get()}) {
      copy->Do("refresh");
      EXPECT_EQ(copy->Do("events").List(), all);
    }
  }
  a->Quit();
  b->Quit();
  ExpectTablesClean();
}

// One step of a scenario: which copy, the command, the answers queued for
// it, what it answers and the dialogs it shows.
struct Step {
  char copy;
  std::string command;
  std::vector<std::string> answers;
  std::string payload;
  std::vector<std::string> dialogs;  // "caption|text" of each dialog, in order
};

TEST_F(TwoCopiesTest, AnEditNeverLandsOnAnotherEvent) {
  const std::string deleted =
      "Event Changed|The event was deleted by another user. The list is shown again.";
  const std::string changed =
      "Event Changed|The event was changed by another user. The list is shown again.";
  const std::string confirm = "Confirmation Request|Deleting event, please confirm.";
  struct Scenario {
    std::string name;  // also the prefix of its events' captions
    std::vector<Step> steps;
    std::vector<std::string> captions;  // the scenario's records afterwards
  };
  // Every scenario starts with "<name>-target" and "<name>-other", seen by
  // both copies; A's list is not refreshed after B's steps.
  const Scenario scenarios[] = {
      {"s1",
       {{'B', "delete-event s1-target", {"yes"}, "deleted", {confirm}},
        {'A', "edit-event s1-target s1 by A", {"ok"}, "refused", {deleted}}},
       {"s1-other"}},
      {"s2",
       {{'B', "edit-event s2-target s2 by B", {}, "saved", {}},
        {'A', "edit-event s2-target s2 by A", {"ok"}, "refused", {changed}}},
       {"s2 by B", "s2-other"}},
      {"s3",
       {{'B', "delete-event s3-target", {"yes"}, "deleted", {confirm}},
        {'B', "add-event 2024-03-20 s3 new", {}, "added", {}},
        {'A', "edit-event s3-target s3 by A", {"ok"}, "refused", {deleted}}},
       {"s3 new", "s3-other"}},
      {"s4",
       {{'B', "edit-event s4-target s4 by B", {}, "saved", {}},
        {'A', "delete-event s4-target", {"yes", "ok"}, "refused", {confirm, changed}}},
       {"s4 by B", "s4-other"}},
      {"s5", {{'A', "edit-event s5-target s5 by A", {}, "saved", {}}}, {"s5 by A", "s5-other"}},
      // A holds the table lock while it edits: B's editor offers no Delete,
      // B's append waits the lock out and is refused, and A's save lands
      // on its event.
      {"s6",
       {{'A', "edit-begin s6-target", {}, "editing", {}},
        {'B', "delete-event s6-target", {}, "disabled", {}},
        {'B', "add-event 2024-03-21 s6 new", {}, "in use", {}},
        {'A', "edit-save s6 by A", {}, "saved", {}}},
       {"s6 by A", "s6-other"}},
  };
  auto a = Start("a");
  auto b = Start("b");
  std::set<std::string> all;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    a->Do("add-event 2024-03-10 " + s.name + "-target");
    a->Do("add-event 2024-03-11 " + s.name + "-other");
    a->Do("refresh");
    b->Do("refresh");
    for (const Step& step : s.steps) {
      SCOPED_TRACE(step.command);
      Copy& copy = step.copy == 'A' ? *a : *b;
      const Reply r = copy.Do(step.command, step.answers);
      EXPECT_EQ(r.payload, step.payload);
      EXPECT_EQ(r.dialogs, step.dialogs);
    }
    all.insert(s.captions.begin(), s.captions.end());
    EXPECT_EQ(EventCaptions(), std::vector<std::string>(all.begin(), all.end()));
    // Both copies' lists agree with the table after one refresh.
    for (Copy* copy : {a.get(), b.get()}) {
      copy->Do("refresh");
      EXPECT_EQ(copy->Do("events").List(), std::vector<std::string>(all.begin(), all.end()));
    }
  }
  a->Quit();
  b->Quit();
  ExpectTablesClean();
}

TEST_F(TwoCopiesTest, NotesOfOneDaySavedByBothCopiesAtOnceAreNeverDoubled) {
  const std::string question =
      "Note Not Saved|Another user has saved a note for this day. Replace it with this note?";
  const std::vector<std::string> days{"2024-03-01", "2024-03-02", "2024-03-03", "2024-03-04"};
  auto a = Start("a");
  auto b = Start("b");
  for (const std::string& day : days) {
    SCOPED_TRACE(day);
    // Both windows show the day without a note; then both save at once.
    // A copy that comes second is asked; A keeps the other's note (No, then
    // Yes to leaving its text), B replaces it (Yes).
    EXPECT_EQ(a->Do("note-open " + day).payload, "");
    EXPECT_EQ(b->Do("note-open " + day).payload, "");
    a->Queue({"no", "yes"});
    b->Queue({"yes"});
    // Who is sent the command first alternates, so both orders occur.
    const bool a_first = day.back() % 2 == 1;
    (a_first ? a : b)->Send(a_first ? "note-save from A" : "note-save from B");
    (a_first ? b : a)->Send(a_first ? "note-save from B" : "note-save from A");
    const Reply ra = a->Read();
    const Reply rb = b->Read();
    ASSERT_EQ(ra.status, "ok") << ra.payload;
    ASSERT_EQ(rb.status, "ok") << rb.payload;
    EXPECT_EQ(ra.faults + rb.faults, 0);
    EXPECT_NE(ra.Has(question), rb.Has(question)) << "exactly the second to save is asked";
    EXPECT_EQ(ra.payload, ra.Has(question) ? "not saved" : "saved");
    EXPECT_EQ(rb.payload, "saved");
  }
  const Reply notes = a->Do("notes");
  // One note a day; whoever came second, B's text is what stays.
  EXPECT_EQ(notes.List(), (std::vector<std::string>{"2024-03-01=from B", "2024-03-02=from B",
                                                    "2024-03-03=from B", "2024-03-04=from B"}));
  a->Quit();
  b->Quit();
  std::string dump;
  EXPECT_TRUE(
      Utility({"dump", QString::fromStdString(Table("notes.dat")), "--fields", "NoteDate"}, &dump));
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1 + static_cast<long>(days.size())) << dump;
  ExpectTablesClean();
}

TEST_F(TwoCopiesTest, DataCommandsRefuseWhileTheOtherCopyHasTheTablesOpen) {
  const std::string backup = (root_ / "backup").string() + "/";
  auto a = Start("a");
  a->Do("add-event 2024-03-05 kept");
  a->Do("gray 2024-03-07");
  a->Do("note 2024-03-09 a note");
  // A backup to restore from, made while A is alone.
  EXPECT_TRUE(a->Do("backup " + backup, {"ok"}).Shown("Vellora", "Operation Complete."));

  struct Command {
    std::string command;
    std::vector<std::string> refused_answers;
    std::string refused_caption;
    std::vector<std::string> done_answers;
    std::string done_dialog;  // "" when a success shows nothing
  };
  const Command commands[] = {
      {"backup " + backup,
       {"ok"},
       "Unable to back up, database in use by the network.",
       {"yes", "ok"},
       "Vellora|Operation Complete."},
      {"restore " + backup,
       {"ok"},
       "Unable to restore, database in use by the network.",
       {"yes", "ok"},
       "Vellora|Operation Complete."},
      {"repair event",
       {"yes", "ok"},
       "Unable to repair, database in use by the network.",
       {"yes", "ok"},
       "Vellora|Operation Complete."},
      {"repair notes",
       {"yes", "ok"},
       "Unable to repair, database in use by the network.",
       {"yes", "ok"},
       "Vellora|Operation Complete."},
      {"repair gray",
       {"yes", "ok"},
       "Unable to repair, database in use by the network.",
       {"yes", "ok"},
       "Vellora|Operation Complete."},
  };

  auto b = Start("b");
  for (const Command& c : commands) {
    SCOPED_TRACE(c.command);
    const FileBytes data_before = ReadFolder(Data());
    const FileBytes backup_before = ReadFolder(backup);
    const Reply r = a->Do(c.command, c.refused_answers);
    EXPECT_TRUE(r.Shown(c.refused_caption, kInUse)) << (r.dialogs.empty() ? "" : r.dialogs.back());
    EXPECT_TRUE(ReadFolder(Data()) == data_before);
    EXPECT_TRUE(ReadFolder(backup) == backup_before);
  }
  // Both copies still work on what they had.
  a->Do("refresh");
  EXPECT_EQ(a->Do("events").payload, "kept");
  b->Do("add-event 2024-03-06 by B");
  b->Quit();

  for (const Command& c : commands) {
    SCOPED_TRACE(c.command);
    // The restore must take back what came after the backup.
    if (c.command.starts_with("restore")) a->Do("add-event 2024-03-12 after the backup");
    const Reply r = a->Do(c.command, c.done_answers);
    if (!c.done_dialog.empty()) {
      EXPECT_TRUE(r.Has(c.done_dialog));
    }
    for (const std::string& d : r.dialogs) EXPECT_EQ(d.find(kInUse), std::string::npos) << d;
    if (c.command.starts_with("restore")) {
      // The backup just made holds B's event; the cache is reloaded at once.
      EXPECT_EQ(a->Do("events").List(), (std::vector<std::string>{"by B", "kept"}));
    }
  }
  a->Quit();
  EXPECT_EQ(EventCaptions(), (std::vector<std::string>{"by B", "kept"}));
  ExpectTablesClean();
}

// Table files this user may not write: the copy opens them read-only and
// still sees what another copy writes, at its next refresh; its own gray
// day click is refused with the message the editor and the notes give.
TEST_F(TwoCopiesTest, ACopyOnReadOnlyTablesSeesTheOthersChangesAfterOneRefresh) {
  auto a = Start("a");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Data())) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  ASSERT_FALSE(files.empty());
  // A has them open for writing already; B finds them read-only (by their
  // mode bits, which count for every user, root too).
  for (const fs::path& f : files) {
    fs::permissions(f, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  auto b = Start("b");
  a->Do("add-event 2024-03-05 fromA");
  EXPECT_EQ(a->Do("gray 2024-03-07").payload, "gray");
  b->Do("refresh");
  EXPECT_EQ(b->Do("events").payload, "fromA");
  EXPECT_EQ(b->Do("grays").payload, "2024-03-07");
  EXPECT_EQ(a->Do("edit-event fromA changed by A").payload, "saved");
  EXPECT_EQ(a->Do("events").payload, "changed by A");
  a->Do("gray 2024-03-07");
  b->Do("refresh");
  EXPECT_EQ(b->Do("events").payload, "changed by A");
  EXPECT_EQ(b->Do("grays").payload, "");
  const Reply refused = b->Do("gray 2024-03-09", {"ok"});
  EXPECT_TRUE(refused.Shown("Read Only Database", "This database is set for read only."))
      << (refused.dialogs.empty() ? "no dialog" : refused.dialogs.front());
  EXPECT_EQ(refused.payload, "clear");
  b->Quit();
  a->Quit();
  for (const fs::path& f : files) {
    fs::permissions(f, fs::perms::owner_write, fs::perm_options::add);
  }
  ExpectTablesClean();
}

// A copy killed while it rewrote today's lists leaves temporary files in
// its program folder; the next start removes them.
TEST_F(TwoCopiesTest, AStartRemovesTheTemporaryFilesOfAKilledCopy) {
  Start("a")->Quit();
  const fs::path program = fs::path(Home("a")) / "data" / "vellora";
  ASSERT_TRUE(fs::exists(program / "SE.ini"));
  const char* left[] = {".vtmpk1lled01", ".vtmpk1lled02"};
  for (const char* name : left) {
    std::ofstream(program / name) << "part";
    fs::last_write_time(program / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  auto a = Start("a");
  for (const char* name : left) EXPECT_FALSE(fs::exists(program / name)) << name;
  a->Quit();
}

TEST_F(TwoCopiesTest, NewDatabaseWorksOnTheFolderChosenWhateverItsName) {
  auto a = Start("a");
  a->Do("add-event 2024-03-05 kept");
  const FileBytes shared_before = ReadFolder(Data());
  const char* const names[] = {"dbq\"",       "a\"b",       "it's",
                               "back\\slash", "with space", "Kalender \u00e4\u00f6 \u65e5"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string folder = (root_ / name).string();
    fs::create_directories(folder);
    const Reply r = a->Do("new-database " + folder);
    EXPECT_EQ(r.status, "ok");
    EXPECT_EQ(r.payload, folder);
    // The folder chooser alone: no question, no failure.
    EXPECT_EQ(r.dialogs.size(), 1u) << r.dialogs.back();
    for (const char* file : {"event.dat", "event.IDX", "notes.dat", "GrayDay.dat"}) {
      EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / file)) << file;
    }
    EXPECT_EQ(a->Do("events").payload, "");
    a->Do("add-event 2024-03-06 in the new folder");
  }
  // Each folder's tables are its own; the first folder's were never touched.
  EXPECT_EQ(a->Do("events").payload, "in the new folder");
  EXPECT_TRUE(ReadFolder(Data()) == shared_before);
  EXPECT_EQ(EventCaptions(), std::vector<std::string>{"kept"});

  // A folder that holds a database: the question names it; Cancel keeps it.
  const std::string first = (root_ / names[0]).string();
  const std::string question =
      "Existing Database Selected|Overwrite database files in " + first + "?";
  Reply r = a->Do("new-database " + first, {"cancel"});
  EXPECT_TRUE(r.Has(question)) << (r.dialogs.empty() ? "" : r.dialogs.front());
  r = a->Do("new-database " + first, {"ok"});
  EXPECT_TRUE(r.Has(question));
  EXPECT_EQ(r.payload, first);
  EXPECT_EQ(a->Do("events").payload, "");

  // The folder in use is never overwritten: New Database there changes
  // nothing, whatever the answer.
  a->Do("add-event 2024-03-07 stays");
  r = a->Do("new-database " + first, {"ok", "ok"});
  EXPECT_TRUE(
      r.Has("Existing Database Selected|The tables in use are in this folder and are not "
            "overwritten: " +
            first + "\n\nChoose another folder for the new database."))
      << (r.dialogs.empty() ? "" : r.dialogs.front());
  EXPECT_EQ(r.payload, first);
  EXPECT_EQ(a->Do("events").payload, "stays");

  // A folder another copy has open: asked, then refused, not a byte changed.
  auto b = Start("b");
  r = a->Do("new-database " + Data(), {"ok", "ok"});
  EXPECT_TRUE(r.Shown("Existing Database Selected", kInUse));
  EXPECT_EQ(r.payload, first);
  EXPECT_TRUE(ReadFolder(Data()) == shared_before);
  EXPECT_EQ(b->Do("events").payload, "kept");
  b->Quit();
  a->Quit();
  EXPECT_EQ(EventCaptions(), std::vector<std::string>{"kept"});
}

TEST_F(TwoCopiesTest, ABackupFolderThatIsTheDataFolderIsSaidToBeIt) {
  auto a = Start("a");
  a->Do("add-event 2024-03-05 kept");
  const FileBytes before = ReadFolder(Data());
  const struct {
    std::string command;
    std::string caption;
  } cases[] = {{"backup " + Data(), "Unable to back up"},
               {"restore " + Data(), "Unable to restore"},
               // Another name of the same folder.
               {"backup " + Data() + "../shared", "Unable to back up"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Reply r = a->Do(c.command, {"ok"});
    ASSERT_EQ(r.dialogs.size(), 1u);
    EXPECT_EQ(r.dialogs[0], c.caption + "|The backup folder is the data folder itself: " +
                                c.command.substr(c.command.find(' ') + 1) +
                                "\n\nChoose another backup folder with File > Set Data Backup "
                                "Folder.");
    EXPECT_TRUE(ReadFolder(Data()) == before);
    EXPECT_EQ(a->Do("events").payload, "kept");
  }
  a->Quit();
}

}  // namespace
}  // namespace vellora::app
