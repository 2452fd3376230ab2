// The damage campaign: copies of small sound tables, each with one byte of
// a header or descriptor changed, a file cut short, or an index page or
// blob block spoiled; after each, verify and repair must be honest:
//  * verify finds something, or the table opens, every index walks whole
//    both ways, and every record, field and memo reads;
//  * repair ends clean or fixed - then the table verifies clean, opens,
//    reads whole, and every record the damage did not touch is there with
//    the same field bytes and memo - or it ends "not fixed" and the three
//    files are byte for byte as the damage left them.
// The suite runs a sample (one value per byte of the data header, chosen
// bytes of the descriptors and index slots); REPAIR_CAMPAIGN_LONG runs
// every byte of every header and descriptor with up to five values.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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
  for (int i = 0; i < kind.Records; ++i) {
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
  // One deleted record, so the deleted chain and freed blocks are there.
  t.SelectIndex(kind.Definition.Secondary.front().Name);
  t.GotoFirst();
  Bytes rec(t.RecordBufferSize());
  ASSERT_EQ(t.ReadNext(rec), 0);
  ASSERT_EQ(t.ReadNext(rec), 0);
  t.DeleteRecord(false);
  t.Close();
}

Files Load(const std::string& base) {
  Files f{ReadAll(base + ".DAT"), ReadAll(base + ".IDX"), std::nullopt};
  if (std::filesystem::exists(base + ".BLB")) f.Blb = ReadAll(base + ".BLB");
  return f;
}

void Store(const std::string& base, const Files& f) {
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(base).parent_path(), ec)) {
    std::filesystem::remove(e.path(), ec);
  }
  WriteBytes(base + ".DAT", f.Dat);
  WriteBytes(base + ".IDX", f.Idx);
  if (f.Blb) WriteBytes(base + ".BLB", *f.Blb);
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
                                    std::vector<std::string>& log) {
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.LogCallback = [&](std::string_view line) { log.emplace_back(line); };
  try {
    return t.RepairTable(verify_only);
  } catch (const EKovrinEngineError& e) {
    log.push_back(std::string("raised ") + e.what());
    return std::nullopt;
  }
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
  long RecordsKept = 0;
  long RecordsTouched = 0;
};

class RepairCampaign : public ::testing::Test {
 protected:
  void SetUp() override { EngineInit(); }

  std::string Base() const { return dir_.File("t"); }

  // One damaged copy: files as damaged, and the physical records whose own
  // bytes (or memo blocks) the damage reached.
  void Try(const std::string& what, const Files& damaged, const std::set<std::uint32_t>& touched) {
    ++counts_.Copies;
    Store(Base(), damaged);
    std::vector<std::string> verify_log;
    const std::optional<TRepairResult> verify = Repair(Base(), true, verify_log);
    if (!verify) {
      ADD_FAILURE() << what << ": verify " << verify_log.back();
      return;
    }
    std::string why;
    if (verify == TRepairResult::kClean) {
      EXPECT_TRUE(verify_log.empty()) << what;
      const bool whole = ReadWhole(Base(), why).has_value();
      EXPECT_TRUE(whole) << what << ": verify found nothing, but " << why;
      if (!whole) ++counts_.ReadWholeUnfound;
    } else {
      EXPECT_EQ(verify, TRepairResult::kFound) << what;
      EXPECT_FALSE(verify_log.empty()) << what;
      ++counts_.Found;
    }
    const Files after_verify = Load(Base());
    EXPECT_TRUE(after_verify.Dat == damaged.Dat && after_verify.Idx == damaged.Idx &&
                after_verify.Blb == damaged.Blb)
        << what << ": verify changed a file";

    std::vector<std::string> log;
    const std::optional<TRepairResult> result = Repair(Base(), false, log);
    if (!result) {
      ADD_FAILURE() << what << ": repair " << log.back();
      return;
    }
    auto show = [&] {
      std::string text;
      for (const std::string& line : log) text += "\n  " + line;
      return text;
    };
    if (result == TRepairResult::kNotFixed) {
      ++counts_.NotFixed;
      const Files now = Load(Base());
      EXPECT_TRUE(now.Dat == damaged.Dat) << what << ": not fixed, but the data file changed";
      EXPECT_TRUE(now.Idx == damaged.Idx) << what << ": not fixed, but the index file changed";
      EXPECT_TRUE(now.Blb == damaged.Blb) << what << ": not fixed, but the blob file changed";
      EXPECT_FALSE(log.empty()) << what;
      return;
    }
    EXPECT_TRUE(result == TRepairResult::kClean || result == TRepairResult::kFixed) << what;
    if (result == TRepairResult::kClean) {
      ++counts_.Clean;
    } else {
      ++counts_.Fixed;
    }
    std::vector<std::string> again;
    EXPECT_EQ(Repair(Base(), true, again), std::optional(TRepairResult::kClean))
        << what << ": repaired, then verify finds " << (again.empty() ? "" : again[0]) << show();
    const std::optional<TableImage> image = ReadWhole(Base(), why);
    if (!image) {
      ADD_FAILURE() << what << ": repaired, but " << why << show();
      return;
    }
    for (const auto& [id, record] : original_) {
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
      EXPECT_TRUE(kept) << what << ": repaired, but record " << id << " (physical "
                        << record.Physical << ") " << change << show();
      if (!kept) return;
      ++counts_.RecordsKept;
    }
  }

  void RunKind(const Kind& kind) {
    CreateKind(Base(), kind);
    const Files good = Load(Base());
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
  Counts counts_;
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
}

}  // namespace
}  // namespace vellora::engine
