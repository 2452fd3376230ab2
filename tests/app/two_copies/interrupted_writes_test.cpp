// One user's crash or full disk never costs another user data or the
// calendar. A survivor copy keeps the tables open throughout while a second
// copy is killed right before its N-th write of an event Add, of a note Save
// with a memo of several blocks, or of a gray-day toggle; or meets a full
// disk from its N-th write on and saves again once there is room. After each:
// the survivor's refresh goes on and its next save works (settling what the
// other left while every copy stays open), a new copy starts, every row a
// save acknowledged is there once in every index's order (read by the table
// utility), the one cut short is whole or absent, and verify is clean at the
// end. Tables of the same kind hold the saves that must end old or new: a
// saved note changed to a shorter, longer or equally long one, an Add into
// a new slot and into a deleted event's slot, and an Add of 30 days, each
// told truthfully and retried as the message says without a duplicate. The
// suite interrupts the middle write of each save (a few of the 30-day
// Add); the long run (label long) every one of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/two_copies/copy_process.h"

namespace vellora::app {
namespace {

using copies::CopiesFixture;
using copies::Copy;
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
    {"event add",
     "event.dat",
     [](int n) { return "add-event 2024-03-12 victim " + std::to_string(n); },
     [](int n) { return "add-event 2024-03-13 survivor " + std::to_string(n); },
     {},
     {}},
    {"note save",
     "notes.dat",
     [](int n) {
       return "note " + Day(1 + n % 28) + " " + LongNote("victim " + std::to_string(n));
     },
     [](int n) {
       return "note " + Day(1 + (n + 14) % 28) + " " + LongNote("survivor " + std::to_string(n));
     },
     {"ok", "yes"},
     {"ok"}},
    {"gray toggle",
     "GrayDay.dat",
     [](int n) { return "gray " + Day(1 + n % 28); },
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

  // A new copy runs command armed to be killed right before its k-th
  // write. Writes are counted on another copy, and a save may take fewer
  // (its blocks fall in fewer runs): a save that ended before the k-th
  // write answers, and its reply is returned; nullopt when it was killed.
  std::optional<Reply> RunVictim(int k, const std::string& command,
                                 const std::vector<std::string>& answers) {
    auto victim = Start("victim");
    victim->Do("faults kill " + std::to_string(k));
    victim->Queue(answers);
    victim->Send(command);
    const Reply r = victim->Read();
    if (r.status == "no answer") {
      EXPECT_TRUE(victim->Killed());
      return std::nullopt;
    }
    victim->Quit();
    return r;
  }

  // A reply that ended nothing: no dialog says the program terminates.
  static void ExpectGoesOn(const Reply& r, const std::string& what) {
    for (const std::string& d : r.dialogs) {
      EXPECT_EQ(d.find("terminating"), std::string::npos) << what << ": " << d;
    }
  }
};

// A copy's writes for one save, counted with nothing failing.
int CountWrites(Copy& copy, const std::string& command,
                const std::vector<std::string>& answers = {}) {
  copy.Do("faults count");
  copy.Do(command, answers);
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
  std::printf(
      "kills %d, marks left by them %d, settled while every copy stayed open %d, "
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
      SCOPED_TRACE(std::string(save.name) + ", disk full from write " + std::to_string(k) + " of " +
                   std::to_string(writes));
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

// What a point of the tables below does to the copy that saves.
enum class Cut { kKill, kFull };

const char* CutName(Cut cut) {
  return cut == Cut::kKill ? "killed" : "disk full";
}

// A day of its own for each point: 2024-01-01 onwards, 28 days a month.
std::string PointDay(int index, int year = 2024) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year + index / 336, 1 + index / 28 % 12,
                1 + index % 28);
  return text;
}

// A note text of exactly size characters, told apart by its head.
std::string NoteOfSize(const std::string& head, std::size_t size) {
  std::string text = head + ":";
  while (text.size() < size) text += " lorem ipsum dolor sit amet";
  text.resize(std::max(size, head.size() + 1));
  while (!text.empty() && text.back() == ' ') text.back() = '.';
  return text;
}

// The note of day in a "notes" payload; nullopt when the day has none.
std::optional<std::string> NoteOn(const std::string& notes, const std::string& day) {
  std::istringstream in(notes);
  for (std::string item; std::getline(in, item, ';');) {
    if (item.rfind(day + "=", 0) == 0) return item.substr(day.size() + 1);
  }
  return std::nullopt;
}

TEST_F(InterruptedWritesTest, ANoteChangeEndsOldOrNewAtEveryWrite) {
  // A saved note is changed to a shorter, a longer and an equally long
  // one, from one block to many, while another copy works; the copy that
  // changes it is killed right before, or meets a full disk from, the
  // sampled writes (every write in the long run). Every copy and a new one
  // then read the old note or the new one whole, never an empty or mixed
  // one; "saved" means the new note and "not saved" the old one; the save
  // again as the message tells works.
  struct Case {
    const char* name;
    std::size_t old_size;
    std::size_t new_size;
  };
  const Case cases[] = {{"shorter to longer", 600, 3200},
                        {"longer to shorter", 3200, 600},
                        {"equal", 1500, 1500},
                        {"one block to many", 100, 5000}};
  auto survivor = Start("survivor");
  auto writer = Start("writer");
  int index = 0, points = 0, kills = 0, full = 0, emptied = 0, mixed = 0, wrong_outcome = 0;
  for (const Case& c : cases) {
    const std::string counted_day = PointDay(index++);
    writer->Do("note " + counted_day + " " + NoteOfSize("counted old", c.old_size));
    const int writes = CountWrites(
        *writer, "note " + counted_day + " " + NoteOfSize("counted new", c.new_size), {"ok"});
    writer->Do("faults clear");
    ASSERT_GT(writes, 3) << c.name;
    for (Cut cut : {Cut::kKill, Cut::kFull}) {
      for (int k : Points(writes)) {
        SCOPED_TRACE(std::string(c.name) + ", " + CutName(cut) + " at write " + std::to_string(k) +
                     " of " + std::to_string(writes));
        ++points;
        const std::string day = PointDay(index);
        const std::string old_note = NoteOfSize("old " + std::to_string(index), c.old_size);
        const std::string new_note = NoteOfSize("new " + std::to_string(index), c.new_size);
        ++index;
        writer->Do("note " + day + " " + old_note);
        std::string outcome = "killed";
        if (cut == Cut::kKill) {
          ++kills;
          const auto r = RunVictim(k, "note " + day + " " + new_note, {"ok"});
          if (r) outcome = r->payload;
        } else {
          ++full;
          writer->Do("faults full " + std::to_string(k));
          writer->Queue({"ok", "yes"});
          writer->Send("note " + day + " " + new_note);
          const Reply r = writer->Read();
          ExpectGoesOn(r, "the note save");
          EXPECT_EQ(r.faults, 0);
          outcome = r.payload;
          writer->Do("faults clear");
        }
        // Every copy, and a new one, read the old note or the new one.
        ExpectGoesOn(survivor->Do("refresh"), "refresh");
        const auto seen = NoteOn(survivor->Do("notes").payload, day);
        ASSERT_TRUE(seen.has_value()) << "the day lost its note";
        if (seen->empty()) ++emptied;
        if (*seen != old_note && *seen != new_note) ++mixed;
        if ((outcome == "saved" && *seen != new_note) ||
            (outcome == "not saved" && *seen != old_note)) {
          ++wrong_outcome;
        }
        EXPECT_TRUE(*seen == old_note || *seen == new_note) << seen->substr(0, 40);
        if (outcome != "killed") {
          EXPECT_EQ(*seen, outcome == "saved" ? new_note : old_note) << outcome;
        }
        {
          auto newcomer = Start("newcomer");
          EXPECT_EQ(NoteOn(newcomer->Do("notes").payload, day), seen);
          newcomer->Quit();
        }
        EXPECT_EQ(NoteOn(writer->Do("notes").payload, day), seen);
        // The save again: the new note stands everywhere.
        writer->Do("note " + day + " " + new_note, {"ok"});
        survivor->Do("refresh");
        EXPECT_EQ(NoteOn(survivor->Do("notes").payload, day), new_note);
        EXPECT_FALSE(Marked("notes.dat"));
      }
    }
  }
  writer->Quit();
  survivor->Quit();
  ExpectTablesClean();
  std::printf(
      "note change: %d points (%d kills, %d full disks), notes emptied %d, mixed %d, "
      "outcome told wrong %d\n",
      points, kills, full, emptied, mixed, wrong_outcome);
  EXPECT_EQ(emptied + mixed + wrong_outcome, 0);
}

TEST_F(InterruptedWritesTest, AnAddIntoANewOrAReusedSlotIsNeverAGhost) {
  // An Add appended to the table, and one into the slot of an event
  // deleted just before, while another copy works; the copy that adds is
  // killed right before, or meets a full disk from, the sampled writes
  // (every write in the long run). An Add the user was not told was saved
  // is in no copy; the Add again puts it there once.
  auto survivor = Start("survivor");
  auto writer = Start("writer");
  int index = 0, points = 0, ghosts = 0, duplicates = 0;
  for (bool reuse : {false, true}) {
    const std::string kind = reuse ? "reused slot" : "new slot";
    const std::string counted = reuse ? "counted_reused" : "counted_new";
    writer->Do("add-event " + PointDay(index, 2030) + " " + counted);
    if (reuse) writer->Do("delete-event " + counted, {"yes"});
    const int writes =
        CountWrites(*writer, "add-event " + PointDay(index++, 2030) + " counted again " + kind);
    writer->Do("faults clear");
    ASSERT_GT(writes, 2);
    for (Cut cut : {Cut::kKill, Cut::kFull}) {
      for (int k : Points(writes)) {
        SCOPED_TRACE(kind + ", " + CutName(cut) + " at write " + std::to_string(k) + " of " +
                     std::to_string(writes));
        ++points;
        const std::string caption = "add " + std::to_string(index);
        const std::string day = PointDay(index++, 2030);
        if (reuse) {
          const std::string spare = "spare_" + std::to_string(index);
          writer->Do("add-event " + day + " " + spare);
          writer->Do("refresh");
          writer->Do("delete-event " + spare, {"yes"});
        }
        bool told_saved = false;
        if (cut == Cut::kKill) {
          const auto r = RunVictim(k, "add-event " + day + " " + caption, {});
          told_saved = r && r->status == "ok" && r->payload == "added";
        } else {
          writer->Do("faults full " + std::to_string(k));
          writer->Send("add-event " + day + " " + caption);
          const Reply r = writer->Read();
          ExpectGoesOn(r, "the Add");
          told_saved = r.status == "ok" && r.payload == "added";
          writer->Do("faults clear");
        }
        survivor->Do("refresh");
        const std::vector<std::string> seen = survivor->Do("events").List();
        const auto count = std::count(seen.begin(), seen.end(), caption);
        if (!told_saved && count > 0) ++ghosts;
        EXPECT_EQ(count, told_saved ? 1 : 0) << "what the user was told";
        // The Add again, as the message tells.
        if (!told_saved) {
          Copy& retry = cut == Cut::kKill ? *survivor : *writer;
          retry.Do("refresh");
          EXPECT_EQ(retry.Do("add-event " + day + " " + caption).payload, "added");
        }
        auto newcomer = Start("newcomer");
        newcomer->Do("refresh");
        const std::vector<std::string> now = newcomer->Do("events").List();
        const auto once = std::count(now.begin(), now.end(), caption);
        if (once > 1) duplicates += static_cast<int>(once - 1);
        EXPECT_EQ(once, 1);
        newcomer->Quit();
        const std::vector<std::string> rows = Rows("event.dat");
        EXPECT_EQ(std::count(rows.begin(), rows.end(), caption), 1);
      }
    }
  }
  writer->Quit();
  survivor->Quit();
  ExpectTablesClean();
  std::printf("event Add: %d points, ghosts %d, duplicates after the retry %d\n", points, ghosts,
              duplicates);
  EXPECT_EQ(ghosts + duplicates, 0);
}

TEST_F(InterruptedWritesTest, AThirtyDayAddEndsWholeOrSaysWhichDaysStand) {
  // The editor's Add of an event on 30 days, while another copy works;
  // the copy that adds is killed right before, or meets a full disk from,
  // the sampled writes (every write in the long run). A full disk is one
  // message saying which days stand (the days saved are removed again when
  // the disk lets them; here it does not), the editor's list shows them at
  // once and its date and days offer the rest; the Add again as offered
  // leaves every day once. After a kill the days saved are each there once.
  auto survivor = Start("survivor");
  auto writer = Start("writer");
  const int per_event = CountWrites(*writer, "add-event 2040-01-01 counted");
  writer->Do("faults clear");
  ASSERT_GT(per_event, 1);
  const int writes = 30 * per_event;
  std::vector<int> points;
  if (kEveryWrite) {
    for (int k = 1; k <= writes; ++k) points.push_back(k);
  } else {
    points = {1, per_event * 7 + per_event / 2 + 1, writes};
  }
  // Months of 31 days, so that the 30 days stay in one month.
  const int months[] = {1, 3, 5, 7, 8, 10, 12};
  int index = 0, runs = 0, duplicates = 0, messages_wrong = 0;
  for (Cut cut : {Cut::kKill, Cut::kFull}) {
    for (int k : points) {
      SCOPED_TRACE(std::string(CutName(cut)) + " at write " + std::to_string(k) + " of about " +
                   std::to_string(writes));
      ++runs;
      const std::string caption = "thirty " + std::to_string(index);
      char month[48];
      std::snprintf(month, sizeof month, "%04d-%02d-", 2041 + index / 7, months[index % 7]);
      ++index;
      const auto day = [&](int d) {
        return month + std::string(d < 10 ? "0" : "") + std::to_string(d);
      };
      const std::string command = "editor-add " + day(1) + " 30 " + caption;
      // What the copy that added shows and offers for the next Add.
      std::optional<std::size_t> listed;
      std::string offered_from;
      int offered_days = 0;
      std::string message;
      if (cut == Cut::kKill) {
        const auto r = RunVictim(k, command, {});
        if (r) {
          EXPECT_EQ(r->payload.find("offers"), std::string::npos) << r->payload;
        }
      } else {
        writer->Do("faults full " + std::to_string(k));
        writer->Queue({"ok", "yes"});
        writer->Send(command);
        const Reply r = writer->Read();
        writer->Do("faults clear");
        ExpectGoesOn(r, "the Add");
        EXPECT_EQ(r.faults, 0);
        std::istringstream payload(r.payload);
        std::size_t events = 0;
        std::string word;
        payload >> events >> word;
        if (word == "offers") payload >> offered_from >> offered_days;
        if (!r.dialogs.empty()) message = r.dialogs[0];
        const std::vector<std::string> shown = writer->Do("events").List();
        listed = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), caption));
      }
      survivor->Do("refresh");
      const std::vector<std::string> seen = survivor->Do("events").List();
      const auto stands = static_cast<int>(std::count(seen.begin(), seen.end(), caption));
      if (cut == Cut::kKill) {
        // The user looks at the list and adds the days missing.
        offered_days = 30 - stands;
        offered_from = day(stands + 1);
      } else if (offered_days == 0) {
        EXPECT_EQ(stands, 30) << "an Add that says nothing saved every day";
        EXPECT_TRUE(message.empty()) << message;
      } else {
        EXPECT_EQ(
            message.rfind("Database Error|The event database could not be read or written:", 0), 0u)
            << message;
        const bool told_kept = message.find("saved on the first") != std::string::npos;
        if (told_kept != (stands > 0) || 30 - stands != offered_days ||
            offered_from != day(stands + 1) || listed != static_cast<std::size_t>(stands)) {
          ++messages_wrong;
        }
        EXPECT_EQ(30 - stands, offered_days) << message;
        EXPECT_EQ(offered_from, day(stands + 1));
        EXPECT_EQ(listed, static_cast<std::size_t>(stands)) << "the list shows what stands";
      }
      if (offered_days > 0) {
        Copy& retry = cut == Cut::kKill ? *survivor : *writer;
        retry.Do("refresh");
        EXPECT_EQ(retry
                      .Do("editor-add " + offered_from + " " + std::to_string(offered_days) + " " +
                          caption)
                      .payload.find("offers"),
                  std::string::npos);
      }
      const std::vector<std::string> rows = Rows("event.dat");
      const auto total = std::count(rows.begin(), rows.end(), caption);
      if (total > 30) duplicates += static_cast<int>(total - 30);
      EXPECT_EQ(total, 30) << "every day once";
    }
  }
  // Room again: the Add of a few days works and is seen by the other copy.
  EXPECT_EQ(writer->Do("editor-add 2050-04-10 3 after room").payload.find("offers"),
            std::string::npos);
  survivor->Do("refresh");
  const std::vector<std::string> seen = survivor->Do("events").List();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "after room"), 3);
  writer->Quit();
  survivor->Quit();
  ExpectTablesClean();
  std::printf(
      "30-day Add: %d points, duplicates after the retry %d, messages not matching the "
      "table %d\n",
      runs, duplicates, messages_wrong);
  EXPECT_EQ(duplicates + messages_wrong, 0);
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
