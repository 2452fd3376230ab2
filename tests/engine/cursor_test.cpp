// The cursor of a table handle: moving both ways over every kind of index,
// key searches, ranges, bookmarks, a second handle on the same position,
// and where the cursor lands after another handle or process changed the
// table.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data_file.h"
#include "engine/filter_parser.h"
#include "engine/session.h"
#include "platform/rtl/text_encoding.h"
#include "tests/engine/cursor_test_support.h"
#include "tests/platform/os/peer_process.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/support/test_paths.h"

namespace vellora::engine {
namespace {

using testing_support::AddDirect;
using testing_support::CodeOf;
using testing_support::CursorRecord;
using testing_support::CursorTable;
using testing_support::DeleteDirect;
using testing_support::FilterImage;
using testing_support::NumOf;
using testing_support::RewriteDirect;

// Checks where a table handle's cursor stands after moves, searches, ranges, filters and changes
// made elsewhere. The tests build a small table from these rows and identify each record by Num,
// which is unique, so an expected order is just a list of numbers. Create fills the table, Open
// attaches a handle, and Forward, Backward and Current turn cursor positions into such numbers.
// Changes from outside come from a second handle or a peer process; a handle without strict change
// detection usually needs Refresh before it is expected to follow them.
struct Row {
  const char* name;
  int num;
  double score;
};

// Logical ids follow this order: delta 1, Alpha 2, alpha 3, Charlie 4 ...
constexpr Row kRows[] = {{"delta", 40, 1.5},   {"Alpha", 10, -2.0}, {"alpha", 30, 7.25},
                         {"Charlie", 20, 0.0}, {"bravo", 50, -0.5}, {"alpha", 60, 3.0},
                         {"", 70, 2.0}};

// Create appends to physical_ and expects no table from an earlier round, so a test that calls it
// in a loop first empties the directory and clears physical_.
class Cursor : public ::testing::Test {
 public:
  void SetUp() override { EngineInit(); }

  std::string Base() const { return dir_.File("cursor"); }

  // Without a primary key the default order is the physical one; without fill the table stays
  // empty and physical_ gets no entries.
  void Create(bool with_primary = true, bool fill = true) {
    {
      // The inner block destroys this exclusive handle before the filling handle opens the same
      // table shared.
      TDataFile t;
      t.SetFileName(Base());
      t.SetExclusive(true);
      t.CreateTable(CursorTable(with_primary));
    }
    if (!fill) return;
    TDataFile t;
    Open(t);
    // The index in physical_ matches the index in kRows: physical_[2] is the record number of the
    // row with Num 30, and physical_[4] that of Num 50.
    for (const Row& r : kRows) physical_.push_back(AddDirect(t, r.name, r.num, r.score));
  }

  // Leaves the exclusive flag as the caller set it, so a test can call SetExclusive(true) on the
  // handle first.
  void Open(TDataFile& t, bool strict = false) {
    t.SetFileName(Base());
    t.SetStrictChangeDetection(strict);
    t.Open();
  }

  std::vector<std::uint8_t> Buffer(const TDataFile& t) const {
    // The filler differs from an empty record, so a read that leaves the buffer untouched can't
    // pass for one that wrote zeros.
    return std::vector<std::uint8_t>(t.RecordBufferSize(), 0xEE);
  }

  // Num of every record from the first on, then from the last back.
  std::vector<int> Forward(TDataFile& t) {
    // GotoFirst stands before the first record, so the first ReadNext delivers it. The loop stops
    // on any code other than 0, so an error part way shows up as a list that is too short.
    std::vector<int> out;
    auto buf = Buffer(t);
    t.GotoFirst();
    while (t.ReadNext(buf) == 0) out.push_back(NumOf(t, buf));
    return out;
  }
  std::vector<int> Backward(TDataFile& t) {
    std::vector<int> out;
    auto buf = Buffer(t);
    // The mirror image: GotoLast stands behind the last record, and the first ReadPrior delivers
    // it.
    t.GotoLast();
    while (t.ReadPrior(buf) == 0) out.push_back(NumOf(t, buf));
    return out;
  }
  // Returns Num, or the negated engine code when there is no current record. The Nums used here
  // are above zero, so the sign alone tells the two apart.
  int Current(TDataFile& t) {
    auto buf = Buffer(t);
    const TErrorCode code = t.ReadCurrent(buf, false);
    return code == 0 ? NumOf(t, buf) : -static_cast<int>(code);
  }
  std::vector<std::uint8_t> Rec(const TDataFile& t, const char* name, int num,
                                double score = 0.0) const {
    return CursorRecord(t, name, num, score);
  }

  os::testing::TempDir dir_;
  // Used to name a record to DeleteDirect, RewriteDirect and the peer, which take physical record
  // numbers and not Nums.
  std::vector<std::uint32_t> physical_;  // of kRows, in order
};

// Works on its own copy, so the expected order in the case table stays as it was for later loops.
std::vector<int> Reversed(std::vector<int> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

TEST_F(Cursor, ReadsEveryIndexInOrderBothWays) {
  struct Case {
    const char* index;
    std::vector<int> order;
  };
  // ByName, for example, sorts as null (70), Alpha (10), Charlie (20), alpha (30 and 60), bravo
  // (50), delta (40). NameCI folds case, so Alpha joins the two small alphas and Charlie falls
  // behind bravo.
  const Case cases[] = {
      {"", {10, 20, 30, 40, 50, 60, 70}},
      // A null name sorts first; capitals before small letters; equal names
      // by record id.
      {"ByName", {70, 10, 20, 30, 60, 50, 40}},
      {"NameCI", {70, 10, 30, 60, 50, 20, 40}},
      {"NumDown", {70, 60, 50, 40, 30, 20, 10}},
      // Negative floats before positive ones, by value.
      {"ByScore", {10, 50, 20, 40, 70, 60, 30}},
  };
  Create();
  for (bool strict : {false, true}) {
    // One handle runs through all cases, so each SelectIndex starts from the position the case
    // before left, not from a fresh cursor.
    TDataFile t;
    Open(t, strict);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.index) + (strict ? " strict" : ""));
      t.SelectIndex(c.index);
      EXPECT_EQ(t.GetIndexName(), c.index);
      EXPECT_EQ(t.GetRecordCount(), 7u);
      EXPECT_EQ(Forward(t), c.order);
      EXPECT_EQ(Backward(t), Reversed(c.order));
      // Record numbers count along the order.
      t.GotoFirst();
      auto buf = Buffer(t);
      for (std::uint32_t i = 1; i <= 7; ++i) {
        ASSERT_EQ(t.ReadNext(buf), 0);
        EXPECT_EQ(t.GetRecordNumber(), i);
      }
      // Record numbers start at 1 and vectors at 0, hence order[3]. In ByName, number 4 is the
      // record with Num 30.
      t.GotoRecordNumber(4);
      EXPECT_EQ(Current(t), c.order[3]);
    }
    // After all these reads and index changes the handle must not still hold a read bracket open.
    EXPECT_FALSE(t.InReadBracket());
  }
}

TEST_F(Cursor, EdgeCases) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas capture nothing, so the fixture is handed in as f to
    // reach its helpers.
    void (*run)(Cursor&, TDataFile&);
  };
  const Case cases[] = {
      {"ReadNext right after GotoFirst reads the first record",
       [](Cursor& f, TDataFile& t) {
         auto buf = f.Buffer(t);
         t.GotoFirst();
         ASSERT_EQ(t.ReadNext(buf), 0);
         EXPECT_EQ(NumOf(t, buf), 10);
         // and ReadPrior then passes the beginning.
         EXPECT_EQ(t.ReadPrior(buf), kErrBeginningOfFile);
         // Passing the beginning leaves the cursor before the first record, so this step delivers
         // 10 again and not 20.
         EXPECT_EQ(t.ReadNext(buf), 0);
         EXPECT_EQ(NumOf(t, buf), 10);
       }},
      {"ReadPrior right after GotoLast reads the last record",
       [](Cursor& f, TDataFile& t) {
         auto buf = f.Buffer(t);
         t.GotoLast();
         ASSERT_EQ(t.ReadPrior(buf), 0);
         EXPECT_EQ(NumOf(t, buf), 70);
         EXPECT_EQ(t.ReadNext(buf), kErrEndOfFile);
         EXPECT_EQ(t.ReadPrior(buf), 0);
         EXPECT_EQ(NumOf(t, buf), 70);
       }},
      {"at the beginning and the end the current record reads as passed",
       [](Cursor& f, TDataFile& t) {
         t.GotoFirst();
         EXPECT_EQ(f.Current(t), -kErrBeginningOfFile);
         t.GotoLast();
         EXPECT_EQ(f.Current(t), -kErrEndOfFile);
       }},
      {"nearest search above every key stays on the last record",
       [](Cursor& f, TDataFile& t) {
         auto out = f.Buffer(t);
         // False means no exact match, yet the nearest search has moved the cursor: both the
         // output buffer and the current record are 70, and the next step passes the end.
         EXPECT_FALSE(t.FindKey(false, f.Rec(t, "", 999), out, 0, true, 0));
         EXPECT_EQ(NumOf(t, out), 70);
         EXPECT_EQ(f.Current(t), 70);
         auto buf = f.Buffer(t);
         EXPECT_EQ(t.ReadNext(buf), kErrEndOfFile);
       }},
      {"a prefix of 3 characters finds the first name starting with them",
       [](Cursor& f, TDataFile& t) {
         t.SelectIndex("ByName");
         auto out = f.Buffer(t);
         // Only the first 3 characters count, so the X's are ignored. Two names begin with "alp",
         // and the one with the lower record id (Num 30) comes first. The index respects case, so
         // "Alp" below finds 10 instead.
         EXPECT_TRUE(t.FindKey(false, f.Rec(t, "alpXXXX", 0), out, 3, false, 0));
         EXPECT_EQ(NumOf(t, out), 30);
         EXPECT_TRUE(t.FindKey(false, f.Rec(t, "Alp", 0), out, 3, false, 0));
         EXPECT_EQ(NumOf(t, out), 10);
       }},
      {"selecting a missing index raises 0x2726 and leaves the primary",
       [](Cursor& f, TDataFile& t) {
         t.SelectIndex("NumDown");
         // Number 2 in the descending order is 60. The failed selection below raises an error but
         // still switches to the primary index, and the cursor must stay on that record through
         // the switch.
         t.GotoRecordNumber(2);
         EXPECT_EQ(CodeOf([&] { t.SelectIndex("NoSuchIndex"); }), kErrInvalidIndexName);
         EXPECT_EQ(t.GetIndexName(), "");
         // Still on the record it was on, now in the primary order.
         EXPECT_EQ(f.Current(t), 60);
         EXPECT_EQ(f.Forward(t), (std::vector<int>{10, 20, 30, 40, 50, 60, 70}));
       }},
      {"index names compare ignoring case",
       [](Cursor& f, TDataFile& t) {
         t.SelectIndex("numdown");
         // The name comes back in the spelling of the table definition, not in that of the call.
         EXPECT_EQ(t.GetIndexName(), "NumDown");
         EXPECT_EQ(f.Forward(t).front(), 70);
       }},
  };
  Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new handle for each case, so an index or position chosen by one doesn't reach the next.
    TDataFile t;
    Open(t);
    c.run(*this, t);
  }
}

TEST_F(Cursor, EmptyTableReadsPassTheEndsWithANewRecord) {
  Create(true, false);
  TDataFile t;
  Open(t);
  // Filled with 0xEE, so equality with fresh below proves that the failing read wrote the whole
  // record.
  std::vector<std::uint8_t> buf = Buffer(t);
  // A new record: the defaults and nothing else.
  std::vector<std::uint8_t> fresh(t.RecordBufferSize(), 0);
  t.InitRecord(fresh);
  t.GotoFirst();
  EXPECT_EQ(t.ReadNext(buf), kErrEndOfFile);
  EXPECT_EQ(buf, fresh);
  // Refilled because ReadNext has already left a new record here; otherwise ReadPrior could pass
  // without writing.
  std::fill(buf.begin(), buf.end(), 0xEE);
  EXPECT_EQ(t.ReadPrior(buf), kErrBeginningOfFile);
  EXPECT_EQ(buf, fresh);
  EXPECT_EQ(t.GetRecordCount(), 0u);
  EXPECT_EQ(t.GetRecordNumber(), 0u);
  // The output span may be empty when the caller wants only the result. Even a nearest search has
  // nowhere to land in an empty table.
  EXPECT_FALSE(t.FindKey(false, Rec(t, "", 1), {}, 0, true, 0));
  // With no current record the bookmark keeps the size it has in the primary index, 5 bytes, all
  // zero.
  EXPECT_EQ(t.GetBookmark(), std::vector<std::uint8_t>(5, 0));
}

TEST_F(Cursor, FindKey) {
  struct Case {
    const char* index;
    const char* name;
    int num;
    double score;
    // Number of leading characters to compare in the string field being searched; 0 compares the
    // whole value.
    std::uint16_t partial;
    bool nearest;
    // Number of leading key fields that must match in full; 0 leaves it unrestricted. Together
    // with partial, the prefix applies to the field after these: fields 1 and partial 1 on ByScore
    // mean the whole score and the first letter of the name.
    std::uint16_t fields;
    bool found;
    int lands_on;  // Num of the current record afterwards
  };
  // A nearest miss lands on the next key in index order, or on the last record if none follows. In
  // NumDown a search for 35 therefore lands on 30, not 40. In ByScore, score 3.0 with a name from
  // "b" on has no match, as the only 3.0 belongs to an alpha, so the cursor goes on to 7.25, which
  // is Num 30.
  const Case cases[] = {
      {"", "", 30, 0, 0, false, 0, true, 30},
      {"", "", 35, 0, 0, false, 0, false, 20},  // not found: the cursor stays
      {"", "", 35, 0, 0, true, 0, false, 40},
      {"", "", 5, 0, 0, true, 0, false, 10},
      {"", "", 999, 0, 0, true, 0, false, 70},
      // A secondary index that is not unique searches the key fields.
      {"ByName", "alpha", 0, 0, 0, false, 0, true, 30},
      {"ByName", "Charlie", 0, 0, 0, false, 0, true, 20},
      {"ByName", "alq", 0, 0, 0, true, 0, false, 50},
      {"ByName", "zzz", 0, 0, 0, true, 0, false, 40},
      {"ByName", "", 0, 0, 0, false, 0, true, 70},  // the null name
      {"ByName", "br", 0, 0, 2, false, 0, true, 50},
      {"ByName", "bz", 0, 0, 1, false, 0, true, 50},
      {"NameCI", "ALPHA", 0, 0, 0, false, 0, true, 10},
      {"NameCI", "chAR", 0, 0, 4, false, 0, true, 20},
      {"NumDown", "", 35, 0, 0, true, 0, false, 30},
      {"NumDown", "", 50, 0, 0, false, 0, true, 50},
      // The first field only, then the first field and a prefix of the next.
      {"ByScore", "", 0, 0.0, 0, false, 1, true, 20},
      {"ByScore", "a", 0, 3.0, 1, false, 1, true, 60},
      {"ByScore", "b", 0, 3.0, 1, true, 1, false, 30},
      {"ByScore", "alpha", 0, 3.0, 0, false, 2, true, 60},
  };
  Create();
  TDataFile t;
  Open(t);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.name + " " + std::to_string(c.num));
    // Puts the cursor on 20 before each search, so a miss without nearest can be seen to leave it
    // there. The start is set in the primary order because 20 is second there and elsewhere in
    // other indexes.
    t.SelectIndex("");
    t.GotoFirst();
    auto buf = Buffer(t);
    ASSERT_EQ(t.ReadNext(buf), 0);
    ASSERT_EQ(t.ReadNext(buf), 0);  // on 20 in the primary order
    // Changing the index keeps the current record, so the search still starts from 20.
    t.SelectIndex(c.index);
    auto out = Buffer(t);
    const auto rec = Rec(t, c.name, c.num, c.score);
    EXPECT_EQ(t.FindKey(false, rec, out, c.partial, c.nearest, c.fields), c.found);
    EXPECT_EQ(Current(t), c.lands_on);
    // The same search with the key built beforehand.
    if (c.partial == 0 && c.fields == 0) {
      // The first search may have moved the cursor, so it goes back to 20, number 2 in the primary
      // order, before the search is repeated.
      t.SelectIndex("");
      t.GotoRecordNumber(2);
      t.SelectIndex(c.index);
      // True says that the bytes are a finished key and not a record. BuildKey is given no index,
      // so it runs after SelectIndex; a key built under another index would not fit this search.
      EXPECT_EQ(t.FindKey(true, t.BuildKey(rec), out, 0, c.nearest, 0), c.found);
      EXPECT_EQ(Current(t), c.lands_on);
    }
  }
  // Nothing to search for.
  EXPECT_FALSE(t.FindKey(false, {}, {}, 0, true, 0));
}

TEST_F(Cursor, SetRange) {
  struct Case {
    const char* index;
    // False passes an empty span for this bound, which leaves the range open on that side.
    bool has_start;
    const char* start_name;
    int start_num;
    double start_score;
    bool has_end;
    const char* end_name;
    int end_num;
    double end_score;
    // Used for both bounds: the number of leading key fields compared, or 0 for the whole key.
    std::uint16_t fields;
    std::vector<int> order;
  };
  // Bounds are inclusive and given in index order, so NumDown runs from 60 to 30, while 50 to 20
  // in the ascending primary index is empty. "B" to "c" in ByName takes in Charlie, both small
  // alphas and bravo. In the ByScore case the start name "zzz" would shut out Charlie at score 0.0
  // if the name counted; with one field it stays in.
  const Case cases[] = {
      {"", true, "", 20, 0, true, "", 50, 0, 0, {20, 30, 40, 50}},
      {"", false, "", 0, 0, true, "", 30, 0, 0, {10, 20, 30}},
      {"", true, "", 45, 0, false, "", 0, 0, 0, {50, 60, 70}},
      {"", true, "", 50, 0, true, "", 20, 0, 0, {}},
      {"ByName", true, "alpha", 0, 0, true, "alpha", 0, 0, 0, {30, 60}},
      {"ByName", true, "B", 0, 0, true, "c", 0, 0, 0, {20, 30, 60, 50}},
      {"NameCI", true, "ALPHA", 0, 0, true, "ALPHA", 0, 0, 0, {10, 30, 60}},
      {"NumDown", true, "", 60, 0, true, "", 30, 0, 0, {60, 50, 40, 30}},
      {"NumDown", false, "", 0, 0, true, "", 50, 0, 0, {70, 60, 50}},
      {"NumDown", true, "", 20, 0, false, "", 0, 0, 0, {20, 10}},
      // Only the first field of two counts.
      {"ByScore", true, "zzz", 0, 0.0, true, "", 0, 2.0, 1, {20, 40, 70}},
      {"ByScore", false, "", 0, 0, false, "", 0, 0, 0, {10, 50, 20, 40, 70, 60, 30}},
  };
  Create();
  for (bool strict : {false, true}) {
    TDataFile t;
    Open(t, strict);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.index) + " " + std::to_string(c.start_num) + ".." +
                   std::to_string(c.end_num));
      t.SelectIndex(c.index);
      const auto start = Rec(t, c.start_name, c.start_num, c.start_score);
      const auto end = Rec(t, c.end_name, c.end_num, c.end_score);
      t.SetRange(
          false,
          c.has_start ? std::span<const std::uint8_t>(start) : std::span<const std::uint8_t>{},
          c.fields,
          c.has_end ? std::span<const std::uint8_t>(end) : std::span<const std::uint8_t>{},
          c.fields);
      // The count covers the range alone, and both scans must stop at its bounds rather than at
      // the ends of the table.
      EXPECT_EQ(t.GetRecordCount(), c.order.size());
      EXPECT_EQ(Forward(t), c.order);
      EXPECT_EQ(Backward(t), Reversed(c.order));
      // A search outside the range stays inside it.
      if (!c.order.empty()) {
        auto out = Buffer(t);
        // No record inside these ranges matches the probe: its empty name equals the null name of
        // 70, but the ranges on ByName and NameCI leave 70 out. So the answer is false, and
        // nearest must still pick a record within the range.
        EXPECT_FALSE(t.FindKey(false, Rec(t, "", -5, -100.0), out, 0, true, 0));
        const int here = Current(t);
        EXPECT_NE(std::find(c.order.begin(), c.order.end(), here), c.order.end()) << here;
      }
      // The handle is used again for the next case, so the full table has to be back both in the
      // count and in the scan.
      t.CancelRange();
      EXPECT_EQ(t.GetRecordCount(), 7u);
      EXPECT_EQ(Forward(t).size(), 7u);
    }
  }
}

TEST_F(Cursor, ChangingTheIndexCancelsTheRange) {
  Create();
  TDataFile t;
  Open(t);
  // Takes in 20 and 30. Those bounds are keys of the primary index and mean nothing in ByName,
  // where all 7 records must show.
  t.SetRange(false, Rec(t, "", 20), 0, Rec(t, "", 30), 0);
  EXPECT_EQ(t.GetRecordCount(), 2u);
  t.SelectIndex("ByName");
  EXPECT_EQ(t.GetRecordCount(), 7u);
  // Selecting the current index again changes nothing.
  t.SetRange(false, Rec(t, "alpha", 0), 0, Rec(t, "alpha", 0), 0);
  // The name differs only in case, so this is the index already selected, and the range over the
  // two alphas stays.
  t.SelectIndex("BYNAME");
  EXPECT_EQ(t.GetRecordCount(), 2u);
}

TEST_F(Cursor, Bookmarks) {
  Create();
  TDataFile t;
  Open(t);
  // The size depends on the selected index, so it has to be asked again after each change of
  // index.
  EXPECT_EQ(t.GetBookmarkSize(), 5u);
  t.SelectIndex("ByName");
  EXPECT_EQ(t.GetBookmarkSize(), 18u);  // 13 + 1 + the record id
  t.SelectIndex("");

  auto out = Buffer(t);
  ASSERT_TRUE(t.FindKey(false, Rec(t, "", 30), out, 0, false, 0));
  const auto at30 = t.GetBookmark();
  ASSERT_TRUE(t.FindKey(false, Rec(t, "", 60), out, 0, false, 0));
  const auto at60 = t.GetBookmark();
  // The sign tells which bookmark comes first in the selected index: -1 when the first argument
  // does.
  EXPECT_EQ(t.CompareBookmarks(at30, at60), -1);
  EXPECT_EQ(t.CompareBookmarks(at60, at30), 1);
  EXPECT_EQ(t.CompareBookmarks(at30, at30), 0);

  EXPECT_TRUE(t.GotoBookmark(at30, false, false));
  EXPECT_EQ(Current(t), 30);

  // Another handle deletes 30: an exact search finds nothing and leaves
  // the cursor; a nearest one lands on the record that followed.
  {
    TDataFile other;
    Open(other);
    DeleteDirect(other, physical_[2]);
  }
  t.Refresh();
  // Moves to 60 first, so that the failed exact search that follows can be seen to leave the
  // cursor alone.
  ASSERT_TRUE(t.GotoBookmark(at60, false, false));
  EXPECT_FALSE(t.GotoBookmark(at30, false, false));
  EXPECT_EQ(Current(t), 60);
  // Still false, because the marked record is gone, although the cursor has moved to 40. The
  // result tells whether the match was exact, not whether the cursor moved.
  EXPECT_FALSE(t.GotoBookmark(at30, false, true));
  EXPECT_EQ(Current(t), 40);

  // In a descending index the order of bookmarks turns round.
  t.SelectIndex("NumDown");
  ASSERT_TRUE(t.FindKey(false, Rec(t, "", 20), out, 0, false, 0));
  // Descending, 50 comes before 20, so the bookmark on 20 is the greater one and the comparison
  // gives 1.
  const auto down20 = t.GetBookmark();
  ASSERT_TRUE(t.FindKey(false, Rec(t, "", 50), out, 0, false, 0));
  EXPECT_EQ(t.CompareBookmarks(down20, t.GetBookmark()), 1);
}

TEST_F(Cursor, BookmarkOnANonUniqueIndexSurvivesChangesToRecordsWithTheSameKey) {
  Create();
  TDataFile t;
  Open(t);
  t.SelectIndex("ByName");
  auto out = Buffer(t);
  // The second "alpha" (Num 60).
  ASSERT_TRUE(t.FindKey(false, Rec(t, "alpha", 0), out, 0, false, 0));
  auto buf = Buffer(t);
  // The search lands on the first alpha, Num 30; one step on is the alpha with Num 60.
  ASSERT_EQ(t.ReadNext(buf), 0);
  ASSERT_EQ(NumOf(t, buf), 60);
  const auto mark = t.GetBookmark();
  {
    // The other "alpha" goes, a new one comes in front and one behind.
    TDataFile other;
    Open(other);
    // Equal names sort by record id. Rewriting delta with false keeps its id, 1, so it goes in
    // front of 60, which has id 6; the added record has a higher id and goes behind. The alphas
    // then read 40, 60, 80. A bookmark that held only the name would land on 40; the record id in
    // it leads to 60.
    DeleteDirect(other, physical_[2]);
    AddDirect(other, "alpha", 80, 0.0);
    RewriteDirect(other, physical_[0], "alpha", 40, 1.5, false);
  }
  t.Refresh();
  // Moves away first, so that reaching 60 is the work of the bookmark and not of a cursor that
  // stayed there.
  t.GotoFirst();
  ASSERT_TRUE(t.GotoBookmark(mark, false, false));
  EXPECT_EQ(Current(t), 60);
  EXPECT_EQ(t.ReadNext(buf), 0);
  EXPECT_EQ(NumOf(t, buf), 80);
}

TEST_F(Cursor, SyncPositionAndClone) {
  Create();
  {
    TDataFile a;
    Open(a);
    TDataFile b;
    Open(b);
    a.SelectIndex("ByName");
    // b has no current record yet: nothing to follow.
    EXPECT_EQ(a.SyncPosition(b), kErrRecordNotFound);
    auto out = Buffer(a);
    ASSERT_TRUE(a.FindKey(false, Rec(a, "bravo", 0), out, 0, false, 0));
    // Only the record is taken over, not the index: a stands on bravo in ByName, while b stays in
    // the primary order, where 60 follows 50. In ByName it would be 40.
    EXPECT_EQ(b.SyncPosition(a), 0);
    EXPECT_EQ(Current(b), 50);
    auto buf = Buffer(b);
    ASSERT_EQ(b.ReadNext(buf), 0);  // b keeps its own order
    EXPECT_EQ(NumOf(b, buf), 60);

    // A clone has the index, the range and the position, and moves alone.
    a.SetRange(false, Rec(a, "alpha", 0), 0, Rec(a, "bravo", 0), 0);
    ASSERT_TRUE(a.FindKey(false, Rec(a, "alpha", 0), out, 0, false, 0));
    ASSERT_EQ(a.ReadNext(buf), 0);
    ASSERT_EQ(NumOf(a, buf), 60);
    // The clone comes back as a reference, and the test neither closes nor deletes it.
    TDataFile& clone = a.CloneCursor();
    EXPECT_TRUE(clone.IsOpen());
    EXPECT_FALSE(clone.Exclusive());
    EXPECT_EQ(clone.GetIndexName(), "ByName");
    EXPECT_EQ(clone.GetRecordCount(), 3u);
    EXPECT_EQ(Current(clone), 60);
    ASSERT_EQ(clone.ReadPrior(buf), 0);
    EXPECT_EQ(NumOf(clone, buf), 30);
    // Charlie lies before 30 in ByName but outside the range, so the copied range ends the scan
    // here.
    EXPECT_EQ(clone.ReadPrior(buf), kErrBeginningOfFile);
    // The clone has moved twice by now, and the original must still be on 60.
    EXPECT_EQ(Current(a), 60);
    EXPECT_EQ(Forward(clone), (std::vector<int>{30, 60, 50}));
  }
  // The block above has destroyed both shared handles and the clone before the table is opened
  // exclusively.
  TDataFile exclusive;
  exclusive.SetExclusive(true);
  Open(exclusive);
  EXPECT_EQ(CodeOf([&] { exclusive.CloneCursor(); }), kErrAccessDenied);
}

// A clone of a cursor whose record another handle deleted has no record to
// follow: it must not claim a position on some other record.
TEST_F(Cursor, CloneOfACursorOnADeletedRecordStartsBeforeTheFirst) {
  struct Case {
    bool with_primary;
    const char* index;
    // What a full scan of the clone returns: all rows but 50, the deleted one.
    std::vector<int> order;
  };
  const Case cases[] = {
      {true, "ByName", {70, 10, 20, 30, 60, 40}},
      // Without a primary key the default order is the physical one.
      {false, "", {40, 10, 30, 20, 60, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(Base()).parent_path())) {
      std::filesystem::remove(entry.path());
    }
    physical_.clear();
    Create(c.with_primary);
    TDataFile a;
    Open(a);
    a.SelectIndex(c.index);
    auto at = Buffer(a);
    a.GotoFirst();
    // The condition does all the work: it reads until the buffer holds 50 and leaves the cursor
    // there.
    while (a.ReadNext(at) == 0 && NumOf(a, at) != 50) {
    }
    ASSERT_EQ(Current(a), 50);
    {
      TDataFile other;
      Open(other);
      // Deletes bravo, Num 50. There is no Refresh afterwards, so a has not been told when it is
      // cloned.
      DeleteDirect(other, physical_[4]);
    }
    TDataFile& clone = a.CloneCursor();
    // Below zero means a negated end code, so the clone has no current record. The next read then
    // shows that it stands before the first.
    EXPECT_LT(Current(clone), 0);
    auto buf = Buffer(clone);
    ASSERT_EQ(clone.ReadNext(buf), 0);
    EXPECT_EQ(NumOf(clone, buf), c.order.front());
    EXPECT_EQ(Forward(clone), c.order);
  }
}

// Another handle changes the table while this one reads through it; the
// cursor carries on from where it was, without repeating or skipping.
TEST_F(Cursor, RefreshAfterAnotherHandlesChangesKeepsThePlace) {
  struct Case {
    bool strict;
    bool refresh;
    // The cached records are gone (as if evicted): the next step meets the
    // change on a cache miss, part way through.
    bool evict;
  };
  // Three ways to learn of the change: an explicit Refresh, a cache miss, and strict detection.
  // The last pair has both strict detection and Refresh. Neither strict, Refresh nor eviction is
  // left out, as such a handle is given no occasion to notice.
  for (const Case c : {Case{false, true, false}, Case{false, false, true}, Case{true, false, false},
                       Case{true, true, false}}) {
    SCOPED_TRACE(std::string(c.strict ? "strict" : "") + (c.refresh ? " refresh" : "") +
                 (c.evict ? " evict" : ""));
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    physical_.clear();
    Create();
    TDataFile t;
    Open(t, c.strict);
    auto buf = Buffer(t);
    t.GotoFirst();
    for (int want : {10, 20, 30}) {
      ASSERT_EQ(t.ReadNext(buf), 0);
      ASSERT_EQ(NumOf(t, buf), want);
    }
    {
      TDataFile other;
      Open(other);
      // The cursor is on 30, so 25 arrives behind it, 35 arrives just ahead, and 40, the next
      // record before the change, disappears.
      AddDirect(other, "new", 25, 0.0);
      AddDirect(other, "new", 35, 0.0);
      DeleteDirect(other, physical_[0]);  // 40
    }
    if (c.refresh) t.Refresh();
    if (c.evict) t.InvalidateRecords();
    std::vector<int> rest;
    while (t.ReadNext(buf) == 0) rest.push_back(NumOf(t, buf));
    // 25 is missing here because the scan had already passed its place; the full pass backward
    // below shows that it is in the table.
    EXPECT_EQ(rest, (std::vector<int>{35, 50, 60, 70}));
    EXPECT_EQ(Backward(t), (std::vector<int>{70, 60, 50, 35, 30, 25, 20, 10}));
  }
}

// The record a scan stands on leaves its place (deleted, or its key moved
// away) through another handle between two steps: the next step in either
// direction reads the neighbour on that side, never one past it.
TEST_F(Cursor, RefreshAfterTheCurrentRecordLeftItsPlaceSkipsNothing) {
  struct Change {
    const char* name;
    int moved_to;  // 0: deleted
  };
  for (bool strict : {false, true}) {
    // 5 is below every other Num, and 65 falls between 60 and 70, so each move carries the record
    // across other keys to a known side of the cursor.
    for (const Change change :
         {Change{"deleted", 0}, Change{"moved lower", 5}, Change{"moved higher", 65}}) {
      for (bool forward : {true, false}) {
        SCOPED_TRACE(std::string(strict ? "strict " : "") + change.name +
                     (forward ? " forward" : " backward"));
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(dir_.path());
        physical_.clear();
        Create();
        TDataFile t;
        Open(t, strict);
        auto buf = Buffer(t);
        // Forward the scan stands on 30 (physical_[2]), backward on 50
        // (physical_[4]).
        const std::vector<int> read =
            forward ? std::vector<int>{10, 20, 30} : std::vector<int>{70, 60, 50};
        forward ? t.GotoFirst() : t.GotoLast();
        for (int want : read) {
          ASSERT_EQ(forward ? t.ReadNext(buf) : t.ReadPrior(buf), 0);
          ASSERT_EQ(NumOf(t, buf), want);
        }
        {
          TDataFile other;
          Open(other);
          // The record the scan stands on, 30 going forward or 50 going backward, not one of its
          // neighbours.
          const std::uint32_t n = physical_[forward ? 2 : 4];
          if (change.moved_to == 0) {
            DeleteDirect(other, n);
          } else {
            RewriteDirect(other, n, "moved", change.moved_to, 0.0, false);
          }
        }
        // A strict handle has to notice by itself on the next step.
        if (!strict) t.Refresh();
        std::vector<int> rest;
        while ((forward ? t.ReadNext(buf) : t.ReadPrior(buf)) == 0) rest.push_back(NumOf(t, buf));
        std::vector<int> want =
            forward ? std::vector<int>{40, 50, 60, 70} : std::vector<int>{40, 30, 20, 10};
        // A moved record turns up again only when its new key lies ahead in the scan direction: 30
        // moved to 65 is met going forward, and 50 moved to 5 going backward. Moved the other way
        // it is behind the scan and stays out, as if deleted.
        if (forward && change.moved_to == 65) want = {40, 50, 60, 65, 70};
        if (!forward && change.moved_to == 5) want = {40, 30, 20, 10, 5};
        EXPECT_EQ(rest, want);
      }
    }
  }
}

TEST_F(Cursor, RefreshAfterAnotherProcessesChangesKeepsThePlace) {
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "refresh");
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    physical_.clear();
    Create();
    os::testing::PeerProcess peer({VELLORA_CURSOR_PEER});
    // Ask returns the peer's reply, and the peer replies after it has carried out the command, so
    // each change is complete before this process goes on.
    ASSERT_EQ(peer.Ask("open " + Base()), "ok");
    TDataFile t;
    Open(t, strict);
    t.SelectIndex("ByName");
    auto buf = Buffer(t);
    t.GotoFirst();
    for (int want : {70, 10, 20}) {
      ASSERT_EQ(t.ReadNext(buf), 0);
      ASSERT_EQ(NumOf(t, buf), want);
    }
    // Ahead of the cursor: delta goes, a third alpha comes; behind it a
    // new first name comes and Alpha moves to the end as zeta.
    EXPECT_EQ(peer.Ask("del " + std::to_string(physical_[0])), "ok");
    // The reply holds the physical record number. The table had seven records, and the place freed
    // by the deletion is not reused, so the new ones get 8 and 9.
    EXPECT_EQ(peer.Ask("add alpha 15 0"), "ok 8");
    EXPECT_EQ(peer.Ask("add Aardvark 5 0"), "ok 9");
    EXPECT_EQ(peer.Ask("rewrite " + std::to_string(physical_[1]) + " zeta 10 0"), "ok");
    if (!strict) t.Refresh();
    std::vector<int> rest;
    while (t.ReadNext(buf) == 0) rest.push_back(NumOf(t, buf));
    // 10 was read before the change and comes again, because renaming Alpha to zeta moved it ahead
    // of the cursor. Aardvark (5) sorts behind the cursor and stays out. The new alpha (15)
    // follows the older two by record id.
    EXPECT_EQ(rest, (std::vector<int>{30, 60, 15, 50, 10}));
    EXPECT_EQ(Backward(t), (std::vector<int>{10, 50, 15, 60, 30, 20, 5, 70}));
    EXPECT_EQ(peer.Ask("close"), "ok");
  }
}

TEST_F(Cursor, RefreshKeepsTheCursorBeforeTheFirstAndAfterTheLast) {
  Create();
  TDataFile t;
  Open(t);
  TDataFile other;
  Open(other);
  auto buf = Buffer(t);

  // The cursor is before the first record, not on 10. If Refresh tied it to 10, the new 5 in front
  // would be skipped.
  t.GotoFirst();
  AddDirect(other, "front", 5, 0.0);
  t.Refresh();
  ASSERT_EQ(t.ReadNext(buf), 0);
  EXPECT_EQ(NumOf(t, buf), 5);

  // The same at the other end: a cursor tied to 70 would miss the new 80 when reading back.
  t.GotoLast();
  AddDirect(other, "back", 80, 0.0);
  t.Refresh();
  EXPECT_EQ(Current(t), -kErrEndOfFile);
  ASSERT_EQ(t.ReadPrior(buf), 0);
  EXPECT_EQ(NumOf(t, buf), 80);

  // The current record deleted elsewhere: the one that followed is current.
  ASSERT_TRUE(t.FindKey(false, Rec(t, "", 30), buf, 0, false, 0));
  DeleteDirect(other, physical_[2]);
  t.Refresh();
  // This read makes 40 the current record, so the step after it goes on to 50. Without a read in
  // between, as in the scans of the tests above, the first ReadNext after Refresh delivers the
  // follower itself.
  EXPECT_EQ(Current(t), 40);
  ASSERT_EQ(t.ReadNext(buf), 0);
  EXPECT_EQ(NumOf(t, buf), 50);
}

// Edit with a lock: the record the caller sees, or nothing locked.
TEST_F(Cursor, ReadCurrentWithLockRequiresTheSameLiveRecord) {
  struct Case {
    const char* what;
    // What the other handle does to record 30 (physical record 3).
    void (*change)(TDataFile& other, std::uint32_t n);
    // The expected engine code, with 0 for success. The record is told apart by its id, not by its
    // place or key: a new record in the same place with the same key is refused, while the same
    // record under a new key is followed to 65.
    TErrorCode code;
    // Num of the current record afterwards, also when the read failed: 40 follows the deleted 30,
    // and the replacement record again has Num 30.
    int lands_on;
  };
  const Case cases[] = {
      {"nothing", [](TDataFile&, std::uint32_t) {}, 0, 30},
      {"deleted", [](TDataFile& o, std::uint32_t n) { DeleteDirect(o, n); }, kErrRecordNotFound,
       40},
      {"deleted, and its place taken by a new record with the same key",
       [](TDataFile& o, std::uint32_t n) {
         DeleteDirect(o, n);
         // True puts a new record into the freed place, in contrast to the rewrite with false,
         // which keeps the record id. Key, contents and physical number are the same as before, so
         // the id alone gives it away.
         RewriteDirect(o, n, "alpha", 30, 7.25, true);
       },
       kErrRecordNotFound, 30},
      {"its key changed",
       [](TDataFile& o, std::uint32_t n) { RewriteDirect(o, n, "alpha", 65, 7.25, false); }, 0, 65},
  };
  for (bool strict : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (strict ? " strict" : ""));
      std::filesystem::remove_all(dir_.path());
      std::filesystem::create_directories(dir_.path());
      physical_.clear();
      Create();
      TDataFile t;
      Open(t, strict);
      auto buf = Buffer(t);
      ASSERT_TRUE(t.FindKey(false, Rec(t, "", 30), buf, 0, false, 0));
      {
        TDataFile other;
        Open(other);
        c.change(other, physical_[2]);
      }
      // CheckEngineError turns a returned code into an exception, so CodeOf sees the same thing
      // whether ReadCurrent returns the failure or throws it. There is no Refresh before this,
      // even without strict detection: the read with a lock has to find the change itself.
      EXPECT_EQ(CodeOf([&] { CheckEngineError(t.ReadCurrent(buf, true)); }), c.code);
      if (c.code == 0) {
        EXPECT_EQ(NumOf(t, buf), c.lands_on);
        // Locks go by physical record number, so the key change to 65 makes no difference to what
        // is listed here.
        EXPECT_EQ(t.LockedRecords(), std::vector<std::uint32_t>{physical_[2]});
        t.UnlockAllRecords();
      } else {
        EXPECT_TRUE(t.LockedRecords().empty());
        // The handle's own list could be empty while the lock was still held, so a second handle
        // asks as well.
        TDataFile probe;
        Open(probe);
        EXPECT_FALSE(probe.IsRecordLocked(physical_[2]));
      }
      EXPECT_EQ(Current(t), c.lands_on);
      EXPECT_FALSE(t.InReadBracket());
    }
  }
}

TEST_F(Cursor, FiltersNarrowEveryOrder) {
  Create();
  TDataFile t;
  Open(t);
  TFilter* big = t.AddFilter(FilterImage("Num >= 30"));
  ASSERT_NE(big, nullptr);
  // A new filter is inactive.
  EXPECT_EQ(Forward(t).size(), 7u);
  EXPECT_EQ(t.ActivateFilter(big), 0);
  // 10 and 20 are hidden, so 5 of 7 remain, and the count must agree with the scan.
  EXPECT_EQ(t.GetRecordCount(), 5u);
  EXPECT_EQ(Forward(t), (std::vector<int>{30, 40, 50, 60, 70}));
  // A filter outlives an index change; a range narrows it further.
  t.SelectIndex("ByName");
  EXPECT_EQ(Forward(t), (std::vector<int>{70, 30, 60, 50, 40}));
  // The range holds 30, 60 and 50, all of them at or above 30, so the filter takes nothing more
  // away here.
  t.SetRange(false, Rec(t, "alpha", 0), 0, Rec(t, "bravo", 0), 0);
  EXPECT_EQ(Forward(t), (std::vector<int>{30, 60, 50}));
  EXPECT_EQ(Backward(t), (std::vector<int>{50, 60, 30}));
  t.CancelRange();
  // A callback filter together with the first: both must pass.
  TFilter* even =
      t.AddFilter([&t](std::uint32_t data, std::span<const std::uint8_t> rec,
                       std::uint32_t) { return NumOf(t, rec) % static_cast<int>(data) == 0; },
                  20);
  ASSERT_NE(even, nullptr);
  EXPECT_EQ(t.ActivateFilter(even), 0);
  // The 20 given to AddFilter arrives as data, so the callback passes multiples of 20. Of those
  // only 40 and 60 are also at least 30, and in ByName alpha (60) comes before delta (40).
  EXPECT_EQ(Forward(t), (std::vector<int>{60, 40}));
  // The cursor moves off a record that a filter now hides.
  t.SelectIndex("");
  EXPECT_EQ(t.DeactivateFilter(big), 0);
  auto out = Buffer(t);
  // With the first filter off, 20 is visible, as it is a multiple of 20. Switching that filter on
  // hides it. The cursor goes to 40 and not 30, since the callback filter is still active and
  // rejects 30.
  ASSERT_TRUE(t.FindKey(false, Rec(t, "", 20), out, 0, false, 0));
  EXPECT_EQ(t.ActivateFilter(big), 0);
  EXPECT_EQ(Current(t), 40);
  EXPECT_EQ(t.DropFilter(even), 0);
  EXPECT_EQ(t.DropFilter(big), 0);
  EXPECT_EQ(Forward(t).size(), 7u);
  // A filter that is not there, and no filter at all, are refused alike.
  EXPECT_EQ(t.DropFilter(big), kErrInvalidFilterHandle);
  EXPECT_EQ(t.DropFilter(nullptr), kErrInvalidFilterHandle);
  EXPECT_EQ(t.ActivateFilter(nullptr), kErrInvalidFilterHandle);
  EXPECT_EQ(t.DeactivateFilter(nullptr), kErrInvalidFilterHandle);
}

TEST_F(Cursor, NullFilterHandleNeverStandsForAllFilters) {
  Create();
  TDataFile t;
  Open(t);
  TFilter* f = t.AddFilter(FilterImage("Num < 30"));
  ASSERT_EQ(t.ActivateFilter(f), 0);
  EXPECT_EQ(t.DeactivateFilter(nullptr), kErrInvalidFilterHandle);
  EXPECT_EQ(t.DropFilter(nullptr), kErrInvalidFilterHandle);
  // Two records show that the filter is still there and still active after both calls with a null
  // handle.
  EXPECT_EQ(Forward(t), (std::vector<int>{10, 20}));
}

TEST_F(Cursor, At128FiltersTheNextIsRefused) {
  Create();
  TDataFile t;
  Open(t);
  auto pass = [](std::uint32_t, std::span<const std::uint8_t>, std::uint32_t) { return true; };
  for (int i = 0; i < 128; ++i) ASSERT_NE(t.AddFilter(pass, 0), nullptr) << i;
  // The 129th filter raises an error, and the count below shows that the refused one was not
  // added.
  EXPECT_EQ(CodeOf([&] { t.AddFilter(pass, 0); }), kErrTooManyFilters);
  EXPECT_EQ(t.IndexFile().FilterCount(), 128u);
}

TEST_F(Cursor, RefreshRebuildsTheFilters) {
  Create();
  TDataFile t;
  Open(t);
  ASSERT_EQ(t.ActivateFilter(t.AddFilter(FilterImage("Num >= 30"))), 0);
  auto buf = Buffer(t);
  t.GotoFirst();
  ASSERT_EQ(t.ReadNext(buf), 0);
  ASSERT_EQ(NumOf(t, buf), 30);
  {
    TDataFile other;
    Open(other);
    // 35 passes the filter and 5 does not, while the deleted 50 did. One comes and one goes, so
    // the count is 5 before and after; only the list of records read proves that the filter was
    // worked out again.
    AddDirect(other, "new", 35, 0.0);
    AddDirect(other, "new", 5, 0.0);
    DeleteDirect(other, physical_[4]);  // 50
  }
  t.Refresh();
  EXPECT_EQ(t.GetRecordCount(), 5u);
  std::vector<int> rest;
  while (t.ReadNext(buf) == 0) rest.push_back(NumOf(t, buf));
  EXPECT_EQ(rest, (std::vector<int>{35, 40, 60, 70}));
}

TEST_F(Cursor, CloneCopiesTheFilters) {
  Create();
  TDataFile t;
  Open(t);
  TFilter* active = t.AddFilter(FilterImage("Num > 20"));
  TFilter* idle = t.AddFilter(FilterImage("Num < 60"));
  ASSERT_EQ(t.ActivateFilter(active), 0);
  auto out = Buffer(t);
  ASSERT_TRUE(t.FindKey(false, Rec(t, "", 40), out, 0, false, 0));
  TDataFile& clone = t.CloneCursor();
  ASSERT_EQ(clone.IndexFile().FilterCount(), 2u);
  // The copies keep the order in which the filters were added as well as their state: the first is
  // active, the second idle.
  EXPECT_TRUE(clone.IndexFile().FilterByIndex(0)->Active());
  EXPECT_FALSE(clone.IndexFile().FilterByIndex(1)->Active());
  EXPECT_EQ(Current(clone), 40);
  EXPECT_EQ(Forward(clone), (std::vector<int>{30, 40, 50, 60, 70}));
  // The copies are the clone's own.
  EXPECT_EQ(clone.DropFilter(idle), kErrInvalidFilterHandle);
  // The handle from the original table is not valid in the clone, so the clone's own copy is
  // fetched by its index. Switching it on narrows the clone to 30, 40 and 50, while t still shows
  // 60 and 70.
  EXPECT_EQ(clone.ActivateFilter(clone.IndexFile().FilterByIndex(1)), 0);
  EXPECT_EQ(Forward(clone), (std::vector<int>{30, 40, 50}));
  EXPECT_EQ(Forward(t), (std::vector<int>{30, 40, 50, 60, 70}));
}

// A table without primary key: physical order, bookmarks are record numbers.
TEST_F(Cursor, PhysicalOrder) {
  Create(false);
  TDataFile t;
  Open(t);
  EXPECT_TRUE(t.IndexFile().PhysicalOrder());
  EXPECT_EQ(t.GetIndexName(), "");
  EXPECT_EQ(t.GetBookmarkSize(), 4u);
  // The order in which kRows were added, which is also the order of the record numbers: number 3
  // is Num 30.
  const std::vector<int> order{40, 10, 30, 20, 50, 60, 70};
  EXPECT_EQ(Forward(t), order);
  EXPECT_EQ(Backward(t), Reversed(order));
  EXPECT_EQ(t.GetRecordCount(), 7u);
  t.GotoRecordNumber(3);
  EXPECT_EQ(Current(t), 30);
  const auto at3 = t.GetBookmark();
  // The record number in four bytes, lowest byte first.
  EXPECT_EQ(at3, (std::vector<std::uint8_t>{3, 0, 0, 0}));
  t.GotoRecordNumber(6);
  const auto at6 = t.GetBookmark();
  EXPECT_EQ(t.CompareBookmarks(at3, at6), -1);
  EXPECT_EQ(t.CompareBookmarks(at6, at3), 1);
  // Secondary indexes still work, and the empty name is physical order again.
  t.SelectIndex("ByName");
  // Number 6 in physical order is Num 60, and the cursor keeps that record when the index changes.
  EXPECT_EQ(Current(t), 60);
  EXPECT_EQ(Forward(t), (std::vector<int>{70, 10, 20, 30, 60, 50, 40}));
  t.SelectIndex("");
  EXPECT_TRUE(t.IndexFile().PhysicalOrder());
  EXPECT_EQ(Forward(t), order);

  {
    TDataFile other;
    Open(other);
    DeleteDirect(other, 3);
    EXPECT_EQ(AddDirect(other, "new", 80, 0.0), 8u);  // never reuses record 3
  }
  t.Refresh();
  // Record 2 has Num 10. The exact search for the deleted record 3 must leave the cursor there,
  // and the nearest one moves on to record 4, Num 20.
  t.GotoRecordNumber(2);
  EXPECT_FALSE(t.GotoBookmark(at3, false, false));
  EXPECT_EQ(Current(t), 10);
  EXPECT_FALSE(t.GotoBookmark(at3, false, true));
  EXPECT_EQ(Current(t), 20);
  EXPECT_TRUE(t.GotoBookmark(at6, false, false));
  EXPECT_EQ(Current(t), 60);
  EXPECT_EQ(Forward(t), (std::vector<int>{40, 10, 20, 50, 60, 70, 80}));
  // One record was deleted and one added, so the count is 7 again although record numbers now go
  // up to 8.
  EXPECT_EQ(t.GetRecordCount(), 7u);
}

TEST_F(Cursor, PhysicalOrderKeepsItsPlaceAcrossARefresh) {
  Create(false);
  TDataFile t;
  // Strict, and there is no Refresh below, so the reads themselves have to notice the other
  // handle's changes.
  Open(t, true);
  auto buf = Buffer(t);
  t.GotoFirst();
  for (int want : {40, 10, 30}) {
    ASSERT_EQ(t.ReadNext(buf), 0);
    ASSERT_EQ(NumOf(t, buf), want);
  }
  {
    TDataFile other;
    Open(other);
    DeleteDirect(other, 4);  // 20, next in line
    AddDirect(other, "new", 90, 0.0);
  }
  std::vector<int> rest;
  while (t.ReadNext(buf) == 0) rest.push_back(NumOf(t, buf));
  // The deleted 20 is passed over without an error or an early end, and 90 comes last because it
  // was added behind record 7.
  EXPECT_EQ(rest, (std::vector<int>{50, 60, 70, 90}));
}

// Physical order: the record the cursor stands on is deleted by another
// handle; the next step on either side reads its neighbour, also when the
// deleted record was the last one.
TEST_F(Cursor, PhysicalOrderSkipsNothingWhenTheCurrentRecordIsDeleted) {
  struct Case {
    bool forward;
    std::vector<int> read;
    // A physical record number, not a Num: 3, 7 and 5 hold 30, 70 and 50, in each case the last
    // one read before the deletion.
    std::uint32_t deleted;
    std::vector<int> rest;
  };
  // In the second case the highest record disappears from under the cursor. The step back must
  // then give 60; starting again from the new end and stepping once too far would give 50.
  for (const Case& c : {Case{true, {40, 10, 30}, 3, {20, 50, 60, 70}},
                        Case{false, {70}, 7, {60, 50, 20, 30, 10, 40}},
                        Case{false, {70, 60, 50}, 5, {20, 30, 10, 40}}}) {
    SCOPED_TRACE(c.deleted);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    physical_.clear();
    Create(false);
    TDataFile t;
    Open(t, true);
    auto buf = Buffer(t);
    c.forward ? t.GotoFirst() : t.GotoLast();
    for (int want : c.read) {
      ASSERT_EQ(c.forward ? t.ReadNext(buf) : t.ReadPrior(buf), 0);
      ASSERT_EQ(NumOf(t, buf), want);
    }
    {
      TDataFile other;
      Open(other);
      DeleteDirect(other, c.deleted);
    }
    std::vector<int> rest;
    while ((c.forward ? t.ReadNext(buf) : t.ReadPrior(buf)) == 0) rest.push_back(NumOf(t, buf));
    // The deleted record is absent and its neighbour comes first: after 30 is gone, the forward
    // scan goes on with 20, record 4.
    EXPECT_EQ(rest, c.rest);
  }
}

}  // namespace
}  // namespace vellora::engine
