// The table component: building the creation definition, the calendar's
// three tables created, filled, filtered, limited to ranges and searched by
// key, file names, and the open-state rules.
#include "engine/kovrin_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/kovrin_session.h"
#include "platform/db/db_messages.h"
#include "platform/os/fault_injection.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/engine/kovrin_table_test_support.h"

namespace vellora::engine {
namespace {

using db::TFieldType;
using db::TIndexOption;
using testing_support::CodeOf;
namespace ts = table_testing;

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// ---- the creation definition

TEST(KovrinTableDefinitionTest, MapsFieldAndIndexDefinitions) {
  db::TFieldDefs fields;
  fields.Add("ID", TFieldType::ftAutoInc, 0, true);
  fields.Add("Name", TFieldType::ftString, 250);
  fields.Add("Code", TFieldType::ftFixedChar, 12);
  fields.Add("Price", TFieldType::ftBCD, 2);
  fields.Add("Raw", TFieldType::ftVarBytes, 9);
  fields.Add("Note", TFieldType::ftMemo);
  db::TIndexDefs indexes;
  indexes.Add("", "ID", {TIndexOption::ixPrimary});
  indexes.Add("ByName", "Name;Code", {TIndexOption::ixDescending, TIndexOption::ixCaseInsensitive});
  indexes.Add("Uniq", "Code", {TIndexOption::ixUnique});
  std::string many;
  for (int i = 0; i < 17; ++i) many += i % 2 == 0 ? "Name;" : "Code;";
  indexes.Add("Many", many, {});

  const TTableDefinition def = BuildTableDefinition(fields, indexes, "t");
  EXPECT_EQ(def.LanguageId, 0);
  EXPECT_EQ(def.Creator1, 1);
  EXPECT_EQ(def.Creator2, 0);
  EXPECT_FALSE(def.HasPassword);
  EXPECT_EQ(def.BlobBlockSize, 512u);
  ASSERT_EQ(def.Fields.size(), 6u);
  EXPECT_EQ(def.Fields[0].FieldNumber, 1);
  EXPECT_EQ(def.Fields[0].Type, kFldInteger);
  EXPECT_EQ(def.Fields[0].SubType, kSubAutoInc);
  EXPECT_EQ(def.Fields[0].Required, 1);
  EXPECT_EQ(def.Fields[1].Size, 250);
  // A fixed-length string keeps no size (only string, bytes and varbytes do).
  EXPECT_EQ(def.Fields[2].Type, kFldString);
  EXPECT_EQ(def.Fields[2].SubType, 31);
  EXPECT_EQ(def.Fields[2].Size, 0);
  EXPECT_EQ(def.Fields[3].Type, kFldBcd);
  EXPECT_EQ(def.Fields[3].Precision, 2);
  EXPECT_EQ(def.Fields[3].Size, 0);
  EXPECT_EQ(def.Fields[4].Size, 9);
  EXPECT_EQ(def.Fields[5].SubType, kSubMemo);

  ASSERT_TRUE(def.Primary);
  EXPECT_EQ(def.Primary->FieldCount, 1);
  EXPECT_EQ(def.Primary->FieldNumbers[0], 1);
  ASSERT_EQ(def.Secondary.size(), 3u);
  const TIndexDescriptor& by_name = def.Secondary[0];
  EXPECT_EQ(by_name.Name, "ByName");
  EXPECT_EQ(by_name.Descending, 1);
  EXPECT_EQ(by_name.CaseInsensitive, 1);
  EXPECT_EQ(by_name.Unique, 0);
  EXPECT_EQ(by_name.FieldCount, 2);
  EXPECT_EQ(by_name.FieldNumbers[1], 3);
  for (std::uint8_t d : by_name.FieldDescending) EXPECT_EQ(d, 1);
  EXPECT_EQ(def.Secondary[1].Unique, 1);
  for (std::uint8_t d : def.Secondary[1].FieldDescending) EXPECT_EQ(d, 0);
  EXPECT_EQ(def.Secondary[2].FieldCount, 16);  // the 17th name is ignored
}

TEST(KovrinTableDefinitionTest, WithoutPrimaryKeyFields) {
  db::TFieldDefs fields;
  fields.Add("A", TFieldType::ftInteger);
  db::TIndexDefs none;
  EXPECT_FALSE(BuildTableDefinition(fields, none, "t").Primary);
  EXPECT_TRUE(BuildTableDefinition(fields, none, "t").Secondary.empty());
  db::TIndexDefs empty_primary;
  empty_primary.Add("", "", {TIndexOption::ixPrimary});
  empty_primary.Add("ByA", "A", {});
  const TTableDefinition def = BuildTableDefinition(fields, empty_primary, "t");
  EXPECT_FALSE(def.Primary);
  EXPECT_EQ(def.Secondary.size(), 1u);
}

// Sizes are refused, never wrapped into a byte; counts are checked before
// any descriptor is built, so a bad definition further on does not decide.
TEST(KovrinTableDefinitionTest, RefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::function<void(db::TFieldDefs&, db::TIndexDefs&)> setup;
    TErrorCode code;
    const char* names;  // what the message must name
  };
  const std::vector<Case> cases = {
      {"string of 251", [](auto& f, auto&) { f.Add("Long", TFieldType::ftString, 251); },
       kErrInvalidFieldDefinition, "Long"},
      {"string of 300 (would wrap to 44)",
       [](auto& f, auto&) { f.Add("Wrap", TFieldType::ftString, 300); }, kErrInvalidFieldDefinition,
       "Wrap"},
      {"bytes of 256", [](auto& f, auto&) { f.Add("B", TFieldType::ftBytes, 256); },
       kErrInvalidFieldDefinition, "B"},
      {"negative size", [](auto& f, auto&) { f.Add("Neg", TFieldType::ftVarBytes, -1); },
       kErrInvalidFieldDefinition, "Neg"},
      {"1025 fields",
       [](auto& f, auto&) {
         for (int i = 0; i < 1024; ++i) f.Add("F" + std::to_string(i), TFieldType::ftInteger);
         f.Add("Bad", TFieldType::ftString, 999);
       },
       kErrFieldLimits, ""},
      {"34 index definitions",
       [](auto& f, auto& x) {
         f.Add("A", TFieldType::ftString, 999);
         for (int i = 0; i < 34; ++i) x.Add("I" + std::to_string(i), "A", {});
       },
       kErrIndexLimits, ""},
      {"index name of 31 bytes",
       [](auto& f, auto& x) {
         f.Add("A", TFieldType::ftInteger);
         x.Add("", "A", {TIndexOption::ixPrimary});
         x.Add(std::string(31, 'x'), "A", {});
       },
       kErrInvalidIndexName, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const Case& c : cases) {
    db::TFieldDefs fields;
    db::TIndexDefs indexes;
    c.setup(fields, indexes);
    try {
      BuildTableDefinition(fields, indexes, "/data/t");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EKovrinEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << c.name << e.what();
    }
  }
  db::TFieldDefs fields;
  fields.Add("A", TFieldType::ftInteger);
  db::TIndexDefs indexes;
  indexes.Add("", "Missing", {TIndexOption::ixPrimary});
  EXPECT_EQ(MessageOf([&] { BuildTableDefinition(fields, indexes, "t"); }),
            "Field 'Missing' not found");
}

TEST(KovrinTableDefinitionTest, FileNames) {
  struct Case {
    const char* directory;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/cal", "/data/cal/event.dat"},
      {"/data/cal/", "/data/cal/event.dat"},
      {"  /data/cal  ", "/data/cal/event.dat"},
      {"C:\\old\\", "C:\\old\\event.dat"},
      {"", "event.dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(TableFileName(c.directory, "event.dat"), c.expected);
}

// ---- tables on disk

class KovrinTableTest : public ts::TableFolderTest {};

TEST_F(KovrinTableTest, CreatesTheCalendarTablesAndReadsTheirDefinitionsBack) {
  struct Case {
    const char* name;
    void (*define)(TKovrinTable&);
    std::vector<std::string> fields;
    std::string by_date;
  };
  const Case cases[] = {
      {"event.dat",
       ts::DefineEventTable,
       {"recnum", "sortnum", "Type", "Category", "EventDate", "DateStr", "YearInt", "MonthInt",
        "DayStr", "UseYear", "ShowTime", "Remind", "SpecialMonthly", "title", "Evtfontstyle",
        "Evtfontsize", "Evtfontcolor", "Evtfontname"},
       "sortnum"},
      {"notes.dat",
       ts::DefineNotesTable,
       {"RecNum", "Type", "NoteDate", "Note", "Reminder"},
       "NoteDate"},
      {"GrayDay.dat", ts::DefineGrayTable, {"RecNum", "GrayDate", "Type"}, "GrayDate"},
  };
  for (const Case& c : cases) {
    TKovrinTable table;
    table.SetDatabaseName(Folder());
    table.SetTableName(c.name);
    EXPECT_FALSE(table.Exists()) << c.name;
    c.define(table);
    table.CreateTable();
    EXPECT_TRUE(table.Exists()) << c.name;
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/" + c.name));

    TKovrinTable reader;
    reader.SetDatabaseName(Folder());
    reader.SetTableName(c.name);
    reader.SetIndexName("By Date");
    reader.Open();
    std::vector<std::string> names;
    for (int i = 0; i < reader.FieldDefs().Count(); ++i) {
      names.push_back(reader.FieldDefs()[i].Name);
    }
    EXPECT_EQ(names, c.fields) << c.name;
    ASSERT_EQ(reader.IndexDefs().Count(), 2) << c.name;
    EXPECT_TRUE(reader.IndexDefs()[0].Options.Contains(TIndexOption::ixPrimary));
    EXPECT_EQ(reader.IndexDefs()[1].Name, "By Date");
    EXPECT_EQ(reader.IndexDefs()[1].Fields, c.by_date);
    EXPECT_TRUE(reader.Exists());
    EXPECT_TRUE(reader.IsEmpty());
  }
  // The notes table alone has a blob field, so a blob file.
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/notes.BLB"));
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/event.BLB"));
}

// 30 events: sortnum 100..129 appended in descending order, calendars
// alternating Main / Work ("event 0" is 129, Main).
void FillEvents(TKovrinTable& t) {
  for (int i = 0; i < 30; ++i) {
    t.Append();
    t.FieldByName("SortNum").SetAsInteger(100 + (29 - i));
    t.FieldByName("Type").SetAsString(i % 2 == 0 ? "Main" : "Work");
    t.FieldByName("Title").SetAsString("event " + std::to_string(i));
    t.Post();
  }
}

std::vector<int> SortNumsToEnd(TKovrinTable& t) {
  std::vector<int> out;
  for (; !t.Eof(); t.Next()) out.push_back(t.FieldByName("sortnum").AsInteger());
  return out;
}

TEST_F(KovrinTableTest, RangesAndKeysOnTheEventTable) {
  ts::CreateCalendarTables(Folder());
  TKovrinTable t;
  ts::OpenTable(t, Folder(), "event.dat", "By Date");
  FillEvents(t);
  EXPECT_EQ(t.RecordCount(), 30);

  t.SetRange({std::int64_t{110}}, {std::int64_t{119}});
  EXPECT_EQ(t.RecordCount(), 10);
  EXPECT_EQ(SortNumsToEnd(t), (std::vector<int>{110, 111, 112, 113, 114, 115, 116, 117, 118, 119}));
  // The same range again: back on the range's first record, although the
  // range itself did not change.
  t.First();
  t.Next();
  t.Next();
  t.SetRange({std::int64_t{110}}, {std::int64_t{119}});
  EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 110);
  // Without an end the range runs to the last key.
  t.SetRange({std::int64_t{127}}, {});
  EXPECT_EQ(SortNumsToEnd(t), (std::vector<int>{127, 128, 129}));

  t.CancelRange();
  EXPECT_EQ(t.RecordCount(), 30);
  EXPECT_TRUE(t.FindKey({std::int64_t{117}}));
  EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 117);
  EXPECT_EQ(t.FieldByName("title").AsString(), "event 12");
  EXPECT_FALSE(t.FindKey({std::int64_t{99}}));

  // The primary index: records in the order they were added.
  t.SetIndexName("");
  t.First();
  EXPECT_EQ(t.FieldByName("recnum").AsInteger(), 1);
  EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 129);
  EXPECT_TRUE(t.FindKey({std::int64_t{30}}));
  EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 100);
}

TEST_F(KovrinTableTest, EventsFilteredByCalendarWithinRanges) {
  ts::CreateCalendarTables(Folder());
  TKovrinTable t;
  ts::OpenTable(t, Folder(), "event.dat", "By Date");
  FillEvents(t);
  t.SetFilter("(Type = 'Main')");
  t.SetFilteredValue(true);
  std::vector<int> main_sort;
  for (t.First(); !t.Eof(); t.Next()) {
    EXPECT_EQ(t.FieldByName("Type").AsString(), "Main");
    main_sort.push_back(t.FieldByName("sortnum").AsInteger());
  }
  ASSERT_EQ(main_sort.size(), 15u);
  EXPECT_TRUE(std::is_sorted(main_sort.begin(), main_sort.end()));
  // Range and filter together: the Main events from 110 to 119.
  t.SetRange({std::int64_t{110}}, {std::int64_t{119}});
  EXPECT_EQ(SortNumsToEnd(t), (std::vector<int>{111, 113, 115, 117, 119}));
  t.First();
  t.Next();
  t.SetRange({std::int64_t{110}}, {std::int64_t{119}});
  EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 111);
  t.CancelRange();
  t.SetFilteredValue(false);
  EXPECT_EQ(t.RecordCount(), 30);

  // A calendar name with an apostrophe, quoted by doubling.
  TKovrinTable gray;
  ts::OpenTable(gray, Folder(), "GrayDay.dat", "By Date");
  for (int i = 0; i < 4; ++i) {
    gray.Append();
    gray.FieldByName("GrayDate").SetAsDateTime(46373 + i);
    gray.FieldByName("Type").SetAsString(i < 2 ? "Main" : "O'Brien");
    gray.Post();
  }
  gray.SetFilter("(Type = 'O''Brien')");
  gray.SetFilteredValue(true);
  EXPECT_EQ(gray.RecordCount(), 2);
  gray.First();
  EXPECT_EQ(gray.FieldByName("GrayDate").AsDateTime(), 46375);
}

TEST_F(KovrinTableTest, NotesByDate) {
  ts::CreateCalendarTables(Folder());
  TKovrinTable notes;
  ts::OpenTable(notes, Folder(), "notes.dat", "By Date");
  const double day = 46373;  // 2026-12-17
  for (int i = 0; i < 5; ++i) {
    notes.Append();
    notes.FieldByName("Type").SetAsString("Main");
    notes.FieldByName("NoteDate").SetAsDateTime(day + 4 - i);
    notes.FieldByName("Note").SetAsString("line one\r\nline " + std::to_string(i));
    notes.FieldByName("Reminder").SetAsBoolean(i == 2);
    notes.Post();
  }
  EXPECT_TRUE(notes.FindKey({day + 2}));
  EXPECT_EQ(notes.FieldByName("Note").AsString(), "line one\r\nline 2");
  EXPECT_TRUE(notes.FieldByName("Reminder").AsBoolean());
  notes.SetRange({day + 1}, {day + 3});
  EXPECT_EQ(notes.RecordCount(), 3);
  EXPECT_EQ(notes.FieldByName("NoteDate").AsDateTime(), day + 1);
}

TEST_F(KovrinTableTest, LocateOnAnExclusiveTableScans) {
  ts::CreateCalendarTables(Folder());
  {
    TKovrinTable t;
    ts::OpenTable(t, Folder(), "event.dat", "By Date");
    for (int i = 0; i < 10; ++i) {
      t.Append();
      t.FieldByName("sortnum").SetAsInteger(i);
      t.FieldByName("Type").SetAsString("Main");
      t.FieldByName("title").SetAsString("t" + std::to_string(i));
      t.Post();
    }
  }
  TKovrinTable t;
  t.SetDatabaseName(Folder());
  t.SetTableName("event.dat");
  t.SetExclusive(true);
  t.SetIndexName("By Date");
  t.Open();
  // recnum has its own index (the primary), which a shared table would
  // search through a cloned cursor.
  EXPECT_TRUE(t.Locate("recnum", {std::int64_t{7}}, {}));
  EXPECT_EQ(t.FieldByName("title").AsString(), "t6");
  EXPECT_TRUE(t.Locate("title", {std::string("t3")}, {}));
  EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 3);
  EXPECT_FALSE(t.Locate("recnum", {std::int64_t{70}}, {}));
}

TEST_F(KovrinTableTest, OpenStateRules) {
  ts::CreateCalendarTables(Folder());
  TKovrinTable t;
  t.SetDatabaseName(Folder());
  EXPECT_FALSE(t.Exists());  // no table name
  EXPECT_EQ(MessageOf([&] { t.Open(); }), "Missing table name.");
  t.SetTableName("GrayDay.dat");
  EXPECT_EQ(MessageOf([&] { t.LastUpdated(); }), db::kSDataSetClosed);
  EXPECT_EQ(MessageOf([&] { t.LockTable(); }), db::kSDataSetClosed);
  t.Open();
  EXPECT_GT(t.LastUpdated(), 40000.0);
  for (auto set : std::vector<std::function<void()>>{
           [&] { t.SetTableName("x"); }, [&] { t.SetExclusive(true); },
           [&] { t.SetReadOnly(true); }, [&] { t.SetInMemory(true); }, [&] { t.CreateTable(); },
           [&] { (void)t.RepairTable(); }}) {
    EXPECT_EQ(MessageOf(set), db::kSDataSetOpen);
  }
  t.SetLockRetryCount(2);  // allowed while open
  EXPECT_EQ(t.Handle()->LockRetryCount, 2);
  t.Close();
  t.SetIndexFieldNames("Type");
  EXPECT_NE(MessageOf([&] { t.Open(); }), "");  // no index on Type
  EXPECT_FALSE(t.Active());
  t.SetIndexFieldNames("GrayDate");
  t.Open();
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.IndexFieldNames(), "GrayDate");
}

// Folder names compare exactly: a folder that differs only in case is
// another folder.
TEST_F(KovrinTableTest, FolderNamesCompareExactly) {
  std::filesystem::create_directories(Folder() + "/Data");
  ts::CreateCalendarTables(Folder() + "/Data");
  TKovrinTable t;
  t.SetTableName("event.dat");
  t.SetDatabaseName(Folder() + "/Data/");
  EXPECT_TRUE(t.Exists());
  t.SetDatabaseName(Folder() + "/data");
  EXPECT_FALSE(t.Exists());
  EXPECT_NE(CodeOf([&] { t.Open(); }), 0);
  // The table's own name is found ignoring case.
  t.SetDatabaseName(Folder() + "/Data");
  t.SetTableName("EVENT.DAT");
  EXPECT_NO_THROW(t.Open());
}

TEST_F(KovrinTableTest, RepairLogsAndKeepsRecords) {
  ts::CreateCalendarTables(Folder());
  {
    TKovrinTable t;
    ts::OpenTable(t, Folder(), "GrayDay.dat", "By Date");
    for (int i = 0; i < 3; ++i) {
      t.Append();
      t.FieldByName("GrayDate").SetAsDateTime(46000 + i);
      t.FieldByName("Type").SetAsString("Main");
      t.Post();
    }
  }
  TKovrinTable t;
  t.SetDatabaseName(Folder());
  t.SetTableName("GrayDay.dat");
  std::vector<std::uint16_t> percents;
  t.OnRepairProgress = [&](TKovrinTable&, std::int32_t, std::uint16_t p) { percents.push_back(p); };
  std::vector<std::string> log;
  t.OnRepairLog = [&](TKovrinTable&, const std::string& line) { log.push_back(line); };
  EXPECT_EQ(t.RepairTable(), TRepairResult::kClean);
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(percents.size(), 3u);
  EXPECT_EQ(percents.back(), 100);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 3);
}

// A value that does not read (a date-time far outside the calendar) in one
// record: reading it names the table, the record and the field, and the
// scan goes on; verify finds it, repair sets it null and keeps the record.
TEST_F(KovrinTableTest, AValueThatDoesNotReadNamesTableRecordAndField) {
  ts::CreateCalendarTables(Folder());
  {
    TKovrinTable t;
    ts::OpenTable(t, Folder(), "GrayDay.dat", "");
    for (int i = 0; i < 3; ++i) {
      t.Append();
      t.FieldByName("GrayDate").SetAsDateTime(46000 + i);
      t.FieldByName("Type").SetAsString("Main");
      t.Post();
    }
  }
  // Three fields: records start after the header and descriptors; the
  // date-time's value follows its null byte at offset 9 of 50-byte records.
  const std::string dat = Folder() + "/GrayDay.dat";
  std::vector<std::uint8_t> bytes = testing_support::ReadAll(dat);
  const double far = 1e30;
  std::memcpy(&bytes[kDataHeaderSize + 3 * kFieldDescSize + 50 + 10], &far, sizeof far);
  testing_support::WriteBytes(dat, bytes);

  auto scan = [&](std::vector<std::string>& errors) {
    TKovrinTable t;
    ts::OpenTable(t, Folder(), "GrayDay.dat", "");
    int rows = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      ++rows;
      try {
        (void)t.FieldByName("GrayDate").AsDateTime();
      } catch (const EKovrinEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), kErrFieldValueCorrupt);
        errors.push_back(e.what());
      }
    }
    return rows;
  };
  std::vector<std::string> errors;
  EXPECT_EQ(scan(errors), 3);
  ASSERT_EQ(errors.size(), 1u);
  // The engine's texts are cut at their limit; this test's folder is long.
  const std::string file = "of data file " + dat.substr(0, 20);
  for (const std::string& part :
       {std::string("GrayDate"), std::string("physical record # 2"), file}) {
    EXPECT_NE(errors[0].find(part), std::string::npos) << errors[0];
  }

  std::vector<std::string> log;
  TDataFile verify;
  verify.SetFileName(dat);
  verify.SetExclusive(true);
  verify.LogCallback = [&](std::string_view line) { log.emplace_back(line); };
  EXPECT_EQ(verify.RepairTable(true), TRepairResult::kFound);
  EXPECT_EQ(log,
            std::vector<std::string>{"Invalid value (a date-time outside the calendar) in field "
                                     "GrayDate for physical record # 2, error not fixed"});
  TKovrinTable t;
  t.SetDatabaseName(Folder());
  t.SetTableName("GrayDay.dat");
  EXPECT_EQ(t.RepairTable(), TRepairResult::kFixed);
  errors.clear();
  // The damaged record is dropped, never kept half-null among the sound.
  EXPECT_EQ(scan(errors), 2);
  EXPECT_TRUE(errors.empty());
}

// A plain word that names no database component is no folder: creating,
// opening and repairing refuse it instead of working in the working folder.
TEST_F(KovrinTableTest, APlainWordDatabaseNameIsNoFolder) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(Folder());
  TKovrinTable t;
  t.SetDatabaseName("sub");
  t.SetTableName("t");
  ts::DefineGrayTable(t);
  const std::string refused = "Database name sub is not valid.";
  EXPECT_EQ(MessageOf([&] { t.CreateTable(); }), refused);
  EXPECT_EQ(MessageOf([&] { t.Open(); }), refused);
  EXPECT_EQ(MessageOf([&] { (void)t.RepairTable(); }), refused);
  EXPECT_FALSE(std::filesystem::exists("t.DAT") || std::filesystem::exists("t.dat"));
  std::filesystem::current_path(before);
}

// A BCD amount too large for its field names the field and the file.
TEST_F(KovrinTableTest, AnAmountOutOfRangeNamesItsFieldAndFile) {
  TKovrinTable t;
  t.SetDatabaseName(Folder());
  t.SetTableName("money.dat");
  t.FieldDefs().Add("Amount", TFieldType::ftBCD, 4);
  t.CreateTable();
  t.Open();
  t.Append();
  const std::string message = MessageOf(
      [&] { t.FieldByName("Amount").SetAsCurrency(rtl::Currency::FromScaled(INT64_MAX - 5)); });
  EXPECT_NE(message.find("The value for the field Amount in data file " + Folder() + "/money.dat"),
            std::string::npos)
      << message;
  t.Cancel();
}

// A detail table follows its master's record through a range on its
// index, takes the master's value for new records, and shows everything
// again when the link has no fields.
TEST_F(KovrinTableTest, MasterDetailFollowsTheMastersRecord) {
  ts::CreateCalendarTables(Folder());
  {
    TKovrinTable t;
    ts::OpenTable(t, Folder(), "event.dat", "By Date");
    for (int i = 0; i < 9; ++i) {
      t.Append();
      t.FieldByName("sortnum").SetAsInteger(10 + i % 3);
      t.FieldByName("Type").SetAsString("Main");
      t.Post();
    }
  }
  TKovrinTable master;
  ts::OpenTable(master, Folder(), "event.dat", "By Date");
  db::TDataSource source;
  source.SetDataSet(&master);
  TKovrinTable detail;
  detail.SetDatabaseName(Folder());
  detail.SetTableName("event.dat");
  detail.SetIndexName("By Date");
  detail.SetMasterFields("sortnum");
  detail.SetMasterSource(&source);
  detail.Open();
  EXPECT_EQ(detail.RecordCount(), 3);
  EXPECT_EQ(detail.FieldByName("sortnum").AsInteger(), 10);
  for (int i = 0; i < 3; ++i) master.Next();
  EXPECT_EQ(master.FieldByName("sortnum").AsInteger(), 11);
  EXPECT_EQ(detail.RecordCount(), 3);
  EXPECT_EQ(detail.FieldByName("sortnum").AsInteger(), 11);
  detail.Append();
  EXPECT_EQ(detail.FieldByName("sortnum").AsInteger(), 11);
  detail.FieldByName("Type").SetAsString("Main");
  detail.Post();
  int seen = 0;
  for (detail.First(); !detail.Eof(); detail.Next()) {
    EXPECT_EQ(detail.FieldByName("sortnum").AsInteger(), 11);
    ++seen;
  }
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(detail.RecordCount(), 4);
  // A master that leads back to this table is refused.
  db::TDataSource back;
  back.SetDataSet(&detail);
  EXPECT_EQ(MessageOf([&] { master.SetMasterSource(&back); }), db::kSCircularDataLink);
  detail.SetMasterFields("");
  EXPECT_EQ(detail.RecordCount(), 10);
}

TEST_F(KovrinTableTest, AnIndexSwitchThatFailedIsMadeWhenTheIndexIsAskedForAgain) {
  // The disk is full from each write of an insert on (it makes five); a
  // write-back cut short leaves the table to be settled, so the switch to
  // the primary index fails before the engine moves. Asked for again, the
  // primary index is switched to (or the switch fails again): a key lookup
  // never runs in the index the table was on.
  int switches_failed = 0;
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE("disk full from write " + std::to_string(k));
    const std::string folder = Folder() + "/" + std::to_string(k);
    std::filesystem::create_directories(folder);
    ts::CreateCalendarTables(folder);
    TKovrinTable t;
    ts::OpenTable(t, folder, "event.dat", "By Date");
    FillEvents(t);
    os::IoFaults faults;
    faults.fail_write_at = static_cast<std::uint64_t>(k);
    faults.fail_errno = ENOSPC;
    faults.fail_from_then_on = true;
    os::SetIoFaults(faults);
    try {
      t.Append();
      t.FieldByName("sortnum").SetAsInteger(500);
      t.FieldByName("Type").SetAsString("Main");
      t.Post();
    } catch (const EKovrinEngineError&) {
      try {
        t.Cancel();
      } catch (const EKovrinEngineError&) {
        // Going back to the record before may have to read the table.
      }
    }
    for (int round = 0; round < 3; ++round) {
      try {
        t.SetIndexName("");
      } catch (const EKovrinEngineError&) {
        ++switches_failed;
        EXPECT_EQ(t.IndexName(), "By Date");
        continue;
      }
      try {
        EXPECT_TRUE(t.FindKey({std::int64_t{30}}));
        EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 100);
      } catch (const EKovrinEngineError&) {
        // A read that cannot settle the table fails; it never misses.
      }
    }
    os::ClearIoFaults();
    t.SetIndexName("");
    ASSERT_TRUE(t.FindKey({std::int64_t{30}}));
    EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 100);
  }
  EXPECT_GT(switches_failed, 0);
}

}  // namespace
}  // namespace vellora::engine
