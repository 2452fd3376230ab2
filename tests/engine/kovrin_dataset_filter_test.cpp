// Filters, searches and lookups of TKovrinDataSet on a real table: Filter,
// FilterOptions, Filtered and OnFilterRecord, FindFirst and the rest, and
// Locate and Lookup through the current index, a lookup cursor or a
// temporary filter scan.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/blob_stream.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/field_type_map.h"
#include "engine/kovrin_dataset.h"
#include "engine/kovrin_session.h"
#include "engine/session.h"
#include "platform/db/database_error.h"
#include "platform/db/db_messages.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/engine/kovrin_dataset_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using db::EDatabaseError;
using db::TDataSetState;
using db::TFieldType;
using db::TFilterOption;
using db::TLocateOption;
using db::TLocateOptions;
using db::TVarValue;
using testing_support::CodeOf;
using testing_support::ErrorOf;
using testing_support::Field;
using testing_support::IndexDef;
using testing_support::KovrinDataSetTest;
using testing_support::TestDataSet;

TEST_F(KovrinDataSetTest, CalculatedFieldsSeeTheRecordBeingCalculated) {
  {
    // The filling dataset lives in its own scope, so its destructor closes the table before the
    // dataset under test opens it.
    auto fill = OpenSet();
    Fill(*fill);
  }
  TestDataSet ds(Base());
  ds.AddField("ID", TFieldType::ftAutoInc);
  ds.AddField("Title", TFieldType::ftString, 30);
  // Label has no column in the table; its value comes from OnCalcFields alone. The fields are
  // added before Open so that the dataset uses this list instead of making default ones.
  ds.AddField("Label", TFieldType::ftString, 40, db::TFieldKind::fkCalculated);
  std::vector<int> numbers;
  ds.OnCalcFields = [&](db::TDataSet& d) {
    numbers.push_back(d.RecNo());
    d.FieldByName("Label").SetAsString(d.FieldByName("Title").AsString() + "#" +
                                       std::to_string(d.RecNo()));
  };
  ds.Open();
  ds.SetRecNo(3);
  EXPECT_EQ(ds.FieldByName("Label").AsString(), "Review#3");
  // The check looks at the last number because the handler may also have run for other records
  // while the dataset opened and moved.
  EXPECT_EQ(numbers.back(), 3);
  // Lookup calculates the record it found without moving to it.
  const auto got = ds.Lookup("Title", {std::string("Abc")}, "Label");
  // Abc is the fifth record, so the handler must have seen RecNo 5 during the lookup, although the
  // dataset itself stands on 3.
  EXPECT_EQ(std::get<std::string>(got[0]), "Abc#5");
  EXPECT_EQ(ds.FieldByName("Label").AsString(), "Review#3");
  // A calculated field is written only while calculating.
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("Title").SetAsString("x"); }), db::kSNotEditing);
}

TEST_F(KovrinDataSetTest, FilterTextSelectsRecordsWhileFiltered) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SetFilter("(Type = 'Main')");
  EXPECT_EQ(ds->RecordCount(), 6);  // not filtered yet
  ds->SetFilteredValue(true);
  // Main records are rows 1, 2 and 4 of kRows, listed in primary key order.
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"Dentist", "Birthday Ann", "Ab*"}));
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_NE(ds->TextFilterHandle(), nullptr);
  struct Case {
    const char* filter;
    db::TFilterOptions options;
    std::size_t want;
  };
  const Case cases[] = {
      {"Type = 'main'", {}, 0},
      {"Type = 'main'", TFilterOption::foCaseInsensitive, 3},
      {"Title = 'Ab*'", {}, 2},  // a trailing asterisk compares a prefix
      {"Title = 'Ab*'", TFilterOption::foNoPartialCompare, 1},
      {"(Type = 'Main') and (Price > 1)", {}, 2},
      {"", {}, 6},  // an empty filter filters nothing
  };
  // Filtered stays true through the loop, so each change of options or text takes effect at once.
  // With price above 1, the Main records priced 12.34 and 7.25 pass and the one at 0.5 does not,
  // which gives 2.
  for (const Case& c : cases) {
    ds->SetFilterOptionsValue(c.options);
    ds->SetFilter(c.filter);
    EXPECT_EQ(Titles(*ds).size(), c.want) << c.filter;
  }
  ds->SetFilter("(Type = 'Main')");
  ds->SetFilterOptionsValue({});
  // The filter text stays set here; turning Filtered off is enough to bring back the six records.
  ds->SetFilteredValue(false);
  EXPECT_EQ(Titles(*ds).size(), 6u);
}

TEST_F(KovrinDataSetTest, AFilterThatFailsToParseLeavesTheOldOne) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SetFilter("Type = 'Work'");
  ds->SetFilteredValue(true);
  // The handle is kept for comparison, so the test can tell an untouched filter from one that was
  // dropped and built again from the same text.
  const TFilterHandle before = ds->TextFilterHandle();
  EXPECT_EQ(ErrorOf([&] { ds->SetFilter("Type = "); }), "Expression expected but nothing found");
  EXPECT_EQ(ds->Filter(), "Type = 'Work'");
  EXPECT_EQ(ds->TextFilterHandle(), before);
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"Review", "Abc"}));
}

TEST_F(KovrinDataSetTest, OnFilterRecordSeesEachRecordAndCombinesWithTheText) {
  auto ds = OpenSet();
  Fill(*ds);
  int calls = 0;
  ds->SetOnFilterRecordValue([&](db::TDataSet& d, bool& accept) {
    ++calls;
    EXPECT_EQ(d.State(), TDataSetState::dsFilter);
    // The comparison is strict: prices 12.34, 3, 7.25 and 2 pass, while 0.5 and the exact 1 of Abc
    // are left out.
    accept = d.FieldByName("Price").AsFloat() > 1;
  });
  EXPECT_EQ(calls, 0);  // nothing is asked while not filtered
  ds->SetFilteredValue(true);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"Dentist", "Review", "Ab*", "dentist"}));
  ds->SetFilter("Type = 'Main'");
  // A record must pass both filters: of the Main records, Birthday Ann at 0.5 fails the handler,
  // and Review and dentist fail the text.
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"Dentist", "Ab*"}));
  // A handler that raises keeps the record and reports to the application.
  int reported = 0;
  // This handler is shared by the whole application and refers to a local counter, so it has to be
  // removed before the test returns.
  db::SetApplicationExceptionHandler([&](std::exception_ptr) { ++reported; });
  ds->SetOnFilterRecordValue([](db::TDataSet&, bool&) { throw EDatabaseError("boom"); });
  // The text filter still applies while the handler raises, so the result is the three Main
  // records and not all six.
  EXPECT_EQ(Titles(*ds).size(), 3u);
  EXPECT_GT(reported, 0);
  db::SetApplicationExceptionHandler({});
  ds->SetOnFilterRecordValue({});
  EXPECT_EQ(ds->CallbackFilterHandle(), nullptr);
  EXPECT_EQ(Titles(*ds).size(), 3u);
}

TEST_F(KovrinDataSetTest, FiltersSetBeforeOpenApplyFromTheStart) {
  {
    auto ds = OpenSet();
    Fill(*ds);
  }
  TestDataSet ds(Base());
  // Both settings are made while the table is closed, so Open itself has to put the filter in
  // force.
  ds.SetFilter("Type = 'Home'");
  ds.SetFilteredValue(true);
  ds.Open();
  EXPECT_EQ(Titles(ds), (std::vector<std::string>{"dentist"}));
}

TEST_F(KovrinDataSetTest, FindFirstAndNextApplyTheFilterWithoutFiltering) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SetFilter("Type = 'Work'");
  ASSERT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Review");
  ASSERT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Abc");
  // Work records are rows 3 and 5. With none after Abc, FindNext returns false and stays there,
  // which is why the following FindPrior lands on Review.
  EXPECT_FALSE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Abc");
  ASSERT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Review");
  ASSERT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Abc");
  EXPECT_FALSE(ds->Filtered());
  // The Find calls must leave no filter active, so a plain walk still meets the six records.
  EXPECT_EQ(Titles(*ds).size(), 6u);
}

TEST_F(KovrinDataSetTest, LocateChoosesTheIndexALookupCursorOrAScan) {
  struct Case {
    const char* fields;
    std::vector<TVarValue> values;
    TLocateOptions options;
    bool exclusive;
    const char* want;  // title found, or nullptr
    int lookups;       // lookup cursors asked for
  };
  using V = std::vector<TVarValue>;
  const TLocateOptions ci{TLocateOption::loCaseInsensitive};
  const TLocateOptions partial{TLocateOption::loPartialKey};
  const TLocateOptions both{TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey};
  // A scan also counts one lookup request on a shared table, because GetLookupCursor is asked
  // first and answers nullptr. Day 40020.0 is the 20 of Abc plus the 40000 that AppendRow adds.
  // Place is not set by Fill, so the null value matches on it and Type decides.
  const Case cases[] = {
      // The current (primary) index.
      {"ID", V{std::int64_t{3}}, {}, false, "Review", 0},
      {"ID", V{std::int64_t{9}}, {}, false, nullptr, 0},
      // Another index: a lookup cursor on it.
      {"Type;Day", V{std::string("Work"), 40020.0}, {}, false, "Abc", 1},
      {"Title", V{std::string("DENTIST")}, ci, false, "Dentist", 1},
      {"Title", V{std::string("ab")}, both, false, "Ab*", 1},
      // No index with that case setting or no index at all: a filter scan.
      {"Title", V{std::string("dentist")}, {}, false, "dentist", 1},
      {"Place;Type", V{TVarValue{}, std::string("Home")}, {}, false, "dentist", 1},
      {"Title", V{std::string("Ab*")}, {}, false, "Ab*", 1},  // the asterisk is literal
      {"Title", V{std::string("Ab")}, partial, false, "Ab*", 1},
      {"Price", V{7.25}, {}, false, "Ab*", 1},
      // An exclusive table is not cloned: the scan serves every search.
      {"Title", V{std::string("DENTIST")}, ci, true, "Dentist", 0},
      {"Type", V{std::string("Work")}, {}, true, "Review", 0},
  };
  {
    auto fill = OpenSet();
    Fill(*fill);
  }
  for (const Case& c : cases) {
    // A new dataset for each case starts the counters at zero, so the expected numbers belong to a
    // single Locate call.
    auto ds = OpenSet(c.exclusive);
    // Starting from the end shows that the search covers earlier records too: Work on the
    // exclusive table must give Review, row 3, although the cursor stands on row 6.
    ds->Last();
    const bool found = ds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.want != nullptr) << c.fields;
    if (c.want) {
      EXPECT_EQ(ds->FieldByName("Title").AsString(), c.want) << c.fields;
    }
    EXPECT_EQ(ds->lookup_requests, c.lookups) << c.fields;
    if (c.exclusive) {
      EXPECT_EQ(ds->clones, 0) << c.fields;
    }
    // The dataset keeps working in its own order afterwards.
    ds->Next();
    // Six titles show that neither a temporary filter nor another index's position was left behind
    // on the dataset.
    EXPECT_EQ(Titles(*ds).size(), 6u) << c.fields;
  }
}

TEST_F(KovrinDataSetTest, LookupAnswersValuesWithoutMoving) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SetRecNo(4);
  const std::vector<TVarValue> got = ds->Lookup("Title", {std::string("Review")}, "Type;ID");
  // Values come back in the order the result fields are named, here Type and then ID.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::get<std::string>(got[0]), "Work");
  EXPECT_EQ(std::get<std::int64_t>(got[1]), 3);
  EXPECT_EQ(ds->RecNo(), 4);
  const std::vector<TVarValue> none = ds->Lookup("Title", {std::string("Nothing")}, "Type");
  // A failed lookup of one result field gives a vector holding one null, not an empty vector, so
  // callers must test the value and not the size.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(db::VarIsNull(none[0]));
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Ab*");
  // The own index answers as well, and the dataset still stays.
  EXPECT_EQ(std::get<std::string>(ds->Lookup("ID", {std::int64_t{1}}, "Title")[0]), "Dentist");
  // Looking up ID 1 uses the dataset's own index. Moving on from record 4 to Abc proves that the
  // table cursor was put back as well, not just the visible record.
  ds->Next();
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Abc");
}

}  // namespace
}  // namespace vellora::engine
