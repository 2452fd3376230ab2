// A small engine dataset for the dataset tests: it opens one table file as
// its engine table, makes lookup cursors by cloning it onto a matching
// secondary index, counts the lookup cursors it was asked for, and lets the
// tests reach the key-buffer operations a table component would use. The
// fixture makes a six-record table of the calendar's shape.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/index_file.h"
#include "engine/kovrin_dataset.h"
#include "platform/db/database_error.h"
#include "platform/db/field_defs.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/temp_dir.h"

#include <gtest/gtest.h>

namespace vellora::engine::testing_support {

// The constructor just notes the file name and sharing mode; the table is opened by CreateHandle
// when Open runs. The counters belong to one instance and add up over its whole life, reopening
// included.
class TestDataSet : public TKovrinDataSet {
 public:
  explicit TestDataSet(std::string file, bool exclusive = false)
      : file_(std::move(file)), exclusive_(exclusive) {}
  // Close runs here, while the overrides of this class can still be called.
  ~TestDataSet() override { Close(); }

  // Counts requests that end in nullptr too, whereas clones counts those that got a cursor. The
  // difference tells a scan from an index search.
  int lookup_requests = 0;
  int clones = 0;
  int prepared = 0;

  using TKovrinDataSet::ApplyRangeKeys;
  using TKovrinDataSet::CallbackFilterHandle;
  using TKovrinDataSet::KeyFieldCount;
  using TKovrinDataSet::KeyModified;
  using TKovrinDataSet::KeyRecord;
  using TKovrinDataSet::ResetRange;
  using TKovrinDataSet::SetKeyFields;
  using TKovrinDataSet::SetMasterRange;
  using TKovrinDataSet::StartKeyEdit;
  using TKovrinDataSet::SwitchIndex;
  using TKovrinDataSet::TextFilterHandle;

 protected:
  std::unique_ptr<TDataFile> CreateHandle() override {
    auto file = std::make_unique<TDataFile>();
    file->SetFileName(file_);
    // The sharing mode has to be set before Open, which takes the file in that mode.
    file->SetExclusive(exclusive_);
    file->Open();
    return file;
  }

  // Returns a cursor on the first secondary index with the wanted case setting whose leading
  // fields are key_fields in the same order, or nullptr when there is none. "Type" and "Type;Day"
  // both fit ByType; "Day;Type" does not.
  TDataFile* GetLookupCursor(const std::string& key_fields, bool case_insensitive) override {
    ++lookup_requests;
    const std::vector<std::string> names = db::SplitFieldNames(key_fields);
    const TIndexFile& index = Handle()->IndexFile();
    for (int slot = 1; slot <= index.SecondaryCount(); ++slot) {
      const TIndexDescriptor& d = index.Descriptor(slot);
      // Besides rejecting short indexes, the field count check keeps the loop below from reading
      // field numbers that the index does not have.
      if ((d.CaseInsensitive != 0) != case_insensitive || d.FieldCount < names.size()) continue;
      bool match = true;
      for (std::size_t i = 0; i < names.size(); ++i)
        if (FieldByName(names[i]).FieldNo() != d.FieldNumbers[i]) match = false;
      if (!match) continue;
      TDataFile& clone = Handle()->CloneCursor();
      // The index is selected on the clone, so the dataset's own handle keeps its order and
      // position.
      clone.SelectIndex(d.Name);
      ++clones;
      return &clone;
    }
    return nullptr;
  }

  void PrepareCursor() override { ++prepared; }

 private:
  std::string file_;
  bool exclusive_;
};

using db::EDatabaseError;

// The text of the database error that f raises; empty when none.
template <typename F>
std::string ErrorOf(F&& f) {
  // Exceptions of other types pass through and fail the test.
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return {};
}

// day is an offset: AppendRow adds 40000 to it, so 100 is stored as 40100.
struct Row {
  const char* type;
  const char* title;
  int day;
  double price;
};

// Six records: Type leads the "ByType" index, Title the case-insensitive
// "Title" index; Place has no index.
inline const std::vector<Row> kRows = {
    {"Main", "Dentist", 100, 12.34}, {"Main", "Birthday Ann", 50, 0.5},
    {"Work", "Review", 70, 3},       {"Main", "Ab*", 10, 7.25},
    {"Work", "Abc", 20, 1},          {"Home", "dentist", 30, 2},
};

class KovrinDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineInit();
    TTableDefinition def;
    def.Fields = {Field("ID", kFldInteger, 0, kSubAutoInc),
                  Field("Type", kFldString, 20),
                  Field("Title", kFldString, 30),
                  Field("Day", kFldDate),
                  Field("Price", kFldBcd, 0, 0, 2),
                  Field("Note", kFldBlob, 0, kSubMemo),
                  Field("Done", kFldBoolean),
                  Field("Place", kFldString, 5)};
    // Field numbers start at 1, and the index definitions below refer to them: {2, 4} is Type and
    // Day, {3} is Title.
    for (std::size_t i = 0; i < def.Fields.size(); ++i)
      def.Fields[i].FieldNumber = static_cast<std::uint16_t>(i + 1);
    def.Primary = IndexDef("", {1});
    def.Secondary = {IndexDef("ByType", {2, 4}), IndexDef("Title", {3}, false, true)};
    // This table object is exclusive, and it goes away at the end of SetUp, before a test opens
    // the file.
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.CreateTable(def);
  }

  std::string Base() const { return dir_.File("events"); }

  std::unique_ptr<TestDataSet> OpenSet(bool exclusive = false) {
    auto ds = std::make_unique<TestDataSet>(Base(), exclusive);
    ds->Open();
    return ds;
  }

  // ID is left to the engine's counter, so the rows are numbered 1 to 6 in kRows order. Note, Done
  // and Place stay null.
  static void AppendRow(TestDataSet& ds, const Row& r) {
    ds.Append();
    ds.FieldByName("Type").SetAsString(r.type);
    ds.FieldByName("Title").SetAsString(r.title);
    ds.FieldByName("Day").SetAsDateTime(40000 + r.day);
    ds.FieldByName("Price").SetAsFloat(r.price);
    ds.Post();
  }

  void Fill(TestDataSet& ds) {
    for (const Row& r : kRows) AppendRow(ds, r);
    ds.First();
  }

  // Walks from the first record and leaves the dataset at Eof, so a test that depends on the
  // position must move again afterwards.
  static std::vector<std::string> Titles(TestDataSet& ds) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("Title").AsString());
    return out;
  }

  // googletest makes a new fixture object for each test, so each one starts with its own folder
  // and table. As a member it also outlives the datasets declared in a test body.
  os::testing::TempDir dir_;
};

}  // namespace vellora::engine::testing_support
