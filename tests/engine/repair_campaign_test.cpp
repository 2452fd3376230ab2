// The damage campaign: copies of small sound tables, each with one byte of
// a header or descriptor changed, a file cut short, or an index page or
// blob block spoiled; after each, verify and repair must be honest:
//  * verify finds something, or the table opens, every index walks whole
//    both ways, and every record, field and memo reads;
//  * repair ends clean or fixed - then the table verifies clean, opens,
//    reads whole, and every record the damage did not touch is there with
//    the same field bytes and memo - or it ends "not fixed" and the three
//    files are byte for byte as the damage left them.
// Beside single bytes it spoils what a table's life can leave behind: an
// index file from an earlier state of the same table, index pages swapped,
// leaf entries naming the wrong record, an indexed value changed inside a
// record, bytes appended to the data file, and read-only files; inside the
// records the header counts, bursts of noise, zeroed sectors and pages, a
// damaged record given another record's unique key, and a broken deleted
// chain; in the index header, a wrong index count and zeroed sectors.
// Whatever the damage, a repair that ends clean empties no file and keeps
// every index definition and unique flag. Every copy
// is stored under one of the spellings the calendar and the engine use
// (lower, upper and mixed case) and repaired by its name with or without
// the extension; whatever the outcome, no file appears beside the table's
// under another name, and after a repair every index agrees with the
// records (the verify after it compares them).
// The suite runs a sample (one value per byte of the data header, chosen
// bytes of the descriptors and index slots); REPAIR_CAMPAIGN_LONG runs
// every byte of every header and descriptor with up to five values.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/blob_format.h"
#include "engine/data_file.h"
#include "engine/index_format.h"
#include "engine/session.h"
#include "engine/stored_values.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Field;
using testing_support::IndexDef;
using testing_support::ReadAll;
using testing_support::WriteBytes;

#ifdef REPAIR_CAMPAIGN_LONG
constexpr bool kLong = true;
#else
constexpr bool kLong = false;
#endif

// One record as callers read it: stored field bytes (null byte and value)
// by field position, memos by field position.
struct RecordImage {
  std::uint32_t Physical = 0;
  std::map<std::size_t, Bytes> Values;
  std::map<std::size_t, Bytes> Memos;
  bool operator==(const RecordImage& o) const { return Values == o.Values && Memos == o.Memos; }
};
using TableImage = std::map<std::int32_t, RecordImage>;  // by logical id

struct Files {
  Bytes Dat;
  Bytes Idx;
  std::optional<Bytes> Blb;
};

// A table to damage.
struct Kind {
  const char* Name;
  TTableDefinition Definition;
  int Records;
};

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds;
  {
    // Every field type, a primary key on the id, a non-unique and a unique
    // case-insensitive secondary index, memos.
    Kind k{"every type", {}, 10};
    k.Definition.Fields = testing_support::AllTypesFields();
    k.Definition.Fields[1].MinValue.clear();
    k.Definition.Fields[1].MaxValue.clear();
    k.Definition.Primary = IndexDef("", {1});
    k.Definition.Secondary = {IndexDef("ByDay", {3, 2}), IndexDef("Title", {2}, true, true)};
    kinds.push_back(std::move(k));
  }
  {
    // No primary key; a unique index over two fields and a plain one.
    Kind k{"no primary key", {}, 12};
    k.Definition.Fields = {Field("ID", kFldInteger, 0, kSubAutoInc), Field("Name", kFldString, 16),
                           Field("Code", kFldInteger), Field("Note", kFldBlob, 0, kSubMemo),
                           Field("When", kFldDateTime)};
    k.Definition.Secondary = {IndexDef("ByName", {2}), IndexDef("NameCode", {2, 3}, true)};
    kinds.push_back(std::move(k));
  }
  {
    // A primary key on a field of its own, a unique secondary; no memos.
    Kind k{"primary on code", {}, 12};
    k.Definition.Fields = {Field("Code", kFldInteger), Field("Day", kFldDate),
                           Field("Price", kFldBcd, 0, 0, 2), Field("Label", kFldString, 8)};
    k.Definition.Fields[0].Required = 1;
    k.Definition.Primary = IndexDef("", {1});
    k.Definition.Secondary = {IndexDef("ByLabel", {4}, true), IndexDef("ByDay", {2})};
    kinds.push_back(std::move(k));
  }
  return kinds;
}

void PutValue(TDataFile& t, Bytes& rec, const TFieldDesc& f, int i) {
  std::uint8_t b[16] = {};
  auto put = [&](const void* p, std::size_t n) {
    std::memcpy(b, p, n);
    t.PutFieldValue(1, f.FieldNumber, false, std::span(b, f.PhysSize), rec);
  };
  switch (f.Type) {
    case kFldString: {
      const std::string s = std::string("Row ") + static_cast<char>('A' + i);
      std::vector<std::uint8_t> text(f.PhysSize, 0);
      std::memcpy(text.data(), s.data(), std::min<std::size_t>(s.size(), f.Size));
      t.PutFieldValue(1, f.FieldNumber, false, text, rec);
      return;
    }
    case kFldDate: {
      const std::int32_t day = 739900 + i * 3;
      return put(&day, 4);
    }
    case kFldTime: {
      const std::int32_t ms = 3600000 * (i % 24);
      return put(&ms, 4);
    }
    case kFldDateTime: {
      const double ms = (739900.0 + i) * 86400000.0 + 1000.0 * i;
      return put(&ms, 8);
    }
    case kFldBcd: {
      const std::int64_t v = (100 + i) * 10 + 2;
      return put(&v, 8);
    }
    case kFldFloat: {
      const double v = 0.5 + i;
      return put(&v, 8);
    }
    case kFldBoolean:
    case kFldSmallInt:
    case kFldWord: {
      const std::int16_t v = static_cast<std::int16_t>(i % 2 == 0 ? i : 1);
      return put(&v, 2);
    }
    case kFldInteger: {
      const std::int32_t v = 1000 + 7 * i;
      return put(&v, 4);
    }
    case kFldBlob:
      return;
    default: {
      Bytes raw(f.PhysSize, static_cast<std::uint8_t>(0x30 + i));
      t.PutFieldValue(1, f.FieldNumber, false, raw, rec);
      return;
    }
  }
}

// Records from .. to - 1 of the kind's pattern, as a caller inserts them.
void AddRecords(TDataFile& t, int from, int to) {
  for (int i = from; i < to; ++i) {
    Bytes rec(t.RecordBufferSize());
    t.InitRecord(rec);
    for (const TFieldDesc& f : t.CursorFields()) {
      if (f.IsAutoInc()) continue;
      PutValue(t, rec, f, i);
      // One memo of one block, one of three, some none.
      if (f.IsBlob() && i % 3 != 2) {
        ASSERT_EQ(t.OpenBlob(1, f.FieldNumber, TBlobOpenMode::ReadWrite, rec), 0);
        const std::string memo(i % 3 == 0 ? 100 + i : 1200 + i, static_cast<char>('a' + i));
        ASSERT_EQ(
            t.WriteBlob(1, f.FieldNumber, 0,
                        std::span(reinterpret_cast<const std::uint8_t*>(memo.data()), memo.size()),
                        rec),
            0);
      }
    }
    t.InsertRecord(rec, false);
    // As the dataset does after a post: the blob belongs to this record.
    for (const TFieldDesc& f : t.CursorFields()) {
      if (f.IsBlob() && t.IsBlobOpen(1, f.FieldNumber, rec)) {
        ASSERT_EQ(t.CloseBlob(1, f.FieldNumber, rec), 0);
      }
    }
  }
}

// Deletes the record at position `at` of the kind's first secondary index.
void DeleteInOrder(TDataFile& t, const Kind& kind, int at) {
  t.SelectIndex(kind.Definition.Secondary.front().Name);
  t.GotoFirst();
  Bytes rec(t.RecordBufferSize());
  for (int i = 0; i < at; ++i) ASSERT_EQ(t.ReadNext(rec), 0);
  t.DeleteRecord(false);
}

void CreateKind(const std::string& base, const Kind& kind) {
  {
    TDataFile t;
    t.SetFileName(base);
    t.SetExclusive(true);
    t.CreateTable(kind.Definition);
  }
  TDataFile t;
  t.SetFileName(base);
  t.Open();
  AddRecords(t, 0, kind.Records);
  // One deleted record, so the deleted chain and freed blocks are there.
  DeleteInOrder(t, kind, 2);
  t.Close();
}

// The same table later on: two records more and one other deleted.
void EvolveKind(const std::string& base, const Kind& kind) {
  TDataFile t;
  t.SetFileName(base);
  t.Open();
  AddRecords(t, kind.Records, kind.Records + 2);
  DeleteInOrder(t, kind, 4);
  t.Close();
}

// How the table's files are named on disk, and whether the repair is
// given the data file's name with its extension.
struct Spelling {
  const char* Dat;
  const char* Idx;
  const char* Blb;
  bool ByExtension;
};
constexpr Spelling kSpellings[] = {
    {".DAT", ".IDX", ".BLB", false}, {".dat", ".idx", ".blb", false},
    {".Dat", ".iDx", ".Blb", true},  {".dat", ".idx", ".blb", true},
    {".DAT", ".IDX", ".BLB", true},  {".Dat", ".iDx", ".Blb", false},
};
constexpr Spelling kUpper = kSpellings[0];

Files Load(const std::string& base, const Spelling& s = kUpper) {
  Files f{ReadAll(base + s.Dat), ReadAll(base + s.Idx), std::nullopt};
  if (std::filesystem::exists(base + s.Blb)) f.Blb = ReadAll(base + s.Blb);
  return f;
}

void Store(const std::string& base, const Files& f, const Spelling& s = kUpper) {
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(base).parent_path(), ec)) {
    std::filesystem::remove(e.path(), ec);
  }
  WriteBytes(base + s.Dat, f.Dat);
  WriteBytes(base + s.Idx, f.Idx);
  if (f.Blb) WriteBytes(base + s.Blb, *f.Blb);
}

// The names of the files in base's folder.
std::set<std::string> Listing(const std::string& base) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(base).parent_path(), ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Reads the table as a caller does: every index both ways, every record's
// fields and memos. An empty answer means the table failed to read whole.
std::optional<TableImage> ReadWhole(const std::string& base, std::string& why) {
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.SetReadOnly(true);
  TableImage image;
  try {
    t.Open();
    const auto& fields = t.CursorFields();
    const std::vector<std::string> walks = t.WalkEveryIndex([&](std::span<std::uint8_t> rec) {
      RecordImage r;
      r.Physical = RecordLink(rec);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDesc& f = fields[i];
        if (!f.IsStored()) continue;
        const std::string fault = StoredValueFault(f, rec);
        if (!fault.empty() && why.empty()) why = "field " + f.Name + ": " + fault;
        if (!f.IsBlob()) {
          r.Values[i] = Bytes(rec.begin() + f.Offset, rec.begin() + f.Offset + 1 + f.PhysSize);
        } else if (rec[f.Offset] != 0) {
          const TErrorCode code = t.ReadWholeMemo(f.FieldNumber, rec, r.Memos[i]);
          if (code != 0 && why.empty()) why = "memo of " + f.Name + " code " + std::to_string(code);
        }
      }
      image[RecordLogicalId(rec)] = r;
    });
    if (!walks.empty()) why = walks.front();
    if (!why.empty()) return std::nullopt;
    t.Close();
  } catch (const EKovrinEngineError& e) {
    why = e.what();
    return std::nullopt;
  }
  return image;
}

// Any engine error escaping verify or repair of a damaged table is a
// finding of the campaign.
std::optional<TRepairResult> Repair(const std::string& base, bool verify_only,
                                    std::vector<std::string>& log, TErrorCode* raised = nullptr) {
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.LogCallback = [&](std::string_view line) { log.emplace_back(line); };
  try {
    return t.RepairTable(verify_only);
  } catch (const EKovrinEngineError& e) {
    log.push_back(std::string("raised ") + e.what());
    if (raised != nullptr) *raised = e.ErrorCode();
    return std::nullopt;
  }
}

// Rows a repair's log says it dropped: records past the header's count
// that were no records, and records deleted for a duplicate key.
long RowsDropped(const std::vector<std::string>& log) {
  long rows = 0;
  for (const std::string& line : log) {
    if (line.find("physical records past the record count") != std::string::npos) {
      rows += std::atol(line.c_str());
    } else if (line.find("physical record deleted") != std::string::npos ||
               line.ends_with("record dropped")) {
      ++rows;
    }
  }
  return rows;
}

// The unique flag of every index slot.
Bytes UniqueFlags(const Bytes& idx) {
  Bytes flags;
  for (int s = 0; s < kSlotCount; ++s) {
    const std::size_t at = kHdrDescriptors + s * kDescriptorSize;
    if (at + kDescriptorSize > idx.size()) break;
    flags.push_back(DecodeDescriptor(std::span(idx).subspan(at, kDescriptorSize)).Unique);
  }
  return flags;
}

// What an index file defines, apart from names (a repair may mark one with
// an underscore): whether there is a primary key, and each index's key
// fields and unique flag. An empty answer for a file too short to tell.
std::vector<int> Definitions(const Bytes& idx) {
  if (idx.size() < kIndexHeaderSize) return {};
  const TIndexHeader h =
      DecodeIndexHeader(std::span(idx).first(kIndexHeaderSize), THeaderCheck::Repair, "t");
  std::vector<int> defs = {h.NoPrimaryKey != 0 ? 1 : 0, h.SecondaryCount};
  for (int s = h.NoPrimaryKey != 0 ? 1 : 0; s <= h.SecondaryCount; ++s) {
    const TIndexDescriptor& d = h.Slots[s];
    defs.push_back(-1);
    // A primary index is unique whatever its flag says.
    defs.push_back(s == 0 ? 1 : d.Unique);
    for (int i = 0; i < d.FieldCount && i < kMaxKeyFields; ++i) defs.push_back(d.FieldNumbers[i]);
  }
  return defs;
}

// Physical records whose memo blocks lie in a byte range of the blob file.
std::set<std::uint32_t> OwnersOfBlobRange(const Bytes& blb, std::uint32_t block_size,
                                          std::size_t from, std::size_t to) {
  std::set<std::uint32_t> owners;
  for (std::size_t at = kBlobHeaderSize; at + block_size <= blb.size(); at += block_size) {
    if (at + block_size <= from || at >= to) continue;
    const TBlockHeader h = DecodeBlockHeader(std::span(blb).subspan(at, kBlobBlockHeaderSize));
    owners.insert(h.Owner);
  }
  return owners;
}

struct Counts {
  int Copies = 0;
  int Found = 0;
  int ReadWholeUnfound = 0;
  int Clean = 0;
  int Fixed = 0;
  int NotFixed = 0;
  int Refused = 0;
  long RecordsKept = 0;
  long RecordsTouched = 0;
  long RowsDropped = 0;
};

// What a damage promises beyond the two honest outcomes.
struct Expect {
  // The records the damaged copy holds, when not those of the sound table.
  const TableImage* Image = nullptr;
  // Verify must find it (the damage shows in what callers read).
  bool Found = false;
  // The table's files are sound apart from rows past the record count: a
  // repair mends it and keeps every unique flag.
  bool Mended = false;
  // The file (0 data, 1 index, 2 blob) made read-only: a repair is refused
  // and changes nothing.
  int ReadOnly = -1;
};

class RepairCampaign : public ::testing::Test {
 protected:
  void SetUp() override { EngineInit(); }

  std::string Base() const { return dir_.File("t"); }

  // One damaged copy: files as damaged, and the physical records whose own
  // bytes (or memo blocks) the damage reached.
  void Try(const std::string& what, const Files& damaged, const std::set<std::uint32_t>& touched) {
    Try("bytes", what, damaged, touched, {});
  }

  void Try(const std::string& group, const std::string& what, const Files& damaged,
           const std::set<std::uint32_t>& touched, const Expect& expect) {
    Counts& c = groups_[group];
    ++counts_.Copies;
    ++c.Copies;
    const Spelling& sp =
        std::getenv("CAMPAIGN_UPPER") ? kUpper : kSpellings[spelling_++ % std::size(kSpellings)];
    Store(Base(), damaged, sp);
    const char* exts[] = {sp.Dat, sp.Idx, sp.Blb};
    if (expect.ReadOnly >= 0) {
      std::filesystem::permissions(Base() + exts[expect.ReadOnly],
                                   std::filesystem::perms::owner_read |
                                       std::filesystem::perms::group_read |
                                       std::filesystem::perms::others_read);
    }
    const std::string name = sp.ByExtension ? Base() + sp.Dat : Base();
    const std::set<std::string> names = Listing(Base());
    const std::string spelled =
        what + " (files t" + sp.Dat + (sp.ByExtension ? ", by full name)" : ")");
    std::vector<std::string> verify_log;
    const std::optional<TRepairResult> verify = Repair(name, true, verify_log);
    if (!verify) {
      ADD_FAILURE() << spelled << ": verify " << verify_log.back();
      return;
    }
    std::string why;
    if (verify == TRepairResult::kClean) {
      EXPECT_TRUE(verify_log.empty()) << spelled;
      EXPECT_FALSE(expect.Found) << spelled << ": verify found nothing";
      const bool whole = ReadWhole(name, why).has_value();
      EXPECT_TRUE(whole) << spelled << ": verify found nothing, but " << why;
      if (!whole) ++counts_.ReadWholeUnfound;
    } else {
      EXPECT_EQ(verify, TRepairResult::kFound) << spelled;
      EXPECT_FALSE(verify_log.empty()) << spelled;
      ++counts_.Found;
      ++c.Found;
    }
    const Files after_verify = Load(Base(), sp);
    EXPECT_TRUE(after_verify.Dat == damaged.Dat && after_verify.Idx == damaged.Idx &&
                after_verify.Blb == damaged.Blb)
        << spelled << ": verify changed a file";
    EXPECT_EQ(Listing(Base()), names) << spelled << ": verify left a file";

    std::vector<std::string> log;
    TErrorCode raised = 0;
    const std::optional<TRepairResult> result = Repair(name, false, log, &raised);
    auto unchanged = [&](const char* outcome) {
      const Files now = Load(Base(), sp);
      EXPECT_TRUE(now.Dat == damaged.Dat)
          << spelled << ": " << outcome << ", but the data file changed";
      EXPECT_TRUE(now.Idx == damaged.Idx)
          << spelled << ": " << outcome << ", but the index file changed";
      EXPECT_TRUE(now.Blb == damaged.Blb)
          << spelled << ": " << outcome << ", but the blob file changed";
      EXPECT_EQ(Listing(Base()), names) << spelled << ": " << outcome << ", but files were left";
    };
    if (expect.ReadOnly >= 0) {
      EXPECT_EQ(raised, kErrAccessDenied) << spelled << ": " << (log.empty() ? "" : log.back());
      ++c.Refused;
      unchanged("refused");
      return;
    }
    if (!result) {
      ADD_FAILURE() << spelled << ": repair " << log.back();
      return;
    }
    auto show = [&] {
      std::string text;
      for (const std::string& line : log) text += "\n  " + line;
      return text;
    };
    if (result == TRepairResult::kNotFixed) {
      ++counts_.NotFixed;
      ++c.NotFixed;
      EXPECT_FALSE(expect.Mended) << spelled << ": not fixed" << show();
      unchanged("not fixed");
      EXPECT_FALSE(log.empty()) << spelled;
      return;
    }
    EXPECT_TRUE(result == TRepairResult::kClean || result == TRepairResult::kFixed) << spelled;
    if (result == TRepairResult::kClean) {
      ++counts_.Clean;
      ++c.Clean;
      EXPECT_EQ(verify, TRepairResult::kClean) << spelled << ": verify found, repair said clean";
    } else {
      ++counts_.Fixed;
      ++c.Fixed;
    }
    c.RowsDropped += RowsDropped(log);
    // The files the table had, under their own names, and copies of them.
    const std::set<std::string> now = Listing(Base());
    for (const std::string& file : names) {
      EXPECT_TRUE(now.contains(file)) << spelled << ": repaired, but " << file << " is gone";
    }
    for (const std::string& file : now) {
      const bool copy = file.ends_with(".BAK") && names.contains(file.substr(0, file.size() - 4));
      // A blob file the descriptors call for, where there was none.
      std::string lower = file;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const bool new_blob = !damaged.Blb && lower == "t.blb";
      EXPECT_TRUE(names.contains(file) || copy || new_blob)
          << spelled << ": repaired, and left " << file << " beside the table";
    }
    if (expect.Mended) {
      EXPECT_EQ(UniqueFlags(Load(Base(), sp).Idx), UniqueFlags(damaged.Idx))
          << spelled << ": a unique flag went" << show();
    }
    {
      // Whatever the damage, a repair that ends clean empties no file and
      // keeps every index the table defines, unique flags and all.
      const Files repaired = Load(Base(), sp);
      EXPECT_GE(repaired.Dat.size(), kDataHeaderSize) << spelled << ": data file emptied";
      EXPECT_GE(repaired.Idx.size(), kIndexHeaderSize) << spelled << ": index file emptied";
      // A stored key size that disagrees with the key fields is replaced
      // by theirs, as logged: which of the two the damage hit is not known.
      const bool key_size_mended = std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.starts_with("Invalid key size of ") && l.ends_with(", error fixed");
      });
      if (!key_size_mended) {
        EXPECT_EQ(Definitions(repaired.Idx), Definitions(good_idx_))
            << spelled << ": an index definition changed or went" << show();
      }
    }
    std::vector<std::string> again;
    EXPECT_EQ(Repair(name, true, again), std::optional(TRepairResult::kClean))
        << spelled << ": repaired, then verify finds " << (again.empty() ? "" : again[0]) << show();
    const std::optional<TableImage> image = ReadWhole(name, why);
    if (!image) {
      ADD_FAILURE() << spelled << ": repaired, but " << why << show();
      return;
    }
    const TableImage& before = expect.Image != nullptr ? *expect.Image : original_;
    if (expect.Mended) {
      EXPECT_EQ(image->size(), before.size()) << spelled << ": rows were added or lost" << show();
    }
    for (const auto& [id, record] : before) {
      if (touched.contains(record.Physical)) {
        ++counts_.RecordsTouched;
        continue;
      }
      const auto it = image->find(id);
      const bool kept = it != image->end() && it->second == record;
      std::string change = it == image->end() ? "is gone" : "changed in field";
      if (it != image->end()) {
        for (const auto& [field, value] : record.Values) {
          if (it->second.Values.at(field) != value) change += " " + std::to_string(field + 1);
        }
        if (it->second.Memos != record.Memos) change += " memo";
      }
      EXPECT_TRUE(kept) << spelled << ": repaired, but record " << id << " (physical "
                        << record.Physical << ") " << change << show();
      if (!kept) return;
      ++counts_.RecordsKept;
      ++c.RecordsKept;
    }
  }

  void RunKind(const Kind& kind) {
    Store(Base(), {});
    for (const char* ext : {".DAT", ".IDX"}) std::filesystem::remove(Base() + ext);
    CreateKind(Base(), kind);
    const Files good = Load(Base());
    good_idx_ = good.Idx;
    if (std::getenv("CAMPAIGN_KEEP") != nullptr) WriteBytes(std::getenv("CAMPAIGN_KEEP"), good.Dat);
    std::string why;
    const std::optional<TableImage> image = ReadWhole(Base(), why);
    ASSERT_TRUE(image.has_value()) << why;
    original_ = *image;
    const std::string name = kind.Name;
    const std::size_t fields = kind.Definition.Fields.size();
    const std::size_t records_at = kDataHeaderSize + fields * kFieldDescSize;
    const std::size_t record_size = RecordSizeOf(kind.Definition.Fields);
    const std::set<std::uint32_t> none;

    // Values a byte is changed to.
    auto values = [](std::uint8_t b) {
      std::vector<std::uint8_t> v = {static_cast<std::uint8_t>(b ^ 0xFF)};
      if (kLong) {
        for (std::uint8_t x :
             {static_cast<std::uint8_t>(b ^ 0x01), static_cast<std::uint8_t>(b ^ 0x80),
              std::uint8_t{0}, static_cast<std::uint8_t>(b + 1)}) {
          if (x != b && std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
        }
      }
      return v;
    };
    auto each_value = [&](const std::string& where, Bytes Files::*file, std::size_t at) {
      for (std::uint8_t v : values((good.*file)[at])) {
        Files bad = good;
        (bad.*file)[at] = v;
        Try(name + ": " + where + " byte " + std::to_string(at) + " = " + std::to_string(v), bad,
            none);
        if (HasFatalFailure()) return;
      }
    };

    // The data file header, every byte.
    for (std::size_t at = 0; at < kDataHeaderSize; ++at) each_value("data header", &Files::Dat, at);
    // Field descriptors: number, name, type to offset, flags, texts' lengths.
    const std::size_t stride = kLong ? 1 : 3;
    for (std::size_t f = 0; f < fields; ++f) {
      const std::size_t d = kDataHeaderSize + f * kFieldDescSize;
      std::vector<std::size_t> offsets = {0, 1, 2, 3, 94, 145, 196, 247};
      for (std::size_t o = 84; o <= 93; ++o) offsets.push_back(o);
      if (kLong) {
        offsets.resize(kFieldDescSize);
        for (std::size_t o = 0; o < kFieldDescSize; ++o) offsets[o] = o;
      }
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        if ((i + f) % stride == 0)
          each_value("descriptor " + std::to_string(f + 1), &Files::Dat, d + offsets[i]);
      }
    }
    // The index header: counters, version, end, count; each descriptor in
    // use (name length, key size, flags, field count, the field numbers).
    std::vector<std::size_t> index_bytes = {kHdrVersion,         kHdrEndPosition,
                                            kHdrEndPosition + 1, kHdrSecondaryCount,
                                            kHdrRecordCount,     kHdrNoPrimaryKey};
    if (kLong) {
      // Every byte but the slots, which come below.
      index_bytes.clear();
      for (std::size_t at = 0; at < kIndexHeaderSize; ++at) {
        if (at < kHdrDescriptors || at >= kHdrDescriptors + kSlotCount * kDescriptorSize) {
          index_bytes.push_back(at);
        }
      }
    }
    for (std::size_t at : index_bytes) each_value("index header", &Files::Idx, at);
    const std::size_t slots = kind.Definition.Secondary.size();
    for (std::size_t s = 0; s <= slots; ++s) {
      const std::size_t d = kHdrDescriptors + s * kDescriptorSize;
      std::vector<std::size_t> offsets = {0, 1, 31, 32, 33, 34, 35, 36, 37, 38, 54, 56, 58, 86, 90};
      if (kLong) {
        offsets.resize(kDescriptorSize);
        for (std::size_t o = 0; o < kDescriptorSize; ++o) offsets[o] = o;
      }
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (kLong || (i + s) % 2 == 0)
          each_value("index slot " + std::to_string(s), &Files::Idx, d + offsets[i]);
      }
    }
    // The blob file header.
    if (good.Blb) {
      std::vector<std::size_t> blob_bytes = {8, 9, 13, 14};
      if (kLong) {
        blob_bytes.clear();
        for (std::size_t at = 0; at < kBlobHeaderSize; ++at) blob_bytes.push_back(at);
      }
      for (std::size_t at : blob_bytes) {
        for (std::uint8_t v : values((*good.Blb)[at])) {
          Files bad = good;
          (*bad.Blb)[at] = v;
          Try(name + ": blob header byte " + std::to_string(at) + " = " + std::to_string(v), bad,
              none);
        }
      }
    }

    // Truncations.
    auto records_from = [&](std::size_t cut) {
      std::set<std::uint32_t> t;
      for (const auto& [id, r] : original_) {
        if (records_at + r.Physical * record_size > cut) t.insert(r.Physical);
      }
      return t;
    };
    for (std::size_t cut : {std::size_t{60}, kDataHeaderSize + kFieldDescSize / 2, records_at,
                            records_at + record_size / 2, good.Dat.size() - 1}) {
      Files bad = good;
      bad.Dat.resize(cut);
      Try(name + ": data file cut to " + std::to_string(cut), bad,
          cut >= records_at ? records_from(cut) : none);
    }
    for (std::size_t cut :
         {std::size_t{100}, std::size_t{kIndexHeaderSize},
          std::size_t{kIndexHeaderSize + kIndexPageSize / 2}, good.Idx.size() - 1}) {
      if (cut >= good.Idx.size()) continue;
      Files bad = good;
      bad.Idx.resize(cut);
      Try(name + ": index file cut to " + std::to_string(cut), bad, none);
    }
    if (good.Blb) {
      for (std::size_t cut : {std::size_t{100}, std::size_t{kBlobHeaderSize},
                              std::size_t{kBlobHeaderSize + 700}, good.Blb->size() - 1}) {
        Files bad = good;
        bad.Blb->resize(cut);
        Try(name + ": blob file cut to " + std::to_string(cut), bad,
            OwnersOfBlobRange(*good.Blb, 512, cut, good.Blb->size()));
      }
    }

    // Index pages: a run of bytes spoiled in every page, and a page zeroed.
    for (std::size_t page = kIndexHeaderSize; page + kIndexPageSize <= good.Idx.size();
         page += kIndexPageSize) {
      for (std::size_t offset : {std::size_t{0}, std::size_t{5}, std::size_t{20}}) {
        Files bad = good;
        for (std::size_t i = 0; i < 8; ++i) bad.Idx[page + offset + i] ^= 0x5A;
        Try(name + ": index page " + std::to_string(page) + " +" + std::to_string(offset), bad,
            none);
      }
      Files bad = good;
      std::fill_n(bad.Idx.begin() + static_cast<std::ptrdiff_t>(page), kIndexPageSize, 0);
      Try(name + ": index page " + std::to_string(page) + " zeroed", bad, none);
    }
    // Blob blocks: the header of every block spoiled.
    if (good.Blb) {
      for (std::size_t block = kBlobHeaderSize; block + 512 <= good.Blb->size();
           block += kLong ? 512 : 1024) {
        for (std::size_t offset :
             {std::size_t{0}, std::size_t{4}, std::size_t{8}, std::size_t{10}, std::size_t{14}}) {
          Files bad = good;
          (*bad.Blb)[block + offset] ^= 0x33;
          Try(name + ": blob block " + std::to_string(block) + " +" + std::to_string(offset), bad,
              OwnersOfBlobRange(*good.Blb, 512, block, block + 1));
        }
      }
    }

    // ---- What a table's life leaves behind.
    Store(Base(), good);
    std::vector<TFieldDesc> laid;
    std::vector<std::size_t> indexed;  // first field (by position) of every index
    {
      TDataFile t;
      t.SetFileName(Base());
      t.SetExclusive(true);
      t.SetReadOnly(true);
      t.Open();
      laid = t.CursorFields();
      for (int s = kind.Definition.Primary ? 0 : 1; s <= t.GetIndexCount(); ++s) {
        const std::size_t field = t.IndexFile().Descriptor(s).FieldNumbers[0] - 1u;
        if (std::find(indexed.begin(), indexed.end(), field) == indexed.end())
          indexed.push_back(field);
      }
      t.Close();
    }
    const TIndexHeader header =
        DecodeIndexHeader(std::span(good.Idx).first(kIndexHeaderSize), THeaderCheck::Strict, "t");
    std::set<std::uint32_t> roots;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (SlotInUse(header, slot) && header.Slots[slot].KeySize != 0)
        roots.insert(header.Slots[slot].Root);
    }

    // The index file of an earlier state of the same table beside a newer
    // data file, and of a later state beside an older one.
    EvolveKind(Base(), kind);
    const Files later = Load(Base());
    {
      const std::optional<TableImage> image_later = ReadWhole(Base(), why);
      ASSERT_TRUE(image_later.has_value()) << why;
      later_ = *image_later;
    }
    {
      Files bad = later;
      bad.Idx = good.Idx;
      Try("stale index", name + ": index file of an earlier state", bad, none,
          {.Image = &later_, .Found = true, .Mended = true});
      bad = good;
      bad.Idx = later.Idx;
      Try("stale index", name + ": index file of a later state", bad, none,
          {.Found = true, .Mended = true});
    }

    // Two index pages swapped.
    const std::size_t pages = (good.Idx.size() - kIndexHeaderSize) / kIndexPageSize;
    for (std::size_t p = 0; p < pages; ++p) {
      for (std::size_t q = p + 1; q < pages; ++q) {
        const std::size_t a = kIndexHeaderSize + p * kIndexPageSize;
        const std::size_t b = kIndexHeaderSize + q * kIndexPageSize;
        Files bad = good;
        std::swap_ranges(bad.Idx.begin() + static_cast<std::ptrdiff_t>(a),
                         bad.Idx.begin() + static_cast<std::ptrdiff_t>(a + kIndexPageSize),
                         bad.Idx.begin() + static_cast<std::ptrdiff_t>(b));
        if (bad.Idx == good.Idx) continue;
        const bool root = roots.contains(static_cast<std::uint32_t>(a)) ||
                          roots.contains(static_cast<std::uint32_t>(b));
        Try("swapped pages",
            name + ": index pages " + std::to_string(a) + " and " + std::to_string(b) + " swapped",
            bad, none, {.Found = root, .Mended = true});
      }
    }

    // Leaf entries naming the wrong record: one record listed twice and
    // another missing, two records' numbers exchanged, a number past the
    // file.
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (!SlotInUse(header, slot)) continue;
      const TIndexDescriptor& d = header.Slots[slot];
      if (d.KeySize == 0 || !ValidPagePosition(d.Root, header.EndPosition)) continue;
      TKeyShape shape;
      shape.KeySize = d.KeySize;
      shape.Compression = d.Compression;
      shape.Suffix = SlotHasSuffix(slot, d);
      shape.Descending = slot != kSystemSlot && d.Descending != 0;
      const TPageImage page =
          DecodePage(std::span(good.Idx).subspan(d.Root, kIndexPageSize), shape, "t");
      if (!IsLeafKind(page.Kind) || page.Entries.Count() < 2) continue;
      const std::size_t last = page.Entries.Count() - 1;
      for (int variant = 0; variant < 3; ++variant) {
        if (!kLong && (variant + slot) % 2 != 0) continue;
        TPageImage wrong = page;
        std::string change;
        if (variant == 0) {
          wrong.Entries.SetValue(0, page.Entries.Value(1));
          change = "first entry names the second's record";
        } else if (variant == 1) {
          wrong.Entries.SetValue(0, page.Entries.Value(last));
          wrong.Entries.SetValue(last, page.Entries.Value(0));
          change = "first and last entries' records exchanged";
        } else {
          wrong.Entries.SetValue(last, static_cast<std::uint32_t>(kind.Records + 40));
          change = "last entry names a record past the file";
        }
        Files bad = good;
        EncodePage(wrong, shape, false, std::span(bad.Idx).subspan(d.Root, kIndexPageSize), "t");
        Try("wrong record", name + ": index slot " + std::to_string(slot) + ": " + change, bad,
            none, {.Found = true, .Mended = true});
      }
    }

    // An indexed value changed inside a record.
    for (const auto& [id, r] : original_) {
      for (const std::size_t field : indexed) {
        if (!kLong && (r.Physical + field) % 4 != 0) continue;
        const TFieldDesc& f = laid[field];
        if (!f.IsStored() || f.IsBlob()) continue;
        Files bad = good;
        bad.Dat[records_at + (r.Physical - 1) * record_size + f.Offset + 1] ^= 0x01;
        Try("indexed value",
            name + ": field " + f.Name + " of physical record " + std::to_string(r.Physical) +
                " changed",
            bad, {r.Physical}, {.Found = true});
      }
    }

    // Bytes appended to the data file: none of them may become a row, and
    // collisions of their keys cost no unique flag.
    {
      const Bytes last_record(good.Dat.end() - static_cast<std::ptrdiff_t>(record_size),
                              good.Dat.end());
      Bytes copies;
      for (const auto& [id, r] : original_) {
        const std::size_t at = records_at + (r.Physical - 1) * record_size;
        copies.insert(copies.end(), good.Dat.begin() + static_cast<std::ptrdiff_t>(at),
                      good.Dat.begin() + static_cast<std::ptrdiff_t>(at + record_size));
      }
      Bytes fresh_id =
          Bytes(copies.begin(), copies.begin() + static_cast<std::ptrdiff_t>(record_size));
      fresh_id[5] = 0x77;  // logical id 0x77: taken by no record
      fresh_id[6] = fresh_id[7] = fresh_id[8] = 0;
      std::mt19937 rng(35);
      Bytes noise(record_size * 5 / 2);
      for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(rng());
      const std::pair<const char*, Bytes> tails[] = {
          {"one record of 0xFF", Bytes(record_size, 0xFF)},
          {"three records of zeros", Bytes(3 * record_size, 0)},
          {"a copy of the last record", last_record},
          {"a copy of every live record", copies},
          {"a live record again under an unused id", fresh_id},
          {"two and a half records of noise", noise},
      };
      for (const auto& [tail, bytes] : tails) {
        Files bad = good;
        bad.Dat.insert(bad.Dat.end(), bytes.begin(), bytes.end());
        Try("garbage appended", name + ": " + tail + " appended", bad, none,
            {.Found = true, .Mended = true});
      }
    }

    // ---- Damage inside the records the header counts.
    const std::uint32_t physical =
        static_cast<std::uint32_t>((good.Dat.size() - records_at) / record_size);
    auto record_at = [&](std::uint32_t n) { return records_at + (n - 1) * record_size; };
    auto records_in = [&](std::size_t from, std::size_t to) {
      std::set<std::uint32_t> t;
      for (std::uint32_t n = 1; n <= physical; ++n) {
        if (record_at(n) < to && record_at(n) + record_size > from) t.insert(n);
      }
      return t;
    };
    // Bursts of noise over a record's fields (its header stays: an id
    // taken from another record is a finding of its own).
    {
      std::mt19937 rng(43);
      for (std::uint32_t n = 1; n <= physical; ++n) {
        for (int burst = 0; burst < (kLong ? 6 : 1); ++burst) {
          if (!kLong && n % 3 != 1) continue;
          const std::size_t length = 4 + rng() % 12;
          const std::size_t from = kRecordHeaderSize + rng() % (record_size - kRecordHeaderSize);
          Files bad = good;
          for (std::size_t i = from; i < std::min(record_size, from + length); ++i) {
            bad.Dat[record_at(n) + i] = static_cast<std::uint8_t>(rng());
          }
          Try("burst in count",
              name + ": burst of " + std::to_string(length) + " at byte " + std::to_string(from) +
                  " of physical record " + std::to_string(n),
              bad, {n}, {});
        }
      }
    }
    // Zeroed sectors and pages of the records.
    for (const std::size_t size : {std::size_t{512}, std::size_t{4096}}) {
      for (std::size_t at = records_at / size * size; at < good.Dat.size(); at += size) {
        Files bad = good;
        const std::size_t to = std::min(good.Dat.size(), at + size);
        std::fill(bad.Dat.begin() + static_cast<std::ptrdiff_t>(at),
                  bad.Dat.begin() + static_cast<std::ptrdiff_t>(to), 0);
        Try("zeroed sector",
            name + ": data file bytes " + std::to_string(at) + ".." + std::to_string(to) +
                " zeroed",
            bad, records_in(std::max(at, records_at), to), {.Found = true});
      }
    }
    // A record whose burst spoiled a value and turned its unique key into
    // that of another, intact record: the damaged one goes, never the
    // intact one, and the index stays unique.
    for (int slot = 0; slot <= header.SecondaryCount; ++slot) {
      const TIndexDescriptor& d = header.Slots[slot];
      if (slot == 0 ? header.NoPrimaryKey != 0 : d.Unique == 0) continue;
      std::vector<std::size_t> key_fields;
      for (int i = 0; i < d.FieldCount; ++i) key_fields.push_back(d.FieldNumbers[i] - 1u);
      std::vector<std::uint32_t> live;
      for (const auto& [id, r] : original_) live.push_back(r.Physical);
      std::sort(live.begin(), live.end());
      for (std::size_t a = 0; a < live.size(); ++a) {
        for (std::size_t b = 0; b < live.size(); ++b) {
          if (a == b || (!kLong && (b != (a + 5) % live.size() || a % 2 != 0))) continue;
          Files bad = good;
          const std::size_t to = record_at(live[a]);
          const std::size_t from = record_at(live[b]);
          for (const std::size_t k : key_fields) {
            const TFieldDesc& f = laid[k];
            const std::size_t at = f.IsAutoInc() ? 5 : f.Offset;
            const std::size_t n = f.IsAutoInc() ? 4 : 1u + f.PhysSize;
            std::copy_n(bad.Dat.begin() + static_cast<std::ptrdiff_t>(from + at), n,
                        bad.Dat.begin() + static_cast<std::ptrdiff_t>(to + at));
          }
          // The first other field the burst can spoil for the record checks.
          bool spoiled = false;
          for (std::size_t g = 0; g < laid.size() && !spoiled; ++g) {
            const TFieldDesc& f = laid[g];
            if (!f.IsStored() || f.IsBlob() || f.IsAutoInc() ||
                std::find(key_fields.begin(), key_fields.end(), g) != key_fields.end())
              continue;
            std::span<std::uint8_t> rec(bad.Dat.data() + to, record_size);
            const Bytes was(rec.begin() + f.Offset, rec.begin() + f.Offset + 1 + f.PhysSize);
            std::fill_n(rec.begin() + f.Offset, 1 + f.PhysSize, 0xFF);
            if (!StoredValueFault(f, rec).empty()) {
              spoiled = true;
            } else if (f.Required != 0) {
              std::fill_n(rec.begin() + f.Offset, 1 + f.PhysSize, 0);
              spoiled = true;
            } else {
              std::copy(was.begin(), was.end(), rec.begin() + f.Offset);
            }
          }
          if (!spoiled) continue;
          Try("unique key taken",
              name + ": physical record " + std::to_string(live[a]) + " spoiled with the key of " +
                  std::to_string(live[b]) + " in index slot " + std::to_string(slot),
              bad, {live[a]}, {.Found = true});
        }
      }
    }
    // The deleted-record chain: a wrong head, a loop, a link to a live
    // record or past the file, and a live record's own link changed.
    {
      std::vector<std::uint32_t> deleted;
      std::vector<std::uint32_t> live;
      for (std::uint32_t n = 1; n <= physical; ++n) {
        (good.Dat[record_at(n)] != 0 ? deleted : live).push_back(n);
      }
      auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
      };
      const bool keyed = header.NoPrimaryKey == 0;
      std::vector<std::pair<std::string, std::function<void(Bytes&)>>> chains;
      for (const std::uint32_t n : live) {
        if (!kLong && n % 4 != 1) continue;
        chains.emplace_back("chain head at live record " + std::to_string(n),
                            [=](Bytes& d) { put32(d, kDhFirstDeleted, n); });
        chains.emplace_back("link field of live record " + std::to_string(n) + " changed",
                            [=, &record_at](Bytes& d) { put32(d, record_at(n) + 1, n + 1); });
        for (const std::uint32_t del : deleted) {
          chains.emplace_back("deleted record " + std::to_string(del) + " links to live record " +
                                  std::to_string(n),
                              [=, &record_at](Bytes& d) { put32(d, record_at(del) + 1, n); });
        }
      }
      chains.emplace_back("chain head past the file",
                          [=](Bytes& d) { put32(d, kDhFirstDeleted, physical + 3); });
      for (const std::uint32_t del : deleted) {
        chains.emplace_back("deleted record " + std::to_string(del) + " links to itself",
                            [=, &record_at](Bytes& d) { put32(d, record_at(del) + 1, del); });
      }
      // Only a table with a key takes records from its chain.
      if (keyed) {
        chains.emplace_back("chain head 0 over deleted records",
                            [=](Bytes& d) { put32(d, kDhFirstDeleted, 0); });
      }
      for (const auto& [change, damage] : chains) {
        Files bad = good;
        damage(bad.Dat);
        if (bad.Dat == good.Dat) continue;
        Try("deleted chain", name + ": " + change, bad, none, {.Found = true, .Mended = true});
      }
    }

    // ---- Index definitions: the secondary index count, and sectors of
    // the index file's header zeroed.
    for (int count = 0; count <= header.SecondaryCount + 1; ++count) {
      if (count == header.SecondaryCount) continue;
      Files bad = good;
      bad.Idx[kHdrSecondaryCount] = static_cast<std::uint8_t>(count);
      Try("index count byte",
          name + ": secondary index count " + std::to_string(header.SecondaryCount) + " -> " +
              std::to_string(count),
          bad, none, {.Found = true, .Mended = true});
    }
    for (std::size_t at = 0; at < kIndexHeaderSize; at += 512) {
      for (const std::size_t size : {std::size_t{512}, std::size_t{kIndexHeaderSize}}) {
        if (at + size > kIndexHeaderSize) continue;
        Files bad = good;
        std::fill_n(bad.Idx.begin() + static_cast<std::ptrdiff_t>(at), size, 0);
        if (bad.Idx == good.Idx) continue;
        Try("index header sector",
            name + ": index file bytes " + std::to_string(at) + ".." + std::to_string(at + size) +
                " zeroed",
            bad, none, {});
      }
    }

    // Read-only files, on a sound table and on a spoiled index page.
    const char* file_names[] = {"data", "index", "blob"};
    for (int file = 0; file < (good.Blb ? 3 : 2); ++file) {
      Try("read-only", name + ": " + file_names[file] + " file read-only", good, none,
          {.ReadOnly = file});
      Files bad = good;
      for (std::size_t i = 0; i < 8; ++i) bad.Idx[kIndexHeaderSize + 20 + i] ^= 0x5A;
      Try("read-only", name + ": " + file_names[file] + " file read-only, index page spoiled", bad,
          none, {.ReadOnly = file});
    }
  }

  // In memory where the machine has it: each repair syncs its copies,
  // and thousands of copies would wait on the disk.
  struct ScratchDir {
    ScratchDir() {
      std::error_code ec;
      if (std::filesystem::is_directory("/dev/shm", ec)) {
        std::string pattern = "/dev/shm/vellora-campaign-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
      }
      if (path.empty()) path = fallback.path();
    }
    ~ScratchDir() {
      std::error_code ec;
      if (path != fallback.path()) std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    os::testing::TempDir fallback;
    std::string path;
  };
  ScratchDir dir_;
  TableImage original_;
  TableImage later_;
  Bytes good_idx_;
  Counts counts_;
  std::map<std::string, Counts> groups_;
  std::size_t spelling_ = 0;
};

// Named apart in the long build, so that its label stays its own.
#ifdef REPAIR_CAMPAIGN_LONG
#define CAMPAIGN_TEST EveryByteOfEveryCopyEndsCleanFixedOrNotFixedWithNoIntactRecordLost
#else
#define CAMPAIGN_TEST EveryDamagedCopyEndsCleanFixedOrNotFixedWithNoIntactRecordLost
#endif

TEST_F(RepairCampaign, CAMPAIGN_TEST) {
  for (const Kind& kind : Kinds()) {
    RunKind(kind);
    if (HasFatalFailure()) return;
  }
  std::printf(
      "campaign: %d copies, %d found by verify (%d read whole unfound), repair: %d clean, %d "
      "fixed, %d not fixed; %ld intact records kept, %ld touched by their damage\n",
      counts_.Copies, counts_.Found, counts_.ReadWholeUnfound, counts_.Clean, counts_.Fixed,
      counts_.NotFixed, counts_.RecordsKept, counts_.RecordsTouched);
  std::printf("%-18s %7s %7s %7s %7s %9s %8s %8s %7s\n", "kind", "copies", "found", "clean",
              "fixed", "not fixed", "refused", "kept", "dropped");
  for (const auto& [group, c] : groups_) {
    std::printf("%-18s %7d %7d %7d %7d %9d %8d %8ld %7ld\n", group.c_str(), c.Copies, c.Found,
                c.Clean, c.Fixed, c.NotFixed, c.Refused, c.RecordsKept, c.RowsDropped);
  }
}

}  // namespace
}  // namespace vellora::engine
