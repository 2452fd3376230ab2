// Cursor steps over tables large enough to span many leaves: every step
// must land on the neighbour the table holds now, whatever this handle or
// another one changed in between, and record numbers under a filter must
// count the visible records before the cursor in the current order.
// Expected values come from a model of the table (steps) or from a scan of
// the same order without the filter (record numbers).
#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cache_sizes.h"
#include "engine/data_file.h"
#include "engine/session.h"
#include "tests/engine/cursor_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using testing_support::CursorTable;
using testing_support::FilterImage;
using testing_support::NumOf;

class CursorSteps : public ::testing::Test {
 public:
  void SetUp() override { EngineInit(); }

  std::string Base() const { return dir_.File("steps"); }

  void Create(bool with_primary) {
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.CreateTable(CursorTable(with_primary));
  }

  void Open(TDataFile& t, bool strict, bool exclusive = false) {
    t.SetFileName(Base());
    t.SetExclusive(exclusive);
    t.SetStrictChangeDetection(strict);
    t.Open();
  }

  // Score follows Num, so "ByScore" (not unique, id suffix) keeps Num's order.
  static void Insert(TDataFile& t, int num, const std::string& name) {
    Insert(t, num, name, num * 0.5);
  }
  static void Insert(TDataFile& t, int num, const std::string& name, double score) {
    std::vector<std::uint8_t> rec(t.RecordBufferSize(), 0);
    t.InitRecord(rec);
    const auto& f = t.Fields();
    record_values::PutString(rec, f[1], name);
    record_values::PutInt32(rec, f[2], num);
    record_values::PutDouble(rec, f[3], score);
    t.InsertRecord(rec, true);
  }

  // Deletes the record with this Num: found by the primary key, or in a
  // table without one by a scan in physical order.
  static void DeleteNum(TDataFile& t, int num) {
    const std::string index = t.GetIndexName();
    t.SelectIndex("");
    std::vector<std::uint8_t> rec(t.RecordBufferSize(), 0);
    if (t.IndexFile().NoPrimaryKey()) {
      t.GotoFirst();
      bool found = false;
      while (!found && t.ReadNext(rec) == 0) found = NumOf(t, rec) == num;
      ASSERT_TRUE(found) << num;
    } else {
      record_values::PutInt32(rec, t.Fields()[2], num);
      ASSERT_TRUE(t.FindKey(false, rec, {}, 0, false, 0)) << num;
    }
    t.DeleteRecord(true);
    t.SelectIndex(index);
  }

  os::testing::TempDir dir_;
};

// A model cursor: before the first, on a Num, or after the last.
struct ModelCursor {
  enum { kBof, kAt, kEof } state = kBof;
  int num = 0;
};

TEST_F(CursorSteps, EveryStepLandsOnTheNeighbourAfterChangesByEitherHandle) {
  struct Case {
    const char* index;
    bool descending;
    bool strict;
  };
  for (const Case c : {Case{"", false, false}, Case{"", false, true}, Case{"NumDown", true, false},
                       Case{"NumDown", true, true}, Case{"ByScore", false, true}}) {
    SCOPED_TRACE(std::string("index '") + c.index + "'" + (c.strict ? " strict" : ""));
    Create(true);
    std::mt19937 rng(c.strict ? 7 : 11);
    std::set<int> nums;
    auto fresh = [&] {
      for (;;) {
        const int n = static_cast<int>(rng() % 1000000);
        if (nums.insert(n).second) return n;
      }
    };
    {
      TDataFile fill;
      Open(fill, false, true);
      for (int i = 0; i < 1200; ++i) Insert(fill, fresh(), "n" + std::to_string(i % 7));
    }
    TDataFile a;
    Open(a, c.strict);
    TDataFile b;
    Open(b, false);
    a.SelectIndex(c.index);
    a.GotoFirst();
    std::vector<std::uint8_t> buf(a.RecordBufferSize(), 0);

    // The index order of the model.
    auto order = [&] {
      std::vector<int> v(nums.begin(), nums.end());
      if (c.descending) std::reverse(v.begin(), v.end());
      return v;
    };
    ModelCursor at;
    auto expect_step = [&](bool forward) {
      const std::vector<int> v = order();
      std::optional<int> want;
      if (at.state == ModelCursor::kAt) {
        const auto it = std::find(v.begin(), v.end(), at.num);
        EXPECT_NE(it, v.end()) << "the cursor's record left the model";
        if (forward && it + 1 < v.end()) want = *(it + 1);
        if (!forward && it > v.begin()) want = *(it - 1);
      } else if (forward && at.state == ModelCursor::kBof && !v.empty()) {
        want = v.front();
      } else if (!forward && at.state == ModelCursor::kEof && !v.empty()) {
        want = v.back();
      }
      const TErrorCode code = forward ? a.ReadNext(buf) : a.ReadPrior(buf);
      if (!want) {
        EXPECT_EQ(code, forward ? kErrEndOfFile : kErrBeginningOfFile);
        at.state = forward ? ModelCursor::kEof : ModelCursor::kBof;
        return;
      }
      ASSERT_EQ(code, 0);
      ASSERT_EQ(NumOf(a, buf), *want) << (forward ? "next" : "prior");
      const auto rank = std::find(v.begin(), v.end(), *want) - v.begin() + 1;
      ASSERT_EQ(a.GetRecordNumber(), static_cast<std::uint32_t>(rank));
      at = {ModelCursor::kAt, *want};
    };
    // After an own change the cursor stands where the operation put it;
    // it must be a record of the table.
    auto take_current = [&] {
      const TErrorCode code = a.ReadCurrent(buf, false);
      if (code == kErrBeginningOfFile) {
        at.state = ModelCursor::kBof;
      } else if (code == kErrEndOfFile) {
        at.state = ModelCursor::kEof;
      } else {
        ASSERT_EQ(code, 0);
        at = {ModelCursor::kAt, NumOf(a, buf)};
        ASSERT_TRUE(nums.count(at.num)) << at.num;
      }
    };
    auto random_other = [&] {
      std::vector<int> v(nums.begin(), nums.end());
      for (;;) {
        const int n = v[rng() % v.size()];
        if (at.state != ModelCursor::kAt || n != at.num) return n;
      }
    };

    for (int round = 0; round < 220 && !HasFatalFailure(); ++round) {
      switch (rng() % 10) {
        case 6:  // another handle adds a record
          Insert(b, fresh(), "b");
          if (!c.strict) a.Refresh();
          break;
        case 7: {  // another handle deletes one that is not the cursor's
          const int n = random_other();
          DeleteNum(b, n);
          nums.erase(n);
          if (!c.strict) a.Refresh();
          break;
        }
        case 8:  // this handle adds one
          Insert(a, fresh(), "a");
          take_current();
          break;
        case 9: {  // this handle deletes one
          const int n = random_other();
          DeleteNum(a, n);
          nums.erase(n);
          take_current();
          break;
        }
        default: {
          const bool forward = rng() % 2 == 0;
          const int run = 1 + static_cast<int>(rng() % 80);
          for (int i = 0; i < run && !HasFatalFailure(); ++i) expect_step(forward);
        }
      }
    }
    // A last full pass both ways.
    a.GotoFirst();
    at = {};
    for (std::size_t i = 0; i <= nums.size() && !HasFatalFailure(); ++i) expect_step(true);
    for (std::size_t i = 0; i <= nums.size() && !HasFatalFailure(); ++i) expect_step(false);
  }
}

TEST_F(CursorSteps, RecordNumbersUnderAFilterCountTheVisibleRecordsBeforeTheCursor) {
  struct Case {
    const char* index;  // nullptr: physical order (a table without primary key)
    bool strict;
  };
  for (const Case c : {Case{"", false}, Case{"NumDown", false}, Case{"ByName", true},
                       Case{nullptr, false}, Case{nullptr, true}}) {
    SCOPED_TRACE(std::string("index '") + (c.index ? c.index : "(physical)") + "'" +
                 (c.strict ? " strict" : ""));
    Create(c.index != nullptr);
    std::mt19937 rng(3);
    int next_num = 0;
    auto name = [&] { return std::string(1, static_cast<char>('a' + rng() % 5)); };
    {
      TDataFile fill;
      Open(fill, false, true);
      for (int i = 0; i < 1000; ++i) Insert(fill, next_num++ * 3 % 2999, name());
    }
    TDataFile t;
    Open(t, c.strict);
    if (c.index != nullptr) t.SelectIndex(c.index);
    std::vector<std::uint8_t> buf(t.RecordBufferSize(), 0);
    auto visible = [](int num) { return num % 3 != 1 && num % 7 != 0; };

    // The order without the filter, narrowed by hand.
    auto expected = [&] {
      std::vector<int> all;
      t.GotoFirst();
      while (t.ReadNext(buf) == 0) all.push_back(NumOf(t, buf));
      std::erase_if(all, [&](int n) { return !visible(n); });
      return all;
    };
    const auto& num_field = t.Fields()[2];
    TFilter* filter =
        t.AddFilter([&](std::uint32_t, std::span<const std::uint8_t> rec,
                        std::uint32_t) { return visible(record_values::GetInt32(rec, num_field)); },
                    0);

    auto check = [&](const std::vector<int>& want) {
      ASSERT_EQ(t.GetRecordCount(), want.size());
      // Forward, with the number at every record.
      std::vector<std::vector<std::uint8_t>> marks;
      t.GotoFirst();
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(t.ReadNext(buf), 0);
        ASSERT_EQ(NumOf(t, buf), want[i]);
        ASSERT_EQ(t.GetRecordNumber(), i + 1);
        marks.push_back(t.GetBookmark());
      }
      EXPECT_EQ(t.ReadNext(buf), kErrEndOfFile);
      // Backward from the end.
      t.GotoLast();
      for (std::size_t i = want.size(); i-- > 0;) {
        ASSERT_EQ(t.ReadPrior(buf), 0);
        ASSERT_EQ(NumOf(t, buf), want[i]);
        ASSERT_EQ(t.GetRecordNumber(), i + 1);
      }
      // Jumps by number and by bookmark, then a few steps either way.
      for (int jump = 0; jump < 25; ++jump) {
        std::size_t i = rng() % want.size();
        // In physical order a record number to go to is a physical one.
        if (jump % 2 == 0 && c.index != nullptr) {
          t.GotoRecordNumber(static_cast<std::uint32_t>(i + 1));
        } else {
          t.GotoFirst();
          ASSERT_TRUE(t.GotoBookmark(marks[i], false, false));
        }
        ASSERT_EQ(t.ReadCurrent(buf, false), 0);
        ASSERT_EQ(NumOf(t, buf), want[i]);
        ASSERT_EQ(t.GetRecordNumber(), i + 1);
        const bool forward = rng() % 2 == 0;
        for (int s = 0; s < 12; ++s) {
          if (forward ? i + 1 >= want.size() : i == 0) break;
          i = forward ? i + 1 : i - 1;
          ASSERT_EQ(forward ? t.ReadNext(buf) : t.ReadPrior(buf), 0);
          ASSERT_EQ(NumOf(t, buf), want[i]);
          ASSERT_EQ(t.GetRecordNumber(), i + 1);
        }
      }
    };

    ASSERT_EQ(t.DeactivateFilter(filter), 0);
    std::vector<int> want = expected();
    ASSERT_EQ(t.ActivateFilter(filter), 0);
    check(want);
    if (HasFatalFailure()) return;

    // A second filter switched on and off where the cursor stands: the
    // number follows the records visible now.
    TFilter* even =
        t.AddFilter([&](std::uint32_t, std::span<const std::uint8_t> rec,
                        std::uint32_t) { return record_values::GetInt32(rec, num_field) % 2 == 0; },
                    0);
    std::vector<int> both = want;
    std::erase_if(both, [](int n) { return n % 2 != 0; });
    auto rank_of_current = [&](const std::vector<int>& in) -> std::uint32_t {
      EXPECT_EQ(t.ReadCurrent(buf, false), 0);
      const auto it = std::find(in.begin(), in.end(), NumOf(t, buf));
      EXPECT_NE(it, in.end());
      return static_cast<std::uint32_t>(it - in.begin() + 1);
    };
    for (int round = 0; round < 6; ++round) {
      t.GotoFirst();
      for (std::size_t i = 0, stop = rng() % want.size(); i <= stop; ++i) {
        ASSERT_EQ(t.ReadNext(buf), 0);
      }
      const std::uint32_t before = t.GetRecordNumber();
      EXPECT_EQ(before, rank_of_current(want));
      ASSERT_EQ(t.ActivateFilter(even), 0);
      EXPECT_EQ(t.GetRecordNumber(), rank_of_current(both));
      ASSERT_EQ(t.DeactivateFilter(even), 0);
      EXPECT_EQ(t.GetRecordNumber(), rank_of_current(want));
    }
    ASSERT_EQ(t.DropFilter(even), 0);

    // Changes by this handle (records coming and going, and one leaving the
    // filter by a new value) and by another one, seen after a refresh.
    for (int i = 0; i < 40; ++i) Insert(t, next_num++ * 3 % 2999 + 3000, name());
    std::vector<int> gone;
    for (int n : want)
      if (rng() % 9 == 0) gone.push_back(n);
    for (int n : gone) DeleteNum(t, n);
    {
      TDataFile other;
      Open(other, false);
      for (int i = 0; i < 30; ++i) Insert(other, next_num++ * 3 % 2999 + 6000, name());
      DeleteNum(other, want[want.size() / 2]);
    }
    t.Refresh();
    ASSERT_EQ(t.DeactivateFilter(filter), 0);
    want = expected();
    ASSERT_EQ(t.ActivateFilter(filter), 0);
    check(want);
  }
}

// A refresh that finds the table unchanged re-positions without reading a
// record for a condition (its bitmap is current), while a callback filter,
// whose answers may change on their own, is asked again.
TEST_F(CursorSteps, ARefreshOfAnUnchangedTableReadsNoRecordButAsksCallbacksAgain) {
  // The format's cache size keeps "more records than the cache holds" small.
  TScopedCacheSizes format_sizes(TScopedCacheSizes::Minimum());
  struct Case {
    bool exclusive;
    bool strict;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(c.exclusive ? "exclusive" : (c.strict ? "strict" : "shared"));
    Create(true);
    TDataFile t;
    Open(t, c.strict, c.exclusive);
    // More records than the record cache holds, so that evaluating the
    // condition again would read from the file.
    const int n = static_cast<int>(t.RecordCacheCapacity()) + 500;
    for (int i = 0; i < n; ++i) Insert(t, i, "r", i % 3 == 0 ? i + 1.0 : i - 1.0);
    // Score above Num: a comparison of two fields, evaluated record by record.
    TFilter* condition = t.AddFilter(FilterImage("Score > Num"));
    ASSERT_EQ(t.ActivateFilter(condition), 0);
    const std::uint32_t visible = static_cast<std::uint32_t>((n + 2) / 3);
    ASSERT_EQ(t.GetRecordCount(), visible);
    std::vector<std::uint8_t> buf(t.RecordBufferSize(), 0);
    t.GotoFirst();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(t.ReadNext(buf), 0);
    ASSERT_EQ(NumOf(t, buf), 12);

    const std::uint64_t reads = t.RecordReadCount();
    t.Refresh();
    EXPECT_EQ(t.RecordReadCount(), reads);
    EXPECT_EQ(t.GetRecordCount(), visible);
    ASSERT_EQ(t.ReadCurrent(buf, false), 0);
    EXPECT_EQ(NumOf(t, buf), 12);
    EXPECT_EQ(t.GetRecordNumber(), 5u);
    ASSERT_EQ(t.ReadNext(buf), 0);
    EXPECT_EQ(NumOf(t, buf), 15);

    int limit = 100;
    TFilter* callback = t.AddFilter([&](std::uint32_t, std::span<const std::uint8_t> rec,
                                        std::uint32_t) { return NumOf(t, rec) < limit; },
                                    0);
    ASSERT_EQ(t.ActivateFilter(callback), 0);
    EXPECT_EQ(t.GetRecordCount(), 34u);
    limit = 31;
    t.Refresh();
    EXPECT_EQ(t.GetRecordCount(), 11u);
    ASSERT_EQ(t.ReadCurrent(buf, false), 0);
    EXPECT_EQ(NumOf(t, buf), 15);
    EXPECT_EQ(t.GetRecordNumber(), 6u);
    std::vector<int> rest;
    while (t.ReadNext(buf) == 0) rest.push_back(NumOf(t, buf));
    EXPECT_EQ(rest, (std::vector<int>{18, 21, 24, 27, 30}));
  }
}

}  // namespace
}  // namespace vellora::engine
