// A batched loop that ends early, by an exception, a break or a cancel,
// leaves no lock of this process on the table: the system's lock listing
// shows the share bytes only. The listing covers every lock on the
// machine, so this runs alone.
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_error.h"
#include "engine/kovrin_table.h"
#include "engine/read_batch.h"
#include "tests/engine/cross_process_table.h"
#include "tests/platform/os/lslocks_listing.h"

namespace vellora::engine {
namespace {

using os::testing::ListedLocks;
using BatchLocks = testing_support::CrossProcessTable;

const std::multiset<std::string> kShareOnly{"OFDLCK READ 4294967296 4294967296"};
// Only the count bound: a slow (sanitized, loaded) run must not end the
// bracket by time before the listing looks.
constexpr TReadBatchBounds kStepsOnly{1024, std::chrono::hours(1)};

// The locks listed on the file other than share bytes. Under parallel load
// the listing may repeat a share byte; what matters is that nothing else
// is left.
std::multiset<std::string> LocksBesidesShareBytes(const std::string& path,
                                                  std::string* report = nullptr) {
  std::multiset<std::string> locks = ListedLocks(path, report);
  locks.erase(*kShareOnly.begin());
  return locks;
}

TEST_F(BatchLocks, ALoopThatEndsEarlyLeavesNoLockBehind) {
  const std::string idx = Base() + ".IDX";
  const std::string blb = Base() + ".BLB";
  struct Case {
    const char* name;
    // Runs the loop; stop() is called on the second record.
    std::function<void(TDataFile&, const std::function<void()>& stop)> run;
  };
  const Case cases[] = {
      {"exception",
       [](TDataFile& t, const std::function<void()>& stop) {
         std::vector<std::uint8_t> buf(t.RecordBufferSize(), 0);
         try {
           TReadBatch batch(t, kStepsOnly);
           t.GotoFirst();
           for (int i = 0; t.ReadNext(buf) == 0; ++i) {
             if (i == 1) {
               stop();
               throw std::runtime_error("stop");
             }
           }
         } catch (const std::runtime_error&) {
         }
       }},
      {"break",
       [](TDataFile& t, const std::function<void()>& stop) {
         std::vector<std::uint8_t> buf(t.RecordBufferSize(), 0);
         TReadBatch batch(t, kStepsOnly);
         t.GotoFirst();
         for (int i = 0; t.ReadNext(buf) == 0; ++i) {
           if (i == 1) {
             stop();
             break;
           }
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataFile t;
    OpenHere(t, true);
    std::string report;
    bool held_inside = false;
    c.run(t, [&] {
      // Inside the batch the read bytes are held: the listing sees them.
      held_inside = LocksBesidesShareBytes(idx, &report).size() == 1 &&
                    LocksBesidesShareBytes(blb, &report).size() == 1;
    });
    EXPECT_TRUE(held_inside) << report;
    EXPECT_TRUE(LocksBesidesShareBytes(Path(), &report).empty()) << report;
    EXPECT_TRUE(LocksBesidesShareBytes(idx, &report).empty()) << report;
    EXPECT_TRUE(LocksBesidesShareBytes(blb, &report).empty()) << report;
  }
}

// The dataset loop cancelled from its body (the user's Esc), and a body
// that throws.
TEST_F(BatchLocks, ADatasetLoopCancelledOrThrowingLeavesNoLockBehind) {
  const std::string idx = Base() + ".IDX";
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "cancelled");
    TKovrinTable t;
    t.SetDatabaseName(dir_.path());
    t.SetTableName("event");
    t.SetStrictChangeDetection(true);
    t.Open();
    std::size_t held = 0;
    auto body = [&] {
      held = LocksBesidesShareBytes(idx).size();
      if (throws) throw std::runtime_error("body failed");
      return false;
    };
    if (throws) {
      EXPECT_THROW(ForEachRecord(t, body, kStepsOnly), std::runtime_error);
    } else {
      EXPECT_EQ(ForEachRecord(t, body, kStepsOnly), 1u);
    }
    EXPECT_EQ(held, 1u);
    EXPECT_TRUE(LocksBesidesShareBytes(idx).empty());
    EXPECT_TRUE(LocksBesidesShareBytes(Path()).empty());
  }
}

// Editing a record another user holds waits between lock attempts; the
// read bracket is let go meanwhile, so that the holder's post (a write
// bracket) is not kept waiting by the one waiting for it. The listing is
// taken from a second thread while the edit waits (the engine stays on
// the main thread).
TEST_F(BatchLocks, WaitingForARecordLockHoldsNoReadBracket) {
  const std::string idx = Base() + ".IDX";
  TDataFile holder;
  OpenHere(holder, false);
  std::vector<std::uint8_t> buf(holder.RecordBufferSize(), 0);
  holder.GotoFirst();
  ASSERT_EQ(holder.ReadNext(buf), 0);
  holder.LockRecord(0);
  holder.EndRead();  // the bracket the lock entered, left as an operation leaves it

  TDataFile t;
  OpenHere(t, true);
  t.LockRetryCount = 8;
  t.LockWaitTime = 100;
  TReadBatch batch(t, kStepsOnly);
  t.GotoFirst();
  ASSERT_EQ(t.ReadNext(buf), 0);
  ASSERT_TRUE(t.InReadBracket());
  std::multiset<std::string> during;
  std::thread lister([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    during = ListedLocks(idx);
  });
  try {
    EXPECT_EQ(t.ReadCurrent(buf, true), 0);
    ADD_FAILURE() << "the record lock was had";
  } catch (const EKovrinEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrRecordInUse);
  }
  lister.join();
  // Share bytes only: no read byte of ours.
  during.erase(*kShareOnly.begin());
  EXPECT_TRUE(during.empty());
}

}  // namespace
}  // namespace vellora::engine
