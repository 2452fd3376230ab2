// Creating, opening and closing tables; the record cache; the lock protocol
// between handles of one process (which exclude each other like processes).
#include <sys/stat.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cache_sizes.h"
#include "engine/data_file.h"
#include "engine/session.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using testing_support::AllTypesFields;
using testing_support::Field;

using testing_support::ReadAll;

using testing_support::CodeOf;

// Drives real table files on disk through TDataFile and checks both what the handles report and
// what bytes end up in the files. A test usually makes a table with Create, adds records with
// Append, then opens one or more handles on the same base name. Exclusive handles work without
// lock brackets and write back on Close, while shared handles change records between BeginWrite
// and EndWrite with WriteBuffers before the bracket ends. Records are reached by physical number
// through GetRecordEntry, which pins a cache entry until ReleaseRecord. The retry limit for
// brackets is static and so shared by every handle, which is why the fixture saves and restores it
// around each test.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineInit();
    // Some tests lower this limit to 2 so that an expected lock failure comes quickly. Without the
    // restore in TearDown the low limit would carry over into later tests of the same process.
    saved_limit_ = TDataFile::BracketRetryLimit;
  }
  void TearDown() override { TDataFile::BracketRetryLimit = saved_limit_; }

  std::string Base(const std::string& name = "t") const { return dir_.File(name); }

  // CreateTable refuses a handle that is not exclusive, hence the flag. The table is closed again
  // when CreateTable returns, so callers open it with a handle of their own.
  void Create(const std::vector<TFieldDesc>& fields, const std::string& name = "t") {
    TDataFile t;
    t.SetFileName(Base(name));
    t.SetExclusive(true);
    TTableDefinition def;
    def.Fields = fields;
    t.CreateTable(def);
  }

  // Appends `count` records whose logical ids are 1..count.
  void Append(const std::string& name, std::uint32_t count) {
    // No bracket or WriteBuffers is needed because the handle is exclusive: Close writes the
    // records and the header. Unlike InsertWithKeys, this adds no index keys, so tables filled
    // here are meant to be read by physical number.
    TDataFile t;
    t.SetFileName(Base(name));
    t.SetExclusive(true);
    t.Open();
    for (std::uint32_t i = 0; i < count; ++i) {
      TRecord* e = t.NewRecordEntry();
      // The pre-increment makes the header counter and the new id agree: on a fresh table
      // LastRecordId is 0, so the first record gets 1. A second call on the same table would go on
      // from the last id rather than restart at 1.
      e->SetLogicalId(static_cast<std::int32_t>(++t.MutableHeader().LastRecordId));
      t.ReleaseRecord(e);
    }
    t.Close();
  }

  void OpenShared(TDataFile& t, const std::string& name = "t") {
    t.SetFileName(Base(name));
    t.Open();
  }

  // gtest builds a new fixture for each test, so tests never share a directory. Handles declared
  // in a test body are destroyed before this member.
  os::testing::TempDir dir_;
  std::uint32_t saved_limit_ = 0;
};

// ---------------------------------------------------------------------------
// Creating

TEST_F(TableTest, CreatedTableIsReadByTheIndependentReader) {
  Create(AllTypesFields());
  EXPECT_TRUE(std::filesystem::exists(Base() + ".IDX"));
  EXPECT_TRUE(std::filesystem::exists(Base() + ".BLB"));
  const std::string dump = testing_support::RunReader(Base() + ".DAT");
  // One header write: the close that ends creation.
  const std::string header =
      "header change=1 block=512 next=1 last_id=0 first_deleted=0 record_size=112 fields=16 "
      "blobs=1 encrypted=0 lang=0 sort=0 creator=1,0 computed=0 description='' password=''\n";
  // The record size of 112 follows from the layout: the last field starts at offset 108 and takes
  // one flag byte plus 3 data bytes, 108 + 1 + 3 = 112.
  EXPECT_EQ(dump, testing_support::ExpectedAllTypesDump(false, header)) << dump;

  Append("t", 1);
  TDataFile t;
  t.SetFileName(Base());
  t.SetExclusive(true);
  t.Open();
  TRecord* e = nullptr;
  ASSERT_TRUE(t.GetRecordEntry(1, false, false, true, e));
  // FillAllTypesRecord works on a vector, so the cached record is copied out, filled and put back
  // with CopyFrom. The filler also sets link and logical id to the physical number, here 1.
  std::vector<std::uint8_t> rec(e->Buffer().begin(), e->Buffer().end());
  testing_support::FillAllTypesRecord(t.Fields(), rec, 1);
  e->CopyFrom(rec);
  t.ReleaseRecord(e);
  t.Close();
  const std::string one = testing_support::RunReader(Base() + ".DAT");
  // Cutting the dump with the record at the length of the dump without it leaves just the record
  // lines. This works because the two headers differ only in single digits (next=2 or 1, last_id=1
  // or 0) and so have equal length. The real header is left out of the comparison, as its change
  // count has moved on.
  EXPECT_NE(one.find(testing_support::ExpectedAllTypesDump(true).substr(
                testing_support::ExpectedAllTypesDump(false).size())),
            std::string::npos)
      << one;
}

TEST_F(TableTest, CreationErrorsLeaveNoFiles) {
  // A definition that would be accepted as it stands, so each case fails only for the one thing
  // its setup changes.
  auto fields = [] { return std::vector<TFieldDesc>{Field("A", kFldInteger)}; };
  struct Case {
    const char* what;
    TErrorCode code;
    void (*setup)(TDataFile&, TTableDefinition&);
  };
  // The setups are plain function pointers, so these lambdas cannot capture. Two cases also pin
  // down rules beyond their label: the 1025 fields all carry the name A yet must give the field
  // limit error, so the count is checked before the names; and " a " clashes with A, so names are
  // compared without regard to case or outer blanks.
  const Case cases[] = {
      {"shared handle", kErrMustBeExclusive, [](TDataFile& t, auto&) { t.SetExclusive(false); }},
      {"read-only handle", kErrAccessDenied, [](TDataFile& t, auto&) { t.SetReadOnly(true); }},
      {"password of 16", kErrInvalidPassword,
       [](auto&, TTableDefinition& d) {
         d.HasPassword = true;
         d.Password = "0123456789abcdef";
       }},
      {"blank password", kErrInvalidPassword,
       [](auto&, TTableDefinition& d) {
         d.HasPassword = true;
         d.Password = "   ";
       }},
      {"locale", kErrLanguageDriverMissing, [](auto&, TTableDefinition& d) { d.LanguageId = 9; }},
      {"no fields", kErrFieldLimits, [](auto&, TTableDefinition& d) { d.Fields.clear(); }},
      {"1025 fields", kErrFieldLimits,
       [](auto&, TTableDefinition& d) { d.Fields.assign(1025, Field("A", kFldInteger)); }},
      {"block size 63", kErrBlobDefinition,
       [](auto&, TTableDefinition& d) { d.BlobBlockSize = 63; }},
      {"name case twin", kErrInvalidFieldName,
       [](auto&, TTableDefinition& d) { d.Fields.push_back(Field(" a ", kFldSmallInt)); }},
      {"name starts with digit", kErrInvalidFieldName,
       [](auto&, TTableDefinition& d) { d.Fields.push_back(Field("1x", kFldSmallInt)); }},
      {"type 0", kErrInvalidFieldDefinition,
       [](auto&, TTableDefinition& d) { d.Fields.push_back(Field("B", 0)); }},
      {"string of 251", kErrInvalidFieldDefinition,
       [](auto&, TTableDefinition& d) { d.Fields.push_back(Field("B", kFldString, 251)); }},
      {"bad default", kErrInvalidValidityCheck,
       [](auto&, TTableDefinition& d) {
         d.Fields.push_back(Field("B", kFldWord));
         // A Word field holds 16 bits, at most 65535, so 70000 cannot be stored in it.
         d.Fields.back().DefaultValue = "70000";
       }},
      {"33 blob fields", kErrBlobDefinition,
       [](auto&, TTableDefinition& d) {
         for (int i = 0; i < 33; ++i) {
           d.Fields.push_back(Field(("M" + std::to_string(i)).c_str(), kFldBlob, 0, kSubMemo));
         }
       }},
      {"record over 65535", kErrMaxRecordSize,
       [](auto&, TTableDefinition& d) {
         // A string of 250 takes 251 bytes plus a flag byte, 252 in all. With the 9-byte record
         // header and 5 bytes for A, 261 strings need 14 + 65772 = 65786 bytes; 260 would give
         // 65534 and still fit.
         for (int i = 0; i < 261; ++i) {
           d.Fields.push_back(Field(("S" + std::to_string(i)).c_str(), kFldString, 250));
         }
       }},
  };
  for (const Case& c : cases) {
    // A new handle for each case, because some setups change the handle itself and not the
    // definition.
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    TTableDefinition def;
    def.Fields = fields();
    c.setup(t, def);
    EXPECT_EQ(CodeOf([&] { t.CreateTable(def); }), c.code) << c.what;
    EXPECT_FALSE(t.IsOpen()) << c.what;
    // The directory must be empty after every case, so a file left by one case would also show up
    // in those that follow.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << c.what;
  }
}

TEST_F(TableTest, DuplicateNameErrorNamesTheFirstOfTheTwo) {
  TDataFile t;
  t.SetFileName(Base());
  t.SetExclusive(true);
  TTableDefinition def;
  def.Fields = {Field("Title", kFldInteger), Field("x", kFldInteger), Field("TITLE", kFldInteger)};
  try {
    t.CreateTable(def);
    FAIL();
  } catch (const EKovrinEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrInvalidFieldName);
    // The search is case-sensitive and includes the blanks around the name, so a message quoting
    // the later "TITLE" would not match.
    EXPECT_NE(std::string(e.what()).find(" Title "), std::string::npos) << e.what();
  }
}

TEST_F(TableTest, FailureAfterTheFilesExistDeletesThemAll) {
  // The blob file's name is taken by a folder: the data and index files
  // are made, the blob file cannot be.
  std::filesystem::create_directory(Base() + ".BLB");
  TDataFile t;
  t.SetFileName(Base());
  t.SetExclusive(true);
  TTableDefinition def;
  def.Fields = AllTypesFields();
  // Any engine error will do here; the test is about the cleanup and not about which code the
  // blocked file gives.
  EXPECT_NE(CodeOf([&] { t.CreateTable(def); }), 0);
  EXPECT_FALSE(std::filesystem::exists(Base() + ".DAT"));
  EXPECT_FALSE(std::filesystem::exists(Base() + ".IDX"));
  // The folder was there before the call, so the cleanup must remove only what the creation itself
  // made.
  EXPECT_TRUE(std::filesystem::is_directory(Base() + ".BLB"));
}

TEST_F(TableTest, AnotherUserOpeningTheNewTableFirstKeepsIt) {
  // A second user opens the table the moment its files are written, before
  // the creator's own check open: the table stays, whole, and the creator
  // succeeds instead of deleting it from under that user.
  TDataFile other;
  // The hook is static and its lambda refers to the local variable other, so it has to be cleared
  // before this test ends. CodeOf catches engine errors, which lets the clearing line run even
  // when CreateTable fails.
  TDataFile::AfterCreateCloseForTesting = [&] { OpenShared(other); };
  TDataFile t;
  t.SetFileName(Base());
  t.SetExclusive(true);
  TTableDefinition def;
  def.Fields = AllTypesFields();
  const int code = CodeOf([&] { t.CreateTable(def); });
  TDataFile::AfterCreateCloseForTesting = nullptr;
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(other.IsOpen());
  EXPECT_EQ(other.Fields().size(), def.Fields.size());
  other.Close();
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
    EXPECT_TRUE(std::filesystem::exists(Base() + ext)) << ext;
  }
  // Opening once more after the other user has closed shows that the files are complete on disk
  // and not merely held open by that handle.
  TDataFile again;
  OpenShared(again);
  EXPECT_EQ(again.Fields().size(), def.Fields.size());
}

// ---------------------------------------------------------------------------
// Opening

TEST_F(TableTest, OpenValidatesWhatItReads) {
  struct Case {
    const char* what;
    TErrorCode code;
    // Whether a handle in repair mode gets past the damage. When false, both modes must fail with
    // the same code.
    bool opens_in_repair;
    void (*spoil)(std::vector<std::uint8_t>&);
  };
  // Stores a 16-bit value low byte first, the order the file uses.
  auto put16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  // The spoil functions must convert to function pointers and so cannot capture a local lambda. A
  // static variable can be used without capture, which is the reason for this second name.
  static decltype(put16) p16 = put16;
  const Case cases[] = {
      // Repair sets the version back, and takes the field count the
      // descriptors, the file size and the record size agree on.
      {"version 4", kErrWrongVersion, true, [](auto& b) { b[kDhVersion] = 4; }},
      {"field count 0", kErrHeaderCorrupt, true, [](auto& b) { p16(b, kDhFieldCount, 0); }},
      {"field count 1025", kErrHeaderCorrupt, true, [](auto& b) { p16(b, kDhFieldCount, 1025); }},
      {"field count 15", kErrHeaderCorrupt, true, [](auto& b) { p16(b, kDhFieldCount, 15); }},
      {"record size 8", kErrHeaderCorrupt, true, [](auto& b) { p16(b, kDhRecordSize, 8); }},
      {"record size off by one", kErrHeaderCorrupt, true,
       [](auto& b) { p16(b, kDhRecordSize, 113); }},
      {"field number", kErrHeaderCorrupt, true, [](auto& b) { b[kDataHeaderSize + 768] = 9; }},
      {"offset", kErrHeaderCorrupt, true, [](auto& b) { b[kDataHeaderSize + 768 * 2 + 90] += 1; }},
      {"blob count", kErrHeaderCorrupt, true, [](auto& b) { p16(b, kDhBlobFieldCount, 0); }},
      {"one byte more", kErrHeaderCorrupt, true, [](auto& b) { b.push_back(0); }},
      {"next record", kErrHeaderCorrupt, true, [](auto& b) { b[kDhNextRecord] = 7; }},
      {"locale", kErrLanguageDriverMissing, false, [](auto& b) { b[kDhLanguageId] = 9; }},
  };
  Create(AllTypesFields());
  // Three records put NextRecord at 4. The "next record" case writes 7 instead, which no longer
  // fits the length of the file.
  Append("t", 3);
  const std::vector<std::uint8_t> good = ReadAll(Base() + ".DAT");
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    c.spoil(bad);
    // The data file is rewritten whole for each case, so neither the previous damage nor anything
    // a repair did to this file reaches the next one. The normal open comes before the repair open
    // so that it meets the damage untouched.
    testing_support::WriteBytes(Base() + ".DAT", bad);
    for (bool repair : {false, true}) {
      TDataFile t;
      t.SetFileName(Base());
      t.SetRepairMode(repair);
      const TErrorCode code = CodeOf([&] { t.Open(); });
      if (repair && c.opens_in_repair) {
        EXPECT_EQ(code, 0) << c.what;
        // Repair has to arrive at 112 even in the cases that stored 8 or 113 as the record size.
        EXPECT_EQ(t.RecordSize(), 112u) << c.what;
      } else {
        EXPECT_EQ(code, c.code) << c.what << (repair ? " (repair)" : "");
        EXPECT_FALSE(t.IsOpen()) << c.what;
      }
    }
  }
}

TEST_F(TableTest, ClosingWritesOnlyWhatChanged) {
  Create(AllTypesFields());
  Append("t", 2);
  const std::vector<std::uint8_t> before = ReadAll(Base() + ".DAT");
  {
    TDataFile shared;
    OpenShared(shared);
    TRecord* e = nullptr;
    // Reading a record through the cache must not mark anything as changed; otherwise the close
    // below would write and the byte comparison would fail.
    ASSERT_TRUE(shared.GetRecordEntry(2, true, false, true, e));
    shared.ReleaseRecord(e);
    shared.Close();
  }
  EXPECT_EQ(ReadAll(Base() + ".DAT"), before);
  {
    TDataFile exclusive;
    exclusive.SetFileName(Base());
    exclusive.SetExclusive(true);
    exclusive.Open();
    // LastUpdated counts in days, so any stamp from recent years lies above 40000. Once the handle
    // is closed it answers 0.
    EXPECT_GT(exclusive.LastUpdated(), 40000.0);
    exclusive.Close();
    EXPECT_EQ(exclusive.LastUpdated(), 0.0);
  }
  EXPECT_EQ(ReadAll(Base() + ".DAT"), before);
}

// The stamp every header write leaves is the clock's time as a date-time
// (a day apart at most, whatever the time zone), also after a stamp that
// is no time at all (0 plus milliseconds, as earlier writes left it); and
// after a stamp ahead of the clock it still moves on.
TEST_F(TableTest, LastUpdateIsTheTimeOfTheLastWrite) {
  // One millisecond as a fraction of a day, the unit of the stamps: a day has 86,400,000 of them.
  const double millisecond = 1.0 / 86400000.0;
  // The file holds the stamp less kLastUpdateBias and LastUpdated adds it back. This value is
  // therefore in the stored form, while at_least below is in the form LastUpdated returns.
  const double now = rtl::NowLocal() - kLastUpdateBias;
  struct Case {
    const char* what;
    std::optional<double> stored;  // nullopt: as made
    double at_least;               // LastUpdated after one more write
    bool near_now;
  };
  // In the last case the stored stamp is two days ahead, so the clock cannot supply a later one
  // and the write has to step past the old value. Asking for half a millisecond more proves the
  // step and leaves room for rounding in the double.
  const Case cases[] = {
      {"as made", std::nullopt, 0.0, true},
      {"zero plus milliseconds", 12 * millisecond, 0.0, true},
      {"ahead of the clock", now + 2.0, now + 2.0 + kLastUpdateBias + millisecond / 2, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "stamp" + std::to_string(++n);
    Create(AllTypesFields(), name);
    if (c.stored) {
      // Opened for both reading and writing so that the file is patched in place; a stream opened
      // for output alone would truncate it.
      std::fstream f(Base(name) + ".DAT", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(kDhLastUpdate);
      const std::uint64_t bits = std::bit_cast<std::uint64_t>(*c.stored);
      // Writes the eight bytes of the double from lowest to highest, so the result does not depend
      // on the byte order of the machine.
      for (int i = 0; i < 8; ++i) f.put(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    // This append causes the header write whose stamp is checked below.
    Append(name, 1);
    TDataFile t;
    OpenShared(t, name);
    if (c.near_now) {
      EXPECT_NEAR(t.LastUpdated(), rtl::NowLocal(), 1.0) << c.what;
    }
    EXPECT_GE(t.LastUpdated(), c.at_least) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Record cache

TEST_F(TableTest, CacheCapacityFollowsTheBufferSize) {
  // 9 + (190 + 1) = 200 bytes: 131070 div 200 = 655 entries.
  Create({Field("S", kFldString, 189)});
  {
    // The settings are in place before the handle opens, and since t is declared later it is
    // destroyed before them.
    TScopedCacheSizes format_sizes(TScopedCacheSizes::Minimum());
    TDataFile t;
    OpenShared(t);
    EXPECT_EQ(t.RecordBufferSize(), 200u);
    EXPECT_EQ(t.RecordCacheCapacity(), 655u);
    // Read-ahead is limited by bytes as well: 32767 / 200 gives 163 whole records.
    EXPECT_EQ(t.ReadAheadLimit(), 32767u / 200u);
    EXPECT_EQ(t.IndexFile().CachedPagesLimit(), 31u);
  }
  // Larger settings scale the cache; smaller ones never go below the
  // format's sizes.
  struct Case {
    TCacheSizes sizes;
    std::size_t entries;
    std::size_t pages;
  };
  // The default 4 MiB gives 4194304 / 200 = 20971 entries. A setting of 1000 bytes and 2 pages is
  // raised to the minimum of 655 and 31. For 100 MiB the division gives 524288, which is cut to
  // the ceiling of 65535 entries.
  for (const Case& c :
       {Case{TCacheSizes{}, (4u << 20) / 200u, 256u}, Case{TCacheSizes{1000, 2}, 655u, 31u},
        Case{TCacheSizes{100u << 20, 64}, 65535u, 64u}}) {
    TScopedCacheSizes sizes(c.sizes);
    TDataFile t;
    OpenShared(t);
    EXPECT_EQ(t.RecordCacheCapacity(), c.entries);
    EXPECT_EQ(t.IndexFile().CachedPagesLimit(), c.pages);
  }
}

TEST_F(TableTest, ReadingAtOrPastTheLastRecordIsRefused) {
  Create({Field("A", kFldInteger)});
  Append("t", 3);
  TDataFile t;
  OpenShared(t);
  TRecord* e = nullptr;
  // Three records exist, so 4 equals NextRecord: the first number not yet in use is already
  // refused.
  EXPECT_EQ(CodeOf([&] { t.GetRecordEntry(4, false, false, true, e); }), kErrRecordBuffersCorrupt);
  EXPECT_EQ(CodeOf([&] { t.GetRecordEntry(0x7FFFFFF0, true, false, true, e); }),
            kErrRecordBuffersCorrupt);
  EXPECT_EQ(t.Header().NextRecord, 4u);
  // The two refusals must leave the handle usable, and the last real record is still readable.
  ASSERT_TRUE(t.GetRecordEntry(3, false, false, true, e));
  EXPECT_EQ(e->LogicalId(), 3);
}

TEST_F(TableTest, ForwardReadMergesCachedEntries) {
  Create({Field("A", kFldInteger)});
  Append("t", 20);
  TDataFile a;
  TDataFile b;
  OpenShared(a);
  OpenShared(b);
  TRecord* e = nullptr;
  // Puts 12 and 13 into the cache of a. Ending the read each time matters, because a read lock
  // still held by a would keep b out of its write bracket.
  for (std::uint32_t n : {12u, 13u}) {
    ASSERT_TRUE(a.GetRecordEntry(n, false, false, true, e));
    a.ReleaseRecord(e);
    a.EndRead();  // as every cursor step does
  }
  // Another handle changes 12 on disk; this one changes 13 in its cache.
  b.BeginWrite();
  ASSERT_TRUE(b.GetRecordEntry(12, false, false, true, e));
  e->SetLogicalId(1200);
  b.ReleaseRecord(e);
  // The change has to be in the file before the write bracket ends, since that is when other
  // handles may read again.
  b.WriteBuffers(false, false, false);
  b.EndWrite();
  ASSERT_TRUE(a.GetRecordEntry(13, false, false, true, e));
  // Changed without a bracket and without WriteBuffers, so this value exists only in the cache of
  // a, as a dirty entry.
  e->SetLogicalId(1300);
  a.ReleaseRecord(e);

  const std::uint64_t reads = a.RecordReadCount();
  // Asks for records 10 to 13 in one file read. The entries for 12 and 13 are already cached, so
  // the read has to merge: the clean 12 takes the newer bytes from disk, while the dirty 13 must
  // not be overwritten, or the pending change would be lost.
  TRecord* ten = a.ReadRecords(10, 4, true);
  EXPECT_EQ(a.RecordReadCount(), reads + 1);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(ten->Number(), 10u);
  EXPECT_EQ(a.CachedRecordNumbers().front(), 10u);
  ASSERT_TRUE(a.GetRecordEntry(12, false, false, true, e));
  EXPECT_EQ(e->LogicalId(), 1200);  // refreshed from the file
  a.ReleaseRecord(e);
  ASSERT_TRUE(a.GetRecordEntry(13, false, false, true, e));
  EXPECT_EQ(e->LogicalId(), 1300);  // the dirty entry kept its change
  EXPECT_TRUE(e->Dirty());
  a.ReleaseRecord(e);
}

TEST_F(TableTest, FlushWritesOneRunOfConsecutiveRecordsPerWrite) {
  Create({Field("A", kFldInteger)});
  Append("t", 10);
  TDataFile t;
  t.SetFileName(Base());
  t.SetExclusive(true);
  t.Open();
  TRecord* e = nullptr;
  // The numbers are deliberately out of order. The flush has to sort them into the runs 3 to 5 and
  // 9, which makes two writes for four records.
  for (std::uint32_t n : {9u, 3u, 5u, 4u}) {
    ASSERT_TRUE(t.GetRecordEntry(n, false, false, true, e));
    e->SetLogicalId(static_cast<std::int32_t>(100 + n));
    t.ReleaseRecord(e);
  }
  const std::uint64_t writes = t.RecordWriteCount();
  EXPECT_TRUE(t.FlushRecords());
  EXPECT_EQ(t.RecordWriteCount(), writes + 2);
  // Nothing is dirty after the first flush, so the second one answers false.
  EXPECT_FALSE(t.FlushRecords());
  t.Close();
  TDataFile check;
  OpenShared(check);
  for (std::uint32_t n : {3u, 4u, 5u, 9u}) {
    ASSERT_TRUE(check.GetRecordEntry(n, false, false, true, e));
    EXPECT_EQ(e->LogicalId(), static_cast<std::int32_t>(100 + n));
    check.ReleaseRecord(e);
  }
}

TEST_F(TableTest, AppendLimitsPinsAndEviction) {
  // Two records of about 50 KB: the format's cache holds two entries.
  TScopedCacheSizes format_sizes(TScopedCacheSizes::Minimum());
  std::vector<TFieldDesc> big;
  for (int i = 0; i < 200; ++i)
    big.push_back(Field(("S" + std::to_string(i)).c_str(), kFldString, 250));
  Create(big);
  Append("t", 3);
  TDataFile t;
  t.SetFileName(Base());
  t.SetExclusive(true);
  t.Open();
  // Each of the 200 strings takes 252 bytes, so a record buffer has 9 + 50400 = 50409 bytes, and
  // 131070 / 50409 leaves two whole entries.
  EXPECT_EQ(t.RecordCacheCapacity(), 2u);

  TRecord* a = nullptr;
  TRecord* b = nullptr;
  TRecord* c = nullptr;
  ASSERT_TRUE(t.GetRecordEntry(1, false, false, true, a));
  ASSERT_TRUE(t.GetRecordEntry(2, false, false, true, b));
  // Both entries are pinned, so there is nothing to evict and the third record is refused instead
  // of pushing out a record still in use.
  EXPECT_EQ(CodeOf([&] { t.GetRecordEntry(3, false, false, true, c); }), kErrRecordBuffersCorrupt);
  // Starts at 1 because record 1 already has one pin from above. The loop brings it exactly to
  // kMaxRecordPins, and the next request must fail.
  for (int i = 1; i < kMaxRecordPins; ++i) ASSERT_TRUE(t.GetRecordEntry(1, false, false, true, a));
  EXPECT_EQ(a->Pins(), kMaxRecordPins);
  EXPECT_EQ(CodeOf([&] { t.GetRecordEntry(1, false, false, true, a); }), kErrRecordBuffersCorrupt);
  t.UnpinRecords();
  // With the pins gone an entry can be evicted, so the request that failed before now succeeds.
  ASSERT_TRUE(t.GetRecordEntry(3, false, false, true, c));
  EXPECT_EQ(c->LogicalId(), 3);

  // Fakes a full table by moving the header counter. The refused append must neither advance the
  // counter nor leave a half-made entry in the cache.
  t.MutableHeader().NextRecord = kMaxPhysicalRecords;
  const std::size_t cached = t.CachedRecordCount();
  EXPECT_EQ(CodeOf([&] { t.NewRecordEntry(); }), kErrFileFull);
  EXPECT_EQ(t.Header().NextRecord, kMaxPhysicalRecords);
  EXPECT_EQ(t.CachedRecordCount(), cached);
  // Back to the true value for three records, so the header agrees with the file again before the
  // handle goes away.
  t.MutableHeader().NextRecord = 4;
}

TEST_F(TableTest, EncryptedRecordsAreScrambledOnDiskAndReadBack) {
  TDataFile t;
  t.SetFileName(Base());
  t.SetExclusive(true);
  TTableDefinition def;
  def.Fields = {Field("Name", kFldString, 20)};
  def.HasPassword = true;
  def.Password = "secret";
  t.CreateTable(def);
  // Creation forgets the password again: opening must ask for it.
  t.SetExclusive(false);
  EXPECT_EQ(CodeOf([&] { t.Open(); }), kErrPasswordRequired);
  int asked = 0;
  // Open keeps asking while the callback answers true and the password is still unknown. The first
  // call adds nothing, the second supplies the password, and a third would answer false and end
  // the asking.
  t.PasswordCallback = [&] {
    if (++asked == 2) CurrentFileSession().AddPassword("secret");
    return asked <= 2;
  };
  t.Open();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(t.IsEncrypted());
  EXPECT_EQ(t.GetPassword(), "secret");
  t.BeginWrite();
  TRecord* e = t.NewRecordEntry();
  record_values::PutString(e->Buffer(), t.Fields()[0], "plain words");
  e->SetLogicalId(1);
  t.ReleaseRecord(e);
  t.WriteBuffers(false, false, false);
  t.EndWrite();
  t.Close();
  const std::vector<std::uint8_t> bytes = ReadAll(Base() + ".DAT");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("plain words"), std::string::npos);
  // The field name is looked for as well as the value, because the descriptors in front of the
  // records must be scrambled too.
  EXPECT_EQ(text.find("Name"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  TDataFile again;
  // This handle has no callback: it opens because the password added above is still known to the
  // session.
  OpenShared(again);
  ASSERT_TRUE(again.GetRecordEntry(1, false, false, true, e));
  EXPECT_EQ(record_values::GetString(e->Buffer(), again.Fields()[0]), "plain words");
  // The session outlives this test, so the password is taken out again to keep it from opening
  // tables in later tests.
  CurrentFileSession().RemoveAllPasswords();
}

// ---------------------------------------------------------------------------
// Lock protocol between two handles of one process

TEST_F(TableTest, RecordLocksDoNotNestAndOneUnlockReleases) {
  Create({Field("A", kFldInteger)});
  Append("t", 3);
  TDataFile a;
  TDataFile b;
  OpenShared(a);
  OpenShared(b);
  // No retries, so a refused lock is reported at once.
  b.LockRetryCount = 0;
  a.LockRecord(2);
  a.LockRecord(2);
  a.EndRead();
  EXPECT_TRUE(b.IsRecordLocked(2));
  EXPECT_EQ(CodeOf([&] { b.LockRecord(2); }), kErrRecordInUse);
  b.EndRead();
  // Record 2 was locked twice by a, yet this single unlock must free it, since the repeated lock
  // is not counted.
  a.UnlockRecord(2);
  EXPECT_FALSE(b.IsRecordLocked(2));
  b.LockRecord(2);
  b.EndRead();
  EXPECT_EQ(b.LockedRecords(), std::vector<std::uint32_t>{2});
}

TEST_F(TableTest, TableLockExcludesRecordLocksAndShowsInProbes) {
  Create({Field("A", kFldInteger)});
  Append("t", 3);
  TDataFile a;
  TDataFile b;
  OpenShared(a);
  OpenShared(b);
  b.LockRetryCount = 2;
  b.LockWaitTime = 1;
  a.LockTable();
  EXPECT_FALSE(a.InReadBracket());
  EXPECT_TRUE(b.IsTableLocked());
  EXPECT_TRUE(b.IsRecordLocked(1));
  // The table has only three records, but the table lock covers the whole range of record locks,
  // so even a number far beyond the end probes as locked.
  EXPECT_TRUE(b.IsRecordLocked(100000001));
  const std::uint64_t attempts = b.LockAttempts();
  EXPECT_EQ(CodeOf([&] { b.LockRecord(3); }), kErrRecordInUse);
  // Two retries on top of the first try make three attempts.
  EXPECT_EQ(b.LockAttempts(), attempts + 3);
  b.EndRead();
  EXPECT_EQ(CodeOf([&] { b.LockTable(); }), kErrFileLocked);
  // The table lock's refresh left no read lock: a writer gets in.
  TDataFile::BracketRetryLimit = 2;
  b.BeginWrite();
  b.EndWrite();
  a.UnlockTable();
  EXPECT_FALSE(b.IsTableLocked());
}

TEST_F(TableTest, ExclusiveHandleTakesNoLocksAndProbesSayFree) {
  Create({Field("A", kFldInteger)});
  Append("t", 1);
  TDataFile t;
  t.SetFileName(Base());
  t.SetExclusive(true);
  t.Open();
  t.LockTable();
  t.LockRecord(1);
  // An exclusive handle has nobody to guard against, so the lock calls succeed without recording
  // anything, and BeginRead reports no change by others.
  EXPECT_FALSE(t.BeginRead());
  t.BeginWrite();
  EXPECT_FALSE(t.TableLocked());
  EXPECT_TRUE(t.LockedRecords().empty());
  EXPECT_FALSE(t.InWriteBracket());
  EXPECT_FALSE(t.IsTableLocked());
  EXPECT_FALSE(t.IsRecordLocked(1));
}

TEST_F(TableTest, FailedBracketReleasesWhatItTook) {
  // The table needs a blob field, because the checks below also probe the lock regions of the blob
  // file.
  Create(AllTypesFields());
  TDataFile reader;
  TDataFile writer;
  OpenShared(reader);
  OpenShared(writer);
  TDataFile::BracketRetryLimit = 2;
  reader.BeginRead();  // its index read byte lies in the index write region
  EXPECT_EQ(CodeOf([&] { writer.BeginWrite(); }), kErrGeneralLockFailure);
  EXPECT_FALSE(writer.InWriteBracket());
  // The reader has to let go first; after that, any region still found locked could only be left
  // over from the failed writer.
  reader.EndRead();
  // Nothing of the failed bracket is left: the header byte and both write
  // regions are free for another handle.
  EXPECT_EQ(reader.ProbeRegion(kHeaderLockOffset, 1), TLockOutcome::kGranted);
  EXPECT_EQ(reader.IndexHandle().ProbeRegion(kPartWriteOffset, kPartWriteLength),
            TLockOutcome::kGranted);
  EXPECT_EQ(reader.BlobHandle()->ProbeRegion(kPartWriteOffset, kPartWriteLength),
            TLockOutcome::kGranted);
  // Beyond the single probes, a complete write bracket shows that nothing else stands in the way.
  reader.BeginWrite();
  reader.EndWrite();
}

TEST_F(TableTest, OpenWaitsForAWriterBeforeReadingHeaders) {
  Create({Field("A", kFldInteger)});
  TDataFile writer;
  OpenShared(writer);
  writer.BeginWrite();
  TDataFile::BracketRetryLimit = 2;
  TDataFile opener;
  opener.SetFileName(Base());
  EXPECT_EQ(CodeOf([&] { opener.Open(); }), kErrGeneralLockFailure);
  EXPECT_FALSE(opener.IsOpen());
  writer.EndWrite();
  // The same handle is used again, so the failed open must have left it in a state from which it
  // can be opened.
  opener.Open();
  EXPECT_TRUE(opener.IsOpen());
}

TEST_F(TableTest, ReaderSeesAnotherHandlesCommittedChange) {
  Create({Field("A", kFldInteger)});
  Append("t", 2);
  // Both passes use the same table: the first turns id 2 into 66, the second starts from 66 and
  // writes 77. Reading old_id from the file keeps the check valid in either pass.
  for (bool strict : {false, true}) {
    TDataFile reader;
    TDataFile writer;
    OpenShared(reader);
    OpenShared(writer);
    reader.SetStrictChangeDetection(strict);
    TRecord* e = nullptr;
    ASSERT_TRUE(reader.GetRecordEntry(2, false, false, true, e));
    const std::int32_t old_id = e->LogicalId();
    reader.ReleaseRecord(e);
    // Ends the read so that the writer can enter its bracket. The entry stays in the cache and
    // becomes stale on purpose.
    reader.EndRead();
    writer.BeginWrite();
    ASSERT_TRUE(writer.GetRecordEntry(2, false, false, true, e));
    e->SetLogicalId(strict ? 77 : 66);
    writer.ReleaseRecord(e);
    writer.WriteBuffers(false, true, false);
    writer.EndWrite();
    // A cache hit takes no lock and may show the old record...
    ASSERT_TRUE(reader.GetRecordEntry(2, false, false, true, e));
    EXPECT_EQ(e->LogicalId(), old_id) << strict;
    reader.ReleaseRecord(e);
    // ...until the read bracket is entered.
    EXPECT_TRUE(reader.BeginRead()) << strict;
    ASSERT_TRUE(reader.GetRecordEntry(2, false, false, true, e));
    EXPECT_EQ(e->LogicalId(), strict ? 77 : 66);
    reader.ReleaseRecord(e);
    reader.EndRead();
  }
}

}  // namespace
}  // namespace vellora::engine

namespace vellora::engine {
namespace {

TEST_F(TableTest, BlobsReachTheFileWithTheRecordAndAnotherHandleSeesThem) {
  Create(AllTypesFields());
  // A new blob file consists of one 512-byte block, so the first blob starts at offset 512.
  EXPECT_EQ(std::filesystem::file_size(Base() + ".BLB"), 512u);
  TDataFile reader;
  TDataFile writer;
  OpenShared(reader);
  OpenShared(writer);
  const std::vector<std::uint8_t> text(600, 'm');

  writer.BeginWrite();
  TRecord* e = writer.NewRecordEntry();
  e->SetLogicalId(1);
  int handle = 0;
  // Reference 0 stands for a blob that does not exist yet. The field is given by its number,
  // counted from 1: Memo is field 4 here and Fields()[3] further down.
  ASSERT_EQ(writer.BlobFile().OpenBlob(0, 4, e->Number(), TBlobOpenMode::ReadWrite, handle), 0);
  ASSERT_EQ(writer.BlobFile().WriteBlob(handle, 0, 600, text.data()), 0);
  // The order matters: the blob is tied to its record, then written so that it has a place in the
  // file, and only then is that place stored in the record buffer. This must be done before
  // WriteBuffers, or the record would reach the disk without its reference.
  writer.BlobFile().AssignBlobRecord(e->Number());
  writer.BlobFile().FlushBlobs();
  writer.BlobFile().StoreBlobRefs(e->Buffer());
  std::uint32_t first = 0;
  ASSERT_EQ(writer.BlobFile().CloseBlob(handle, first), 0);
  EXPECT_EQ(first, 512u);
  writer.ReleaseRecord(e);
  writer.WriteBuffers(false, false, false);
  writer.EndWrite();
  // 600 bytes do not fit in one 512-byte block, so two are added: 512 + 1024 = 1536.
  EXPECT_EQ(std::filesystem::file_size(Base() + ".BLB"), 512u + 2 * 512u);

  EXPECT_TRUE(reader.BeginRead());
  ASSERT_TRUE(reader.GetRecordEntry(1, false, false, true, e));
  const std::int32_t ref = record_values::GetInt32(e->Buffer(), reader.Fields()[3]);
  EXPECT_EQ(ref, 512);
  EXPECT_TRUE(reader.BlobReferenceValid(ref));
  // A valid reference is positive, falls on a block boundary and lies inside the file. The three
  // refused values break one rule each; the last, 1536, is exactly the end of the file.
  EXPECT_FALSE(reader.BlobReferenceValid(-512));
  EXPECT_FALSE(reader.BlobReferenceValid(513));
  EXPECT_FALSE(reader.BlobReferenceValid(512 + 2 * 512));
  ASSERT_EQ(reader.BlobFile().OpenBlob(512, 4, 1, TBlobOpenMode::ReadOnly, handle), 0);
  std::vector<std::uint8_t> back(600);
  std::int64_t got = 0;
  EXPECT_EQ(reader.BlobFile().ReadBlob(handle, 0, 600, back.data(), got), 0);
  EXPECT_EQ(back, text);
  reader.ReleaseRecord(e);
  reader.EndRead();
}

}  // namespace
}  // namespace vellora::engine
