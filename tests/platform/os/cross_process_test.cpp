// Locks and share modes between processes: a peer program of ours driven
// through a pipe, and an independent peer written in Python that uses
// nothing but the kernel's lock calls.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "tests/platform/os/peer_process.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/support/test_paths.h"

namespace vellora::os {
namespace {

using testing::PeerProcess;
using testing::TempDir;

// The table region runs from 2047483645 for 100000001 bytes, so its last byte is 2147483645
// (0x7FFFFFFD). The header byte is 2147483647, which leaves one byte, 0x7FFFFFFE, between the two
// that belongs to neither.
constexpr std::uint64_t kHeader = 0x7FFFFFFF;
constexpr std::uint64_t kTable = 0x7A0A1EFD;
constexpr std::uint64_t kTableLength = 100000001;

// A missing file reads as an empty string, so comparing with the old content also notices a file
// that was deleted or moved.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

PeerProcess StartPeer() {
  return PeerProcess({VELLORA_OS_LOCK_PEER});
}

// The decimal "offset length" pair of the peers' commands: Range(kHeader, 1) is "2147483647 1".
std::string Range(std::uint64_t offset, std::uint64_t length) {
  return std::to_string(offset) + " " + std::to_string(length);
}

class CrossProcess : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the content is in the file before
  // a peer opens it.
  void SetUp() override { std::ofstream(path_, std::ios::binary) << "table content"; }
  // Must stay above path_, whose initializer calls it.
  TempDir dir_;
  std::string path_ = dir_.File("event.dat");
};

TEST_F(CrossProcess, LocksHeldElsewhereBlockOursAndTheOtherWayRound) {
  PeerProcess peer = StartPeer();
  ASSERT_EQ(peer.Ask("open " + path_ + " shared"), "ok 0 0 0");
  ASSERT_EQ(peer.Ask("lock " + Range(kHeader, 1)), "granted");
  ASSERT_EQ(peer.Ask("lock " + Range(kTable, kTableLength)), "granted");

  OsFile ours = OsFile::Open(path_, {});
  EXPECT_EQ(ours.Lock(kHeader, 1).status, LockStatus::kHeldByOther);
  EXPECT_EQ(ours.Probe(kHeader, 1).status, LockStatus::kHeldByOther);
  EXPECT_EQ(ours.Lock(0x7FFFFFFE - 5, 1).status, LockStatus::kHeldByOther);  // record 5
  EXPECT_TRUE(ours.Lock(kHeader + 1, 1).Ok());
  // Only the granted lock is on record; the refused attempts and the probe left nothing behind.
  EXPECT_TRUE(ours.HeldRanges().size() == 1);

  ASSERT_EQ(peer.Ask("unlock " + Range(kHeader, 1)), "granted");
  EXPECT_TRUE(ours.Lock(kHeader, 1).Ok());
  // The roles are now reversed: we hold the header and the byte after it, the peer is refused
  // both, and the next byte along is still free.
  EXPECT_EQ(peer.Ask("lock " + Range(kHeader, 1)), "held");
  EXPECT_EQ(peer.Ask("probe " + Range(kHeader + 1, 1)), "held");
  EXPECT_EQ(peer.Ask("probe " + Range(kHeader + 2, 1)), "granted");
}

TEST_F(CrossProcess, AKilledHolderLeavesNoLocks) {
  PeerProcess peer = StartPeer();
  ASSERT_EQ(peer.Ask("open " + path_ + " exclusive"), "ok 0 0 0");
  ASSERT_EQ(peer.Ask("lock " + Range(kHeader, 1)), "granted");
  EXPECT_THROW(OsFile::Open(path_, {}), EOsError);
  // The open that follows succeeds only if the peer's descriptors are closed by the time Kill()
  // returns. It asks for exclusive access, which even a leftover shared open would block.
  peer.Kill();
  // Its share byte and its region are gone with it.
  OsFile ours = OsFile::Open(path_, {.exclusive = true});
  EXPECT_TRUE(ours.Lock(kHeader, 1).Ok());
}

TEST_F(CrossProcess, AChildStartedByForkAndExecKeepsNoneOfOurLocks) {
  OsFile ours = OsFile::Open(path_, {.exclusive = true});
  ASSERT_TRUE(ours.Lock(kHeader, 1).Ok());
  PeerProcess child = StartPeer();  // forked while we hold both
  ASSERT_EQ(child.Ask("ping"), "pong");
  // The child reports how many of its descriptors refer to this file; one inherited across the
  // exec would be counted.
  EXPECT_EQ(child.Ask("fds " + path_), "count 0");
  // 11013 is 0x2B05 in decimal, the code that the EOsError checks in this file expect.
  EXPECT_EQ(child.Ask("open " + path_ + " shared"), "err 11013 11 1");
  ours.Close();
  // Had the child inherited our descriptor, the description and its locks
  // would outlive our close.
  EXPECT_EQ(child.Ask("open " + path_ + " exclusive"), "ok 0 0 0");
  // Our lock on the header was never released by name, so this grant shows that Close() gave it
  // up.
  EXPECT_EQ(child.Ask("lock " + Range(kHeader, 1)), "granted");
}

TEST_F(CrossProcess, ShareModesAcrossProcesses) {
  struct Case {
    const char* peer_mode;
    bool our_exclusive;
    bool we_open;
  };
  // An open goes through only when neither side is exclusive; a read-only peer counts as a shared
  // one.
  const Case cases[] = {
      {"shared", true, false},   {"shared", false, true},     {"readonly", true, false},
      {"readonly", false, true}, {"exclusive", false, false}, {"exclusive", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer_mode) + (c.our_exclusive ? " vs exclusive" : " vs shared"));
    // Every case gets a new peer, gone at the end of the round. The exclusive open after the loop
    // relies on that, as a single peer still holding the file would make it throw.
    PeerProcess peer = StartPeer();
    // Only the first two characters are compared, because the flags after "ok" depend on the mode:
    // "ok 0 0 0" for shared, "ok 1 0 0" for readonly.
    ASSERT_EQ(peer.Ask("open " + path_ + " " + c.peer_mode).substr(0, 2), "ok");
    if (c.we_open) {
      EXPECT_NO_THROW(OsFile::Open(path_, {.exclusive = c.our_exclusive}));
    } else {
      try {
        OsFile::Open(path_, {.exclusive = c.our_exclusive});
        ADD_FAILURE() << "opened";
      } catch (const EOsError& e) {
        EXPECT_EQ(e.Code(), 0x2B05);
        // The code alone does not prove a share conflict: a write refused for lack of permission
        // also answers 11013, with a last digit of 0 in place of 1.
        EXPECT_TRUE(e.ShareConflict());
      }
    }
  }
  // And the peer sees our exclusive open the same way.
  OsFile ours = OsFile::Open(path_, {.exclusive = true});
  PeerProcess peer = StartPeer();
  EXPECT_EQ(peer.Ask("open " + path_ + " readonly"), "err 11013 11 1");
}

TEST_F(CrossProcess, CreateDeleteAndRenameLeaveAFileInUseAlone) {
  PeerProcess peer = StartPeer();
  // The peer holds the file merely for reading, and that is enough to block all three operations.
  ASSERT_EQ(peer.Ask("open " + path_ + " readonly"), "ok 1 0 0");
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      switch (attempt) {
        case 0:
          OsFile::Create(path_);
          break;
        case 1:
          DeleteFile(path_);
          break;
        default:
          RenameFile(path_, dir_.File("moved.dat"));
      }
      ADD_FAILURE() << "attempt " << attempt << " succeeded";
    } catch (const EOsError& e) {
      EXPECT_TRUE(e.ShareConflict()) << attempt;
      EXPECT_EQ(e.Code(), 0x2B05);
    }
    // Checked after every attempt, since a create that emptied the file before noticing the
    // conflict would throw just the same.
    EXPECT_EQ(Slurp(path_), "table content") << attempt;
  }
  // The other way round: the peer's create fails while we have it open.
  OsFile ours = OsFile::Open(path_, {.read_only = true});
  PeerProcess creator = StartPeer();
  EXPECT_EQ(creator.Ask("create " + path_), "err 11013 11 1");
  // Both holders have to go before the create can work: the peer here, our own handle next. The
  // empty file afterwards shows that create discards old content.
  peer.Kill();
  ours.Close();
  EXPECT_EQ(creator.Ask("create " + path_), "ok");
  EXPECT_EQ(Slurp(path_), "");
}

TEST_F(CrossProcess, AnIndependentPeerSeesOurLocksAndBlocksOurs) {
  PeerProcess python({VELLORA_PYTHON, std::string(VELLORA_SOURCE_DIR) + "/tests/platform/os/ofd_lock_peer.py"});
  // The peer holds the table region; ours fail on any byte of it.
  ASSERT_EQ(python.Ask("lock " + path_ + " " + Range(kTable, kTableLength)), "granted");
  OsFile ours = OsFile::Open(path_, {});
  // The last byte of the region is refused, while the byte right after it, 0x7FFFFFFE, is granted
  // below.
  EXPECT_EQ(ours.Lock(kTable + kTableLength - 1, 1).status, LockStatus::kHeldByOther);
  EXPECT_EQ(ours.Probe(kTable, 1).status, LockStatus::kHeldByOther);
  EXPECT_TRUE(ours.Lock(kTable + kTableLength, 1).Ok());

  // Our locks sit exactly at the offsets asked for, share byte included.
  ASSERT_TRUE(ours.Lock(std::uint64_t{5} << 32, 10).Ok());
  // The range starts at 5 << 32 = 21474836480 and has 10 bytes, so ...480 and ...489 are locked
  // while ...479 and ...490 are free. An offset cut to 32 bits would land at 0 and miss them. The
  // share byte was locked by Open() itself, and its neighbours must be free.
  struct Probe {
    std::uint64_t offset;
    const char* seen;
  };
  for (const Probe& p :
       {Probe{(std::uint64_t{5} << 32) - 1, "free"}, Probe{std::uint64_t{5} << 32, "locked"},
        Probe{(std::uint64_t{5} << 32) + 9, "locked"}, Probe{(std::uint64_t{5} << 32) + 10, "free"},
        Probe{kShareByteOffset, "locked"}, Probe{kShareByteOffset + 1, "free"},
        Probe{kShareByteOffset - 1, "free"}}) {
    EXPECT_EQ(python.Ask("getlk " + path_ + " " + Range(p.offset, 1)), p.seen) << p.offset;
  }
  // Refused because of the single byte we locked just past the table region.
  EXPECT_EQ(python.Ask("lock " + path_ + " " + Range(kTable + kTableLength, 1)), "held");
}

TEST_F(CrossProcess, AFileThisUserCannotWriteStillTakesLocks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // The other user must be able to pass through the folder to reach the file at all.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);  // writable by root only
  PeerProcess peer = StartPeer();
  // Has to come before the open, since file permissions are checked when a file is opened.
  ASSERT_EQ(peer.Ask("setuid 65534"), "ok");
  // Read-only, but not by attribute: it takes (read) locks.
  ASSERT_EQ(peer.Ask("open " + path_ + " shared"), "ok 1 0 1");
  EXPECT_EQ(peer.Ask("write 0 x"), "err 11013 13 0");
  EXPECT_EQ(peer.Ask("lock " + Range(kHeader, 1)), "granted");
  OsFile ours = OsFile::Open(path_, {});
  // The peer's lock is a read lock, and it still keeps ours out; below, our lock keeps the peer
  // out in turn.
  EXPECT_EQ(ours.Lock(kHeader, 1).status, LockStatus::kHeldByOther);
  ASSERT_TRUE(ours.Lock(kTable, 1).Ok());
  EXPECT_EQ(peer.Ask("lock " + Range(kTable, 1)), "held");
  EXPECT_EQ(Slurp(path_), "table content");
}

}  // namespace
}  // namespace vellora::os
