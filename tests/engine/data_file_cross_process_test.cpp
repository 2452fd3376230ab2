// The lock protocol between two processes: this test is one, the peer
// program (data_file_peer) the other. Also shows with the system's lock
// listing that exactly the protocol's regions are held.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/data_file.h"
#include "engine/session.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/lslocks_listing.h"
#include "tests/platform/os/peer_process.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using os::testing::ListedLocks;
using os::testing::PeerProcess;
using testing_support::Field;

using testing_support::CodeOf;

class CrossProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineInit();
    saved_limit_ = TDataFile::BracketRetryLimit;
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    TTableDefinition def;
    def.Fields = {Field("A", kFldInteger), Field("Memo", kFldBlob, 0, kSubMemo)};
    def.Primary = testing_support::IndexDef("", {1});
    def.Secondary = {testing_support::IndexDef("ByA", {1})};
    t.CreateTable(def);
    t.SetExclusive(true);
    t.Open();
    for (int i = 1; i <= 3; ++i) {
      testing_support::InsertWithKeys(t, [&](std::vector<std::uint8_t>& rec, std::int32_t) {
        record_values::PutInt32(rec, t.Fields()[0], i * 10);
      });
    }
    t.Close();
  }
  void TearDown() override { TDataFile::BracketRetryLimit = saved_limit_; }

  std::string Base() const { return dir_.File("event"); }
  std::string Path() const { return Base() + ".DAT"; }
  void OpenHere(TDataFile& t, bool strict = false) {
    t.SetFileName(Base());
    t.SetStrictChangeDetection(strict);
    t.Open();
  }

  os::testing::TempDir dir_;
  std::uint32_t saved_limit_ = 0;
};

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
