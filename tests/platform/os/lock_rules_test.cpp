// The region-lock rules of one file's handles within one process: what a
// handle may lock, unlock and probe given what it and another handle hold.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/fault_injection.h"
#include "platform/os/file.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::os {
namespace {

// Checks region locks between handles of one process, both by the answer a handle gives and by
// what another handle then sees. A table of cases takes locks on up to two handles, makes one
// request, and compares the requester's own list and the view of a third handle with the result.
// Two further tests cover the release of locks on close and move, and lock calls that fail with a
// given errno. Offsets are fixed positions far beyond the one-byte test files, which is allowed,
// as a lock needs no data under it.
constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
// The engine's regions: data header byte, table lock, index write region.
constexpr std::uint64_t kHeader = 0x7FFFFFFF;
constexpr std::uint64_t kTable = 0x7A0A1EFD;
// The range ends just before 0x7FFFFFFE. Its last byte is 0x7FFFFFFD, the byte of record 1, and
// its first, 0x7FFFFFFE - 100000001, is that of record 100000001. Record 100000002 falls one byte
// below, and the header byte lies above.
constexpr std::uint64_t kTableLength = 100000001;
constexpr std::uint64_t kWriteRegion = 0x7FFF0000;
// The region runs from 0x7FFF0000 to 0x7FFFFFFE and so stops one byte short of the header byte.
constexpr std::uint64_t kWriteLength = 0xFFFF;

enum class Op { kLock, kUnlock, kProbe };
// A plain enum, because its values 0 and 1 serve directly as indexes into the array of handles.
enum Who { kA, kB };

struct Held {
  Who who;
  ByteRange range;
};

struct Case {
  const char* name;
  std::vector<Held> held;  // taken first, in order, each must be granted
  Who requester;
  Op op;
  ByteRange range;
  LockStatus expected;
};

const char* OpName(Op op) {
  return op == Op::kLock ? "lock" : op == Op::kUnlock ? "unlock" : "probe";
}

TEST(LockRules, HolderRequesterRegionTable) {
  const ByteRange r100{100, 10};
  // Ranges are offset and length, so r100 covers bytes 100 to 109. {110, 5} and {90, 10} only
  // touch it and are granted, while {95, 6} reaches byte 100 and collides. The range past 2^63
  // would end beyond what a signed 64-bit file offset can hold.
  const Case cases[] = {
      // A handle against its own ranges.
      {"relock same range", {{kA, r100}}, kA, Op::kLock, r100, LockStatus::kOverlapsOwn},
      {"lock inside own", {{kA, r100}}, kA, Op::kLock, {105, 1}, LockStatus::kOverlapsOwn},
      {"lock covering own", {{kA, r100}}, kA, Op::kLock, {0, 1000}, LockStatus::kOverlapsOwn},
      {"adjoining above own", {{kA, r100}}, kA, Op::kLock, {110, 5}, LockStatus::kGranted},
      {"adjoining below own", {{kA, r100}}, kA, Op::kLock, {90, 10}, LockStatus::kGranted},
      {"probe own", {{kA, r100}}, kA, Op::kProbe, {109, 1}, LockStatus::kOverlapsOwn},
      // Two handles of one process exclude each other.
      {"other's last byte", {{kA, r100}}, kB, Op::kLock, {109, 1}, LockStatus::kHeldByOther},
      {"other's first byte", {{kA, r100}}, kB, Op::kLock, {95, 6}, LockStatus::kHeldByOther},
      {"covering other's", {{kA, r100}}, kB, Op::kLock, {0, 1000}, LockStatus::kHeldByOther},
      {"adjoining other's", {{kA, r100}}, kB, Op::kLock, {110, 1}, LockStatus::kGranted},
      {"adjoining other's below", {{kA, r100}}, kB, Op::kLock, {99, 1}, LockStatus::kGranted},
      {"probe other's", {{kA, r100}}, kB, Op::kProbe, {100, 1}, LockStatus::kHeldByOther},
      {"probe free", {{kA, r100}}, kB, Op::kProbe, {110, 1}, LockStatus::kGranted},
      // Unlocks name a held range exactly.
      {"unlock exact", {{kA, r100}}, kA, Op::kUnlock, r100, LockStatus::kGranted},
      {"unlock part", {{kA, r100}}, kA, Op::kUnlock, {100, 5}, LockStatus::kNotHeld},
      {"unlock larger", {{kA, r100}}, kA, Op::kUnlock, {100, 11}, LockStatus::kNotHeld},
      {"unlock other's", {{kA, r100}}, kB, Op::kUnlock, r100, LockStatus::kNotHeld},
      {"unlock nothing", {}, kA, Op::kUnlock, {0, 1}, LockStatus::kNotHeld},
      {"unlock second of two",
       {{kA, r100}, {kA, {200, 1}}},
       kA,
       Op::kUnlock,
       {200, 1},
       LockStatus::kGranted},
      // The share byte is never a region lock.
      {"share byte", {}, kA, Op::kLock, {k4G, 1}, LockStatus::kOverlapsOwn},
      {"across share byte", {}, kA, Op::kLock, {k4G - 1, 2}, LockStatus::kOverlapsOwn},
      {"probe share byte", {}, kA, Op::kProbe, {k4G, 1}, LockStatus::kOverlapsOwn},
      // 64-bit offsets beyond it work.
      {"beyond 4G", {{kA, {k4G + 1, 5}}}, kB, Op::kLock, {k4G + 5, 1}, LockStatus::kHeldByOther},
      {"beyond 4G adjoining",
       {{kA, {k4G + 1, 5}}},
       kB,
       Op::kLock,
       {k4G + 6, 1},
       LockStatus::kGranted},
      // Ranges that cannot be expressed.
      {"empty", {}, kA, Op::kLock, {10, 0}, LockStatus::kInvalid},
      {"past 2^63", {}, kA, Op::kLock, {(std::uint64_t{1} << 63) - 5, 10}, LockStatus::kInvalid},
      {"probe empty", {}, kA, Op::kProbe, {10, 0}, LockStatus::kInvalid},
      // The engine's regions against each other.
      {"table lock vs record 1",
       {{kA, {kTable, kTableLength}}},
       kB,
       Op::kLock,
       {0x7FFFFFFE - 1, 1},
       LockStatus::kHeldByOther},
      {"table lock vs record 100000001",
       {{kA, {kTable, kTableLength}}},
       kB,
       Op::kLock,
       {0x7FFFFFFE - 100000001, 1},
       LockStatus::kHeldByOther},
      {"table lock vs record 100000002",
       {{kA, {kTable, kTableLength}}},
       kB,
       Op::kLock,
       {0x7FFFFFFE - 100000002, 1},
       LockStatus::kGranted},
      {"table lock vs header byte",
       {{kA, {kTable, kTableLength}}},
       kB,
       Op::kLock,
       {kHeader, 1},
       LockStatus::kGranted},
      {"reader byte vs write region",
       {{kA, {0x7FFFFFFF - 65534, 1}}},
       kB,
       Op::kLock,
       {kWriteRegion, kWriteLength},
       LockStatus::kHeldByOther},
      {"write region vs reader byte",
       {{kA, {kWriteRegion, kWriteLength}}},
       kB,
       Op::kLock,
       {0x7FFFFFFF - 1, 1},
       LockStatus::kHeldByOther},
      {"two readers, two bytes",
       {{kA, {0x7FFFFFFF - 7, 1}}},
       kB,
       Op::kLock,
       {0x7FFFFFFF - 8, 1},
       LockStatus::kGranted},
  };

  testing::TempDir dir;
  const std::string path = dir.File("rules.dat");
  std::ofstream(path) << "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New handles for each case, so no lock is carried over from the case before. All are opened
    // shared, or the second open would already fail.
    OsFile handles[2] = {OsFile::Open(path, {}), OsFile::Open(path, {})};
    // The witness holds no range of its own, so whatever its probe meets belongs to one of the two
    // handles.
    OsFile witness = OsFile::Open(path, {});
    for (const Held& h : c.held) {
      ASSERT_TRUE(handles[h.who].Lock(h.range.offset, h.range.length).Ok());
    }
    OsFile& requester = handles[c.requester];
    // Taken after the set-up locks and before the request, so the only difference allowed later is
    // the effect of the request itself.
    const std::vector<ByteRange> before = requester.HeldRanges();
    LockResult result;
    switch (c.op) {
      case Op::kLock:
        result = requester.Lock(c.range.offset, c.range.length);
        break;
      case Op::kUnlock:
        result = requester.Unlock(c.range.offset, c.range.length);
        break;
      case Op::kProbe:
        result = requester.Probe(c.range.offset, c.range.length);
        break;
    }
    EXPECT_EQ(result.status, c.expected) << OpName(c.op);

    // The handle's list and the kernel agree with the answer.
    std::vector<ByteRange> after = before;
    // The comparison minds the order: a new range goes to the end and is not merged with a
    // neighbour. After {100, 10} and then {90, 10} the list has two entries, and each can still be
    // unlocked exactly.
    if (result.Ok() && c.op == Op::kLock) after.push_back(c.range);
    if (result.Ok() && c.op == Op::kUnlock) std::erase(after, c.range);
    EXPECT_EQ(requester.HeldRanges(), after);
    // Only a granted lock or unlock has a known effect to look for. After a refusal the range may
    // be held by the other handle or be free, depending on the case.
    if (result.Ok() && c.op != Op::kProbe) {
      const LockStatus seen = witness.Probe(c.range.offset, c.range.length).status;
      EXPECT_EQ(seen, c.op == Op::kLock ? LockStatus::kHeldByOther : LockStatus::kGranted);
    }
    if (c.op == Op::kProbe && c.expected == LockStatus::kGranted) {
      // A probe takes nothing.
      EXPECT_TRUE(witness.Lock(c.range.offset, c.range.length).Ok());
    }
  }
}

TEST(LockRules, CloseReleasesEveryLockOfTheHandleOnly) {
  testing::TempDir dir;
  const std::string path = dir.File("close.dat");
  std::ofstream(path) << "x";
  OsFile a = OsFile::Open(path, {});
  OsFile b = OsFile::Open(path, {});
  OsFile c = OsFile::Open(path, {});
  ASSERT_TRUE(a.Lock(kHeader, 1).Ok());
  ASSERT_TRUE(a.Lock(kTable, kTableLength).Ok());
  ASSERT_TRUE(b.Lock(10, 1).Ok());
  // Classic POSIX record locks belong to the process, and closing any descriptor of the file drops
  // them all. Here b's lock on byte 10 must outlive the closing of a, which is why c is still
  // refused that byte below.
  a.Close();
  EXPECT_TRUE(a.HeldRanges().empty());
  EXPECT_TRUE(c.Lock(kHeader, 1).Ok());
  EXPECT_TRUE(c.Lock(kTable, kTableLength).Ok());
  EXPECT_EQ(c.Lock(10, 1).status, LockStatus::kHeldByOther);
  // A moved handle keeps its locks and its list.
  OsFile moved = std::move(b);
  EXPECT_EQ(moved.HeldRanges(), (std::vector<ByteRange>{{10, 1}}));
  // The unlock succeeds only if the list moved along with the descriptor, since a range missing
  // from the list is answered with kNotHeld. That c then gets the byte shows the kernel lock is
  // gone too.
  EXPECT_EQ(moved.Unlock(10, 1).status, LockStatus::kGranted);
  EXPECT_TRUE(c.Lock(10, 1).Ok());
}

TEST(LockRules, FailingLockCallsAreToldApart) {
  struct Case {
    int err;
    LockStatus status;
  };
  testing::TempDir dir;
  const std::string path = dir.File("nolock.dat");
  std::ofstream(path) << "x";
  OsFile file = OsFile::Open(path, {});
  // Taken before any fault is set, so that the Unlock below names a range really held and gets as
  // far as the failing call instead of stopping at kNotHeld.
  ASSERT_TRUE(file.Lock(50, 1).Ok());
  for (const Case& c :
       {Case{ENOLCK, LockStatus::kUnavailable}, Case{EOPNOTSUPP, LockStatus::kUnavailable},
        Case{EINVAL, LockStatus::kUnavailable}, Case{EAGAIN, LockStatus::kHeldByOther},
        Case{EACCES, LockStatus::kHeldByOther}, Case{EIO, LockStatus::kFailed}}) {
    SCOPED_TRACE(c.err);
    SetIoFaults({.lock_errno = c.err});
    const LockResult lock = file.Lock(10, 1);
    const LockResult probe = file.Probe(10, 1);
    const LockResult unlock = file.Unlock(50, 1);
    ClearIoFaults();
    // The status depends on the errno alone and not on which of the three calls failed, so even an
    // unlock can answer kHeldByOther. The errno itself is passed on in err.
    for (const LockResult& r : {lock, probe, unlock}) {
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
    }
    // Nothing changed hands.
    EXPECT_EQ(file.HeldRanges(), (std::vector<ByteRange>{{50, 1}}));
  }
  // An open that cannot take its share byte fails with that errno; it is
  // no share conflict.
  SetIoFaults({.lock_errno = ENOLCK});
  try {
    OsFile::Open(path, {});
    ADD_FAILURE() << "opened without a share byte";
  } catch (const EOsError& e) {
    // ENOLCK says that locking is not available, not that someone else has the file, so it must
    // not be reported as access denied.
    EXPECT_EQ(e.Errno(), ENOLCK);
    EXPECT_FALSE(e.ShareConflict());
    EXPECT_EQ(e.Code(), kCodeUnknownOs);
  }
  ClearIoFaults();
}

}  // namespace
}  // namespace vellora::os
