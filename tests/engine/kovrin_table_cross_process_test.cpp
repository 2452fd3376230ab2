// The table component against a second process (the table utility): table
// and record locks seen from the other side, a post seen through Refresh
// and LastUpdated, a record deleted under an edit, and table creation and
// repair refused while the other process has the table open.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/kovrin_table.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/engine/kovrin_table_test_support.h"
#include "tests/platform/os/peer_process.h"
#include "tests/support/test_paths.h"

namespace vellora::engine {
namespace {

using os::testing::PeerProcess;
using testing_support::CodeOf;
namespace ts = table_testing;

// A status of -1 means the utility could not be started or did not exit normally; otherwise it is
// the exit code.
struct RunResult {
  int status = -1;
  std::string output;
};

// Runs the utility to its end; standard error joins the output.
RunResult RunVtable(const std::vector<std::string>& args) {
  std::string cmd = VELLORA_VTABLE;
  // The quotes keep an argument with a blank, such as By Date, in one piece for the shell.
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  RunResult r;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return r;
  char buf[4096];
  // Reads until end of file before closing, so the utility cannot stall on a full pipe and no
  // output is lost.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) r.output.append(buf, n);
  // Released from the smart pointer because the exit status comes from pclose itself; leaving the
  // pointer in charge would close the pipe a second time.
  const int raw = pclose(pipe.release());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// Every test starts with ten records, with sortnum 100 to 109, written by a table that is gone
// before the test body begins.
class KovrinTableCrossProcessTest : public ts::TableFolderTest {
 protected:
  void SetUp() override {
    ts::TableFolderTest::SetUp();
    ts::CreateCalendarTables(Folder());
    TKovrinTable t;
    ts::OpenTable(t, Folder(), "event.dat", "By Date");
    for (int i = 0; i < 10; ++i) {
      t.Append();
      t.FieldByName("sortnum").SetAsInteger(100 + i);
      t.FieldByName("Type").SetAsString("Main");
      t.FieldByName("title").SetAsString("event " + std::to_string(i));
      t.Post();
    }
  }
  std::string EventPath() const { return Folder() + "/event.dat"; }
  // A table that tries a lock once.
  void OpenQuick(TKovrinTable& t) {
    t.SetStrictChangeDetection(true);
    ts::OpenTable(t, Folder(), "event.dat", "By Date");
    // The tests provoke refusals on purpose, so further retries would just add waiting time.
    t.SetLockRetryCount(1);
    t.SetLockWaitTime(1);
  }
};

TEST_F(KovrinTableCrossProcessTest, TableLockAgainstIsTableLocked) {
  TKovrinTable t;
  OpenQuick(t);
  EXPECT_FALSE(t.IsTableLocked());
  {
    PeerProcess peer({VELLORA_VTABLE, "lock-table", EventPath()});
    // The reply is the handshake: without waiting for it, the checks could run before the other
    // process holds the lock. The same goes for "released" below.
    ASSERT_EQ(peer.Reply(), "locked");
    EXPECT_TRUE(t.IsTableLocked());
    EXPECT_EQ(CodeOf([&] { t.LockTable(); }), kErrFileLocked);
    EXPECT_EQ(peer.Ask("release"), "released");
  }
  EXPECT_FALSE(t.IsTableLocked());
  t.LockTable();
  EXPECT_TRUE(t.IsTableLocked());  // held by this table
  // The roles are now reversed: this table holds the lock and the utility must be turned away with
  // an engine error.
  const RunResult other = RunVtable({"lock-table", EventPath()});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.output.find("KOVRIN Engine Error # 10241"), std::string::npos) << other.output;
  t.UnlockTable();
  EXPECT_FALSE(t.IsTableLocked());
}

TEST_F(KovrinTableCrossProcessTest, EditAgainstIsRecordLocked) {
  TKovrinTable t;
  OpenQuick(t);
  PeerProcess peer({VELLORA_VTABLE, "lock-record", EventPath(), "--index", "By Date", "105"});
  ASSERT_EQ(peer.Reply(), "locked");
  // Positions on the neighbour of the locked record first, to show that the lock covers record 105
  // and not its surroundings. Next then steps to 105.
  ASSERT_TRUE(t.FindKey({std::int64_t{104}}));
  EXPECT_FALSE(t.IsRecordLocked());
  t.Next();
  EXPECT_EQ(t.FieldByName("sortnum").AsInteger(), 105);
  EXPECT_TRUE(t.IsRecordLocked());
  EXPECT_THROW(t.Edit(), EKovrinEngineError);
  // A refused Edit must leave the table browsing; otherwise the later Edit would not start from a
  // normal state.
  EXPECT_EQ(t.State(), db::TDataSetState::dsBrowse);
  EXPECT_EQ(peer.Ask("release"), "released");
  EXPECT_FALSE(t.IsRecordLocked());
  t.Edit();
  EXPECT_TRUE(t.IsRecordLocked());  // by this table now
  t.FieldByName("title").SetAsString("changed");
  t.Post();
  EXPECT_FALSE(t.IsRecordLocked());
}

TEST_F(KovrinTableCrossProcessTest, PostSeenThroughRefreshAndLastUpdated) {
  TKovrinTable t;
  OpenQuick(t);
  const rtl::TDateTime before = t.LastUpdated();
  EXPECT_EQ(t.RecordCount(), 10);
  const std::string csv = Folder() + "/one.csv";
  // The stream is a temporary, destroyed at the end of this statement, so the file is complete
  // before the utility reads it. Binary mode keeps the line ends as written.
  std::ofstream(csv, std::ios::binary) << "sortnum,Type,title\r\n150,Main,from the other side\r\n";
  const RunResult r = RunVtable({"append", EventPath(), csv});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "appended 1 rows\n");
  // Brings in the other process's record before the count is compared: 10 records plus 1 appended.
  t.Refresh();
  EXPECT_GT(t.LastUpdated(), before);
  EXPECT_EQ(t.RecordCount(), 11);
  ASSERT_TRUE(t.FindKey({std::int64_t{150}}));
  EXPECT_EQ(t.FieldByName("title").AsString(), "from the other side");
}

TEST_F(KovrinTableCrossProcessTest, RecordDeletedByTheOtherProcessFailsTheEditCleanly) {
  TKovrinTable t;
  OpenQuick(t);
  ASSERT_TRUE(t.FindKey({std::int64_t{105}}));
  // Taken while the record still exists, so that the later check sees a bookmark whose record has
  // disappeared.
  const db::TBookmark mark = t.GetBookmark();
  const RunResult r = RunVtable({"delete", EventPath(), "--index", "By Date", "105"});
  ASSERT_EQ(r.status, 0) << r.output;
  // The table still stands on record 105 and has not been refreshed; the deletion comes to light
  // when Edit is tried.
  EXPECT_THROW(t.Edit(), EKovrinEngineError);
  EXPECT_EQ(t.State(), db::TDataSetState::dsBrowse);
  EXPECT_FALSE(t.BookmarkValid(mark));
  t.Refresh();
  EXPECT_EQ(t.RecordCount(), 9);
  EXPECT_FALSE(t.FindKey({std::int64_t{105}}));
  // The table goes on working.
  ASSERT_TRUE(t.FindKey({std::int64_t{106}}));
  t.Edit();
  t.FieldByName("title").SetAsString("still here");
  t.Post();
  ASSERT_TRUE(t.FindKey({std::int64_t{106}}));
  EXPECT_EQ(t.FieldByName("title").AsString(), "still here");
}

// While another process has the table open, neither creating it anew nor
// repairing it may touch the files: both fail with 0x2B05.
TEST_F(KovrinTableCrossProcessTest, CreateAndRepairRefusedWhileOpenElsewhere) {
  TKovrinTable t;
  t.SetDatabaseName(Folder());
  t.SetTableName("event.dat");
  ts::DefineEventTable(t);
  {
    // The utility keeps the table open for as long as it holds the lock, which is what blocks
    // creation and repair here.
    PeerProcess peer({VELLORA_VTABLE, "lock-table", EventPath()});
    ASSERT_EQ(peer.Reply(), "locked");
    EXPECT_EQ(CodeOf([&] { t.CreateTable(); }), kErrAccessDenied);
    EXPECT_EQ(CodeOf([&] { (void)t.RepairTable(); }), kErrAccessDenied);
    EXPECT_EQ(peer.Ask("release"), "released");
  }
  // The same against another handle of this process.
  {
    TKovrinTable open;
    ts::OpenTable(open, Folder(), "event.dat", "");
    EXPECT_EQ(CodeOf([&] { t.CreateTable(); }), kErrAccessDenied);
    EXPECT_EQ(CodeOf([&] { (void)t.RepairTable(); }), kErrAccessDenied);
  }
  // The ten records are still there, so neither refused creation emptied the table.
  ts::OpenTable(t, Folder(), "event.dat", "By Date");
  EXPECT_EQ(t.RecordCount(), 10);
  // An open handle in this process makes RepairTable fail, as shown above, so the table is closed
  // first.
  t.Close();
  EXPECT_EQ(t.RepairTable(), TRepairResult::kClean);
}

}  // namespace
}  // namespace vellora::engine
