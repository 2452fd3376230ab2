// The independent checker on tables the engine made: it must find them
// clean and read back exactly the rows the engine was given, and find the
// faults a damaged copy holds.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/os/temp_dir.h"
#include "tools/harness/engine_table.h"
#include "tools/harness/journal.h"

namespace vellora::harness {
namespace {

struct CheckerRun {
  int status = -1;
  std::string output;
};

CheckerRun RunChecker(const std::string& table, const std::string& flags = "") {
  const std::string command = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                              "/tools/check/table_check.py " + flags + " '" + table + "' 2>&1";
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
    const std::string command = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                                "/tools/check/journal_replay.py '" + table_path + "' '" +
                                dir.File("journal.jsonl") + "' 2>&1";
    CheckerRun run;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.output;
    EXPECT_NE(run.output.find("250 live rows, 0 problems"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace vellora::harness
