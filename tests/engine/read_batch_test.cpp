// Batched reads: how many lock calls a scan makes, when the bracket is let
// go, and that a loop whose table changes between batches neither repeats
// nor skips a record.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cache_sizes.h"
#include "engine/data_file.h"
#include "engine/kovrin_table.h"
#include "engine/read_batch.h"
#include "engine/session.h"
#include "platform/os/fault_injection.h"
#include "tests/engine/cursor_test_support.h"
#include "tests/engine/kovrin_table_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using testing_support::CursorTable;
using testing_support::FilterImage;
using testing_support::NumOf;

// Only the count bound: these tests must not depend on the machine's speed.
constexpr TReadBatchBounds kStepsOnly{1024, std::chrono::hours(1)};

class ReadBatches : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineInit();
    saved_limit_ = TDataFile::BracketRetryLimit;
    // A bracket that can never be had fails at once instead of after 25 s.
    TDataFile::BracketRetryLimit = 2;
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.CreateTable(CursorTable());
  }
  void TearDown() override { TDataFile::BracketRetryLimit = saved_limit_; }

  std::string Base() const { return dir_.File("batch"); }

  void Open(TDataFile& t, bool strict = true, bool exclusive = false) {
    t.SetFileName(Base());
    t.SetExclusive(exclusive);
    t.SetStrictChangeDetection(strict);
    t.Open();
  }

  static void Insert(TDataFile& t, int num) {
    std::vector<std::uint8_t> rec(t.RecordBufferSize(), 0);
    t.InitRecord(rec);
    const auto& f = t.Fields();
    record_values::PutString(rec, f[1], num % 3 == 0 ? "main" : "work");
    record_values::PutInt32(rec, f[2], num);
    record_values::PutDouble(rec, f[3], num * 0.5);
    t.InsertRecord(rec, true);
  }

  void Fill(int count) {
    TDataFile t;
    Open(t, false, true);
    for (int i = 0; i < count; ++i) Insert(t, i * 10);
  }

  // Nums in index order from the first record, with lock calls counted.
  static std::vector<int> Scan(TDataFile& t, std::uint64_t& lock_calls) {
    std::vector<std::uint8_t> buf(t.RecordBufferSize(), 0);
    std::vector<int> nums;
    os::ResetIoCallCounts();
    t.GotoFirst();
    while (t.ReadNext(buf) == 0) nums.push_back(NumOf(t, buf));
    lock_calls = os::IoCalls().locks;
    return nums;
  }

  os::testing::TempDir dir_;
  std::uint32_t saved_limit_ = 0;
};

TEST_F(ReadBatches, AFilteredStrictScanMakesAFiftiethOfTheLockCalls) {
  Fill(10000);
  TDataFile t;
  Open(t);
  ASSERT_EQ(t.ActivateFilter(t.AddFilter(FilterImage("Name = 'main'"))), 0);
  std::uint64_t per_step = 0;
  const std::vector<int> expected = Scan(t, per_step);
  ASSERT_EQ(expected.size(), 3334u);
  std::uint64_t batched = 0;
  std::vector<int> got;
  {
    TReadBatch batch(t, kStepsOnly);
    got = Scan(t, batched);
    EXPECT_TRUE(t.InReadBracket());
  }
  EXPECT_FALSE(t.InReadBracket());
  EXPECT_EQ(got, expected);
  EXPECT_LE(batched * 50, per_step) << batched << " lock calls batched, " << per_step << " not";
}

TEST_F(ReadBatches, TheBracketIsLetGoAtTheBoundsAndTakenAgainByTheNextStep) {
  Fill(20);
  TDataFile t;
  Open(t);
  std::vector<std::uint8_t> buf(t.RecordBufferSize(), 0);
  {
    TReadBatch batch(t, {5, std::chrono::hours(1)});
    t.GotoFirst();
    std::vector<bool> held;
    for (int i = 0; i < 9; ++i) {
      ASSERT_EQ(t.ReadNext(buf), 0);
      held.push_back(t.InReadBracket());
    }
    // GotoFirst was the first step of five.
    EXPECT_EQ(held, (std::vector<bool>{true, true, true, false, true, true, true, true, false}));
    EXPECT_EQ(batch.Stats().Brackets, 2u);
    batch.Release();
    EXPECT_FALSE(t.InReadBracket());
    ASSERT_EQ(t.ReadNext(buf), 0);
    EXPECT_EQ(NumOf(t, buf), 90);
  }
  {
    // A hold time already spent ends every bracket at its step's end.
    TReadBatch batch(t, {1024, std::chrono::microseconds(0)});
    ASSERT_EQ(t.ReadNext(buf), 0);
    EXPECT_FALSE(t.InReadBracket());
    EXPECT_EQ(batch.Stats().Brackets, 1u);
  }
}

TEST_F(ReadBatches, BatchesJoinOutlivedHandlesAndExclusiveHandlesAreHarmless) {
  Fill(5);
  std::vector<std::uint8_t> buf;
  {
    TDataFile t;
    Open(t);
    buf.resize(t.RecordBufferSize());
    TReadBatch outer(t, kStepsOnly);
    {
      TReadBatch inner(t, kStepsOnly);
      EXPECT_FALSE(inner.Active());
      t.GotoFirst();
    }
    EXPECT_TRUE(t.InReadBracket()) << "the inner batch ended the outer one's bracket";
    EXPECT_EQ(t.ReadBatch(), &outer);
    // The handle goes first: the batch must not touch it afterwards.
    auto gone = std::make_unique<TDataFile>();
    Open(*gone);
    auto orphan = std::make_unique<TReadBatch>(*gone, kStepsOnly);
    gone->GotoFirst();
    gone.reset();
    EXPECT_FALSE(orphan->Active());
    orphan.reset();
  }
  TDataFile x;
  Open(x, false, true);
  TReadBatch batch(x, kStepsOnly);
  os::ResetIoCallCounts();
  x.GotoFirst();
  while (x.ReadNext(buf) == 0) {
  }
  EXPECT_EQ(os::IoCalls().locks, 0u);
  EXPECT_FALSE(x.InReadBracket());
}

// Another handle of this process writes in the middle of a batched scan:
// its write bracket lets the batch's bracket go (else it would wait for
// it until the retry limit), and the scan's next step absorbs the change.
// Records that stay in the table all along are each read once, in order,
// whatever is inserted or deleted around the cursor.
TEST_F(ReadBatches, WritesBetweenStepsNeitherRepeatNorSkipARecord) {
  Fill(300);
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "strict" : "loose");
    TDataFile t;
    Open(t, strict);
    TDataFile other;
    Open(other, false);
    std::mt19937 rng(strict ? 5 : 9);
    std::set<int> live;
    {
      std::uint64_t unused = 0;
      const std::vector<int> all = Scan(t, unused);
      live.insert(all.begin(), all.end());
    }
    std::set<int> touched;  // inserted or deleted during the scan
    std::vector<int> seen;
    std::vector<std::uint8_t> buf(t.RecordBufferSize(), 0);
    std::uint64_t brackets = 0;
    {
      TReadBatch batch(t, {7, std::chrono::hours(1)});
      t.GotoFirst();
      while (t.ReadNext(buf) == 0) {
        seen.push_back(NumOf(t, buf));
        if (rng() % 4 != 0) continue;
        const int at = seen.back();
        int fresh = 0;
        do {
          fresh = static_cast<int>(rng() % 4000);
        } while (live.count(fresh) != 0);
        Insert(other, fresh);
        live.insert(fresh);
        touched.insert(fresh);
        // Delete a record ahead of the cursor, or the one it stands on.
        auto victim = live.upper_bound(at + static_cast<int>(rng() % 200));
        if (rng() % 5 == 0) victim = live.find(at);
        if (victim == live.end()) continue;
        const int num = *victim;
        std::vector<std::uint8_t> key(other.RecordBufferSize(), 0);
        record_values::PutInt32(key, other.Fields()[2], num);
        other.SelectIndex("");
        ASSERT_TRUE(other.FindKey(false, key, {}, 0, false, 0));
        other.DeleteRecord(true);
        live.erase(victim);
        touched.insert(num);
      }
      brackets = batch.Stats().Brackets;
    }
    // Loose handles enter a bracket only when their cache misses.
    if (strict) {
      EXPECT_GT(brackets, 10u) << "the scan was not batched";
    }
    for (std::size_t i = 1; i < seen.size(); ++i) {
      ASSERT_LT(seen[i - 1], seen[i]) << "repeated or out of order at " << i;
    }
    const std::set<int> seen_set(seen.begin(), seen.end());
    for (const int num : live) {
      if (touched.count(num) == 0) {
        EXPECT_EQ(seen_set.count(num), 1u) << num << " skipped";
      }
    }
    EXPECT_FALSE(t.InReadBracket());
  }
}

TEST_F(ReadBatches, ReleasingEveryBatchKeepsTheLoopGoing) {
  Fill(10);
  TDataFile a;
  Open(a);
  TDataFile b;
  Open(b, false);
  std::vector<std::uint8_t> buf(a.RecordBufferSize(), 0);
  std::vector<int> nums;
  {
    TReadBatch batch_a(a, kStepsOnly);
    TReadBatch batch_b(b, kStepsOnly);
    a.GotoFirst();
    b.GotoFirst();
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(a.ReadNext(buf), 0);
      nums.push_back(NumOf(a, buf));
    }
    ASSERT_EQ(b.ReadNext(buf), 0);
    ASSERT_TRUE(a.InReadBracket());
    ASSERT_TRUE(b.InReadBracket());
    // What the application does before its event loop waits.
    ReleaseBatchedReadBrackets();
    EXPECT_FALSE(a.InReadBracket());
    EXPECT_FALSE(b.InReadBracket());
    while (a.ReadNext(buf) == 0) nums.push_back(NumOf(a, buf));
  }
  EXPECT_EQ(nums, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

// A writer holding the header byte is waiting for readers to let go: a
// batch lets it in before taking its bracket again (here the holder never
// lets go, so the batch goes on after its longest wait).
TEST_F(ReadBatches, ABatchWaitsForAWriterBeforeTakingItsBracketAgain) {
  Fill(10);
  TDataFile t;
  Open(t);
  TDataFile writer;
  Open(writer);
  std::vector<std::uint8_t> buf(t.RecordBufferSize(), 0);
  TReadBatch batch(t, kStepsOnly);
  t.GotoFirst();
  EXPECT_EQ(batch.Stats().WriterYields, 0u);
  batch.Release();
  ASSERT_TRUE(writer.LockHeader());
  ASSERT_EQ(t.ReadNext(buf), 0);
  EXPECT_EQ(batch.Stats().WriterYields, 1u);
  EXPECT_EQ(NumOf(t, buf), 0);
  EXPECT_TRUE(writer.UnlockHeader());
}

// The default caches hold far more than the format's sizes; another
// handle's change still drops them whole, records and index pages alike.
TEST_F(ReadBatches, LargeCachesAreDroppedWholeByChangeDetection) {
  Fill(6000);
  TDataFile t;
  Open(t);
  TDataFile other;
  Open(other, false);
  std::uint64_t unused = 0;
  ASSERT_EQ(Scan(t, unused).size(), 6000u);
  const auto live = [&] {
    const std::vector<std::uint32_t> numbers = t.CachedRecordNumbers();
    return std::count_if(numbers.begin(), numbers.end(), [](std::uint32_t n) { return n != 0; });
  };
  const std::size_t format_entries = TCacheSizes::kMinRecordBytes / t.RecordBufferSize();
  ASSERT_GT(static_cast<std::size_t>(live()), format_entries) << "the cache is not larger";
  ASSERT_GT(t.IndexFile().CachedPageCount(0), TIndexFile::kCachePages);
  Insert(other, 99999);
  t.GotoFirst();  // the step's bracket finds the change
  // What the step read again after the drop: one read-ahead run at most,
  // and the pages of one descent.
  EXPECT_LE(static_cast<std::size_t>(live()), t.ReadAheadLimit());
  EXPECT_LE(t.IndexFile().CachedPageCount(0), 4u);
  std::vector<int> nums = Scan(t, unused);
  EXPECT_EQ(nums.size(), 6001u);
  EXPECT_EQ(nums.back(), 99999);
}

// The dataset form the calendar's loops use: every visible record once,
// an early stop, and far fewer lock calls than stepping the dataset.
TEST(ReadBatchDataset, ForEachRecordVisitsWhatTheDatasetShows) {
  EngineInit();
  os::testing::TempDir dir;
  table_testing::CreateCalendarTables(dir.path());
  {
    TKovrinTable fill;
    fill.SetExclusive(true);
    table_testing::OpenTable(fill, dir.path(), "event.dat", "");
    for (int i = 0; i < 600; ++i) {
      fill.Append();
      fill.FieldByName("sortnum").SetAsInteger(i);
      fill.FieldByName("Type").SetAsString(i % 3 == 0 ? "Main" : "Work");
      fill.Post();
    }
  }
  TKovrinTable t;
  t.SetStrictChangeDetection(true);
  table_testing::OpenTable(t, dir.path(), "event.dat", "By Date");
  t.SetFilter("(Type = 'Main')");
  t.SetFilteredValue(true);
  std::vector<int> stepped;
  os::ResetIoCallCounts();
  for (t.First(); !t.Eof(); t.Next()) stepped.push_back(t.FieldByName("sortnum").AsInteger());
  const std::uint64_t stepped_locks = os::IoCalls().locks;
  ASSERT_EQ(stepped.size(), 200u);

  std::vector<int> batched;
  os::ResetIoCallCounts();
  const std::size_t visited = ForEachRecord(
      t,
      [&] {
        batched.push_back(t.FieldByName("sortnum").AsInteger());
        return true;
      },
      kStepsOnly);
  const std::uint64_t batched_locks = os::IoCalls().locks;
  EXPECT_EQ(visited, 200u);
  EXPECT_EQ(batched, stepped);
  EXPECT_LE(batched_locks * 50, stepped_locks) << batched_locks << " vs " << stepped_locks;
  EXPECT_FALSE(t.Handle()->InReadBracket());

  // Stopping early (the user's Esc) leaves no bracket either.
  std::size_t calls = 0;
  EXPECT_EQ(ForEachRecord(t, [&] { return ++calls < 7; }), 7u);
  EXPECT_FALSE(t.Handle()->InReadBracket());
  EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 18);
}

}  // namespace
}  // namespace vellora::engine
