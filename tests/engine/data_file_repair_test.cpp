// Verify and repair of a table: damage fixtures with the log each must give,
// the state after the repair, and a clean verify (ours and the independent
// readers') afterwards; a verify changes no byte.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data_file.h"
#include "engine/index_verify.h"
#include "engine/session.h"
#include "platform/os/fault_injection.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/engine/record_ops_test_support.h"
#include "tests/platform/os/second_user.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using testing_support::AllTypesFields;
using testing_support::CodeOf;
using testing_support::IndexDef;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

using testing_support::ReadAll;

// Byte positions in a table of AllTypesFields (16 fields, records of 112).
constexpr std::size_t kRecords = kDataHeaderSize + 16 * kFieldDescSize;
constexpr std::size_t kRecordSize = 112;
std::size_t At(std::uint32_t n, std::size_t offset) {
  return kRecords + (n - 1) * kRecordSize + offset;
}
constexpr std::size_t kTitle = 9;  // null byte; the text follows
constexpr std::size_t kMemo = 36;  // null byte; the reference follows
constexpr std::size_t kDay = 31;
constexpr std::size_t kPrice = 61;
constexpr std::size_t kAt = 75;
std::size_t Desc(int field, std::size_t offset) {
  return kDataHeaderSize + static_cast<std::size_t>(field - 1) * kFieldDescSize + offset;
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

class Repair : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineInit();
    TTableDefinition def;
    def.Fields = AllTypesFields();
    def.Primary = IndexDef("", {1});
    def.Secondary = {IndexDef("ByDay", {3, 2}), IndexDef("Title", {2}, true, true)};
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.CreateTable(def);
    t.SetExclusive(false);
    t.Open();
    for (int i = 1; i <= 3; ++i) Insert(t, "Title " + std::to_string(i));
    t.Close();
  }

  // A record of every type with a memo of its own and all its keys.
  static void Insert(TDataFile& t, const std::string& title) {
    testing_support::InsertWithKeys(t, [&](Bytes& rec, std::int32_t id) {
      testing_support::FillAllTypesRecord(t.Fields(), rec, static_cast<std::uint32_t>(id));
      record_values::PutString(rec, t.Fields()[1], title);
      record_values::PutNull(rec, t.Fields()[3]);
    });
    // The memo goes in with a write of its own.
    t.BeginWrite();
    TRecord* e = nullptr;
    const std::uint32_t n = t.Header().NextRecord - 1;
    ASSERT_TRUE(t.GetRecordEntry(n, false, false, true, e));
    const std::string memo(600 + n, 'm');
    int handle = 0;
    ASSERT_EQ(t.BlobFile().OpenBlob(0, 4, n, TBlobOpenMode::ReadWrite, handle), 0);
    ASSERT_EQ(
        t.BlobFile().WriteBlob(handle, 0, static_cast<std::int64_t>(memo.size()), memo.data()), 0);
    t.BlobFile().AssignBlobRecord(n);
    t.BlobFile().FlushBlobs();
    t.BlobFile().StoreBlobRefs(e->Buffer());
    e->MarkDirty();
    std::uint32_t first = 0;
    ASSERT_EQ(t.BlobFile().CloseBlob(handle, first), 0);
    t.ReleaseRecord(e);
    t.WriteBuffers(false, true, false);
    t.EndWrite();
  }

  std::string Base() const { return dir_.File("t"); }
  std::string Dat() const { return Base() + ".DAT"; }
  std::string Idx() const { return Base() + ".IDX"; }
  std::string Blb() const { return Base() + ".BLB"; }

  Lines Run(bool verify_only,
            std::vector<std::pair<std::int32_t, std::int32_t>>* progress = nullptr) {
    Lines lines;
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.LogCallback = [&](std::string_view line) { lines.emplace_back(line); };
    if (progress != nullptr) {
      t.ProgressCallback = [&](std::int32_t n, std::int32_t pct) {
        progress->emplace_back(n, pct);
      };
    }
    // A verify never mends and a repair never stops at the findings.
    EXPECT_NE(t.RepairTable(verify_only),
              verify_only ? TRepairResult::kFixed : TRepairResult::kFound);
    EXPECT_FALSE(t.IsOpen());
    EXPECT_FALSE(t.RepairMode());
    if (!verify_only) {
      copy_ = t.LastRepairCopy();
    }
    return lines;
  }

  // A clean table: our verify finds nothing, a normal open succeeds, the
  // index pages verify, and the independent readers see consistent files
  // whose keys match the records.
  void ExpectClean(const std::string& what) {
    EXPECT_EQ(Run(true), Lines{}) << what;
    TDataFile t;
    t.SetFileName(Base());
    EXPECT_EQ(CodeOf([&] { t.Open(); }), 0) << what;
    t.Close();
    EXPECT_TRUE(VerifyIndexImage(ReadAll(Idx())).Clean()) << what;
    const std::string dump = testing_support::RunReader(Dat());
    EXPECT_EQ(dump.find("FAULT"), std::string::npos) << what << "\n" << dump;
    const std::string keys = testing_support::RunIndexReader(Idx(), Dat());
    EXPECT_NE(keys.find("keys match the records"), std::string::npos) << what << "\n" << keys;
  }

  os::testing::TempDir dir_;
  std::string copy_;
};

TEST_F(Repair, CleanTableGivesNoFindings) {
  std::vector<std::pair<std::int32_t, std::int32_t>> progress;
  EXPECT_EQ(Run(false, &progress), Lines{});
  EXPECT_EQ(progress,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 33}, {2, 66}, {3, 100}}));
  ExpectClean("clean");
}

struct Fixture {
  const char* what;
  void (*damage)(Bytes& dat, Bytes& idx);
  Lines log;  // as the repair words it
  // The state after the repair, checked on the data file.
  void (*after)(const Bytes& dat);
};

const Fixture kFixtures[] = {
    {"half a record at the end",
     [](Bytes& d, Bytes&) { d.resize(d.size() + 50, 0xAB); },
     {"Physical records not aligned on even record size boundaries, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d.size(), kRecords + 3 * kRecordSize); }},
    {"half a record and a header that counts it",
     [](Bytes& d, Bytes&) {
       d.resize(d.size() + 50, 0);
       Put32(d, kDhNextRecord, 5);
     },
     {"Physical records not aligned on even record size boundaries, error fixed",
      "Physical record count not correct, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(Get32(d, kDhNextRecord), 4u); }},
    {"field offset",
     [](Bytes& d, Bytes&) { d[Desc(3, 90)] += 1; },
     {"Invalid field offset for field Day in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[Desc(3, 90)], 31); }},
    {"field name length past the name",
     [](Bytes& d, Bytes&) { d[Desc(3, 2)] = 184; },
     {"Invalid field name length for field Day in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[Desc(3, 2)], 3); }},
    {"field number",
     [](Bytes& d, Bytes&) { d[Desc(3, 0)] = 9; },
     {"Invalid field number for field Day in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[Desc(3, 0)], 3); }},
    {"record size that fits nothing",
     [](Bytes& d, Bytes&) { d[kDhRecordSize] = 120; },
     {"Invalid physical record length in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[kDhRecordSize], 112); }},
    {"blob field count",
     [](Bytes& d, Bytes&) { d[kDhBlobFieldCount] = 2; },
     {"Invalid BLOB field count in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[kDhBlobFieldCount], 1); }},
    {"logical id 0",
     [](Bytes& d, Bytes&) { Put32(d, At(2, 5), 0); },
     {"Logical record ID for physical record # 2 is invalid, error fixed"},
     [](const Bytes& d) {
       EXPECT_EQ(Get32(d, At(2, 5)), 4u);
       EXPECT_EQ(Get32(d, kDhLastRecordId), 4u);
     }},
    {"logical id used twice",
     [](Bytes& d, Bytes&) { Put32(d, At(3, 5), 1); },
     {"Logical record ID for physical record # 3 is a duplicate, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(Get32(d, At(3, 5)), 4u); }},
    // Ids numbered after a last id above the top would be negative.
    {"last id above the id range, and a record with id 0",
     [](Bytes& d, Bytes&) {
       Put32(d, kDhLastRecordId, 0xFFFFFF50u);
       Put32(d, At(2, 5), 0);
     },
     {"Logical record ID for physical record # 2 is invalid, error fixed",
      "Invalid next available record ID (auto-increment), error fixed"},
     [](const Bytes& d) {
       EXPECT_EQ(Get32(d, At(2, 5)), 4u);
       EXPECT_EQ(Get32(d, kDhLastRecordId), 4u);
     }},
    {"last id below the ids in use",
     [](Bytes& d, Bytes&) { Put32(d, kDhLastRecordId, 1); },
     {"Invalid next available record ID (auto-increment), error fixed"},
     [](const Bytes& d) { EXPECT_EQ(Get32(d, kDhLastRecordId), 3u); }},
    {"memo beyond the blob file",
     [](Bytes& d, Bytes&) { Put32(d, At(2, kMemo + 1), 512 * 400); },
     {"Invalid BLOB offset into BLOB file for physical record # 2, error fixed"},
     [](const Bytes& d) {
       EXPECT_EQ(d[At(2, kMemo)], 0);
       EXPECT_EQ(Get32(d, At(2, kMemo + 1)), 0u);
     }},
    {"negative memo reference",
     [](Bytes& d, Bytes&) { Put32(d, At(1, kMemo + 1), 0xFFFFFE00u); },
     {"Invalid BLOB offset into BLOB file for physical record # 1, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[At(1, kMemo)], 0); }},
    {"two records with one unique key",
     [](Bytes& d, Bytes&) { d[At(3, kTitle + 7)] = '1'; },
     {"Error rebuilding index keys for physical record # 3, error fixed but physical record "
      "deleted"},
     [](const Bytes& d) {
       EXPECT_EQ(d[At(3, 0)], 1);
       EXPECT_EQ(Get32(d, kDhFirstDeleted), 3u);
       EXPECT_EQ(d[At(3, kMemo)], 0) << "the deleted record's memo is freed";
     }},
    {"deleted byte 7",
     [](Bytes& d, Bytes&) { d[At(2, 0)] = 7; },
     {"Deleted flag for physical record # 2 is invalid, error fixed"},
     [](const Bytes& d) {
       EXPECT_EQ(d[At(2, 0)], 1);
       EXPECT_EQ(Get32(d, kDhFirstDeleted), 2u);
     }},
    // Texts that do not convert would fail every new record and every step
    // past an end of the table; a default of zero bytes, a maximum out of
    // range.
    {"default and maximum texts that do not convert",
     [](Bytes& d, Bytes&) {
       d[Desc(6, 196)] = 3;
       std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(Desc(6, 197)), 3, 0);
       const std::string max = "70000";
       d[Desc(13, 145)] = static_cast<std::uint8_t>(max.size());
       std::copy(max.begin(), max.end(), d.begin() + static_cast<std::ptrdiff_t>(Desc(13, 146)));
     },
     {"Invalid default, min or max validity check for field Small in data file header, error "
      "fixed",
      "Invalid default, min or max validity check for field Word in data file header, error "
      "fixed"},
     [](const Bytes& d) {
       EXPECT_EQ(d[Desc(6, 196)], 0);
       EXPECT_EQ(d[Desc(13, 145)], 0);
     }},
    // The flag, not the whole definition under it, is the damage: the
    // primary index stays.
    {"no-primary-key flag over a primary index with key fields",
     [](Bytes&, Bytes& i) { i[kHdrNoPrimaryKey] = 1; },
     {"No primary key flag in index file header over a whole primary index definition, error "
      "fixed - primary index kept"},
     [](const Bytes&) {}},
    {"write-back left unfinished",
     [](Bytes& d, Bytes&) { d[kDhWriteBackMark] = 1; },
     {"Unfinished write-back marked in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[kDhWriteBackMark], 0); }},
    {"write-back left unfinished in a memo",
     [](Bytes& d, Bytes&) {
       d[kDhWriteBackMark] = 1;
       Put32(d, kDhWriteBackRecord, 2);
     },
     {"Unfinished write-back marked in data file header, error fixed"},
     [](const Bytes& d) {
       EXPECT_EQ(d[kDhWriteBackMark], 0);
       EXPECT_EQ(Get32(d, kDhWriteBackRecord), 0u);
       // Its chain reads whole and agrees with its size: a note saved in
       // full is never thrown away for the mark alone.
       EXPECT_NE(d[At(2, kMemo)], 0) << "the memo whose chain reads whole stays";
       EXPECT_NE(d[At(1, kMemo)], 0);
       EXPECT_NE(d[At(3, kMemo)], 0);
     }},
    // A value that does not read as its type is damage to its record: the
    // record is dropped (it stays in the copy aside), never kept half-null.
    {"date outside the calendar",
     [](Bytes& d, Bytes&) { Put32(d, At(2, kDay + 1), 0x7FFFFFFF); },
     {"Invalid value (a date outside the calendar) in field Day for physical record # 2, error "
      "fixed - record dropped"},
     [](const Bytes& d) {
       EXPECT_EQ(d[At(2, 0)], 1) << "the record is a deleted slot";
       EXPECT_EQ(d[At(1, 0)], 0);
       EXPECT_EQ(d[At(3, 0)], 0);
     }},
    {"BCD out of range and a time past the day",
     [](Bytes& d, Bytes&) {
       Put32(d, At(3, kPrice + 1), 0xFFFFFFF0u);
       Put32(d, At(3, kPrice + 5), 0x7FFFFFFFu);
       Put32(d, At(1, kAt + 1), 86400000);
     },
     {"Invalid value (a time outside the day) in field At for physical record # 1, error fixed - "
      "record dropped",
      "Invalid value (a BCD value out of range) in field Price for physical record # 3, error "
      "fixed - record dropped"},
     [](const Bytes& d) {
       EXPECT_EQ(d[At(1, 0)], 1);
       EXPECT_EQ(d[At(2, 0)], 0);
       EXPECT_EQ(d[At(3, 0)], 1);
     }},
    // Inside the header's count: a zeroed record, a burst that emptied a
    // required field, and one that turned record 1's unique title into
    // intact record 3's and spoiled its date. The damaged record goes;
    // the intact one keeps its place and its key.
    {"record zeroed inside the count",
     [](Bytes& d, Bytes&) {
       std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(At(2, 0)), kRecordSize, 0);
     },
     {"Physical record # 2 holds no record, error fixed - record dropped"},
     [](const Bytes& d) {
       EXPECT_EQ(d[At(2, 0)], 1);
       EXPECT_EQ(Get32(d, kDhFirstDeleted), 2u);
     }},
    {"required field emptied inside the count",
     [](Bytes& d, Bytes&) { d[At(3, kTitle)] = 0; },
     {"Required field Title is empty for physical record # 3, error fixed - record dropped"},
     [](const Bytes& d) {
       EXPECT_EQ(d[At(3, 0)], 1);
       EXPECT_EQ(d[At(1, 0)], 0);
     }},
    {"a damaged record with the unique key of an intact one",
     [](Bytes& d, Bytes&) {
       std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(At(3, kTitle)), 22,
                   d.begin() + static_cast<std::ptrdiff_t>(At(1, kTitle)));
       Put32(d, At(1, kDay + 1), 0x7FFFFFFF);
     },
     {"Invalid value (a date outside the calendar) in field Day for physical record # 1, error "
      "fixed - record dropped"},
     [](const Bytes& d) {
       EXPECT_EQ(d[At(1, 0)], 1) << "the damaged record goes";
       EXPECT_EQ(d[At(3, 0)], 0) << "the intact record stays";
       EXPECT_EQ(Get32(d, At(3, 5)), 3u);
     }},
    {"wrong data file version",
     [](Bytes& d, Bytes&) { d[kDhVersion] = 2; },
     {"Invalid version in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[kDhVersion], 3); }},
    // Taken from the descriptors, the file size and the record size, which
    // agree; rebuilding from fifteen descriptors would misread every record.
    {"field count",
     [](Bytes& d, Bytes&) { d[kDhFieldCount] = 15; },
     {"Invalid field count in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(d[kDhFieldCount], 16); }},
    // The memos' chains and the file's length agree on 512.
    {"blob block size",
     [](Bytes& d, Bytes&) { d[kDhBlobBlockSize + 1] = 4; },
     {"Invalid BLOB block size in data file header, error fixed"},
     [](const Bytes& d) { EXPECT_EQ(Get32(d, kDhBlobBlockSize), 512u); }},
    // The stored key size carries the record id suffix: the index was not
    // unique, and trusting the flag could delete records.
    {"unique flag over a key size with the record id suffix",
     [](Bytes&, Bytes& i) { i[kHdrDescriptors + kDescriptorSize + 35] = 1; },
     {"Unique flag of secondary index ByDay disagrees with its key size, error fixed - unique "
      "flag removed"},
     [](const Bytes&) {}},
    // Count and key size agree on Title's one field: the number after it
    // is a stray byte, not a second key field.
    {"a field number past an index's field count",
     [](Bytes&, Bytes& i) { i[kHdrDescriptors + 2 * kDescriptorSize + 56] = 1; },
     {"Invalid field number 1 past the field count in secondary index Title, error fixed - field "
      "number cleared"},
     [](const Bytes&) {}},
    {"index name starting with a digit",
     [](Bytes&, Bytes& i) { i[0x0E + 120 + 1] = '9'; },
     {"Invalid index name for secondary index _9yDay, error fixed - added underscore"},
     [](const Bytes&) {}},
};

TEST_F(Repair, DamageFixturesGiveTheirLogAndVerifyCleanAfter) {
  const Bytes good_dat = ReadAll(Dat());
  const Bytes good_idx = ReadAll(Idx());
  const Bytes good_blb = ReadAll(Blb());
  for (const Fixture& f : kFixtures) {
    Bytes dat = good_dat;
    Bytes idx = good_idx;
    f.damage(dat, idx);
    testing_support::WriteBytes(Dat(), dat);
    testing_support::WriteBytes(Idx(), idx);
    testing_support::WriteBytes(Blb(), good_blb);

    // A verify words each finding as not fixed (the key rebuild is the
    // repair's alone) and changes no byte.
    Lines expected_verify;
    bool rebuilds = false;
    for (std::string line : f.log) {
      if (line.find("Error rebuilding") != std::string::npos) {
        rebuilds = true;
        continue;
      }
      // What the mend did goes with it.
      const std::size_t at = line.find(", error fixed");
      if (at != std::string::npos) line = line.substr(0, at) + ", error not fixed";
      expected_verify.push_back(line);
    }
    // A record whose keys the rebuild refuses disagrees with the indexes
    // that still hold its old keys: verify finds that in the index file.
    Lines verified = Run(true);
    const auto in_index = [&](const std::string& line) {
      return line.find(" in index file " + Idx() + " ") != std::string::npos;
    };
    EXPECT_EQ(std::any_of(verified.begin(), verified.end(), in_index), rebuilds) << f.what;
    std::erase_if(verified, in_index);
    EXPECT_EQ(verified, expected_verify) << f.what;
    EXPECT_EQ(ReadAll(Dat()), dat) << f.what;
    EXPECT_EQ(ReadAll(Idx()), idx) << f.what;
    EXPECT_EQ(ReadAll(Blb()), good_blb) << f.what;

    EXPECT_EQ(Run(false), f.log) << f.what;
    // The damaged files were kept aside, as they were.
    EXPECT_EQ(copy_, Dat() + ".BAK") << f.what;
    EXPECT_EQ(ReadAll(Dat() + ".BAK"), dat) << f.what;
    EXPECT_EQ(ReadAll(Idx() + ".BAK"), idx) << f.what;
    f.after(ReadAll(Dat()));
    ExpectClean(f.what);
    for (const char* ext : {".DAT.BAK", ".IDX.BAK", ".BLB.BAK"})
      std::filesystem::remove(Base() + ext);
  }
}

// Damage in the index or blob file that a normal open or read would trip
// on: verify finds it and names that file; repair mends it.
TEST_F(Repair, IndexAndBlobDamageIsFoundInItsOwnFile) {
  struct Case {
    const char* what;
    bool in_index;
    void (*damage)(Bytes& idx, Bytes& blb);
  };
  const Case cases[] = {
      {"index version", true, [](Bytes& i, Bytes&) { i[kHdrVersion] = 4; }},
      {"index cut short", true, [](Bytes& i, Bytes&) { i.resize(i.size() - 100); }},
      {"index end position", true, [](Bytes& i, Bytes&) { Put32(i, kHdrEndPosition, 0x10000); }},
      {"index page", true, [](Bytes& i, Bytes&) { std::fill_n(i.begin() + 4096, 64, 0xEE); }},
      {"index order flag", true,
       [](Bytes& i, Bytes&) { i[kHdrDescriptors + kDescriptorSize + 33] = 7; }},
      {"index key field order flag", true,
       [](Bytes& i, Bytes&) { i[kHdrDescriptors + 2 * kDescriptorSize + 38] = 2; }},
      {"blob version", false, [](Bytes&, Bytes& b) { b[8] = 4; }},
      {"blob end position", false, [](Bytes&, Bytes& b) { Put32(b, 13, 512 * 40); }},
  };
  const Bytes good_dat = ReadAll(Dat());
  const Bytes good_idx = ReadAll(Idx());
  const Bytes good_blb = ReadAll(Blb());
  for (const Case& c : cases) {
    Bytes idx = good_idx;
    Bytes blb = good_blb;
    c.damage(idx, blb);
    testing_support::WriteBytes(Dat(), good_dat);
    testing_support::WriteBytes(Idx(), idx);
    testing_support::WriteBytes(Blb(), blb);
    const std::string file = (c.in_index ? "Index file " + Idx() : "Blob file " + Blb()) + ": ";
    // A normal open that trips on the damage names the damaged file.
    try {
      TDataFile open;
      open.SetFileName(Base());
      open.Open();
      open.Close();
    } catch (const EKovrinEngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.in_index ? Idx() : Blb()), std::string::npos)
          << c.what << ": " << e.what();
    }
    const Lines found = Run(true);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [&](const std::string& line) { return line.starts_with(file); }))
        << c.what << ": " << (found.empty() ? "nothing found" : found.front());
    for (const std::string& line : found) {
      EXPECT_TRUE(line.ends_with(", error not fixed")) << c.what << ": " << line;
    }
    Run(false);
    ExpectClean(c.what);
    EXPECT_EQ(ReadAll(Dat() + ".BAK"), good_dat) << c.what;
    for (const char* ext : {".DAT.BAK", ".IDX.BAK", ".BLB.BAK"})
      std::filesystem::remove(Base() + ext);
  }
}

// Damage a repair cannot settle without losing what the table defines: an
// index whose only field is gone (a normal open would refuse the table), a
// unique index whose records collide once its changed definition is read.
// Repair must not call that mended, nor take the unique flag away: it says
// so and puts every file back.
TEST_F(Repair, ARepairThatWouldLoseADefinitionPutsTheFilesBack) {
  struct Case {
    const char* what;
    void (*damage)(Bytes& idx);
    const char* line;  // a line the log must hold
  };
  const Case cases[] = {
      {"an index's only field gone",
       [](Bytes& i) { i[kHdrDescriptors + kDescriptorSize + 54] = 0; },
       "Invalid key size of 4 for secondary index ByDay, error not fixed"},
      {"an index's second field gone",
       [](Bytes& i) { i[kHdrDescriptors + kDescriptorSize + 56] = 0; },
       "Invalid field number 0 in secondary index ByDay, error not fixed"},
      {"unique index moved onto a field whose values repeat",
       [](Bytes& i) { i[kHdrDescriptors + 2 * kDescriptorSize + 54] = 5; },
       "Duplicate keys in 2 records for unique secondary index Title, whose definition is in "
       "doubt, error not fixed"},
  };
  const Bytes good_idx = ReadAll(Idx());
  for (const Case& c : cases) {
    Bytes idx = good_idx;
    c.damage(idx);
    testing_support::WriteBytes(Idx(), idx);
    const Bytes dat = ReadAll(Dat());
    const Bytes blb = ReadAll(Blb());
    Lines lines;
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.LogCallback = [&](std::string_view line) { lines.emplace_back(line); };
    EXPECT_EQ(t.RepairTable(false), TRepairResult::kNotFixed) << c.what;
    ASSERT_FALSE(lines.empty()) << c.what;
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.ends_with(", error not fixed")) << c.what << ": " << line;
    }
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.starts_with(c.line); }))
        << c.what << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(),
              "The table could not be repaired; its files are as they were before the repair, "
              "error not fixed")
        << c.what;
    EXPECT_EQ(ReadAll(Dat()), dat) << c.what;
    EXPECT_EQ(ReadAll(Idx()), idx) << c.what;
    EXPECT_EQ(ReadAll(Blb()), blb) << c.what;
    // Nothing new beside the files: a copy of unchanged files would only
    // pile up with every repair that cannot settle the table.
    for (const char* ext : {".DAT.BAK", ".IDX.BAK", ".BLB.BAK"})
      EXPECT_FALSE(std::filesystem::exists(Base() + ext)) << c.what << ext;
  }
}

// The deleted-record chain of a table with a primary key (head 4, then 2)
// and the link field of each live record (its own number): verify finds
// each break, repair rebuilds it and says so, and the next insert, which
// takes a record from the chain, works.
TEST_F(Repair, DeletedChainBreaksAreFoundAndRebuilt) {
  {
    TDataFile t;
    t.SetFileName(Base());
    t.Open();
    Insert(t, "Title 4");
    Insert(t, "Title 5");
    for (const std::uint32_t n : {2u, 4u}) {
      testing_support::GotoPhysical(t, n);
      t.DeleteRecord(true);
    }
    t.Close();
  }
  ExpectClean("two deleted records");
  const Bytes good_dat = ReadAll(Dat());
  const Bytes good_idx = ReadAll(Idx());
  const Bytes good_blb = ReadAll(Blb());
  ASSERT_EQ(Get32(good_dat, kDhFirstDeleted), 4u);
  ASSERT_EQ(Get32(good_dat, At(4, 1)), 2u);
  struct Case {
    std::size_t at;  // where a 4-byte value goes
    std::uint32_t value;
    const char* line;  // the verify's finding
  };
  const std::string chain = "Deleted record chain in data file";
  const Case cases[] = {
      {kDhFirstDeleted, 3, " starts at physical record # 3, which is a live record"},
      {kDhFirstDeleted, 9, " starts at physical record # 9, which is past the file"},
      {kDhFirstDeleted, 2, " holds 1 of 2 deleted records"},
      {kDhFirstDeleted, 0, " holds 0 of 2 deleted records"},
      {At(4, 1), 4,
       " links physical record # 4 to physical record # 4, which is on it already (a loop)"},
      {At(2, 1), 4,
       " links physical record # 2 to physical record # 4, which is on it already (a loop)"},
      {At(4, 1), 5, " links physical record # 4 to physical record # 5, which is a live record"},
      {At(3, 1), 1, "Link field of physical record # 3 does not name its own record"},
  };
  for (const Case& c : cases) {
    Bytes dat = good_dat;
    Put32(dat, c.at, c.value);
    testing_support::WriteBytes(Dat(), dat);
    testing_support::WriteBytes(Idx(), good_idx);
    testing_support::WriteBytes(Blb(), good_blb);
    const std::string line = (c.line[0] == ' ' ? chain : std::string()) + c.line;
    EXPECT_EQ(Run(true), Lines{line + ", error not fixed"}) << line;
    EXPECT_EQ(ReadAll(Dat()), dat) << line;
    EXPECT_EQ(Run(false), Lines{line + ", error fixed"}) << line;
    ExpectClean(line);
    TDataFile t;
    t.SetFileName(Base());
    t.Open();
    Bytes rec(t.RecordBufferSize());
    t.InitRecord(rec);
    record_values::PutString(rec, t.Fields()[1], "Title 9");
    EXPECT_EQ(CodeOf([&] { t.InsertRecord(rec, true); }), 0) << line;
    EXPECT_EQ(t.Header().FirstDeleted, 2u) << line << ": the insert took the chain's head";
    t.Close();
    ExpectClean(line + ", then an insert");
    for (const char* ext : {".DAT.BAK", ".IDX.BAK", ".BLB.BAK"})
      std::filesystem::remove(Base() + ext);
  }
}

// The index file's header against the definitions it still holds: a
// secondary index count that lost or gained slots, a unique flag that went
// while the key size kept its form. Verify finds it; repair restores the
// definitions and keeps every unique flag. A zeroed first sector leaves
// trees in the file that no definition names: "not fixed", naming the file.
TEST_F(Repair, IndexDefinitionsComeBackFromTheHeaderOrTheRepairSaysNotFixed) {
  const Bytes good_idx = ReadAll(Idx());
  const Bytes good_dat = ReadAll(Dat());
  const Bytes good_blb = ReadAll(Blb());
  const std::size_t title_unique = kHdrDescriptors + 2 * kDescriptorSize + 35;
  ASSERT_EQ(good_idx[kHdrSecondaryCount], 2);
  ASSERT_EQ(good_idx[title_unique], 1);
  struct Case {
    const char* what;
    void (*damage)(Bytes& idx);
    const char* line;  // the repair's first line; empty: not fixed
  };
  const Case cases[] = {
      {"count 2 -> 0", [](Bytes& i) { i[kHdrSecondaryCount] = 0; },
       "Invalid secondary index count 0 in index file header for 2 index definitions, error fixed"},
      {"count 2 -> 1", [](Bytes& i) { i[kHdrSecondaryCount] = 1; },
       "Invalid secondary index count 1 in index file header for 2 index definitions, error fixed"},
      {"count 2 -> 3", [](Bytes& i) { i[kHdrSecondaryCount] = 3; },
       "Invalid secondary index count 3 in index file header for 2 index definitions, error fixed"},
      {"unique flag of Title gone",
       [](Bytes& i) { i[kHdrDescriptors + 2 * kDescriptorSize + 35] = 0; },
       "Unique flag of secondary index Title disagrees with its key size, error fixed - unique "
       "flag restored"},
      {"first sector zeroed", [](Bytes& i) { std::fill_n(i.begin(), 512, 0); }, ""},
      {"header page zeroed", [](Bytes& i) { std::fill_n(i.begin(), kIndexHeaderSize, 0); }, ""},
  };
  for (const Case& c : cases) {
    Bytes idx = good_idx;
    c.damage(idx);
    testing_support::WriteBytes(Dat(), good_dat);
    testing_support::WriteBytes(Idx(), idx);
    testing_support::WriteBytes(Blb(), good_blb);
    EXPECT_FALSE(Run(true).empty()) << c.what << ": verify finds it";
    EXPECT_EQ(ReadAll(Idx()), idx) << c.what;
    const Lines log = Run(false);
    ASSERT_FALSE(log.empty()) << c.what;
    if (std::string(c.line).empty()) {
      EXPECT_EQ(log.front(), "Index file " + Idx() +
                                 " holds 4 index trees, but its header defines 2 indexes: index "
                                 "definitions are lost, error not fixed")
          << c.what;
      EXPECT_EQ(ReadAll(Idx()), idx) << c.what << ": not fixed, and the index file changed";
      EXPECT_EQ(ReadAll(Dat()), good_dat) << c.what;
      continue;
    }
    EXPECT_EQ(log.front(), c.line) << c.what << ::testing::PrintToString(log);
    ExpectClean(c.what);
    const Bytes now = ReadAll(Idx());
    EXPECT_EQ(now[kHdrSecondaryCount], 2) << c.what;
    EXPECT_EQ(now[title_unique], 1) << c.what << ": the unique flag went";
    for (int slot = 0; slot <= 2; ++slot) {
      const std::size_t at = kHdrDescriptors + slot * kDescriptorSize;
      TIndexDescriptor was = DecodeDescriptor(std::span(good_idx).subspan(at, kDescriptorSize));
      TIndexDescriptor is = DecodeDescriptor(std::span(now).subspan(at, kDescriptorSize));
      was.Root = is.Root = was.FreeHead = is.FreeHead = 0;
      EXPECT_EQ(is, was) << c.what << ": definition in slot " << slot;
    }
    for (const char* ext : {".DAT.BAK", ".IDX.BAK", ".BLB.BAK"})
      std::filesystem::remove(Base() + ext);
  }
}

TEST_F(Repair, StoredRecordSizeThatFitsTheFileStopsTheRepair) {
  // Title declared one longer: the descriptors now ask for 113-byte records,
  // which the file does not hold; the header's 112 still fits it.
  Bytes dat = ReadAll(Dat());
  dat[Desc(2, 86)] = 21;
  testing_support::WriteBytes(Dat(), dat);
  const Bytes idx = ReadAll(Idx());
  const Lines log = Run(false);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2],
            "Invalid physical record length in data file header, error not fixed");
  EXPECT_EQ(log.back(),
            "The table could not be repaired; its files are as they were before the repair, error "
            "not fixed");
  for (const std::string& line : log) {
    EXPECT_NE(line.find("not fixed"), std::string::npos) << line;
  }
  EXPECT_EQ(ReadAll(Dat()), dat) << "nothing was cut or rewritten";
  EXPECT_EQ(ReadAll(Idx()), idx);
  EXPECT_FALSE(std::filesystem::exists(Dat() + ".BAK"));
}

// A repair that mends keeps one set of copies, the last; one with nothing
// to mend keeps none. Earlier sets, also the numbered ones ("t.DAT.BAK2")
// an older version left, never pile up nor stop a repair.
TEST_F(Repair, OneSetOfCopiesIsKeptAndNoneWhenNothingWasMended) {
  namespace fs = std::filesystem;
  auto entries = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  };
  const std::set<std::string> table = {"t.BLB", "t.DAT", "t.IDX"};
  std::set<std::string> old_sets = table;
  for (int n = 2; n <= 99; ++n) {
    for (const std::string& name : table) {
      const std::string copy = name + ".BAK" + std::to_string(n);
      testing_support::WriteBytes(dir_.File(copy), {1});
      old_sets.insert(copy);
    }
  }
  EXPECT_EQ(Run(false), Lines{});
  EXPECT_EQ(copy_, "");
  EXPECT_EQ(entries(), old_sets) << "nothing mended, nothing new";
  std::set<std::string> one_set = table;
  for (const std::string& name : table) one_set.insert(name + ".BAK");
  for (int round = 1; round <= 9; ++round) {
    const bool damaged = round % 3 != 0;
    Bytes idx = ReadAll(Idx());
    if (damaged) std::fill_n(idx.begin() + 4096, 64, static_cast<std::uint8_t>(0xE0 + round));
    testing_support::WriteBytes(Idx(), idx);
    const Lines log = Run(false);
    const std::string what = "round " + std::to_string(round);
    EXPECT_EQ(log.empty(), !damaged) << what;
    EXPECT_EQ(copy_, damaged ? Dat() + ".BAK" : "") << what;
    EXPECT_EQ(entries(), one_set) << what;
    if (damaged) {
      EXPECT_EQ(ReadAll(Idx() + ".BAK"), idx) << what;
    }
    ExpectClean(what);
  }
}

TEST_F(Repair, Preconditions) {
  struct Case {
    const char* what;
    TErrorCode code;
    bool verify_only;
    void (*setup)(TDataFile&);
  };
  const Case cases[] = {
      {"open handle", kErrFileInUse, false, [](TDataFile& t) { t.Open(); }},
      {"shared handle", kErrMustBeExclusive, false, [](TDataFile& t) { t.SetExclusive(false); }},
      {"read-only repair", kErrAccessDenied, false, [](TDataFile& t) { t.SetReadOnly(true); }},
      {"read-only verify", 0, true, [](TDataFile& t) { t.SetReadOnly(true); }},
  };
  for (const Case& c : cases) {
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    c.setup(t);
    EXPECT_EQ(CodeOf([&] { (void)t.RepairTable(c.verify_only); }), c.code) << c.what;
    EXPECT_FALSE(t.RepairMode()) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(Dat() + ".BAK"));
}

// The calendar names its files in lower case, the engine builds upper-case
// extensions, and open finds a file whatever its case. Whatever a repair
// ends in, it works on the files that are there: nothing appears beside
// them under another case, "not fixed" and a refused repair leave every
// file as it was, and a mended table opens under the name it had.
TEST_F(Repair, EveryOutcomeKeepsTheFilesUnderTheNamesTheyHaveOnDisk) {
  struct Names {
    const char* dat;
    const char* idx;
    const char* blb;
  };
  const Names spellings[] = {
      {"t.dat", "t.idx", "t.blb"}, {"t.DAT", "t.IDX", "t.BLB"}, {"t.Dat", "t.iDx", "t.Blb"}};
  enum class Damage { kMendable, kHopeless, kReadOnlyBlob };
  const Bytes good_dat = ReadAll(Dat());
  const Bytes good_idx = ReadAll(Idx());
  const Bytes good_blb = ReadAll(Blb());
  namespace fs = std::filesystem;
  for (const Names& n : spellings) {
    for (const bool with_extension : {false, true}) {
      for (const Damage damage : {Damage::kMendable, Damage::kHopeless, Damage::kReadOnlyBlob}) {
        const std::string what = std::string(n.dat) +
                                 (with_extension ? " by full name" : " by name") + " damage " +
                                 std::to_string(static_cast<int>(damage));
        for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove(e.path());
        Bytes dat = good_dat;
        Bytes idx = good_idx;
        if (damage == Damage::kMendable) std::fill_n(idx.begin() + 4096, 64, 0xEE);
        if (damage == Damage::kHopeless) dat[Desc(2, 86)] = 21;  // record size the file lacks
        testing_support::WriteBytes(dir_.File(n.dat), dat);
        testing_support::WriteBytes(dir_.File(n.idx), idx);
        testing_support::WriteBytes(dir_.File(n.blb), good_blb);
        if (damage == Damage::kReadOnlyBlob) {
          fs::permissions(dir_.File(n.blb),
                          fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        TDataFile t;
        t.SetFileName(with_extension ? dir_.File(n.dat) : Base());
        t.SetExclusive(true);
        std::optional<TRepairResult> result;
        TErrorCode code = 0;
        std::string message;
        try {
          result = t.RepairTable(false);
        } catch (const EKovrinEngineError& e) {
          code = e.ErrorCode();
          message = e.what();
        }
        std::set<std::string> expected = {n.dat, n.idx, n.blb};
        std::set<std::string> present;
        for (const auto& e : fs::directory_iterator(dir_.path()))
          present.insert(e.path().filename().string());
        if (damage == Damage::kMendable) {
          EXPECT_EQ(result, std::optional(TRepairResult::kFixed)) << what;
          for (const char* name : {n.dat, n.idx, n.blb})
            expected.insert(std::string(name) + ".BAK");
          EXPECT_EQ(present, expected) << what;
          EXPECT_EQ(ReadAll(dir_.File(n.idx) + ".BAK"), idx) << what;
          TDataFile again;
          again.SetFileName(dir_.File(n.dat));
          again.SetExclusive(true);
          EXPECT_EQ(again.RepairTable(true), TRepairResult::kClean) << what;
          again.SetExclusive(false);
          EXPECT_EQ(CodeOf([&] { again.Open(); }), 0) << what;
          EXPECT_EQ(again.GetRecordCount(), 3u) << what;
          again.Close();
          continue;
        }
        if (damage == Damage::kHopeless) {
          EXPECT_EQ(result, std::optional(TRepairResult::kNotFixed)) << what;
        } else {
          EXPECT_EQ(code, kErrAccessDenied) << what;
          EXPECT_NE(message.find(n.blb), std::string::npos) << what << ": " << message;
        }
        EXPECT_EQ(present, expected) << what;
        EXPECT_EQ(ReadAll(dir_.File(n.dat)), dat) << what;
        EXPECT_EQ(ReadAll(dir_.File(n.idx)), idx) << what;
        EXPECT_EQ(ReadAll(dir_.File(n.blb)), good_blb) << what;
        fs::permissions(dir_.File(n.blb), fs::perms::owner_all);
      }
    }
  }
}

// ---- A data folder other local users share

// Damage the repairs below meet: one it mends, and one it works on and then
// must put back (an index descriptor that lost its field: the rebuilt
// table would not open).
struct TDamage {
  const char* what;
  TRepairResult result;
  void (*damage)(Bytes& dat, Bytes& idx);
};
const TDamage kSharedDamage[] = {
    {"mended index page", TRepairResult::kFixed,
     [](Bytes&, Bytes& idx) { std::fill_n(idx.begin() + 4096, 64, 0xEE); }},
    {"index definition, put back", TRepairResult::kNotFixed,
     [](Bytes&, Bytes& idx) { idx[kHdrDescriptors + kDescriptorSize + 54] = 0; }},
};

class SharedFolderRepair : public Repair {
 protected:
  void SetUp() override {
    Repair::SetUp();
    good_dat_ = ReadAll(Dat());
    good_idx_ = ReadAll(Idx());
    good_blb_ = ReadAll(Blb());
    testing_support::WriteBytes(victim_.File("private"), Bytes(300, 'p'));
    ::chmod(victim_.File("private").c_str(), 0600);
  }
  void TearDown() override { os::SetBeforeOpenHook({}); }

  // The folder holds the table's three files, damaged, and nothing else.
  void Lay(const TDamage& d) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove(e.path());
    Bytes dat = good_dat_;
    Bytes idx = good_idx_;
    d.damage(dat, idx);
    testing_support::WriteBytes(Dat(), dat);
    testing_support::WriteBytes(Idx(), idx);
    testing_support::WriteBytes(Blb(), good_blb_);
  }

  std::optional<TRepairResult> RepairOnce(std::string* error = nullptr, Lines* log = nullptr) {
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    if (log != nullptr) t.LogCallback = [log](std::string_view line) { log->emplace_back(line); };
    try {
      return t.RepairTable(false);
    } catch (const EKovrinEngineError& e) {
      if (error != nullptr) *error = e.what();
      return std::nullopt;
    }
  }

  // Every regular file of the folder holds bytes.
  void ExpectNothingEmptied(const std::string& what) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      if (!e.is_regular_file()) continue;
      EXPECT_GT(e.file_size(), 0u) << what << ": " << e.path();
    }
  }

  // Every record is there and the table verifies clean.
  void ExpectEveryRecord(const std::string& what) {
    TDataFile t;
    t.SetFileName(Base());
    EXPECT_EQ(CodeOf([&] { t.Open(); }), 0) << what;
    if (t.IsOpen()) {
      EXPECT_EQ(t.GetRecordCount(), 3u) << what;
      t.Close();
    }
    EXPECT_EQ(Run(true), Lines{}) << what;
  }

  os::testing::TempDir victim_;
  Bytes good_dat_;
  Bytes good_idx_;
  Bytes good_blb_;
};

// Another user of the folder swaps the entry at a name the repair is about
// to open, at that very moment: for a link to a private file of the user
// who repairs, or a FIFO. Every open by name of every repair below is hit
// in turn. Nothing is ever written through the link nor waited on at the
// FIFO, no file is emptied, "repaired" only comes with a table that
// verifies clean, and every record is still there once the other user's
// entry is taken away again.
TEST_F(SharedFolderRepair, AnEntrySwappedInAtEveryOpenIsNeverFollowed) {
  testing::MakeShared(dir_.path());
  enum class Swap { kLink, kFifo };
  const std::string victim = victim_.File("private");
  const testing::TFileState victim_before = testing::StateOf(victim);
  int attempts = 0;
  int victim_changes = 0;
  int named_copies = 0;
  std::set<std::string> covered;
  for (const TDamage& d : kSharedDamage) {
    Lay(d);
    std::vector<std::string> opens;
    os::SetBeforeOpenHook([&](const std::string& path) { opens.push_back(path); });
    EXPECT_EQ(RepairOnce(), std::optional(d.result)) << d.what;
    os::SetBeforeOpenHook({});
    ASSERT_GT(opens.size(), 10u) << d.what;
    for (std::size_t k = 0; k < opens.size(); ++k) {
      for (const Swap swap : {Swap::kLink, Swap::kFifo}) {
        Lay(d);
        const std::string what = std::string(d.what) + ", open " + std::to_string(k) + " of " +
                                 opens[k] + (swap == Swap::kLink ? ", link" : ", FIFO");
        std::size_t call = 0;
        std::string swapped;
        std::string moved;
        os::SetBeforeOpenHook([&](const std::string& path) {
          if (call++ != k || path.rfind(dir_.path() + "/", 0) != 0) return;
          swapped = path;
          moved = path + ".moved";
          const bool done = testing::AsSecondUser([&] {
            if (::rename(path.c_str(), moved.c_str()) != 0 && errno != ENOENT) return false;
            return swap == Swap::kLink ? ::symlink(victim.c_str(), path.c_str()) == 0
                                       : ::mkfifo(path.c_str(), 0666) == 0;
          });
          EXPECT_TRUE(done) << what;
        });
        Lines log;
        const std::optional<TRepairResult> result = RepairOnce(nullptr, &log);
        os::SetBeforeOpenHook({});
        ++attempts;
        if (swapped.empty()) continue;
        // A copy left beside the files after "not fixed" is named in the
        // log, with the file it stands for.
        if (result == std::optional(TRepairResult::kNotFixed)) {
          for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = e.path().string();
            if (!name.ends_with(".BAK")) continue;
            ++named_copies;
            EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                    [&](const std::string& line) {
                                      return line.find("kept in " + name) != std::string::npos;
                                    }))
                << what << ": " << name;
          }
        }
        covered.insert(d.what + std::to_string(k));
        if (testing::StateOf(victim) != victim_before) ++victim_changes;
        EXPECT_EQ(testing::StateOf(victim), victim_before) << what;
        // The other user's entry goes, and what it moved aside comes back.
        ::unlink(swapped.c_str());
        ::rename(moved.c_str(), swapped.c_str());
        ExpectNothingEmptied(what);
        if (result == std::optional(TRepairResult::kFixed)) {
          EXPECT_EQ(Run(true), Lines{}) << what;
        }
        // What the repair left settles with one more repair, every record
        // kept.
        if (result != std::optional(TRepairResult::kFixed)) RepairOnce();
        if (d.result == TRepairResult::kFixed) ExpectEveryRecord(what);
      }
    }
  }
  EXPECT_EQ(victim_changes, 0);
  std::printf(
      "link swaps: %d attempts, %zu opens covered, %d writes through a link, %d copies left and "
      "named\n",
      attempts, covered.size(), victim_changes, named_copies);
}

// A group folder (set-group-id, 2770) where another member made the table:
// the files are that member's, writable by the group. A repair by this
// member keeps their owner, group and mode, whether it mends the table or
// puts everything back, and never leaves a file empty.
TEST_F(SharedFolderRepair, ATableAnotherMemberOfTheGroupOwnsIsRepairedInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users of one group needs root";
  constexpr uid_t kOwner = 65534;
  constexpr gid_t kGroup = 65534;
  constexpr uid_t kMember = 4321;
  ASSERT_EQ(::chown(dir_.path().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 02770), 0);
  for (const TDamage& d : kSharedDamage) {
    Lay(d);
    const Bytes dat = ReadAll(Dat());
    const Bytes idx = ReadAll(Idx());
    for (const std::string& f : {Dat(), Idx(), Blb()}) {
      ASSERT_EQ(::chown(f.c_str(), kOwner, kGroup), 0);
      ASSERT_EQ(::chmod(f.c_str(), 0660), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::DropInheritedFiles();
      if (::setgroups(1, &kGroup) != 0 || ::setgid(kMember) != 0 || ::setuid(kMember) != 0) {
        ::_exit(20);
      }
      const std::optional<TRepairResult> result = RepairOnce();
      ::_exit(result ? static_cast<int>(*result) : 21);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << d.what;
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(d.result)) << d.what;
    for (const std::string& f : {Dat(), Idx(), Blb()}) {
      struct stat st {};
      ASSERT_EQ(::lstat(f.c_str(), &st), 0) << d.what << ": " << f;
      EXPECT_EQ(st.st_uid, kOwner) << d.what << ": " << f;
      EXPECT_EQ(st.st_gid, kGroup) << d.what << ": " << f;
      EXPECT_EQ(st.st_mode & 07777, 0660u) << d.what << ": " << f;
      EXPECT_GT(st.st_size, 0) << d.what << ": " << f;
    }
    if (d.result == TRepairResult::kNotFixed) {
      EXPECT_EQ(ReadAll(Dat()), dat) << d.what;
      EXPECT_EQ(ReadAll(Idx()), idx) << d.what;
      EXPECT_EQ(ReadAll(Blb()), good_blb_) << d.what;
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) {
        ++entries;
      }
      EXPECT_EQ(entries, 3u) << d.what << ": nothing is left beside the files";
    } else {
      EXPECT_EQ(ReadAll(Idx() + ".BAK"), idx) << d.what;
      struct stat st {};
      ASSERT_EQ(::lstat((Dat() + ".BAK").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0660u) << "a copy is no more readable than its file";
      EXPECT_EQ(st.st_gid, kGroup);
      ExpectEveryRecord(d.what);
    }
  }
}

// A data file made huge and sparse (its records in the first blocks, a
// hole after them) whose repair stops: the file keeps its size and its
// blocks on disk, and nothing is left beside it.
TEST_F(SharedFolderRepair, AHugeSparseFileThatIsNotFixedKeepsItsBlocks) {
  Bytes dat = good_dat_;
  dat[Desc(2, 86)] = 21;  // record size the file lacks: the repair stops
  testing_support::WriteBytes(Dat(), dat);
  const std::uint64_t huge = dat.size() + std::uint64_t{kRecordSize} * (std::uint64_t{1} << 20);
  std::filesystem::resize_file(Dat(), huge);
  struct stat before {};
  ASSERT_EQ(::stat(Dat().c_str(), &before), 0);
  EXPECT_EQ(RepairOnce(), std::optional(TRepairResult::kNotFixed));
  struct stat after {};
  ASSERT_EQ(::stat(Dat().c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_LE(after.st_blocks, before.st_blocks + 8);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 3u);
}

}  // namespace
}  // namespace vellora::engine
