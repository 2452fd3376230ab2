// The system's own lock listing (lslocks) sees the locks of the file layer
// as open-file-description locks at exactly the offsets asked for.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "tests/platform/os/lslocks_listing.h"
#include "tests/platform/os/peer_process.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/support/test_paths.h"

namespace vellora::os {
namespace {

using testing::ListedLocks;

// Two holders take byte-range locks on two files, a peer process on one and this process on the
// other, and the system's listing is compared with the exact set expected. The peer is driven by
// text commands whose replies show that its locks are held before the listing is taken. Afterwards
// both holders go and the listing must be empty.
TEST(Lslocks, ShowsOurLocksAsOpenFileDescriptionLocks) {
  testing::TempDir dir;
  const std::string data = dir.File("event.dat");
  const std::string index = dir.File("event.idx");
  std::ofstream(data) << "d";
  std::ofstream(index) << "i";

  testing::PeerProcess peer({VELLORA_OS_LOCK_PEER});
  ASSERT_EQ(peer.Ask("open " + data + " shared"), "ok 0 0 0");
  ASSERT_EQ(peer.Ask("lock 2147483647 1"), "granted");          // header byte
  ASSERT_EQ(peer.Ask("lock 2047483645 100000001"), "granted");  // table lock
  ASSERT_EQ(peer.Ask("lock 6442450944 10"), "granted");         // beyond 4 GiB
  OsFile ours = OsFile::Open(index, {.exclusive = true});
  ASSERT_TRUE(ours.Lock(0x7FFF0000, 0xFFFF).Ok());  // index write region

  // The 4294967296 entry comes from the open itself: READ for a shared open, WRITE for the
  // exclusive one below. END is inclusive, so 2047483645 with length 100000001 ends at 2147483645.
  EXPECT_EQ(ListedLocks(data), (std::multiset<std::string>{
                                   "OFDLCK READ 4294967296 4294967296",
                                   "OFDLCK WRITE 2147483647 2147483647",
                                   "OFDLCK WRITE 2047483645 2147483645",
                                   "OFDLCK WRITE 6442450944 6442450953",
                               }));
  EXPECT_EQ(ListedLocks(index), (std::multiset<std::string>{
                                    "OFDLCK WRITE 4294967296 4294967296",
                                    "OFDLCK WRITE 2147418112 2147483646",
                                }));
  ours.Close();
  peer.Kill();
  // Both files still exist here, so an empty set means released locks, not a failed stat.
  EXPECT_TRUE(ListedLocks(data).empty());
  EXPECT_TRUE(ListedLocks(index).empty());
}

}  // namespace
}  // namespace vellora::os
