// The index file behind a table: its definitions at creation, their check
// at every open, change detection between handles, read-ahead from the
// index and the order in which a handle writes its files back.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data_file.h"
#include "engine/session.h"
#include "platform/os/fault_injection.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using testing_support::AllTypesFields;
using testing_support::CodeOf;
using testing_support::Field;
using testing_support::IndexDef;

using testing_support::ReadAll;

// Inserts one record of every field type with a memo and all its keys, as
// a writer does: one write bracket, everything written back at its end.
void InsertOne(TDataFile& t, bool golden_title = false) {
  t.BeginWrite();
  TRecord* e = t.NewRecordEntry();
  const std::uint32_t n = e->Number();
  std::vector<std::uint8_t> rec(e->Buffer().begin(), e->Buffer().end());
  testing_support::FillAllTypesRecord(t.Fields(), rec, n);
  record_values::PutNull(rec, t.Fields()[3]);
  if (!golden_title) record_values::PutString(rec, t.Fields()[1], "Title " + std::to_string(n));
  e->CopyFrom(rec);
  e->SetLogicalId(static_cast<std::int32_t>(n));
  t.MutableHeader().LastRecordId = n;
  t.MarkHeaderChanged();
  const std::vector<std::uint8_t> memo(700, 'm');
  int handle = 0;
  TBlobFile& blobs = t.BlobFile();
  if (blobs.OpenBlob(0, 4, n, TBlobOpenMode::ReadWrite, handle) != 0 ||
      blobs.WriteBlob(handle, 0, static_cast<std::int64_t>(memo.size()), memo.data()) != 0) {
    throw std::runtime_error("blob write failed");
  }
  blobs.AssignBlobRecord(n);
  blobs.FlushBlobs();
  blobs.StoreBlobRefs(e->Buffer());
  std::uint32_t first = 0;
  if (blobs.CloseBlob(handle, first) != 0) throw std::runtime_error("blob close failed");
  TIndexFile& index = t.IndexFile();
  for (int s = 0; s <= index.SecondaryCount(); ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    index.InsertKey(slot, index.BuildKey(slot, e->Buffer()), n);
  }
  index.InsertKey(kSystemSlot, TIndexFile::SystemKey(false, static_cast<std::int32_t>(n)), n);
  index.IncrementRecordCount();
  t.ReleaseRecord(e);
  t.WriteBuffers(false, true, false);
  t.EndWrite();
}

class IndexedTable : public ::testing::Test {
 protected:
  void SetUp() override { EngineInit(); }

  std::string Base() const { return dir_.File("t"); }

  // The findings of a verify of the closed table (empty: clean).
  std::vector<std::string> VerifyLog() const {
    TDataFile v;
    v.SetFileName(Base());
    v.SetExclusive(true);
    std::vector<std::string> log;
    v.LogCallback = [&](std::string_view line) { log.emplace_back(line); };
    const TRepairResult result = v.RepairTable(true);
    EXPECT_EQ(result == TRepairResult::kClean, log.empty());
    return log;
  }

  // A table of every field type with a primary key on the record id and
  // two secondary indexes.
  static TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields = AllTypesFields();
    def.Primary = IndexDef("", {1});
    def.Secondary = {IndexDef("ByDay", {3, 2}), IndexDef("Title", {2}, true, true)};
    return def;
  }

  void Create(const TTableDefinition& def) {
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.CreateTable(def);
  }

  os::testing::TempDir dir_;
};

TEST_F(IndexedTable, CreationStoresTheDefinitionsWithTheirKeySizes) {
  Create(Definition());
  TDataFile t;
  t.SetFileName(Base());
  t.Open();
  const TIndexFile& index = t.IndexFile();
  ASSERT_TRUE(index.IsOpen());
  EXPECT_FALSE(index.NoPrimaryKey());
  EXPECT_EQ(index.SecondaryCount(), 2);
  EXPECT_EQ(index.RecordCount(), 0u);
  // Record id 4 + 1; day 4 + 1, title 21 + 1, record id suffix 4; title 22.
  EXPECT_EQ(index.Descriptor(0).KeySize, 5u);
  EXPECT_EQ(index.Descriptor(0).Name, "");
  EXPECT_EQ(index.Descriptor(1).KeySize, 31u);
  EXPECT_EQ(index.Descriptor(1).Name, "ByDay");
  EXPECT_EQ(index.Descriptor(2).KeySize, 22u);
  EXPECT_EQ(index.Descriptor(2).CaseInsensitive, 1);
  EXPECT_EQ(index.Descriptor(kSystemSlot).Name, kSystemIndexName);
  t.Close();
  EXPECT_FALSE(t.IndexFile().IsOpen());

  // Without a primary index the table keeps physical order.
  TTableDefinition plain = Definition();
  plain.Primary.reset();
  std::filesystem::remove_all(dir_.path());
  std::filesystem::create_directories(dir_.path());
  Create(plain);
  t.Open();
  EXPECT_TRUE(t.IndexFile().NoPrimaryKey());
  EXPECT_TRUE(t.IndexFile().PhysicalOrder());
  EXPECT_EQ(t.IndexFile().SecondaryCount(), 2);
}

TEST_F(IndexedTable, DefinitionErrorsLeaveNoFiles) {
  struct Case {
    const char* what;
    TErrorCode code;
    void (*change)(TTableDefinition&);
  };
  const Case cases[] = {
      {"field number 0", kErrInvalidIndexField,
       [](TTableDefinition& d) { d.Secondary[0].FieldNumbers[0] = 0; }},
      {"field number past the fields", kErrInvalidIndexField,
       [](TTableDefinition& d) { d.Primary->FieldNumbers[0] = 17; }},
      {"blob key field", kErrInvalidIndexFieldType,
       [](TTableDefinition& d) { d.Secondary[1] = IndexDef("Memo", {4}); }},
      {"primary without fields", kErrInvalidKeySize,
       [](TTableDefinition& d) { d.Primary = IndexDef("", {}); }},
      {"secondary without fields", kErrInvalidKeySize,
       [](TTableDefinition& d) { d.Secondary[0] = IndexDef("None", {}); }},
      {"key over 1036 bytes", kErrInvalidKeySize,
       [](TTableDefinition& d) {
         for (int i = 0; i < 5; ++i) {
           d.Fields.push_back(Field(("Long" + std::to_string(i)).c_str(), kFldString, 250));
         }
         d.Secondary[0] = IndexDef("Long", {17, 18, 19, 20, 21}, true);
       }},
      {"17 key fields", kErrIndexLimits,
       [](TTableDefinition& d) {
         d.Secondary[0] = IndexDef("Many", {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
         d.Secondary[0].FieldCount = 17;
       }},
      {"empty name", kErrIndexNameMissing,
       [](TTableDefinition& d) { d.Secondary[0].Name.clear(); }},
      {"name starting with a digit", kErrInvalidIndexName,
       [](TTableDefinition& d) { d.Secondary[0].Name = "1st"; }},
      {"name of 31 characters", kErrInvalidIndexName,
       [](TTableDefinition& d) { d.Secondary[0].Name = std::string(31, 'n'); }},
      {"names equal ignoring case", kErrIndexExists,
       [](TTableDefinition& d) { d.Secondary[1].Name = "BYDAY"; }},
      {"31 secondary indexes", kErrIndexLimits,
       [](TTableDefinition& d) {
         d.Secondary.clear();
         for (int i = 0; i < 31; ++i) {
           d.Secondary.push_back(IndexDef(("I" + std::to_string(i)).c_str(), {2}));
         }
       }},
      {"33 secondary indexes", kErrIndexLimits,
       [](TTableDefinition& d) {
         d.Secondary.clear();
         for (int i = 0; i < 33; ++i) {
           d.Secondary.push_back(IndexDef(("I" + std::to_string(i)).c_str(), {2}));
         }
       }},
  };
  for (const Case& c : cases) {
    TTableDefinition def = Definition();
    c.change(def);
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    EXPECT_EQ(CodeOf([&] { t.CreateTable(def); }), c.code) << c.what;
    EXPECT_FALSE(t.IsOpen()) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << c.what;
  }
  // Thirty is the limit, not a fault.
  TTableDefinition thirty = Definition();
  thirty.Secondary.clear();
  for (int i = 0; i < 30; ++i) {
    thirty.Secondary.push_back(IndexDef(("I" + std::to_string(i)).c_str(), {2}));
  }
  Create(thirty);
}

TEST_F(IndexedTable, OpenChecksTheIndexDefinitionsAgainstTheFields) {
  struct Case {
    const char* what;
    TErrorCode code;
    bool opens_in_repair;
    void (*spoil)(std::vector<std::uint8_t>&);
  };
  // Offsets inside the index header: descriptor of slot s at 0x0E + 120 s.
  static constexpr std::size_t kSlot1 = 0x0E + 120;
  const Case cases[] = {
      {"field number past the fields", kErrHeaderCorrupt, true,
       [](auto& b) { b[kSlot1 + 54] = 40; }},
      {"blob field as key", kErrHeaderCorrupt, true, [](auto& b) { b[kSlot1 + 54] = 4; }},
      {"key size that the fields do not give", kErrHeaderCorrupt, true,
       [](auto& b) { b[kSlot1 + 31] = 30; }},
      {"field count that drops a field", kErrHeaderCorrupt, true,
       [](auto& b) { b[kSlot1 + 37] = 1; }},
      {"primary key fields in a table said to have none", kErrHeaderCorrupt, true,
       [](auto& b) { b[0xF8A] = 1; }},
      {"version 2", kErrWrongVersion, true, [](auto& b) { b[8] = 2; }},
  };
  Create(Definition());
  const std::string idx = Base() + ".IDX";
  const std::vector<std::uint8_t> good = ReadAll(idx);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    c.spoil(bad);
    testing_support::WriteBytes(idx, bad);
    for (bool repair : {false, true}) {
      TDataFile t;
      t.SetFileName(Base());
      t.SetExclusive(repair);
      t.SetRepairMode(repair);
      const TErrorCode code = CodeOf([&] { t.Open(); });
      if (repair && c.opens_in_repair) {
        EXPECT_EQ(code, 0) << c.what;
      } else {
        EXPECT_EQ(code, c.code) << c.what << (repair ? " (repair)" : "");
        EXPECT_FALSE(t.IsOpen()) << c.what;
        EXPECT_FALSE(t.IndexFile().IsOpen()) << c.what;
      }
    }
  }
  testing_support::WriteBytes(idx, good);
  TDataFile t;
  t.SetFileName(Base());
  t.Open();
}

TEST_F(IndexedTable, GoldenFilesReadByTheIndependentReaders) {
  Create(Definition());
  const std::string idx = Base() + ".IDX";
  const std::string dat = Base() + ".DAT";
  const std::string empty_slots =
      "slot 0 name= K=5 mode=0 unique=0 root=0 free=\n"
      "slot 1 name=ByDay K=31 mode=0 unique=0 root=0 free=\n"
      "slot 2 name=Title K=22 mode=0 unique=1 root=0 free=\n"
      "slot 31 name=Sys Deleted K=5 mode=0 unique=0 root=0 free=\n";
  EXPECT_EQ(
      testing_support::RunIndexReader(idx, dat),
      "version 3\nend 4096\nrecords 0\nnoprimary 0\n" + empty_slots + "keys match the records\n");
  EXPECT_EQ(ReadAll(idx).size(), 4096u);

  {
    TDataFile t;
    t.SetFileName(Base());
    t.Open();
    InsertOne(t, true);
  }
  // One leaf per index, allocated in the order the keys went in.
  const std::string zeros15 = "000000000000000000000000000000";
  EXPECT_EQ(testing_support::RunIndexReader(idx, dat),
            "version 3\nend 20480\nrecords 1\nnoprimary 0\n"
            "slot 0 name= K=5 mode=0 unique=0 root=4096 free=\n"
            "0180000001 1\n"
            "slot 1 name=ByDay K=31 mode=0 unique=0 root=8192 free=\n"
            "01800b4a7f014ec3a976c3a9" +
                zeros15 +
                "80000001 1\n"
                "slot 2 name=Title K=22 mode=0 unique=1 root=12288 free=\n"
                "014ec3a956c3a9" +
                zeros15 +
                " 1\n"
                "slot 31 name=Sys Deleted K=5 mode=0 unique=0 root=16384 free=\n"
                "0080000001 1\n"
                "keys match the records\n");
  const std::string dump = testing_support::RunReader(dat);
  const std::string header =
      "header change=2 block=512 next=2 last_id=1 first_deleted=0 record_size=112 fields=16 "
      "blobs=1 encrypted=0 lang=0 sort=0 creator=1,0 computed=0 description='' password=''\n";
  EXPECT_EQ(dump, testing_support::ExpectedAllTypesDump(true, header)) << dump;
}

TEST_F(IndexedTable, CrashInAWriteBackLeavesTheOldDataHeaderMarked) {
  Create(Definition());
  {
    TDataFile t;
    t.SetFileName(Base());
    t.Open();
    InsertOne(t);
  }
  const std::vector<std::string> ext = {".DAT", ".IDX", ".BLB"};
  std::vector<std::vector<std::uint8_t>> before;
  for (const std::string& e : ext) before.push_back(ReadAll(Base() + e));
  auto restore = [&] {
    for (std::size_t i = 0; i < ext.size(); ++i)
      testing_support::WriteBytes(Base() + ext[i], before[i]);
  };

  // A dry run counts the write calls of one insert and gives the state it
  // ends in.
  std::uint64_t writes = 0;
  {
    TDataFile t;
    t.SetFileName(Base());
    t.Open();
    os::SetIoFaults({});
    InsertOne(t);
    writes = os::WriteCallCount();
    os::ClearIoFaults();
  }
  std::vector<std::vector<std::uint8_t>> after;
  for (const std::string& e : ext) after.push_back(ReadAll(Base() + e));

  // The parts of the three files in the order they must reach the disk:
  // blob blocks, records, index pages, index header, blob header. The data
  // header goes first with the write-back mark and last without it.
  using Bytes = std::vector<std::uint8_t>;
  struct Part {
    const char* what;
    int file;
    std::size_t from;
    std::size_t to;
  };
  const Part parts[] = {
      {"blob blocks", 2, 512, SIZE_MAX},  {"records", 0, 127 + 768 * 16, SIZE_MAX},
      {"index pages", 1, 4096, SIZE_MAX}, {"index header", 1, 0, 4096},
      {"blob header", 2, 0, 512},
  };
  auto slice = [](const Bytes& b, std::size_t from, std::size_t to) {
    from = std::min(from, b.size());
    to = std::min(to, b.size());
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(to));
  };
  for (const Part& p : parts) {
    ASSERT_NE(slice(before[p.file], p.from, p.to), slice(after[p.file], p.from, p.to))
        << p.what << " is not changed by an insert";
  }
  ASSERT_GE(writes, std::size(parts) + 2);
  // One write-back raises the counter by one and leaves no mark.
  auto counter = [](const Bytes& dat) { return dat[0] | (dat[1] << 8) | (dat[2] << 16); };
  EXPECT_EQ(counter(after[0]), counter(before[0]) + 1);
  EXPECT_EQ(after[0][kDhWriteBackMark], 0);
  // The header's bytes that describe the table (all but the counter, the
  // last-update time, the header-changed byte and the mark with its record).
  auto described = [&](Bytes dat) {
    dat.resize(127);
    std::fill_n(dat.begin(), 4, 0);
    std::fill_n(dat.begin() + kDhLastUpdate, 8, 0);
    dat[kDhHeaderChanged] = 0;
    std::fill_n(dat.begin() + kDhWriteBackMark, 5, 0);
    return dat;
  };

  for (std::uint64_t k = 1; k <= writes; ++k) {
    restore();
    EXPECT_EXIT(
        {
          TDataFile t;
          t.SetFileName(Base());
          t.Open();
          os::SetIoFaults({.fail_write_at = k, .kill_at_write = true});
          InsertOne(t);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "")
        << "write " << k;
    std::vector<Bytes> now;
    for (const std::string& e : ext) now.push_back(ReadAll(Base() + e));
    // Complete parts form a prefix of the order: nothing is written before
    // everything that must precede it is on disk.
    std::string state;
    bool gap = false;
    bool out_of_order = false;
    bool any = false;
    for (const Part& p : parts) {
      const bool done = slice(now[p.file], p.from, p.to) == slice(after[p.file], p.from, p.to);
      state += std::string(p.what) + (done ? "=new " : "=old ");
      out_of_order |= gap && done;
      gap |= !done;
      any |= done;
    }
    EXPECT_FALSE(out_of_order) << "crash at write " << k << " of " << writes << ": " << state;
    // The killed writer never reached the data header's last write: it
    // still describes the table as it was, and once anything else was
    // written it carries the mark that makes every open refuse the table.
    EXPECT_EQ(described(now[0]), described(before[0])) << "write " << k;
    TDataFile reopened;
    reopened.SetFileName(Base());
    if (k == 1) {
      EXPECT_FALSE(any) << state;
      EXPECT_EQ(now[0], before[0]);
      EXPECT_EQ(CodeOf([&] { reopened.Open(); }), 0);
    } else {
      EXPECT_EQ(now[0][kDhWriteBackMark], 1) << "write " << k;
      // The insert writes the memo of the new record 2.
      EXPECT_EQ(now[0][kDhWriteBackRecord], 2) << "write " << k;
      EXPECT_EQ(counter(now[0]), counter(before[0]) + 1) << "write " << k;
      // The next handle that may write settles it as it opens: the table
      // opens, every record on disk is reachable, and verify is clean.
      EXPECT_EQ(CodeOf([&] { reopened.Open(); }), 0) << "write " << k;
      EXPECT_EQ(reopened.SettleCount(), 1u) << "write " << k;
      EXPECT_EQ(ReadAll(Base() + ".DAT")[kDhWriteBackMark], 0) << "write " << k;
      reopened.Close();
      EXPECT_EQ(VerifyLog(), std::vector<std::string>{}) << "write " << k;
    }
    if (k == writes) {
      EXPECT_EQ(state.find("=old"), std::string::npos) << state;
    }
  }
}

TEST_F(IndexedTable, HandleOpenAcrossACrashedWriteBackSettlesItUnderTheWriteBracket) {
  Create(Definition());
  TDataFile reader;
  reader.SetFileName(Base());
  reader.Open();
  EXPECT_EQ(CodeOf([&] { reader.BeginRead(); }), 0);
  reader.EndRead();
  // Another process dies in the middle of an insert's write-back.
  EXPECT_EXIT(
      {
        TDataFile t;
        t.SetFileName(Base());
        t.Open();
        os::SetIoFaults({.fail_write_at = 3, .kill_at_write = true});
        InsertOne(t);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // A handle that may only read cannot mend it: it refuses the table
  // instead of mixing old and new pages, and keeps refusing.
  TDataFile read_only;
  read_only.SetFileName(Base());
  read_only.SetReadOnly(true);
  EXPECT_EQ(CodeOf([&] { read_only.Open(); }), 0x2301);
  // The raised counter makes the reader read the header again; the mark it
  // finds is settled under the write bracket, while this handle stays
  // open, and the read goes on over the settled table.
  EXPECT_EQ(CodeOf([&] { reader.BeginRead(); }), 0);
  reader.EndRead();
  EXPECT_EQ(reader.SettleCount(), 1u);
  EXPECT_EQ(ReadAll(Base() + ".DAT")[kDhWriteBackMark], 0);
  // Another handle open all along sees the raised counters and reloads.
  EXPECT_EQ(CodeOf([&] { read_only.Open(); }), 0);
  read_only.Close();
  reader.Close();
  EXPECT_EQ(VerifyLog(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vellora::engine
