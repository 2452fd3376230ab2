// One user's crash or full disk never costs another user data or the
// calendar. A survivor copy keeps the tables open throughout while a second
// copy is killed right before its N-th write of an event Add, of a note Save
// with a memo of several blocks, or of a gray-day toggle; or meets a full
// disk from its N-th write on and saves again once there is room. After each:
// the survivor's refresh goes on and its next save works (settling what the
// other left while every copy stays open), a new copy starts, every row a
// save acknowledged is there once in every index's order (read by the table
// utility), the one cut short is whole or absent, and verify is clean at the
// end. The suite interrupts the middle write of each save; the long run
// (label long) every one of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/two_copies/copy_process.h"

namespace vellora::app {
namespace {

using copies::Copy;
using copies::CopiesFixture;
using copies::Reply;
using copies::Utility;

namespace fs = std::filesystem;

// The data header's byte that is set while a write-back is under way.
constexpr std::size_t kWriteBackMarkOffset = 0x72;

struct Save {
  const char* name;
  const char* table;  // the table file it writes
  // The command for run n, and what the survivor's own save of run n is.
  std::string (*command)(int n);
  std::string (*own)(int n);
  // Answers for the dialogs a save may show: when it fails (the message,
  // then leaving the window with the note unsaved), and when it works (a
  // note that changed an existing one says so).
  std::vector<std::string> on_failure;
  std::vector<std::string> on_success;
};

std::string Day(int day) {
  char text[16];
  std::snprintf(text, sizeof text, "2024-03-%02d", day);
  return text;
}

// A note of about 3,000 characters: several blob blocks.
std::string LongNote(const std::string& head) {
  std::string text = head + ":";
  while (text.size() < 3000) text += " the quick brown fox jumps over the lazy dog";
  return text;
}

const Save kSaves[] = {
    {"event add", "event.dat", [](int n) { return "add-event 2024-03-12 victim " + std::to_string(n); },
     [](int n) { return "add-event 2024-03-13 survivor " + std::to_string(n); },
     {},
     {}},
    {"note save", "notes.dat",
     [](int n) { return "note " + Day(1 + n % 28) + " " + LongNote("victim " + std::to_string(n)); },
     [](int n) {
       return "note " + Day(1 + (n + 14) % 28) + " " + LongNote("survivor " + std::to_string(n));
     },
     {"ok", "yes"},
     {"ok"}},
    {"gray toggle", "GrayDay.dat", [](int n) { return "gray " + Day(1 + n % 28); },
     [](int n) { return "gray " + Day(1 + (n + 14) % 28); },
     {"ok", "ok"},
     {}},
};

#ifdef VELLORA_INTERRUPTED_WRITES_LONG
constexpr bool kEveryWrite = true;
#else
constexpr bool kEveryWrite = false;
#endif

// The writes to interrupt: every one, or (in the suite) the middle one,
// where the write-back is half done.
std::vector<int> Points(int writes) {
  std::vector<int> points;
  if (kEveryWrite) {
    for (int k = 1; k <= writes; ++k) points.push_back(k);
  } else {
    points.push_back((writes + 1) / 2);
  }
  return points;
}

class InterruptedWritesTest : public CopiesFixture {
 protected:
  InterruptedWritesTest() : CopiesFixture("interrupted") {}

  // The data file of a table as it is on disk (its name's case as made).
  std::string DataFileOf(const char* table) const {
    std::string want = table;
    std::transform(want.begin(), want.end(), want.begin(), ::tolower);
    for (const auto& entry : fs::directory_iterator(Data())) {
      std::string name = entry.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      if (name == want) return entry.path().string();
    }
    return {};
  }

  bool Marked(const char* table) const {
    std::ifstream in(DataFileOf(table), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kWriteBackMarkOffset));
    char mark = 0;
    in.get(mark);
    return mark != 0;
  }

  // One field of every row in the order of an index ("" = primary), read
  // by the table utility while the copies have the table open.
  std::vector<std::string> Column(const char* table, const char* index, const char* field) {
    std::string out;
    QStringList args{"dump", QString::fromStdString(Table(table)), "--fields", field};
    if (*index != 0) args << "--index" << index;
    EXPECT_TRUE(Utility(args, &out)) << table << " " << index << ": " << out;
    std::vector<std::string> values;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
        line = line.substr(1, line.size() - 2);
      }
      values.push_back(line);
    }
    std::sort(values.begin(), values.end());
    return values;
  }

  // Every row is reachable, and the same rows, through both indexes.
  std::vector<std::string> Rows(const char* table) {
    const char* field = std::string(table) == "event.dat"   ? "title"
                        : std::string(table) == "notes.dat" ? "NoteDate"
                                                            : "GrayDate";
    const std::vector<std::string> primary = Column(table, "", field);
    EXPECT_EQ(Column(table, "By Date", field), primary) << table;
    return primary;
  }

  void ExpectTablesClean() {
    for (const char* file : {"event.dat", "notes.dat", "GrayDay.dat"}) {
      std::string out;
      EXPECT_TRUE(Utility({"verify", QString::fromStdString(Table(file))}, &out))
          << file << ": " << out;
    }
  }

  // A reply that ended nothing: no dialog says the program terminates.
  static void ExpectGoesOn(const Reply& r, const std::string& what) {
    for (const std::string& d : r.dialogs) {
      EXPECT_EQ(d.find("terminating"), std::string::npos) << what << ": " << d;
    }
  }
};

// A copy's writes for one save, counted with nothing failing.
int CountWrites(Copy& copy, const std::string& command) {
  copy.Do("faults count");
  copy.Do(command);
  return std::stoi(copy.Do("writes").payload);
}

TEST_F(InterruptedWritesTest, AKilledCopyCostsTheOthersNothing) {
  auto survivor = Start("survivor");
  int kills = 0, marks_left = 0, settled_while_open = 0, run = 0;
  std::multiset<std::string> acknowledged_events;
  for (const Save& save : kSaves) {
    int writes = 0;
    {
      auto counter = Start("counter");
      writes = CountWrites(*counter, save.command(run++));
      counter->Quit();
    }
    ASSERT_GT(writes, 2) << save.name;
    for (int k : Points(writes)) {
      SCOPED_TRACE(std::string(save.name) + ", killed at write " + std::to_string(k) + " of " +
                   std::to_string(writes));
      const int n = run++;
      {
        auto victim = Start("victim");
        victim->Do("faults kill " + std::to_string(k));
        victim->Send(save.command(n));
        EXPECT_TRUE(victim->Killed());
      }
      ++kills;
      const bool marked = Marked(save.table);
      marks_left += marked ? 1 : 0;

      // The survivor goes on: its refresh, then its own save of the same kind.
      ExpectGoesOn(survivor->Do("refresh"), "refresh");
      const Reply own = survivor->Do(save.own(n), save.on_success);
      ExpectGoesOn(own, "own save");
      EXPECT_NE(own.payload, "not saved");
      if (std::string(save.name) == "event add") {
        EXPECT_EQ(own.payload, "added");
        acknowledged_events.insert("survivor " + std::to_string(n));
      }
      EXPECT_FALSE(Marked(save.table)) << "settled by the survivor's save";
      if (marked && !Marked(save.table)) ++settled_while_open;

      // A new copy starts with nothing to confirm.
      auto newcomer = Start("newcomer");
      if (std::string(save.name) == "event add") {
        newcomer->Do("refresh");
        const std::vector<std::string> seen = newcomer->Do("events").List();
        for (const std::string& title : acknowledged_events) {
          EXPECT_EQ(std::count(seen.begin(), seen.end(), title), 1) << title;
        }
        EXPECT_LE(std::count(seen.begin(), seen.end(), "victim " + std::to_string(n)), 1);
      }
      newcomer->Quit();

      // Every row once, the same through both indexes.
      const std::vector<std::string> rows = Rows(save.table);
      EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size())
          << "a row is there twice";
      if (std::string(save.name) == "event add") {
        for (const std::string& title : acknowledged_events) {
          EXPECT_EQ(std::count(rows.begin(), rows.end(), title), 1) << title;
        }
      }
      if (std::string(save.name) == "note save") {
        // The victim's note is its new text whole, or the day has what it
        // had; the survivor's is there whole.
        const std::string notes = survivor->Do("notes").payload;
        const std::string mine = LongNote("survivor " + std::to_string(n));
        EXPECT_NE(notes.find(Day(1 + (n + 14) % 28) + "=" + mine), std::string::npos);
        const std::string theirs = LongNote("victim " + std::to_string(n));
        const std::size_t at = notes.find("victim " + std::to_string(n) + ":");
        if (at != std::string::npos) {
          EXPECT_EQ(notes.compare(at, theirs.size(), theirs), 0);
        }
      }
    }
  }
  const std::vector<std::string> rows = Rows("event.dat");
  survivor->Quit();
  ExpectTablesClean();
  std::printf("kills %d, marks left by them %d, settled while every copy stayed open %d, "
              "event rows kept %zu\n",
              kills, marks_left, settled_while_open, rows.size());
  RecordProperty("kills", kills);
  RecordProperty("settled_while_open", settled_while_open);
}

TEST_F(InterruptedWritesTest, AFullDiskIsAMessageAndTheSaveWorksOnceThereIsRoom) {
  auto survivor = Start("survivor");
  auto writer = Start("writer");
  int points = 0, settled_while_open = 0, run = 0;
  std::multiset<std::string> acknowledged_events;
  for (const Save& save : kSaves) {
    const int writes = CountWrites(*writer, save.command(run++));
    ASSERT_GT(writes, 2) << save.name;
    for (int k : Points(writes)) {
      SCOPED_TRACE(std::string(save.name) + ", disk full from write " + std::to_string(k) +
                   " of " + std::to_string(writes));
      const int n = run++;
      writer->Do("faults full " + std::to_string(k));
      writer->Queue(save.on_failure);
      writer->Send(save.command(n));
      const Reply failed = writer->Read();
      ++points;
      ExpectGoesOn(failed, "the failed save");
      EXPECT_EQ(failed.faults, 0) << "a dialog came unscripted";
      // Whatever the failure showed, it was a message the user could read.
      if (std::string(save.name) != "event add") {
        EXPECT_FALSE(failed.dialogs.empty()) << "the failure said nothing";
      }
      writer->Do("faults clear");
      const bool marked = Marked(save.table);
      // Room again: the same copy refreshes and saves again.
      ExpectGoesOn(writer->Do("refresh"), "refresh");
      const Reply again = writer->Do(save.command(n), save.on_success);
      ExpectGoesOn(again, "the save again");
      EXPECT_FALSE(Marked(save.table)) << "a later successful save leaves no mark";
      if (marked && !Marked(save.table)) ++settled_while_open;
      if (std::string(save.name) == "event add") {
        EXPECT_EQ(again.payload, "added");
        acknowledged_events.insert("victim " + std::to_string(n));
        if (failed.status == "ok" && failed.payload == "added") {
          acknowledged_events.insert("victim " + std::to_string(n));
        }
      }
      if (std::string(save.name) == "note save") {
        EXPECT_EQ(again.payload, "saved");
      }
      // The other copy sees it after one refresh; a new copy starts.
      ExpectGoesOn(survivor->Do("refresh"), "the other's refresh");
      if (std::string(save.name) == "event add") {
        const std::vector<std::string> seen = survivor->Do("events").List();
        const std::multiset<std::string> got(seen.begin(), seen.end());
        for (const std::string& title : acknowledged_events) {
          EXPECT_EQ(got.count(title), acknowledged_events.count(title)) << title;
        }
      }
      if (std::string(save.name) == "note save") {
        const std::string notes = survivor->Do("notes").payload;
        EXPECT_NE(notes.find(Day(1 + n % 28) + "=" + LongNote("victim " + std::to_string(n))),
                  std::string::npos);
      }
      Start("newcomer")->Quit();
      const std::vector<std::string> rows = Rows(save.table);
      if (std::string(save.name) != "event add") {
        EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size());
      }
    }
  }
  const std::size_t kept = Rows("event.dat").size();
  writer->Quit();
  survivor->Quit();
  ExpectTablesClean();
  std::printf("full-disk points %d, settled while every copy stayed open %d, event rows kept %zu\n",
              points, settled_while_open, kept);
  RecordProperty("full_disk_points", points);
}

TEST_F(InterruptedWritesTest, AFullDiskInTheMiddleOfAnAddOfManyDaysIsAMessage) {
  // The editor's Add of an event on 30 days meets a full disk after a few:
  // a message says so, the editor and the program go on, the days saved
  // stay (each once), and the Add works again once there is room.
  auto writer = Start("writer");
  const int per_event = CountWrites(*writer, "add-event 2024-04-01 counted");
  ASSERT_GT(per_event, 1);
  writer->Do("faults full " + std::to_string(per_event * 7 + per_event / 2 + 1));
  const Reply failed = writer->Do("editor-add 2024-03-01 30 many days", {"ok"});
  ASSERT_EQ(failed.dialogs.size(), 1u);
  EXPECT_EQ(failed.dialogs[0].rfind("Database Error|The event database could not be read or "
                                    "written:",
                                    0),
            0u)
      << failed.dialogs[0];
  ExpectGoesOn(failed, "the failed Add");
  writer->Do("faults clear");
  writer->Do("refresh");
  // Every command goes on: the Add again reads the list with what was saved.
  EXPECT_EQ(writer->Do("editor-add 2024-04-10 3 after room").payload, std::to_string(1 + 7 + 3));
  const std::vector<std::string> rows = Rows("event.dat");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "many days"), 7)
      << "the days before the disk filled up, each once";
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "after room"), 3);
  writer->Quit();
  ExpectTablesClean();
}

TEST_F(InterruptedWritesTest, AGrayDayUnderAnotherUsersTableLockSaysItIsATableLock) {
  auto copy = Start("copy");
  copy->Do("gray 2024-03-04");
  // Another program holds the gray day table's table lock.
  QProcess holder;
  holder.start(VELLORA_VTABLE, {"lock-table", QString::fromStdString(DataFileOf("GrayDay.dat"))});
  ASSERT_TRUE(holder.waitForReadyRead(copies::kAnswerWaitMs));
  ASSERT_EQ(holder.readLine().trimmed().toStdString(), "locked");
  const Reply r = copy->Do("gray 2024-03-05", {"ok"});
  ExpectGoesOn(r, "gray under a table lock");
  ASSERT_EQ(r.dialogs.size(), 1u);
  EXPECT_EQ(r.dialogs[0],
            "Database In Use|The gray day list is locked by another user. Please try again in a "
            "moment.");
  EXPECT_EQ(r.payload, "clear");
  holder.write("\n");
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(copies::kAnswerWaitMs));
  EXPECT_EQ(copy->Do("gray 2024-03-05").payload, "gray");
  copy->Quit();
}

}  // namespace
}  // namespace vellora::app
