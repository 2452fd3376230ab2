// The lock protocol between two processes: this test is one, the peer
// program (data_file_peer) the other.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data_file.h"
#include "engine/session.h"
#include "platform/os/fault_injection.h"
#include "tests/engine/cross_process_table.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/peer_process.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/support/test_paths.h"

namespace vellora::engine {
namespace {

using os::testing::PeerProcess;
using testing_support::CodeOf;

using CrossProcess = testing_support::CrossProcessTable;

TEST_F(CrossProcess, ReaderWaitsForTheWriterThenSeesTheChange) {
  for (bool strict : {false, true}) {
    PeerProcess peer({VELLORA_DATA_FILE_PEER});
    ASSERT_EQ(peer.Ask("open " + Base() + " shared" + (strict ? " strict" : "")), "ok");
    const std::string before = peer.Ask("read 2");
    ASSERT_EQ(before.rfind("ok id=", 0), 0u) << before;

    TDataFile writer;
    OpenHere(writer);
    writer.BeginWrite();
    TRecord* e = nullptr;
    ASSERT_TRUE(writer.GetRecordEntry(2, false, false, true, e));
    e->SetLogicalId(strict ? 200 : 100);
    writer.ReleaseRecord(e);
    writer.WriteBuffers(false, true, false);

    // Every cursor step of a strict reader starts with the read bracket;
    // a reader that is not strict enters it when it locks a record.
    peer.Send(strict ? "beginread" : "lockrecord 2");
    EXPECT_FALSE(peer.ReplyArrived(300)) << "the reader did not wait for the writer";
    writer.EndWrite();
    EXPECT_EQ(peer.Reply(), strict ? "ok changed=1" : "ok") << strict;
    EXPECT_EQ(peer.Ask("read 2"), strict ? "ok id=200" : "ok id=100") << strict;
    EXPECT_EQ(peer.Ask("endread"), "ok");
  }
}

TEST_F(CrossProcess, CacheHitOfANonStrictReaderTakesNoLock) {
  PeerProcess peer({VELLORA_DATA_FILE_PEER});
  ASSERT_EQ(peer.Ask("open " + Base() + " shared"), "ok");
  ASSERT_EQ(peer.Ask("read 1"), "ok id=1");
  TDataFile writer;
  OpenHere(writer);
  writer.BeginWrite();
  // While the writer holds everything, the cached record still answers at
  // once, with what it knew.
  peer.Send("read 1");
  EXPECT_TRUE(peer.ReplyArrived(10000));
  EXPECT_EQ(peer.Reply(), "ok id=1");
  writer.EndWrite();
}

TEST_F(CrossProcess, FailedBracketLeavesNoLockBehind) {
  TDataFile reader;
  OpenHere(reader);
  PeerProcess peer({VELLORA_DATA_FILE_PEER});
  ASSERT_EQ(peer.Ask("open " + Base() + " shared"), "ok");
  ASSERT_EQ(peer.Ask("bracketlimit 3"), "ok");
  reader.BeginRead();
  EXPECT_EQ(peer.Ask("beginwrite"), "error " + std::to_string(kErrGeneralLockFailure));
  reader.EndRead();
  // Probed from this process: nothing of the peer's failed bracket stays.
  EXPECT_EQ(reader.ProbeRegion(kHeaderLockOffset, 1), TLockOutcome::kGranted);
  EXPECT_EQ(reader.IndexHandle().ProbeRegion(kPartWriteOffset, kPartWriteLength),
            TLockOutcome::kGranted);
  EXPECT_EQ(reader.BlobHandle()->ProbeRegion(kPartWriteOffset, kPartWriteLength),
            TLockOutcome::kGranted);
}

TEST_F(CrossProcess, RecordLockHeldElsewhereFailsAfterSixteenTries) {
  PeerProcess peer({VELLORA_DATA_FILE_PEER});
  ASSERT_EQ(peer.Ask("open " + Base() + " shared"), "ok");
  ASSERT_EQ(peer.Ask("lockrecord 2"), "ok");
  ASSERT_EQ(peer.Ask("endread"), "ok");
  TDataFile t;
  OpenHere(t);
  ASSERT_EQ(t.LockRetryCount, 15);
  ASSERT_EQ(t.LockWaitTime, 100);
  EXPECT_TRUE(t.IsRecordLocked(2));
  EXPECT_FALSE(t.IsRecordLocked(3));
  EXPECT_EQ(CodeOf([&] { t.LockRecord(2); }), kErrRecordInUse);
  EXPECT_EQ(t.LockAttempts(), 16u);
  EXPECT_TRUE(t.LockedRecords().empty());
  t.EndRead();
  ASSERT_EQ(peer.Ask("unlockrecord 2"), "ok");
  t.LockRecord(2);
  t.EndRead();
  EXPECT_EQ(t.LockAttempts(), 17u);
}

TEST_F(CrossProcess, TableLockMakesOtherHandlesProbesSayLocked) {
  PeerProcess peer({VELLORA_DATA_FILE_PEER});
  ASSERT_EQ(peer.Ask("open " + Base() + " shared"), "ok");
  ASSERT_EQ(peer.Ask("locktable"), "ok");
  TDataFile t;
  OpenHere(t);
  t.LockRetryCount = 1;
  t.LockWaitTime = 1;
  EXPECT_TRUE(t.IsTableLocked());
  for (std::uint32_t n : {1u, 3u, 5000u}) EXPECT_TRUE(t.IsRecordLocked(n)) << n;
  EXPECT_EQ(CodeOf([&] { t.LockRecord(1); }), kErrRecordInUse);
  t.EndRead();
  EXPECT_EQ(CodeOf([&] { t.LockTable(); }), kErrFileLocked);
  ASSERT_EQ(peer.Ask("unlocktable"), "ok");
  EXPECT_FALSE(t.IsTableLocked());
  EXPECT_FALSE(t.IsRecordLocked(1));
  ASSERT_EQ(peer.Ask("isrecordlocked 1"), "no");
  t.LockTable();
  EXPECT_EQ(peer.Ask("istablelocked"), "yes");
  EXPECT_EQ(peer.Ask("isrecordlocked 2"), "yes");
}

// A handle that counts the refresh hooks the cursor code fills in.
class TRefreshCounting : public TDataFile {
 public:
  int before = 0;
  int after_with_pages = 0;
  int after_without_pages = 0;

 protected:
  void BeforeRefresh() override { ++before; }
  void AfterRefresh(bool pages_dropped) override {
    ++(pages_dropped ? after_with_pages : after_without_pages);
  }
};

TEST_F(CrossProcess, EachSideSeesTheOtherProcesssIndexChange) {
  for (bool strict : {false, true}) {
    PeerProcess peer({VELLORA_DATA_FILE_PEER});
    ASSERT_EQ(peer.Ask("open " + Base() + " shared" + (strict ? " strict" : "")), "ok");
    TRefreshCounting t;
    OpenHere(t, strict);
    const std::uint32_t total = t.IndexFile().KeyTotal(0);
    t.EndRead();
    ASSERT_GT(t.IndexFile().CachedPageCount(0), 0u);

    // The peer inserts: its keys change the index file.
    const std::string inserted = peer.Ask("insert " + std::to_string(total + 100));
    ASSERT_EQ(inserted.rfind("ok n=", 0), 0u) << inserted;
    EXPECT_TRUE(t.BeginRead());
    EXPECT_EQ(t.before, 1);
    EXPECT_EQ(t.after_with_pages, 1);
    EXPECT_EQ(t.IndexFile().CachedPageCount(0), 0u) << "stale pages kept";
    EXPECT_EQ(t.IndexFile().RecordCount(), total + 1);
    EXPECT_EQ(t.Header().NextRecord, total + 2);
    EXPECT_EQ(t.IndexFile().KeyTotal(0), total + 1);
    t.EndRead();
    EXPECT_FALSE(t.BeginRead()) << "a second look finds no change";
    t.EndRead();

    // A change of records alone keeps the index pages.
    ASSERT_EQ(peer.Ask("beginwrite"), "ok");
    ASSERT_EQ(peer.Ask("setid 1 1"), "ok");
    ASSERT_EQ(peer.Ask("endwrite"), "ok");
    EXPECT_TRUE(t.BeginRead());
    EXPECT_EQ(t.before, 2);
    EXPECT_EQ(t.after_without_pages, 1);
    EXPECT_GT(t.IndexFile().CachedPageCount(0), 0u);
    t.EndRead();

    // This side inserts; the peer's next look sees it.
    testing_support::InsertWithKeys(t, [&](std::vector<std::uint8_t>& rec, std::int32_t) {
      record_values::PutInt32(rec, t.Fields()[0], strict ? 5001 : 5000);
    });
    EXPECT_EQ(peer.Ask("keys"), "ok changed=1 total=" + std::to_string(total + 2) +
                                    " records=" + std::to_string(total + 2));
    EXPECT_EQ(peer.Ask("keys"), "ok changed=0 total=" + std::to_string(total + 2) +
                                    " records=" + std::to_string(total + 2));
    ASSERT_EQ(peer.Ask("close"), "ok");
    t.Close();
    const std::string check = testing_support::RunIndexReader(Base() + ".IDX", Path());
    EXPECT_NE(check.find("keys match the records"), std::string::npos) << check;
  }
}

TEST_F(CrossProcess, WaitingReaderGoesBeforeTheNextWriter) {
  // A writer here holds the bracket; a reader and then a second writer
  // queue behind it in two peers. When the first writer ends, the reader
  // is let in before the queued writer takes its regions.
  PeerProcess reader({VELLORA_DATA_FILE_PEER});
  PeerProcess second({VELLORA_DATA_FILE_PEER});
  ASSERT_EQ(reader.Ask("open " + Base() + " shared strict"), "ok");
  ASSERT_EQ(second.Ask("open " + Base() + " shared"), "ok");
  TDataFile first;
  OpenHere(first);
  first.BeginWrite();
  reader.Send("beginread");
  // The reader shows that it waits.
  bool shown = false;
  for (int i = 0; i < 1000 && !shown; ++i) {
    shown = first.IndexHandle().ProbeRegion(kReaderWaitingOffset, 1) == TLockOutcome::kBusy;
    if (!shown) {
      EXPECT_FALSE(reader.ReplyArrived(10));
    }
  }
  ASSERT_TRUE(shown) << "the reader never showed that it waits";
  second.Send("beginwrite");
  EXPECT_FALSE(second.ReplyArrived(300)) << "the second writer did not queue";
  first.EndWrite();
  ASSERT_TRUE(reader.ReplyArrived(20000)) << "the queued writer went first";
  EXPECT_EQ(reader.Reply(), "ok changed=0");
  // The reader's byte keeps the second writer out until it is done.
  EXPECT_FALSE(second.ReplyArrived(300));
  EXPECT_EQ(first.IndexHandle().ProbeRegion(kReaderWaitingOffset, 1), TLockOutcome::kGranted);
  EXPECT_EQ(reader.Ask("endread"), "ok");
  ASSERT_TRUE(second.ReplyArrived(20000));
  EXPECT_EQ(second.Reply(), "ok");
  EXPECT_EQ(second.Ask("endwrite"), "ok");
}

// Files this process may not write (their mode says read-only, for root
// too) still change under it: its read bracket takes the read bytes, so a
// writer waits for it, and sees the other process's change.
TEST_F(CrossProcess, AReaderOfReadOnlyFilesSeesTheWritersChangesAndHoldsThemOff) {
  PeerProcess writer({VELLORA_DATA_FILE_PEER});
  ASSERT_EQ(writer.Ask("open " + Base() + " shared"), "ok");
  std::vector<std::string> files;
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
    const std::string f = Base() + ext;
    if (::access(f.c_str(), F_OK) == 0) files.push_back(f);
  }
  for (const std::string& f : files) ASSERT_EQ(::chmod(f.c_str(), 0444), 0) << f;
  TDataFile reader;
  OpenHere(reader, true);
  EXPECT_TRUE(reader.ReadOnlyOnDisk());
  const auto id_of_2 = [&] {
    TRecord* e = nullptr;
    EXPECT_TRUE(reader.GetRecordEntry(2, false, false, true, e));
    const std::int32_t id = e == nullptr ? -1 : e->LogicalId();
    if (e != nullptr) reader.ReleaseRecord(e);
    return id;
  };
  EXPECT_FALSE(reader.BeginRead());
  const std::int32_t before = id_of_2();
  reader.EndRead();
  ASSERT_EQ(writer.Ask("beginwrite"), "ok");
  ASSERT_EQ(writer.Ask("setid 2 777"), "ok");
  ASSERT_EQ(writer.Ask("endwrite"), "ok");
  EXPECT_NE(before, 777);
  EXPECT_TRUE(reader.BeginRead());
  EXPECT_EQ(id_of_2(), 777);
  writer.Send("beginwrite");
  EXPECT_FALSE(writer.ReplyArrived(300)) << "the writer did not wait for the reader";
  reader.EndRead();
  ASSERT_TRUE(writer.ReplyArrived(20000));
  EXPECT_EQ(writer.Reply(), "ok");
  EXPECT_EQ(writer.Ask("endwrite"), "ok");
  for (const std::string& f : files) ::chmod(f.c_str(), 0644);
}

TEST_F(CrossProcess, LockFailureSaysWhetherOthersHeldItOrLocksAreMissing) {
  // Two handles of one process exclude each other like two processes.
  struct Case {
    const char* name;
    bool held_elsewhere;
    int lock_errno;
    bool expired;
    bool unsupported;
  };
  const Case cases[] = {
      {"held by another handle", true, 0, true, false},
      {"no lock service", false, ENOLCK, false, true},
      {"locks not supported", false, EOPNOTSUPP, false, true},
  };
  for (const Case& c : cases) {
    TDataFile holder;
    OpenHere(holder);
    TDataFile t;
    OpenHere(t, true);
    if (c.held_elsewhere) holder.BeginWrite();
    TDataFile::BracketRetryLimit = 3;
    if (c.lock_errno != 0) os::SetIoFaults({.lock_errno = c.lock_errno});
    for (bool write : {false, true}) {
      try {
        if (write) {
          t.BeginWrite();
        } else {
          t.BeginRead();
        }
        ADD_FAILURE() << c.name << ": no error";
      } catch (const EKovrinEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), kErrGeneralLockFailure) << c.name;
        EXPECT_EQ(IsLockWaitExpired(e), c.expired) << c.name << " write=" << write;
        EXPECT_EQ(IsLockingUnsupported(e), c.unsupported) << c.name << " write=" << write;
      }
    }
    os::ClearIoFaults();
    TDataFile::BracketRetryLimit = saved_limit_;
    if (c.held_elsewhere) holder.EndWrite();
    EXPECT_FALSE(t.BeginRead()) << c.name;
    t.EndRead();
  }
}

}  // namespace
}  // namespace vellora::engine
