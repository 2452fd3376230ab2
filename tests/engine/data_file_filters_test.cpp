// Filters of a real table: the index file reaches records through the data
// file's record cache and fields by name; an indexed equality filter reads
// no data record; a table without primary key takes its live records from
// the deleted flags and is walked in physical order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/filter.h"
#include "engine/filter_parser.h"
#include "engine/index_file.h"
#include "engine/session.h"
#include "platform/db/database_error.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_encoding.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using testing_support::Field;
using testing_support::IndexDef;
namespace rv = record_values;

// The table's fields as the filter parser sees them.
class Schema : public TFilterDataSet {
 public:
  // Looks the name up ignoring ASCII case and numbers the field by its place in the list. Nope is
  // number 4 while the table built by Make has three fields, so an expression on it gets through
  // the parser and fails later, in CreateFilter.
  TFilterField FieldByName(std::string_view name) const override {
    static const struct {
      const char* name;
      db::TFieldType type;
      int size;
    } kFields[] = {{"Id", db::TFieldType::ftInteger, 0},
                   {"N", db::TFieldType::ftInteger, 0},
                   {"Title", db::TFieldType::ftString, 20},
                   {"Nope", db::TFieldType::ftInteger, 0}};  // not in the table
    for (std::size_t i = 0; i < 4; ++i) {
      if (rtl::AsciiCompareText(kFields[i].name, name) != 0) continue;
      TFilterField f;
      f.Name = kFields[i].name;
      // Numbers start at 1 and match the FieldNumber values Make assigns: N sits at index 1 and
      // becomes field 2, the one ByN is built on.
      f.FieldNo = static_cast<std::uint16_t>(i + 1);
      f.DataType = kFields[i].type;
      f.Size = kFields[i].size;
      return f;
    }
    throw db::EDatabaseError("Field '" + std::string(name) + "' not found");
  }
  const rtl::FormatSettings& FormatSettings() const override { return rtl::UsFormatSettings(); }
};

std::vector<std::uint8_t> Image(const char* text) {
  Schema schema;
  return TExprParser(schema, text, {}).FilterData();
}

class TableFilters : public ::testing::Test {
 protected:
  void SetUp() override { EngineInit(); }

  // Records 1..count: Id = n, N = n mod 10, Title = "t" + N; the records
  // in `deleted` carry the deleted flag (and the deleted system key).
  void Make(bool primary, std::uint32_t count, const std::vector<std::uint32_t>& deleted) {
    TTableDefinition def;
    def.Fields = {Field("Id", kFldInteger), Field("N", kFldInteger),
                  Field("Title", kFldString, 20)};
    // Index definitions refer to fields by number, so {1} means Id and {2} means N only once these
    // are set.
    for (std::size_t i = 0; i < def.Fields.size(); ++i)
      def.Fields[i].FieldNumber = static_cast<std::uint16_t>(i + 1);
    AssignRecordLayout(def.Fields);
    if (primary) def.Primary = IndexDef("", {1});
    def.Secondary = {IndexDef("ByN", {2})};
    {
      // The creating handle lives in its own scope, so it is gone before the second one asks for
      // exclusive access.
      TDataFile t;
      t.SetFileName(dir_.File("t"));
      t.SetExclusive(true);
      t.CreateTable(def);
    }
    TDataFile t;
    t.SetFileName(dir_.File("t"));
    t.SetExclusive(true);
    t.Open();
    const auto& f = t.Fields();
    TIndexFile& index = t.IndexFile();
    for (std::uint32_t n = 1; n <= count; ++n) {
      TRecord* e = t.NewRecordEntry();
      const auto id = static_cast<std::int32_t>(++t.MutableHeader().LastRecordId);
      e->SetLogicalId(id);
      rv::PutInt32(e->Buffer(), f[0], static_cast<std::int32_t>(n));
      // Records 3, 13, 23 and so on share N = 3, which gives 30 records per value when count is
      // 300.
      rv::PutInt32(e->Buffer(), f[1], static_cast<std::int32_t>(n % 10));
      rv::PutString(e->Buffer(), f[2], "t" + std::to_string(n % 10));
      const bool gone = std::find(deleted.begin(), deleted.end(), n) != deleted.end();
      if (gone) {
        // A deleted record gets no primary or secondary key and is not counted. A filter answered
        // from ByN therefore leaves it out without looking at the record.
        e->SetDeleted(true);
      } else {
        // Slot 0 is the primary index and is skipped when there is none; secondary slots start at
        // 1. Keys are built from the buffer, so the field values have to be in place by now.
        for (int s = primary ? 0 : 1; s <= index.SecondaryCount(); ++s) {
          const auto slot = static_cast<std::uint8_t>(s);
          index.InsertKey(slot, index.BuildKey(slot, e->Buffer()), n);
        }
        index.IncrementRecordCount();
      }
      // Unlike the other slots, the system slot takes live and deleted records alike, with the
      // deleted state as part of the key.
      if (primary) index.InsertKey(kSystemSlot, TIndexFile::SystemKey(gone, id), n);
      e->MarkDirty();
      t.ReleaseRecord(e);
    }
    t.Close();
  }

  void OpenShared(TDataFile& t) {
    t.SetFileName(dir_.File("t"));
    t.Open();
  }

  // Activation, refresh and combination have to run in this order before the count reflects the
  // filter. The filter stays attached to the index file afterwards, so a test that runs another
  // one first calls RemoveFilter. A temporary image passed in lives until this call returns.
  static std::uint32_t Run(TIndexFile& f, std::span<const std::uint8_t> image) {
    TFilter* filter = f.CreateFilter(image);
    EXPECT_EQ(f.ActivateFilter(filter), 0);
    f.RefreshFilter(filter);
    f.CombineFilters();
    return f.GetRecordCount();
  }

  os::testing::TempDir dir_;
};

TEST_F(TableFilters, IndexedEqualityReadsNoDataRecord) {
  Make(true, 300, {7, 17});
  TDataFile t;
  OpenShared(t);
  TIndexFile& f = t.IndexFile();
  // Taken after opening, so that only reads caused by the filters are measured.
  const std::uint64_t reads = t.RecordReadCount();
  // The matches are 3, 13 up to 293. The deleted records 7 and 17 both have N = 7 and take nothing
  // away.
  EXPECT_EQ(Run(f, Image("N = 3")), 30u);
  EXPECT_EQ(f.FilterByIndex(0)->Level(), 0);
  EXPECT_EQ(t.RecordReadCount(), reads) << "answered from the index";
  EXPECT_EQ(f.RemoveFilter(nullptr), 0);

  // The same records through the text field, which has no index: read.
  EXPECT_EQ(Run(f, Image("Title = 't3'")), 30u);
  EXPECT_EQ(f.FilterByIndex(0)->Level(), 2);
  EXPECT_GT(t.RecordReadCount(), reads);
  EXPECT_LT(t.RecordReadCount() - reads, 300u) << "records are read in runs, not one by one";
  EXPECT_EQ(f.RemoveFilter(nullptr), 0);

  // 300 less the 30 with N = 3 less the deleted 7 and 17 gives 268.
  EXPECT_EQ(Run(f, Image("N <> 3")), 268u) << "two of the 300 are deleted";
  f.First();
  EXPECT_EQ(f.CurrentRecord(), 1u);
  // Steps count visible records only: from 1 to 2, then to 4.
  f.MoveBy(2);
  EXPECT_EQ(f.CurrentRecord(), 4u) << "record 3 is hidden";
  EXPECT_EQ(testing_support::CodeOf([&] { f.CreateFilter(Image("Nope = 1")); }),
            kErrInvalidFieldName);
}

TEST_F(TableFilters, NoPrimaryKeyWalksLiveRecordsInPhysicalOrder) {
  // Deleted records lie at both ends and in the middle, so First and Last must skip over them, and
  // 40 - 4 leaves 36.
  Make(false, 40, {1, 2, 20, 40});
  TDataFile t;
  OpenShared(t);
  TIndexFile& f = t.IndexFile();
  ASSERT_TRUE(f.PhysicalOrder());
  EXPECT_EQ(f.GetRecordCount(), 36u);
  f.First();
  EXPECT_EQ(f.CurrentRecord(), 3u);
  f.Last();
  EXPECT_EQ(f.CurrentRecord(), 39u);
  // The position counts live records, not physical numbers: 39 less the deleted 1, 2 and 20 before
  // it is 36.
  EXPECT_EQ(f.GetPosition(), 36u);
  EXPECT_EQ(Run(f, Image("N = 0")), 2u) << "10 and 30; 20 and 40 are deleted";
  f.Last();
  EXPECT_EQ(f.CurrentRecord(), 30u);
  // Record 11 has N = 1 and is hidden by the filter. The cursor ends on the next visible record,
  // 30, which is second after 10.
  f.GotoPhysical(11);
  EXPECT_EQ(f.CurrentRecord(), 30u);
  EXPECT_EQ(f.GetPosition(), 2u);
}

}  // namespace
}  // namespace vellora::engine
