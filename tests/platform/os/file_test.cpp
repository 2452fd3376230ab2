// Open, create, positional I/O, size, sync and the file-name operations of
// the file layer, on real files in a private temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "platform/os/fault_injection.h"
#include "platform/os/file.h"
#include "tests/platform/os/second_user.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::os {
namespace {

using testing::TempDir;

// Runs the file layer on real files and compares what it reports with what is on disk. Slurp and
// Spit go through standard streams, so bytes are prepared and checked without the handles under
// test. Refusals are caught by Thrown and judged by engine code, errno and share-conflict flag.
// Faults are armed by SetIoFaults, apply to the calls that follow, and must be cleared before
// ordinary I/O is expected again. Handles hold share modes while open, so where one is closed
// often decides what the next step meets.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The i / 251 term keeps the bytes from simply repeating every 256. Byte 256 is 1792 + 1, cut to
// 1, while byte 0 is 0, so a chunk written or read 256 bytes off shows up in a comparison.
std::vector<unsigned char> Pattern(std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return v;
}

// Runs body and returns the EOsError it throws (fails the test otherwise).
template <typename Body>
EOsError Thrown(Body body) {
  try {
    body();
  } catch (const EOsError& e) {
    return e;
  }
  ADD_FAILURE() << "no EOsError thrown";
  return EOsError(0, "none", "");
}

class FileTest : public ::testing::Test {
 protected:
  // Faults are set through free functions and outlive the test body. A fatal ASSERT leaves the
  // body early, past its own ClearIoFaults, but TearDown still runs, so the next test starts
  // without them.
  void TearDown() override { ClearIoFaults(); }
  TempDir dir_;
};

TEST_F(FileTest, PositionalIoAcrossTheFourGigabyteLine) {
  const std::string path = dir_.File("big.dat");
  OsFile file = OsFile::Create(path);
  // An offset cut to 32 bits would become 2^30 + 3, and the size checked below would come out near
  // 1 GiB instead of 5 GiB.
  const std::uint64_t far = (std::uint64_t{5} << 30) + 3;  // sparse, beyond 2^32
  const auto data = Pattern(10);
  file.WriteAt(far, data.data(), data.size());
  // Writing at 0 after the far write must not shrink the file. It also puts the non-zero bytes 7,
  // 14 and 21 near the start, so the later read at 2^32 would show them if its offset were cut to
  // 0.
  file.WriteAt(0, data.data(), 4);
  EXPECT_EQ(file.Size(), far + 10);

  std::vector<unsigned char> back(10);
  EXPECT_EQ(file.ReadAt(far, back.data(), back.size()), 10u);
  EXPECT_EQ(back, data);
  // A read running past the end reports how much it got.
  EXPECT_EQ(file.ReadAt(far + 6, back.data(), back.size()), 4u);
  // The read began 6 bytes into the 10 written, so the 4 bytes it got are the pattern from index 6
  // on. A read that starts exactly at the end gets 0 and does not throw.
  EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 6, 4));
  EXPECT_EQ(file.ReadAt(far + 10, back.data(), back.size()), 0u);
  // The hole reads as zeros.
  EXPECT_EQ(file.ReadAt(std::uint64_t{1} << 32, back.data(), back.size()), 10u);
  EXPECT_EQ(back, std::vector<unsigned char>(10, 0));
}

TEST_F(FileTest, SetSizeShrinksAndGrowsWithZeros) {
  OsFile file = OsFile::Create(dir_.File("t.dat"));
  const auto data = Pattern(100);
  file.WriteAt(0, data.data(), data.size());
  file.SetSize(40);
  EXPECT_EQ(file.Size(), 40u);
  // Growing again from 40 to 80 must not bring back the bytes cut off before. The pattern has no
  // zero between 40 and 79, so any old byte there would fail the comparison with zeros.
  file.SetSize(80);
  std::vector<unsigned char> back(80);
  ASSERT_EQ(file.ReadAt(0, back.data(), back.size()), 80u);
  EXPECT_EQ(0, std::memcmp(back.data(), data.data(), 40));
  EXPECT_EQ(std::vector<unsigned char>(back.begin() + 40, back.end()),
            std::vector<unsigned char>(40, 0));
  file.Sync();
}

TEST_F(FileTest, DescriptorFlags) {
  const std::string path = dir_.File("flags.dat");
  OsFile created = OsFile::Create(path, /*write_through=*/true);
  EXPECT_TRUE(created.Exclusive());
  EXPECT_NE(fcntl(created.Fd(), F_GETFL) & O_DSYNC, 0);
  // The created handle is exclusive, so the opens below would be share conflicts if it were still
  // open.
  created.Close();

  struct Case {
    OpenOptions options;
    bool dsync;
  };
  // Each handle ends with its loop pass, so no open here meets the share mode of the one before
  // it.
  for (const Case& c : {Case{{false, false, false}, false}, Case{{true, false, true}, true},
                        Case{{false, true, false}, false}}) {
    OsFile file = OsFile::Open(path, c.options);
    const int flags = fcntl(file.Fd(), F_GETFL);
    // Writable descriptor even for a read-only open; never inherited.
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_EQ((flags & O_DSYNC) != 0, c.dsync);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(file.Fd(), F_GETFD) & FD_CLOEXEC, 0);
    // ReadOnly follows the request here, while ReadOnlyOnDisk speaks of the file's permissions.
    // The file is writable on disk, so the second stays false even for the read-only open.
    EXPECT_EQ(file.ReadOnly(), c.options.read_only);
    EXPECT_FALSE(file.ReadOnlyOnDisk());
  }
}

TEST_F(FileTest, ReadOnlyIsEnforcedByTheLayer) {
  const std::string path = dir_.File("ro.dat");
  Spit(path, "original");
  // The file's permissions allow writing and the descriptor is a writable one, as DescriptorFlags
  // shows. The kernel would therefore let these writes through, and the refusal has to come from
  // the handle itself.
  OsFile file = OsFile::Open(path, {.read_only = true});
  ASSERT_TRUE(file.ReadOnly());
  EXPECT_EQ(Thrown([&] { file.WriteAt(0, "xx", 2); }).Code(), kCodeAccessDenied);
  EXPECT_EQ(Thrown([&] { file.SetSize(0); }).Code(), kCodeAccessDenied);
  file.Close();
  EXPECT_EQ(Slurp(path), "original");
}

TEST_F(FileTest, ReadOnlyAttributeForcesReadOnly) {
  const std::string path = dir_.File("attr.dat");
  Spit(path, "keep");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(ReadOnlyAttribute(path));
  // The caller asks for write access and gets a read-only handle instead of an error. The same is
  // expected when the test runs as root, whom the kernel would let write to a 0444 file.
  OsFile file = OsFile::Open(path, {.read_only = false});
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.ReadOnlyOnDisk());
  EXPECT_EQ(Thrown([&] { file.WriteAt(0, "x", 1); }).Code(), kCodeAccessDenied);
  // With the handle still open, Create would fail as a share conflict, which carries the same
  // access-denied code. Closing first leaves the file's mode as the reason for the refusal.
  file.Close();
  // Creating over it is refused and leaves it as it was.
  EXPECT_EQ(Thrown([&] { OsFile::Create(path); }).Code(), kCodeAccessDenied);
  EXPECT_EQ(Slurp(path), "keep");

  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_FALSE(ReadOnlyAttribute(path));
}

TEST_F(FileTest, OpenFailuresMapToEngineCodes) {
  const std::string missing = dir_.File("missing.dat");
  struct Case {
    std::string path;
    std::uint16_t code;
    int err;
  };
  Spit(dir_.File("plain"), "x");
  // The 300-character name is longer than the 255 bytes a Linux name may have, and "plain" is a
  // file, so nothing can lie below it. The folder's EISDIR has no code of its own and ends up as
  // the unknown one.
  const Case cases[] = {
      {missing, kCodeInvalidPath, ENOENT},
      {dir_.File("plain/below.dat"), kCodeInvalidPath, ENOTDIR},
      {dir_.File(std::string(300, 'n')), kCodeInvalidPath, ENAMETOOLONG},
      {dir_.path(), kCodeUnknownOs, EISDIR},
      {"/dev/null", kCodeDevice, ENXIO},
  };
  for (const Case& c : cases) {
    const EOsError e = Thrown([&] { OsFile::Open(c.path, {}); });
    EXPECT_EQ(e.Code(), c.code) << c.path;
    EXPECT_EQ(e.Errno(), c.err) << c.path;
  }
  // A failed open must not leave a new file behind. FileExists is also false for a folder, though
  // the path exists.
  EXPECT_FALSE(FileExists(missing));
  EXPECT_FALSE(FileExists(dir_.path()));
  EXPECT_TRUE(FileExists(dir_.File("plain")));
}

TEST_F(FileTest, ClosedHandleIsMinusOneAndRefusesWork) {
  OsFile file = OsFile::Create(dir_.File("c.dat"));
  OsFile moved = std::move(file);
  EXPECT_EQ(file.Fd(), -1);  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  moved.Close();
  moved.Close();  // closing twice is harmless
  EXPECT_EQ(moved.Fd(), -1);
  char b = 0;
  EXPECT_EQ(Thrown([&] { moved.ReadAt(0, &b, 1); }).Code(), kCodeInvalidHandle);
  EXPECT_EQ(Thrown([&] { moved.WriteAt(0, &b, 1); }).Code(), kCodeInvalidHandle);
  EXPECT_EQ(Thrown([&] { moved.Size(); }).Code(), kCodeInvalidHandle);
  // Lock reports a closed handle through its status, whereas ReadAt, WriteAt and Size throw.
  // Callers have to check the result, as no exception will come.
  EXPECT_EQ(moved.Lock(0, 1).status, LockStatus::kFailed);
  EXPECT_EQ(OsFile().Fd(), -1);
}

TEST_F(FileTest, ShortCountsAndInterruptionsAreRetried) {
  struct Case {
    std::size_t max_chunk;
    unsigned eintr_every;
  };
  const auto data = Pattern(70000);
  // A zero leaves that kind of fault off. With a chunk of 4097 the 70000 bytes take 17 full
  // transfers and a last one of 351, so both the loop and its tail are covered.
  for (const Case& c : {Case{1000, 0}, Case{0, 2}, Case{4097, 3}, Case{1, 0}}) {
    SCOPED_TRACE(::testing::Message() << "chunk " << c.max_chunk << " eintr " << c.eintr_every);
    OsFile file = OsFile::Create(dir_.File("short.dat"));
    // At one byte a call, 3000 bytes already mean 3000 calls each way; the full 70000 would only
    // cost time.
    const std::size_t n = c.max_chunk == 1 ? 3000 : data.size();
    SetIoFaults({.max_chunk = c.max_chunk, .eintr_every = c.eintr_every});
    file.WriteAt(5, data.data(), n);
    std::vector<unsigned char> back(n + 100);
    // Asked past the end: every byte there is, then a short count.
    EXPECT_EQ(file.ReadAt(5, back.data(), back.size()), n);
    ClearIoFaults();
    EXPECT_EQ(0, std::memcmp(back.data(), data.data(), n));
    // The same name is created anew on each pass. In the last one the size must be 3005, not the
    // 70005 of the pass before, so Create has to empty the file.
    EXPECT_EQ(file.Size(), n + 5);
  }
}

TEST_F(FileTest, InjectedWriteFailureIsReportedWithItsErrno) {
  OsFile file = OsFile::Create(dir_.File("fail.dat"));
  file.WriteAt(0, "abcd", 4);
  // Third write call: the two writes before it land, the third throws.
  SetIoFaults({.fail_write_at = 3, .fail_errno = ENOSPC});
  file.WriteAt(4, "ef", 2);
  // SetSize counts as a write call, which makes it the second after the faults were set. The size
  // is already 6, so it changes nothing, and the next WriteAt is the third call and fails.
  file.SetSize(6);
  const EOsError e = Thrown([&] { file.WriteAt(6, "gh", 2); });
  EXPECT_EQ(e.Errno(), ENOSPC);
  EXPECT_EQ(e.Code(), kCodeUnknownOs);
  EXPECT_EQ(WriteCallCount(), 3u);
  // The failing call was counted too, so this is the fourth. A fault set for one call number hits
  // that call alone, and the handle stays usable after the error.
  file.WriteAt(6, "ij", 2);
  ClearIoFaults();
  std::string back(8, '\0');
  EXPECT_EQ(file.ReadAt(0, back.data(), 8), 8u);
  EXPECT_EQ(back, "abcdefij");

  // Setting faults starts the count again, so SetSize is call 1 here although four calls went
  // before. Its failure must leave all 8 bytes in place.
  SetIoFaults({.fail_write_at = 1, .fail_errno = EIO});
  EXPECT_EQ(Thrown([&] { file.SetSize(0); }).Errno(), EIO);
  EXPECT_EQ(file.Size(), 8u);
}

TEST_F(FileTest, KillAtAWriteStopsBeforeIt) {
  const std::string path = dir_.File("crash.dat");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OsFile file = OsFile::Create(path);
    // Armed after Create, so the count begins with the writes below: "first" is 1, "second" is 2,
    // and the process is killed on reaching "third".
    SetIoFaults({.fail_write_at = 3, .kill_at_write = true});
    file.WriteAt(0, "first", 5);
    file.WriteAt(5, "second", 6);
    file.WriteAt(11, "third", 5);
    // Reached only if the kill did not happen, and the parent's WIFSIGNALED check then fails.
    // _exit skips destructors and exit handlers, so the child does not clean up objects it shares
    // with the parent by way of fork.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // Bytes handed to the kernel survive the death of the process without a sync, so the first two
  // writes are seen in full and nothing of the third.
  EXPECT_EQ(Slurp(path), "firstsecond");
}

// The call counters the benchmarks report: each kind of call on an open
// file counts once per system call, with the bytes it moved.
TEST_F(FileTest, CallCountersCountEachKindOfCall) {
  OsFile file = OsFile::Create(dir_.File("count.dat"));
  struct Case {
    const char* what;
    std::function<void()> call;
    IoCallCounts want;
  };
  char buffer[16] = {};
  // The cases build on each other and must keep their order. The first leaves 6 bytes, so the read
  // at 4 gets 2 of its 10 and needs a second call that returns 0 to learn of the end. Truncating
  // counts as a write that moves no bytes, and an unlock counts as a lock call.
  const Case cases[] = {
      {"write", [&] { file.WriteAt(0, "abcdef", 6); }, {.writes = 1, .written_bytes = 6}},
      {"read", [&] { file.ReadAt(0, buffer, 4); }, {.reads = 1, .read_bytes = 4}},
      {"read at the end", [&] { file.ReadAt(4, buffer, 10); }, {.reads = 2, .read_bytes = 2}},
      {"truncate", [&] { file.SetSize(3); }, {.writes = 1}},
      {"size", [&] { (void)file.Size(); }, {.sizes = 1}},
      {"sync", [&] { file.Sync(); }, {.syncs = 1}},
      {"lock and unlock",
       [&] {
         ASSERT_TRUE(file.Lock(100, 1).Ok());
         ASSERT_TRUE(file.Unlock(100, 1).Ok());
       },
       {.locks = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetIoCallCounts();
    c.call();
    const IoCallCounts got = IoCalls();
    EXPECT_EQ(got.reads, c.want.reads);
    EXPECT_EQ(got.writes, c.want.writes);
    EXPECT_EQ(got.locks, c.want.locks);
    EXPECT_EQ(got.sizes, c.want.sizes);
    EXPECT_EQ(got.syncs, c.want.syncs);
    EXPECT_EQ(got.read_bytes, c.want.read_bytes);
    EXPECT_EQ(got.written_bytes, c.want.written_bytes);
    EXPECT_EQ(got.Total(), c.want.Total());
  }
}

TEST_F(FileTest, CreateEmptiesAnUnusedFile) {
  const std::string path = dir_.File("again.dat");
  Spit(path, "old content");
  // Create takes over an existing file that nobody has open and empties it, where CreateNew would
  // refuse it with EEXIST.
  OsFile file = OsFile::Create(path);
  EXPECT_EQ(file.Size(), 0u);
  EXPECT_FALSE(file.ReadOnly());
}

TEST_F(FileTest, ShareModesWithinOneProcess) {
  const std::string path = dir_.File("share.dat");
  Spit(path, "data");
  struct Case {
    bool first_exclusive;
    bool second_exclusive;
    bool second_opens;
  };
  // Two shared opens go together; as soon as either side is exclusive the second open is refused,
  // whichever came first.
  for (const Case& c : {Case{false, false, true}, Case{false, true, false},
                        Case{true, false, false}, Case{true, true, false}}) {
    OsFile first = OsFile::Open(path, {.exclusive = c.first_exclusive});
    if (c.second_opens) {
      EXPECT_NO_THROW(OsFile::Open(path, {.exclusive = c.second_exclusive}));
    } else {
      const EOsError e = Thrown([&] { OsFile::Open(path, {.exclusive = c.second_exclusive}); });
      EXPECT_TRUE(e.ShareConflict());
      EXPECT_EQ(e.Code(), kCodeAccessDenied);
    }
  }
  // Creating, deleting or renaming a file in use fails and changes nothing.
  OsFile holder = OsFile::Open(path, {});
  // The holder is open in shared mode only, and that is already enough to refuse all three
  // operations. Once it is closed, the same rename and delete go through.
  EXPECT_TRUE(Thrown([&] { OsFile::Create(path); }).ShareConflict());
  EXPECT_TRUE(Thrown([&] { DeleteFile(path); }).ShareConflict());
  EXPECT_TRUE(Thrown([&] { RenameFile(path, dir_.File("other.dat")); }).ShareConflict());
  EXPECT_EQ(Slurp(path), "data");
  EXPECT_FALSE(FileExists(dir_.File("other.dat")));
  holder.Close();
  RenameFile(path, dir_.File("other.dat"));
  DeleteFile(dir_.File("other.dat"));
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(FileExists(dir_.File("other.dat")));
}

TEST_F(FileTest, RenameNeverReplaces) {
  Spit(dir_.File("a.dat"), "a");
  Spit(dir_.File("b.dat"), "b");
  // POSIX rename replaces an existing target without a word, so the layer has to refuse with
  // EEXIST itself and leave both files as they were.
  const EOsError e = Thrown([&] { RenameFile(dir_.File("a.dat"), dir_.File("b.dat")); });
  EXPECT_EQ(e.Errno(), EEXIST);
  EXPECT_EQ(Slurp(dir_.File("a.dat")), "a");
  EXPECT_EQ(Slurp(dir_.File("b.dat")), "b");
  EXPECT_EQ(Thrown([&] { RenameFile(dir_.File("none.dat"), dir_.File("c.dat")); }).Code(),
            kCodeInvalidPath);
  EXPECT_EQ(Thrown([&] { DeleteFile(dir_.File("none.dat")); }).Code(), kCodeInvalidPath);
}

TEST_F(FileTest, CopyChecksEveryStepAndRemovesAPartialCopy) {
  const std::string source_path = dir_.File("src.dat");
  const std::string dest = dir_.File("dst.dat");
  const auto data = Pattern(3 * 65535 + 17);  // several chunks and a tail
  {
    // Create gives an exclusive handle, so the block ends it before the source is opened below.
    OsFile w = OsFile::Create(source_path);
    w.WriteAt(0, data.data(), data.size());
  }
  OsFile source = OsFile::Open(source_path, {.read_only = true});
  CopyFile(source, dest);
  const std::string copied = Slurp(dest);
  ASSERT_EQ(copied.size(), data.size());
  EXPECT_EQ(0, std::memcmp(copied.data(), data.data(), data.size()));

  // A failing write half-way leaves no partial copy behind.
  DeleteFile(dest);
  SetIoFaults({.fail_write_at = 3, .fail_errno = ENOSPC});
  EXPECT_EQ(Thrown([&] { CopyFile(source, dest); }).Errno(), ENOSPC);
  ClearIoFaults();
  EXPECT_FALSE(FileExists(dest));

  // A destination someone has open is left alone; so is the source itself.
  Spit(dest, "busy");
  OsFile busy = OsFile::Open(dest, {});
  EXPECT_TRUE(Thrown([&] { CopyFile(source, dest); }).ShareConflict());
  EXPECT_EQ(Slurp(dest), "busy");
  // The open source handle is what protects the source: the copy cannot take its destination while
  // that handle lives. Were the destination emptied first, the source would be lost with it.
  EXPECT_TRUE(Thrown([&] { CopyFile(source, source_path); }).ShareConflict());
  EXPECT_EQ(Slurp(source_path).size(), data.size());
  // A copy to a new file refuses any existing destination, open or not.
  busy.Close();
  EXPECT_EQ(Thrown([&] { CopyToNewFile(source, dest); }).Errno(), EEXIST);
  EXPECT_EQ(Slurp(dest), "busy");
  CopyToNewFile(source, dir_.File("new.dat"));
  EXPECT_EQ(Slurp(dir_.File("new.dat")).size(), data.size());
}

// Another user of a shared folder plants entries at the names of table
// files: none of them is followed, emptied or written, and the refusal
// names the file.
TEST_F(FileTest, EntriesPlantedInASharedFolderAreRefusedAndNothingOutsideChanges) {
  // Mode 0711 lets the second user pass through this folder to the shared one without being able
  // to list it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  const std::string shared = dir_.File("shared");
  vellora::testing::MakeShared(shared);
  const std::string victim = dir_.File("victim.key");
  Spit(victim, "the victim's own bytes");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  const vellora::testing::TFileState before = vellora::testing::StateOf(victim);

  enum class Plant { kLink, kDanglingLink, kFifo, kFolder, kSecondName };
  struct Case {
    const char* what;
    Plant plant;
    int create_errno;  // OsFile::Create
    int open_errno;    // OsFile::Open
  };
  // A second name may be opened, hence errno 0, but not created over: emptying it would also empty
  // the file under its other name. The other entries are refused both ways.
  const Case cases[] = {
      {"link to a file of the victim", Plant::kLink, ELOOP, ELOOP},
      {"link to nowhere", Plant::kDanglingLink, ELOOP, ELOOP},
      {"FIFO", Plant::kFifo, ENXIO, ENXIO},
      {"folder", Plant::kFolder, EISDIR, EISDIR},
      {"second name of a file", Plant::kSecondName, EMLINK, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter goes up here, so the paths are notes0 to notes4, while "own" below uses the
    // raised value. The fifth case therefore makes own5, the name checked after the loop.
    const std::string path = shared + "/notes" + std::to_string(n++) + ".IDX";
    if (c.plant == Plant::kSecondName) {
      // A hard link to another file needs that file's owner: made here.
      const std::string own = shared + "/own" + std::to_string(n);
      Spit(own, "shared bytes");
      ASSERT_EQ(link(own.c_str(), path.c_str()), 0);
    } else {
      const std::string nowhere = dir_.File("made-through-link");
      ASSERT_TRUE(vellora::testing::AsSecondUser([&] {
        switch (c.plant) {
          case Plant::kLink:
            return symlink(victim.c_str(), path.c_str()) == 0;
          case Plant::kDanglingLink:
            return symlink(nowhere.c_str(), path.c_str()) == 0;
          case Plant::kFifo:
            return mkfifo(path.c_str(), 0666) == 0;
          case Plant::kFolder:
            return mkdir(path.c_str(), 0777) == 0;
          case Plant::kSecondName:
            break;
        }
        return false;
      }));
    }
    const EOsError created = Thrown([&] { OsFile::Create(path); });
    EXPECT_EQ(created.Errno(), c.create_errno);
    EXPECT_NE(std::string(created.what()).find(path), std::string::npos) << created.what();
    if (c.open_errno != 0) {
      EXPECT_EQ(Thrown([&] { OsFile::Open(path, {}); }).Errno(), c.open_errno);
    }
    // CreateNew accepts no existing entry at all. Even a link to nowhere gives EEXIST, though the
    // file it points to does not exist.
    EXPECT_EQ(Thrown([&] { OsFile::CreateNew(path); }).Errno(), EEXIST);
    EXPECT_TRUE(vellora::testing::StateOf(victim) == before);
    // The dangling link points at this name, so its appearance would mean that a create had
    // followed the link.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("made-through-link")));
  }
  EXPECT_EQ(Slurp(shared + "/own5"), "shared bytes");
  // The side names for temporary files are fresh each time and hidden.
  const std::string a = RandomSideName(shared + "/notes.BLB", ".new-");
  EXPECT_NE(a, RandomSideName(shared + "/notes.BLB", ".new-"));
  // rfind with position 0 is a prefix test: the side name stays in the same folder and gets a
  // leading dot before the file's own name.
  EXPECT_EQ(a.rfind(shared + "/.notes.BLB.new-", 0), 0u) << a;
  // The kind is that of the entry itself. This link leads to a regular file and is still reported
  // as a link.
  EXPECT_EQ(KindOfEntry(shared + "/notes0.IDX"), EntryKind::kLink);
  EXPECT_EQ(KindOfEntry(shared + "/notes2.IDX"), EntryKind::kOther);
  EXPECT_EQ(KindOfEntry(shared + "/notes3.IDX"), EntryKind::kFolder);
  EXPECT_EQ(KindOfEntry(victim), EntryKind::kRegular);
  EXPECT_EQ(KindOfEntry(shared + "/none"), EntryKind::kMissing);
}

TEST_F(FileTest, ResolveFileNameIgnoresAsciiCaseOfTheNameOnly) {
  ASSERT_EQ(mkdir(dir_.File("Data").c_str(), 0700), 0);
  Spit(dir_.File("Data/Event.DAT"), "x");
  Spit(dir_.File("Data/\xC3\x84rger.dat"), "x");
  struct Case {
    std::string asked;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"Data/Event.DAT", "Data/Event.DAT"},
      {"Data/event.dat", "Data/Event.DAT"},
      {"Data/EVENT.dat", "Data/Event.DAT"},
      {"data/event.dat", std::nullopt},         // folders compare exactly
      {"Data/event.da", std::nullopt},          // whole names only
      {"Data/\xC3\xA4rger.dat", std::nullopt},  // only ASCII letters fold
      {"Data/\xC3\x84RGER.DAT", "Data/\xC3\x84rger.dat"},
      {"Data/", "Data/"},  // exists as given
      {"Data/nothing", std::nullopt},
  };
  for (const Case& c : cases) {
    // The answer carries the spelling found on disk, not the one asked for, so callers must go on
    // with the returned path.
    const auto found = ResolveFileName(dir_.File(c.asked));
    if (c.found) {
      ASSERT_TRUE(found.has_value()) << c.asked;
      EXPECT_EQ(*found, dir_.File(*c.found)) << c.asked;
    } else {
      EXPECT_FALSE(found.has_value()) << c.asked << " -> " << found.value_or("");
    }
  }
  // Several candidates: the first in byte order, every time.
  Spit(dir_.File("Data/EVENT.DAT"), "y");
  // "EVENT.DAT" comes before "Event.DAT" because a capital V (0x56) sorts below a small v (0x76).
  // The order in which the folder lists its entries must not matter.
  EXPECT_EQ(ResolveFileName(dir_.File("Data/event.dat")), dir_.File("Data/EVENT.DAT"));
}

TEST(Clock, SleepWaitsAtLeastTheTimeAsked) {
  const std::uint64_t start = MonotonicMs();
  SleepMs(30);
  const std::uint64_t after = MonotonicMs();
  // Only a lower bound is checked, since a busy machine may wake the thread much later than asked.
  EXPECT_GE(after - start, 30u);
  SleepMs(0);
  EXPECT_GE(MonotonicMs(), after);
}

// Putting a file's bytes back never empties it first, keeps its owner,
// group and mode, and leaves runs of zeros as holes; another user's file
// (written through its own descriptor) keeps them too. As root the second
// user is "nobody"; otherwise both are this user and the owner cases
// coincide.
TEST_F(FileTest, PutContentBackKeepsOwnerModeAndHoles) {
  struct Case {
    const char* what;
    std::string now;
    std::string back;
    bool by_second_user;
    PutBackWay way;
  };
  const std::string big(1 << 20, '\0');
  // The way expected depends on who puts the bytes back. A file made by the second user would
  // belong to that user, who cannot give it to root, so someone else's file has to be written
  // through its own descriptor to keep its owner.
  const Case cases[] = {
      {"same bytes", "same", "same", false, PutBackWay::kUnchanged},
      {"longer", "short", "longer than it is now", false, PutBackWay::kReplaced},
      {"shorter", "longer than it will be", "short", false, PutBackWay::kReplaced},
      {"hole", "x", "head" + big + "tail", false, PutBackWay::kReplaced},
      {"another user's, shorter", "another user's bytes", "mine", true,
       PutBackWay::kWrittenThrough},
      {"another user's, hole", "y", "head" + big + "tail", true, PutBackWay::kWrittenThrough},
  };
  vellora::testing::MakeShared(dir_.path());
  const std::string path = dir_.File("t.dat");
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    Spit(path, c.now);
    // The second user is neither owner nor in need of the group, so the bits for others are added:
    // 0640 becomes 0646. chmod sets the mode exactly, whatever the umask was when Spit made the
    // file.
    ASSERT_EQ(::chmod(path.c_str(), 0640 | (c.by_second_user ? 0006 : 0)), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto put = [&] {
      OpenOptions options;
      options.exclusive = true;
      OsFile target = OsFile::Open(path, options);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.back.data());
      return PutContentBack(target, path, std::span(bytes, c.back.size()));
    };
    if (c.by_second_user) {
      // Without root there is no other user to switch to, and the same user would not get the
      // written-through way, so these cases are left out.
      if (::geteuid() != 0) continue;
      EXPECT_TRUE(vellora::testing::AsSecondUser([&] { return put() == c.way; })) << c.what;
    } else {
      EXPECT_EQ(put(), c.way) << c.what;
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(Slurp(path), c.back) << c.what;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
    EXPECT_EQ(after.st_gid, before.st_gid) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    // st_blocks counts units of 512 bytes. The two hole cases hold a little over 1 MiB, so staying
    // under 256 KiB proves that the zeros take no space on disk.
    EXPECT_LT(after.st_blocks * 512, 256 * 1024) << c.what << ": zeros stay holes";
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      ++entries;
    }
    EXPECT_EQ(entries, 1u) << c.what << ": nothing left beside the file";
  }
}

// The seam's open hook runs before each open by name, with the name, and
// not for opens the hook makes itself.
TEST_F(FileTest, TheOpenHookRunsBeforeEveryOpenByName) {
  const std::string path = dir_.File("f");
  Spit(path, "bytes");
  std::vector<std::string> seen;
  // The hook opens a file by name itself. If that open ran the hook again, it would call itself
  // without end, and the list would hold more than the two names expected.
  SetBeforeOpenHook([&](const std::string& p) {
    seen.push_back(p);
    OsFile::Open(path, OpenOptions{}).Close();
  });
  OpenOptions options;
  OsFile a = OsFile::Open(path, options);
  CopyToNewFile(a, dir_.File("g"));
  // An empty function takes the hook out. It refers to the locals "seen" and "path", so it must be
  // gone before they are, and the open that follows must leave no entry.
  SetBeforeOpenHook({});
  OsFile::Open(path, options).Close();
  EXPECT_EQ(seen, (std::vector<std::string>{path, dir_.File("g")}));
}

}  // namespace
}  // namespace vellora::os
