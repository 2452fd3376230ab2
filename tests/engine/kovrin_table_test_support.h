// Shared pieces of the table component tests: a fresh folder per test and
// the calendar's three tables as the application defines them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/engine_error.h"
#include "engine/kovrin_table.h"

namespace vellora::engine::table_testing {

using db::TFieldType;
using db::TIndexOption;

// Gives each test its own folder on disk: SetUp makes it empty before the test body runs, and
// TearDown deletes it with whatever tables the test left there.
class TableFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test binaries running at the same time apart, and the test name
    // separates the tests within one process.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("kovrin_table_" + std::to_string(getpid()) + "_" + info->name());
    // A run that crashed before TearDown may have left files under a reused process id, and a test
    // that expects a table not to exist yet would then fail.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Folder() const { return folder_.string(); }

 private:
  std::filesystem::path folder_;
};

inline void DefineEventTable(TKovrinTable& t) {
  db::TFieldDefs& f = t.FieldDefs();
  // Clearing first makes the result independent of any definitions t already held.
  f.Clear();
  f.Add("recnum", TFieldType::ftAutoInc, 0, true);
  f.Add("sortnum", TFieldType::ftInteger, 0, true);
  f.Add("Type", TFieldType::ftString, 30, true);
  f.Add("Category", TFieldType::ftSmallint);
  f.Add("EventDate", TFieldType::ftDateTime);
  f.Add("DateStr", TFieldType::ftString, 8);
  f.Add("YearInt", TFieldType::ftSmallint);
  f.Add("MonthInt", TFieldType::ftSmallint);
  f.Add("DayStr", TFieldType::ftString, 2);
  f.Add("UseYear", TFieldType::ftBoolean);
  f.Add("ShowTime", TFieldType::ftBoolean);
  f.Add("Remind", TFieldType::ftBoolean);
  f.Add("SpecialMonthly", TFieldType::ftBoolean);
  f.Add("title", TFieldType::ftString, 46);
  f.Add("Evtfontstyle", TFieldType::ftSmallint);
  f.Add("Evtfontsize", TFieldType::ftSmallint);
  f.Add("Evtfontcolor", TFieldType::ftInteger);
  f.Add("Evtfontname", TFieldType::ftString, 31);
  db::TIndexDefs& i = t.IndexDefs();
  i.Clear();
  i.Add("", "recnum", {TIndexOption::ixPrimary});
  // Not unique, so several events can share a sortnum; the master-detail test stores three records
  // under each value. Despite its name, the index orders by sortnum, not EventDate.
  i.Add("By Date", "sortnum", {});
}

inline void DefineNotesTable(TKovrinTable& t) {
  db::TFieldDefs& f = t.FieldDefs();
  f.Clear();
  f.Add("RecNum", TFieldType::ftAutoInc, 0, true);
  f.Add("Type", TFieldType::ftString, 30, true);
  f.Add("NoteDate", TFieldType::ftDateTime, 0, true);
  // The only memo among the three tables, which is why notes.dat alone gets a .BLB file beside it.
  f.Add("Note", TFieldType::ftMemo);
  f.Add("Reminder", TFieldType::ftBoolean);
  db::TIndexDefs& i = t.IndexDefs();
  i.Clear();
  i.Add("", "RecNum", {TIndexOption::ixPrimary});
  i.Add("By Date", "NoteDate", {});
}

// The damaged-value test overwrites GrayDate at a fixed offset in this table's 50-byte records, so
// adding, resizing or reordering fields here means recomputing that offset.
inline void DefineGrayTable(TKovrinTable& t) {
  db::TFieldDefs& f = t.FieldDefs();
  f.Clear();
  f.Add("RecNum", TFieldType::ftAutoInc, 0, true);
  f.Add("GrayDate", TFieldType::ftDateTime, 0, true);
  f.Add("Type", TFieldType::ftString, 30, true);
  db::TIndexDefs& i = t.IndexDefs();
  i.Clear();
  i.Add("", "RecNum", {TIndexOption::ixPrimary});
  i.Add("By Date", "GrayDate", {});
}

// Creates event.dat, notes.dat and GrayDay.dat in folder.
inline void CreateCalendarTables(const std::string& folder) {
  struct Table {
    const char* name;
    void (*define)(TKovrinTable&);
  };
  for (const Table& t : {Table{"event.dat", DefineEventTable}, Table{"notes.dat", DefineNotesTable},
                         Table{"GrayDay.dat", DefineGrayTable}}) {
    TKovrinTable table;
    table.SetDatabaseName(folder);
    table.SetTableName(t.name);
    // The definitions must be in place before CreateTable, which builds the file from them.
    t.define(table);
    table.CreateTable();
  }
}

// Opens a table shared, on the named index.
inline void OpenTable(TKovrinTable& t, const std::string& folder, const std::string& name,
                      const std::string& index) {
  // Needs t closed, since SetTableName refuses an open table. An empty index name selects the
  // primary index.
  t.SetDatabaseName(folder);
  t.SetTableName(name);
  t.SetIndexName(index);
  t.Open();
}

}  // namespace vellora::engine::table_testing
