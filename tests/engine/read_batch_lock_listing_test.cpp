// A batched loop that ends early, by an exception, a break or a cancel,
// leaves no lock of this process on the table: the system's lock listing
// shows the share bytes only. The listing covers every lock on the
// machine, so this runs alone.
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kovrin_table.h"
#include "engine/read_batch.h"
#include "tests/engine/cross_process_table.h"
#include "tests/platform/os/lslocks_listing.h"

namespace vellora::engine {
namespace {

using os::testing::ListedLocks;
using BatchLocks = testing_support::CrossProcessTable;

const std::multiset<std::string> kShareOnly{"OFDLCK READ 4294967296 4294967296"};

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
           TReadBatch batch(t);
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
         TReadBatch batch(t);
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
      held_inside = ListedLocks(idx, &report).size() == 2 && ListedLocks(blb, &report).size() == 2;
    });
    EXPECT_TRUE(held_inside) << report;
    EXPECT_EQ(ListedLocks(Path(), &report), kShareOnly) << report;
    EXPECT_EQ(ListedLocks(idx, &report), kShareOnly) << report;
    EXPECT_EQ(ListedLocks(blb, &report), kShareOnly) << report;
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
      held = ListedLocks(idx).size();
      if (throws) throw std::runtime_error("body failed");
      return false;
    };
    if (throws) {
      EXPECT_THROW(ForEachRecord(t, body), std::runtime_error);
    } else {
      EXPECT_EQ(ForEachRecord(t, body), 1u);
    }
    EXPECT_EQ(held, 2u);
    EXPECT_EQ(ListedLocks(idx), kShareOnly);
    EXPECT_EQ(ListedLocks(Path()), kShareOnly);
  }
}

}  // namespace
}  // namespace vellora::engine
