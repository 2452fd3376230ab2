// TFileHandler over both back ends (disk through platform/os, and memory
// files of the current session), then what only the disk has.
#include "engine/file_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/session.h"
#include "platform/os/fault_injection.h"

namespace vellora::engine {
namespace {

namespace fs = std::filesystem;

// Returns 0 when the call raises nothing, so one comparison checks both that an error occurred and
// which one. Exceptions of other types pass through and fail the test.
std::uint16_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKovrinEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vellora-fh-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and the finished name is read back from tmpl.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The owner's permissions are restored first, since entries cannot be removed from a directory
    // without write access. Both calls report through ec, so the destructor does not throw while a
    // failed test unwinds.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string Text(const std::vector<std::uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

// Runs each test body once per back end; the parameter is true for memory files. The bodies get
// their handlers from Handler, so the same expectations hold for both.
class BackEndTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { EngineInit(); }
  void TearDown() override {
    // Handlers are destroyed while the engine is still running, because a test may leave some of
    // them open. The temporary directory is a member and goes away only after TearDown.
    handlers_.clear();
    EngineShutdown();
    os::ClearIoFaults();
  }

  bool InMemory() const { return GetParam(); }

  TFileHandler& Handler(const std::string& name, bool exclusive = false) {
    // Each handler is allocated on its own, so the returned reference stays valid when the vector
    // grows. Tests rely on this by holding several handlers at once.
    handlers_.push_back(std::make_unique<TFileHandler>());
    TFileHandler& h = *handlers_.back();
    h.SetInMemory(InMemory());
    h.SetExclusive(exclusive);
    h.SetFileName(dir_.File(name));
    return h;
  }

  // A closed file holding `content`.
  void MakeFile(const std::string& name, const std::string& content) {
    // The handler is exclusive because CreateFile refuses a shared one. It must also be closed
    // before returning, or the shared opens that follow in the tests would be denied.
    TFileHandler& h = Handler(name, true);
    h.CreateFile();
    h.WriteBuffer(content.data(), content.size());
    h.CloseFile();
  }

  // Short reads are not allowed here, so a file that holds fewer bytes than its reported size
  // raises an error instead of giving padded text.
  std::string ReadAll(TFileHandler& h) {
    const std::int64_t size = h.GetFileSize();
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
    h.ReadAt(0, buf.data(), buf.size(), false);
    return Text(buf);
  }

  TempDir dir_;
  std::vector<std::unique_ptr<TFileHandler>> handlers_;
};

TEST_P(BackEndTest, WriteReadSeekAndShortReads) {
  TFileHandler& h = Handler("t.DAT", true);
  h.CreateFile();
  ASSERT_TRUE(h.IsOpen());
  h.WriteBuffer("hello world", 11);
  EXPECT_EQ(h.Position(), 11);
  EXPECT_EQ(h.GetFileSize(), 11);

  char buf[16] = {};
  EXPECT_EQ(h.Seek(0, 0), 0);
  EXPECT_EQ(h.ReadBuffer(buf, 5, false), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // Origin 1 is relative to the current position: the read of 5 bytes left it at 5, and one more
  // gives 6, the 'w'.
  EXPECT_EQ(h.Seek(1, 1), 6);
  EXPECT_EQ(h.ReadBuffer(buf, 2, false), 2u);
  EXPECT_EQ(std::string(buf, 2), "wo");
  EXPECT_EQ(h.Seek(-5, 2), 6);  // n bytes before the end
  EXPECT_EQ(h.ReadBuffer(buf, 5, false), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");

  // Short read: allowed gives the rest, not allowed raises 0x2401.
  h.Seek(8, 0);
  // The file has 11 bytes, so 3 remain from position 8.
  EXPECT_EQ(h.ReadBuffer(buf, 10, true), 3u);
  EXPECT_EQ(std::string(buf, 3), "rld");
  EXPECT_EQ(h.ReadBuffer(buf, 4, true), 0u);  // at the end
  h.Seek(8, 0);
  EXPECT_EQ(CodeOf([&] { h.ReadBuffer(buf, 10, false); }), kErrRead);
  // Seeking beyond the end is accepted by itself; only the read shows that nothing is there.
  h.Seek(20, 0);
  EXPECT_EQ(h.ReadBuffer(buf, 1, true), 0u);  // past the end
}

TEST_P(BackEndTest, ExtendWithZerosAndTruncate) {
  TFileHandler& h = Handler("t.DAT", true);
  h.CreateFile();
  // Non-zero filler makes stale data visible. If the cut at 50 left the old bytes in storage, the
  // later extension would bring ones back where zeros are expected.
  std::string ones(300, '\x01');
  h.WriteBuffer(ones.data(), ones.size());
  h.Seek(50, 0);
  h.WriteBuffer(nullptr, 0);  // count 0 truncates at the position
  EXPECT_EQ(h.GetFileSize(), 50);
  h.Seek(200, 0);
  h.WriteBuffer(nullptr, 0);  // and extends with zeros past the end
  EXPECT_EQ(h.GetFileSize(), 200);
  h.Seek(250, 0);
  h.WriteBuffer("x", 1);  // a write past the end zero-fills the gap
  const std::string all = ReadAll(h);
  ASSERT_EQ(all.size(), 251u);
  EXPECT_EQ(all.substr(0, 50), std::string(50, '\x01'));
  // These 200 zeros come from two different paths: 50 to 199 from the explicit extension, and 200
  // to 249 from the gap before the final write.
  EXPECT_EQ(all.substr(50, 200), std::string(200, '\0'));
  EXPECT_EQ(all[250], 'x');
}

TEST_P(BackEndTest, RefusedSeeksFailTheNextReadAndWrite) {
  TFileHandler& h = Handler("t.DAT", true);
  h.CreateFile();
  h.WriteBuffer("0123456789", 10);
  struct Case {
    std::int64_t offset;
    int origin;
  };
  // With the position at 5 and a size of 10, the targets are -1, -1, a value above the limit, -15,
  // and the limit plus 5. Each origin thus has at least one refused target.
  const Case cases[] = {{-1, 0}, {-11, 2}, {0x80000000LL, 0}, {-20, 1}, {kMaxFilePosition, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // A valid seek clears the refused state left by the previous case. It also parks the position
    // inside the data, so a write that wrongly went through would change the digits from 5 on.
    h.Seek(5, 0);
    EXPECT_EQ(h.Seek(c.offset, c.origin), -1);
    char b[4];
    // The read raises even though short reads are allowed, so a refused seek cannot be mistaken
    // for the end of the file.
    EXPECT_EQ(CodeOf([&] { h.ReadBuffer(b, 1, true); }), kErrRead);
    EXPECT_EQ(CodeOf([&] { h.WriteBuffer("zz", 2); }), kErrWrite);
    EXPECT_EQ(CodeOf([&] { h.WriteBuffer(nullptr, 0); }), kErrWrite);
  }
  // Nothing was written at the position before the refused seeks.
  EXPECT_EQ(ReadAll(h), "0123456789");
  // A write whose end passes the last allowed position is refused too.
  h.Seek(kMaxFilePosition - 1, 0);
  // The start is still allowed, but the end would be the limit plus 2. The size check after it
  // shows that no part of the text was written.
  EXPECT_EQ(CodeOf([&] { h.WriteBuffer("abc", 3); }), kErrWrite);
  EXPECT_EQ(h.GetFileSize(), 10);
}

TEST_P(BackEndTest, OpenCreateAndStateRules) {
  TFileHandler& shared = Handler("t.DAT");
  EXPECT_EQ(CodeOf([&] { shared.OpenFile(); }), kErrInvalidPath);
  // The open before this call failed because the file does not exist, so the handler is still
  // closed and the refusal comes from its shared mode alone.
  EXPECT_EQ(CodeOf([&] { shared.CreateFile(); }), kErrMustBeExclusive);
  EXPECT_FALSE(shared.FileExists());  // nothing was created

  MakeFile("t.DAT", "abc");
  EXPECT_TRUE(shared.FileExists());
  shared.CopyFile(dir_.File("never.DAT"));  // closed: does nothing
  EXPECT_FALSE(Handler("never.DAT").FileExists());
  shared.OpenFile();
  EXPECT_GT(shared.Handle(), 0);
  shared.OpenFile();  // already open: nothing
  EXPECT_EQ(CodeOf([&] { shared.DeleteFile(); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { shared.RenameFile(dir_.File("r.DAT")); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { shared.SetFileName(dir_.File("x.DAT")); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { shared.SetExclusive(true); }), kErrFileInUse);
  // The negated value makes this a real change of back end in both runs of the test.
  EXPECT_EQ(CodeOf([&] { shared.SetInMemory(!InMemory()); }), kErrFileInUse);
  shared.SetWriteThrough(true);  // ignored while open
  EXPECT_FALSE(shared.WriteThrough());

  TFileHandler& second = Handler("t.DAT");
  second.OpenFile();  // two shared opens
  TFileHandler& exclusive = Handler("t.DAT", true);
  // Two shared handlers have the file open at this point. Both must be closed before the exclusive
  // open further down can succeed, and from then on a new shared open is refused in turn.
  EXPECT_EQ(CodeOf([&] { exclusive.OpenFile(); }), kErrAccessDenied);
  EXPECT_EQ(CodeOf([&] { exclusive.CreateFile(); }), kErrAccessDenied);
  EXPECT_EQ(ReadAll(second), "abc");  // the failed create left it alone
  second.CloseFile();
  shared.CloseFile();
  EXPECT_EQ(shared.Handle(), -1);
  exclusive.OpenFile();
  EXPECT_EQ(CodeOf([&] { Handler("t.DAT").OpenFile(); }), kErrAccessDenied);

  // The error comes from setting the name inside Handler, before anything is opened.
  EXPECT_EQ(CodeOf([&] { Handler(std::string(260, 'n')); }), kErrInvalidPath);
}

TEST_P(BackEndTest, ReadOnlyHandlerRefusesWrites) {
  MakeFile("t.DAT", "abc");
  TFileHandler& h = Handler("t.DAT");
  h.SetReadOnly(true);
  h.OpenFile();
  EXPECT_EQ(CodeOf([&] { h.WriteBuffer("z", 1); }), kErrWrite);
  EXPECT_EQ(CodeOf([&] { h.WriteBuffer(nullptr, 0); }), kErrWrite);
  EXPECT_EQ(ReadAll(h), "abc");
}

// Checks overlap, ownership and exact matching of locks with two shared handlers on one file. The
// file is empty, so regions can be locked beyond its end.
TEST_P(BackEndTest, LockRules) {
  MakeFile("t.DAT", "");
  TFileHandler& a = Handler("t.DAT");
  TFileHandler& b = Handler("t.DAT");
  a.OpenFile();
  b.OpenFile();
  struct Case {
    TFileHandler* h;
    std::uint32_t offset, length;
    bool lock;
    TLockOutcome outcome;
  };
  // The rows run in order and build on each other's locks. For example, b is refused 105 while a
  // holds 100 to 109, and gets it only after the row in which a releases exactly that region.
  const Case cases[] = {
      {&a, 100, 10, true, TLockOutcome::kGranted},   // 100..109
      {&b, 105, 1, true, TLockOutcome::kBusy},       // other handle overlaps
      {&a, 109, 2, true, TLockOutcome::kRefused},    // own lock overlaps: no relock
      {&b, 90, 10, true, TLockOutcome::kGranted},    // adjoins below
      {&b, 110, 1, true, TLockOutcome::kGranted},    // adjoins above
      {&b, 100, 10, false, TLockOutcome::kRefused},  // not b's lock
      {&a, 100, 9, false, TLockOutcome::kRefused},   // not an exact match
      {&a, 100, 10, false, TLockOutcome::kGranted},
      {&b, 105, 1, true, TLockOutcome::kGranted},
      {&a, 0x7FFF0000, 0xFFFF, true, TLockOutcome::kGranted},
      {&b, 0x7FFFFFFF - 9, 1, true, TLockOutcome::kBusy},
  };
  // The status call tells a conflict with another handle (busy) from a request that breaks the
  // handler's own rules (refused). LockRegion, used below, gives only true or false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(c.h->LockRegionStatus(c.offset, c.length, c.lock), c.outcome);
  }
  // The lock a took at 0x7FFF0000 with length 0xFFFF runs through 0x7FFFFFFE, so it covers this
  // byte until a is closed.
  EXPECT_FALSE(b.LockRegion(0x7FFF0001, 1, true));
  a.CloseFile();  // a's locks go with it
  EXPECT_TRUE(b.LockRegion(0x7FFF0001, 1, true));

  // An exclusive handler takes no locks and always succeeds.
  b.CloseFile();
  TFileHandler& x = Handler("t.DAT", true);
  x.OpenFile();
  EXPECT_TRUE(x.LockRegion(5, 1, true));
  EXPECT_TRUE(x.LockRegion(5, 1, true));
  // This region was never locked, yet unlocking it succeeds, unlike the refusals shared handlers
  // get for the same mistake.
  EXPECT_TRUE(x.LockRegion(77, 1, false));
}

TEST_P(BackEndTest, RenameDeleteAndCopy) {
  MakeFile("a.DAT", "alpha");
  MakeFile("b.DAT", "beta");
  TFileHandler& a = Handler("a.DAT");
  // The target exists, so the rename fails, and the handler must keep its old name. Otherwise the
  // rename to c.DAT below would start from the wrong file.
  EXPECT_EQ(CodeOf([&] { a.RenameFile(dir_.File("b.DAT")); }), kErrUnknownOSError);
  EXPECT_EQ(a.FileName(), dir_.File("a.DAT"));
  a.RenameFile(dir_.File("c.DAT"));
  EXPECT_EQ(a.FileName(), dir_.File("c.DAT"));
  EXPECT_FALSE(Handler("a.DAT").FileExists());

  a.OpenFile();
  // A position other than the start or the end would reveal a copy that moves the handler's own
  // position while reading.
  a.Seek(3, 0);
  a.CopyFile(dir_.File("copy.DAT"));
  EXPECT_EQ(a.Position(), 3);  // the handler's position is its own
  TFileHandler& copy = Handler("copy.DAT");
  copy.OpenFile();
  EXPECT_EQ(ReadAll(copy), "alpha");
  // Copying onto a file another handler has open fails and leaves it.
  TFileHandler& b = Handler("b.DAT");
  b.OpenFile();
  EXPECT_EQ(CodeOf([&] { a.CopyFile(dir_.File("b.DAT")); }), kErrAccessDenied);
  EXPECT_EQ(ReadAll(b), "beta");
  b.CloseFile();
  copy.CloseFile();
  a.CloseFile();

  copy.DeleteFile();
  EXPECT_FALSE(copy.FileExists());
  EXPECT_EQ(CodeOf([&] { copy.DeleteFile(); }), kErrCannotDelete);
}

// The generator names the runs Memory and Disk, so a failure shows at once which back end it came
// from.
INSTANTIATE_TEST_SUITE_P(FileHandler, BackEndTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// The memory back end must behave byte for byte like the disk: random
// writes, truncations, extensions and reads against both, compared.
TEST(FileHandlerBackEnds, RandomOperationsAgree) {
  EngineInit();
  TempDir dir;
  TFileHandler disk, memory;
  for (TFileHandler* h : {&disk, &memory}) {
    // Both handlers use the same file name on purpose: the memory file is separate from the one on
    // disk, so neither disturbs the other.
    h->SetInMemory(h == &memory);
    h->SetExclusive(true);
    h->SetFileName(dir.File("r.DAT"));
    h->CreateFile();
  }
  // The fixed seed repeats the same sequence on each run, so the operation number printed with a
  // failure can be reproduced.
  std::mt19937 rng(5);
  std::vector<std::uint8_t> data(140000), got_disk(140000), got_memory(140000);
  for (int op = 0; op < 2000; ++op) {
    const std::int64_t pos = static_cast<std::int64_t>(rng() % 200000);
    // About one operation in three may be up to 139999 bytes long; the others stay below 600. With
    // positions up to 199999, many operations start past the end or run across it.
    const std::size_t len = rng() % 3 == 0 ? rng() % 140000 : rng() % 600;
    switch (rng() % 4) {
      case 0:
      case 1:
        for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>(rng());
        disk.WriteAt(pos, data.data(), len);
        memory.WriteAt(pos, data.data(), len);
        break;
      case 2:
        if (rng() % 4 == 0) {  // truncate or extend at the position
          // Halving the position keeps it below 100000, so these calls shorten the file often
          // enough for it to shrink as well as grow.
          disk.WriteAt(pos / 2, nullptr, 0);
          memory.WriteAt(pos / 2, nullptr, 0);
        }
        break;
      default: {
        const std::size_t a = disk.ReadAt(pos, got_disk.data(), len, true);
        const std::size_t b = memory.ReadAt(pos, got_memory.data(), len, true);
        // The counts are compared first, because only the first a bytes of each buffer were filled
        // by this read.
        ASSERT_EQ(a, b) << op;
        ASSERT_TRUE(std::equal(got_disk.begin(), got_disk.begin() + static_cast<std::ptrdiff_t>(a),
                               got_memory.begin()))
            << op;
      }
    }
    ASSERT_EQ(disk.GetFileSize(), memory.GetFileSize()) << op;
  }
  // Random reads may miss some bytes, so the complete contents are compared once at the end.
  const std::int64_t size = disk.GetFileSize();
  std::vector<std::uint8_t> all_disk(static_cast<std::size_t>(size)), all_memory(all_disk.size());
  disk.ReadAt(0, all_disk.data(), all_disk.size(), false);
  memory.ReadAt(0, all_memory.data(), all_memory.size(), false);
  EXPECT_EQ(all_disk, all_memory);
  // The handlers are locals that outlive the EngineShutdown call, so they are closed explicitly
  // before it.
  disk.CloseFile();
  memory.CloseFile();
  EngineShutdown();
}

// Disk only.
class DiskHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { EngineInit(); }
  void TearDown() override {
    os::ClearIoFaults();
    EngineShutdown();
  }
  TempDir dir_;
};

TEST_F(DiskHandlerTest, ReadOnlyAttributeOpensForReading) {
  const std::string path = dir_.File("ro.DAT");
  {
    TFileHandler h;
    h.SetExclusive(true);
    h.SetFileName(path);
    h.CreateFile();
    h.WriteBuffer("data", 4);
    h.CloseFile();
  }
  // Removing write permission makes the plain open below fall back to reading. SetReadOnly is not
  // called, so ReadOnly can only have become true through OpenFile.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  TFileHandler h;
  h.SetFileName(path);
  h.OpenFile();
  EXPECT_TRUE(h.ReadOnly());
  EXPECT_TRUE(h.ReadOnlyOnDisk());
  EXPECT_EQ(CodeOf([&] { h.WriteBuffer("x", 1); }), kErrWrite);
}

TEST_F(DiskHandlerTest, MissingNameFoundIgnoringCase) {
  TFileHandler c;
  c.SetExclusive(true);
  c.SetFileName(dir_.File("Event.DAT"));
  c.CreateFile();
  c.WriteBuffer("E", 1);
  c.CloseFile();
  TFileHandler h;
  // The name differs from the stored Event.DAT in case only. Reading back the 'E' shows that the
  // existing file was opened.
  h.SetFileName(dir_.File("event.dat"));
  EXPECT_TRUE(h.FileExists());
  h.OpenFile();
  char b = 0;
  h.ReadBuffer(&b, 1, false);
  EXPECT_EQ(b, 'E');
}

TEST_F(DiskHandlerTest, FailedWritesAndCopiesReportMappedCodes) {
  TFileHandler h;
  h.SetExclusive(true);
  h.SetFileName(dir_.File("t.DAT"));
  h.CreateFile();
  // Large enough that CopyFile needs more than one chunk, which the failure on the second write
  // below depends on.
  std::vector<std::uint8_t> data(200000, 0x42);
  h.WriteBuffer(data.data(), data.size());

  os::IoFaults faults;
  faults.fail_write_at = 1;
  faults.fail_errno = ENOSPC;
  // The fault is installed after the test file has been written, so it hits the next write and not
  // the setup.
  os::SetIoFaults(faults);
  h.Seek(0, 0);
  EXPECT_EQ(CodeOf([&] { h.WriteBuffer("x", 1); }), kErrWrite);
  // A failed write must not advance the position.
  EXPECT_EQ(h.Position(), 0);

  // A copy that fails on its second chunk reports the mapped code, with
  // the OS number in the text, and leaves no partial copy.
  faults.fail_write_at = 2;
  os::SetIoFaults(faults);
  const std::string dest = dir_.File("copy.DAT");
  // CodeOf would drop the message, and here the text matters too: it must contain the OS error
  // number and name the source file, not the destination.
  try {
    h.CopyFile(dest);
    FAIL() << "copy did not fail";
  } catch (const EKovrinEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrUnknownOSError);
    EXPECT_EQ(std::string(e.what()),
              "KOVRIN Engine Error # 11047 An unknown operating system error #" +
                  std::to_string(ENOSPC) + " occurred with data file " + dir_.File("t.DAT"));
  }
  // Faults are cleared before the flush and close, so that these run normally.
  os::ClearIoFaults();
  EXPECT_FALSE(std::filesystem::exists(dest));
  h.FlushBuffers();
  h.CloseFile();
}

}  // namespace
}  // namespace vellora::engine
