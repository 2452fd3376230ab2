// The independent checker on tables the engine made: it must find them
// clean and read back exactly the rows the engine was given, and find the
// faults a damaged copy holds.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "engine/cache_sizes.h"
#include "engine/engine_error.h"
#include "platform/os/fault_injection.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tools/harness/engine_table.h"
#include "tools/harness/journal.h"

namespace vellora::harness {
namespace {

struct CheckerRun {
  int status = -1;
  std::string output;
};

// Runs one of the Python checkers with its arguments.
CheckerRun RunPython(const std::string& script, const std::string& arguments) {
  const std::string command = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                              "/tools/check/" + script + " " + arguments + " 2>&1";
  CheckerRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

CheckerRun RunChecker(const std::string& table, const std::string& flags = "") {
  return RunPython("table_check.py", flags + " '" + table + "'");
}

CheckerRun RunReplay(const std::string& table, const std::string& journal) {
  return RunPython("journal_replay.py", "'" + table + "' '" + journal + "'");
}

std::string InsertLine(std::int32_t id, const EventRow& row) {
  return "{\"op\": \"insert\", \"id\": " + std::to_string(id) + ", \"row\": " + RowJson(row, true) +
         "}";
}
std::string ModifyLine(std::int32_t id, const EventRow& row) {
  return "{\"op\": \"modify\", \"id\": " + std::to_string(id) + ", \"row\": " + RowJson(row, true) +
         "}";
}
std::string DeleteLine(std::int32_t id) {
  return "{\"op\": \"delete\", \"id\": " + std::to_string(id) + "}";
}

TEST(EngineTablesCheck, NewTablesAreClean) {
  for (const bool no_pk : {false, true}) {
    SCOPED_TRACE(no_pk ? "without primary key" : "with primary key");
    os::testing::TempDir dir;
    EngineTable::Create(dir.File("event"), no_pk);
    const CheckerRun run = RunChecker(dir.File("event"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("0 live rows, 0 faults"), std::string::npos) << run.output;
  }
}

// Inserts, key and non-key changes, memos growing, shrinking and dropped,
// deletes and inserts into the deleted records: the checker finds the
// files clean and its rows equal the journal of what was done. Enough rows
// for page splits and merges and for reuse of blob blocks.
TEST(EngineTablesCheck, RowsTheEngineWroteReplayFromTheirJournal) {
  for (const bool no_pk : {false, true}) {
    SCOPED_TRACE(no_pk ? "without primary key" : "with primary key");
    os::testing::TempDir dir;
    const std::string table_path = dir.File("event");
    EngineTable::Create(table_path, no_pk);
    Journal journal(dir.File("journal.jsonl"));
    {
      EngineTable table(table_path, {.exclusive = true, .no_primary_key = no_pk});
      std::vector<std::pair<std::int32_t, EventRow>> rows;
      for (std::uint64_t i = 0; i < 400; ++i) {
        const EventRow r = MakeEventRow(i, i % 3 == 0 ? 0 : 900);
        const std::int32_t id = table.Insert(r);
        journal.Write("{\"op\": \"insert\", \"id\": " + std::to_string(id) +
                      ", \"row\": " + RowJson(r, true) + "}");
        rows.emplace_back(id, r);
      }
      for (std::size_t i = 0; i < rows.size(); i += 3) {
        auto& [id, row] = rows[i];
        ASSERT_TRUE(table.Find(id, row.sortnum)) << id;
        EventRow changed = row;
        changed.sortnum = MakeEventRow(i + 7000).sortnum;
        changed.title = "changed " + std::to_string(i);
        changed.memo = i % 2 ? std::string() : MakeEventRow(i, 3000).memo;
        table.ModifyCurrent(changed, true);
        journal.Write("{\"op\": \"modify\", \"id\": " + std::to_string(id) +
                      ", \"row\": " + RowJson(changed, true) + "}");
        row = changed;
      }
      for (std::size_t i = 1; i < rows.size(); i += 2) {
        ASSERT_TRUE(table.Find(rows[i].first, rows[i].second.sortnum)) << rows[i].first;
        table.DeleteCurrent();
        journal.Write("{\"op\": \"delete\", \"id\": " + std::to_string(rows[i].first) + "}");
      }
      for (std::uint64_t i = 0; i < 50; ++i) {
        const EventRow r = MakeEventRow(9000 + i, 600);
        const std::int32_t id = table.Insert(r);
        journal.Write("{\"op\": \"insert\", \"id\": " + std::to_string(id) +
                      ", \"row\": " + RowJson(r, true) + "}");
      }
    }
    const CheckerRun run = RunReplay(table_path, dir.File("journal.jsonl"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("250 live rows, 0 problems"), std::string::npos) << run.output;
  }
}

// An exclusive handle keeps every change in its caches while they hold
// it: inserts, key changes with memos and deletes make no write at all
// until the handle closes, and then another handle reads exactly the rows
// that were acknowledged.
TEST(EngineTablesCheck, AnExclusiveHandleWritesOnlyWhenItCloses) {
  os::testing::TempDir dir;
  const std::string path = dir.File("event");
  EngineTable::Create(path);
  Journal journal(dir.File("journal.jsonl"));
  std::vector<std::pair<std::int32_t, EventRow>> live;
  {
    EngineTable table(path, {.exclusive = true});
    const std::uint64_t writes = os::IoCalls().writes;
    std::vector<std::pair<std::int32_t, EventRow>> rows;
    for (std::uint64_t i = 0; i < 150; ++i) {
      const EventRow r = MakeEventRow(i, i % 2 ? 700 : 0);
      const std::int32_t id = table.Insert(r);
      journal.Write(InsertLine(id, r));
      rows.emplace_back(id, r);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto& [id, row] = rows[i];
      if (i % 7 == 3) {
        ASSERT_TRUE(table.Find(id, row.sortnum)) << id;
        table.DeleteCurrent();
        journal.Write(DeleteLine(id));
        continue;
      }
      if (i % 5 == 0) {
        ASSERT_TRUE(table.Find(id, row.sortnum)) << id;
        row.sortnum = MakeEventRow(i + 5000).sortnum;
        row.title = "changed " + std::to_string(i);
        row.memo = MakeEventRow(i, 2500).memo;
        table.ModifyCurrent(row, true);
        journal.Write(ModifyLine(id, row));
      }
      live.push_back(rows[i]);
    }
    EXPECT_EQ(os::IoCalls().writes, writes) << "written before the handle closed";
    table.File().Close();
    EXPECT_GT(os::IoCalls().writes, writes);
  }
  EngineTable other(path, {});
  for (const auto& [id, row] : live) {
    EventRow got;
    ASSERT_TRUE(other.Find(id, row.sortnum, &got)) << id;
    EXPECT_EQ(got.sortnum, row.sortnum) << id;
    EXPECT_EQ(got.title, row.title) << id;
    EXPECT_EQ(got.memo, row.memo) << id;
  }
  other.File().Close();
  const CheckerRun run = RunReplay(path, dir.File("journal.jsonl"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(std::to_string(live.size()) + " live rows, 0 problems"),
            std::string::npos)
      << run.output;
}

// Far more rows, memo blocks and index pages than the caches hold, so that
// operations write earlier operations' changes back to make room; every
// operation first runs with its first, second or third write failing. A failed operation
// leaves nothing of itself and loses nothing of the others: once the
// handle closes, the files replay exactly the acknowledged operations.
TEST(EngineTablesCheck, AnExclusiveHandleMakingRoomUnderFailingWritesLosesNothing) {
  // The format's cache sizes: 2,400 rows then overflow the record and page
  // caches, so room is made by writes that fail.
  engine::TScopedCacheSizes format_sizes(engine::TScopedCacheSizes::Minimum());
  for (const bool no_pk : {false, true}) {
    SCOPED_TRACE(no_pk ? "without primary key" : "with primary key");
    os::testing::TempDir dir;
    const std::string path = dir.File("event");
    EngineTable::Create(path, no_pk);
    Journal journal(dir.File("journal.jsonl"));
    std::size_t live = 0;
    int failures = 0;
    {
      EngineTable table(path, {.exclusive = true, .no_primary_key = no_pk});
      // Runs op (which answers its journal line) with a failing write; a
      // failed try is tried again without.
      std::uint64_t step = 0;
      auto attempt = [&](auto&& op) {
        {
          os::IoFaults faults;
          faults.fail_write_at = 1 + ++step % 3;
          os::SetIoFaults(faults);
          try {
            const std::string line = op();
            os::ClearIoFaults();
            journal.Write(line);
            return;
          } catch (const engine::EKovrinEngineError& e) {
            os::ClearIoFaults();
            EXPECT_EQ(e.ErrorCode(), engine::kErrWrite) << e.what();
            ++failures;
          }
        }
        journal.Write(op());
      };
      std::vector<std::pair<std::int32_t, EventRow>> rows;
      for (std::uint64_t i = 0; i < 2400; ++i) {
        const EventRow r = MakeEventRow(i, 900);
        attempt([&] {
          const std::int32_t id = table.Insert(r);
          rows.emplace_back(id, r);
          return InsertLine(id, r);
        });
      }
      for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& [id, row] = rows[i];
        if (i % 3 == 1) {
          attempt([&] {
            if (!table.Find(id, row.sortnum)) throw std::runtime_error("row missing");
            table.DeleteCurrent();
            return DeleteLine(id);
          });
          continue;
        }
        ++live;
        if (i % 4 != 0) continue;
        EventRow changed = row;
        changed.sortnum = MakeEventRow(i + 7000).sortnum;
        changed.title = "changed " + std::to_string(i);
        changed.memo = MakeEventRow(i, i % 8 ? 2000 : 0).memo;
        attempt([&] {
          if (!table.Find(id, row.sortnum)) throw std::runtime_error("row missing");
          table.ModifyCurrent(changed, true);
          row = changed;
          return ModifyLine(id, changed);
        });
      }
      table.File().Close();
    }
    EXPECT_GE(failures, 5);
    const CheckerRun run = RunReplay(path, dir.File("journal.jsonl"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::to_string(live) + " live rows, 0 problems"), std::string::npos)
        << run.output;
  }
}

}  // namespace
}  // namespace vellora::harness
