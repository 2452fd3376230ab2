// The system's lock listing shows exactly the regions of the lock protocol
// while a peer process holds them. The listing covers every lock on the
// machine, so this runs alone: parallel tests taking and dropping locks make
// the kernel's listing repeat or skip entries.
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/cross_process_table.h"
#include "tests/platform/os/lslocks_listing.h"
#include "tests/platform/os/peer_process.h"
#include "tests/support/test_paths.h"

namespace vellora::engine {
namespace {

using os::testing::ListedLocks;
using os::testing::PeerProcess;
using CrossProcess = testing_support::CrossProcessTable;

// The read byte a reader drew, found in the listing.
bool HoldsOneReadByte(const std::multiset<std::string>& locks) {
  int found = 0;
  for (const std::string& l : locks) {
    std::istringstream in(l);
    std::string type, mode;
    unsigned long long start = 0, end = 0;
    in >> type >> mode >> start >> end;
    if (mode == "WRITE" && start == end && start >= 0x7FFF0001ULL && start <= 0x7FFFFFFEULL) {
      ++found;
    }
  }
  return found == 1;
}

TEST_F(CrossProcess, LslocksShowsExactlyTheProtocolRegions) {
  const std::string idx = Base() + ".IDX";
  const std::string blb = Base() + ".BLB";
  PeerProcess peer({VELLORA_DATA_FILE_PEER});
  ASSERT_EQ(peer.Ask("open " + Base() + " shared"), "ok");
  const std::string share = "OFDLCK READ 4294967296 4294967296";
  std::string report;

  // Outside any bracket: the share byte of each file only.
  EXPECT_EQ(ListedLocks(Path()), std::multiset<std::string>{share});
  EXPECT_EQ(ListedLocks(idx), std::multiset<std::string>{share});
  EXPECT_EQ(ListedLocks(blb), std::multiset<std::string>{share});

  // Read bracket: a random read byte in the index and blob files, and the
  // shared refresh byte of the data file.
  ASSERT_EQ(peer.Ask("beginread"), "ok changed=0");
  report += "-- read bracket\n";
  EXPECT_EQ(ListedLocks(Path(), &report),
            (std::multiset<std::string>{share, "OFDLCK READ 2147483649 2147483649"}));
  const auto idx_read = ListedLocks(idx, &report);
  const auto blb_read = ListedLocks(blb, &report);
  EXPECT_EQ(idx_read.size(), 2u);
  EXPECT_EQ(blb_read.size(), 2u);
  EXPECT_TRUE(HoldsOneReadByte(idx_read));
  EXPECT_TRUE(HoldsOneReadByte(blb_read));
  ASSERT_EQ(peer.Ask("endread"), "ok");

  // Write bracket, a record lock and (after it) the table lock.
  ASSERT_EQ(peer.Ask("beginwrite"), "ok");
  ASSERT_EQ(peer.Ask("lockrecord 3"), "ok");
  report += "-- write bracket, record 3 locked\n";
  EXPECT_EQ(ListedLocks(Path(), &report),
            (std::multiset<std::string>{share, "OFDLCK WRITE 2147483647 2147483647",
                                        "OFDLCK WRITE 2147483643 2147483643"}));
  const std::string write_region = "OFDLCK WRITE 2147418112 2147483646";
  EXPECT_EQ(ListedLocks(idx, &report), (std::multiset<std::string>{share, write_region}));
  EXPECT_EQ(ListedLocks(blb, &report), (std::multiset<std::string>{share, write_region}));
  ASSERT_EQ(peer.Ask("endwrite"), "ok");
  ASSERT_EQ(peer.Ask("unlockrecord 3"), "ok");
  ASSERT_EQ(peer.Ask("locktable"), "ok");
  report += "-- table locked\n";
  EXPECT_EQ(ListedLocks(Path(), &report),
            (std::multiset<std::string>{share, "OFDLCK WRITE 2047483645 2147483645"}));
  EXPECT_EQ(ListedLocks(idx), std::multiset<std::string>{share});
  ASSERT_EQ(peer.Ask("close"), "ok");
  EXPECT_TRUE(ListedLocks(Path()).empty());

  // An exclusive handle holds the exclusive share byte and nothing else.
  ASSERT_EQ(peer.Ask("open " + Base() + " exclusive"), "ok");
  ASSERT_EQ(peer.Ask("beginwrite"), "ok");
  ASSERT_EQ(peer.Ask("locktable"), "ok");
  report += "-- exclusive handle in its write bracket, table locked\n";
  EXPECT_EQ(ListedLocks(Path(), &report),
            std::multiset<std::string>{"OFDLCK WRITE 4294967296 4294967296"});
  std::printf("%s", report.c_str());
}

}  // namespace
}  // namespace vellora::engine
