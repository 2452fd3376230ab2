// TDataFile: verifying and repairing a closed table. The data file's
// header, descriptors, record alignment and count, logical ids, blob
// references and deleted chain are checked (and, repairing, mended) here;
// the index and blob sides mend their own headers, and every index key is
// rebuilt from the records.
//
// Beyond the bare procedure, a repair never makes things worse: it copies
// the three files aside before its first write, stops without writing when
// the stored record size fits the file and the descriptors' does not,
// aborts on I/O and memory errors, and never leaves two records with one
// logical id. A verify opens the files read-only and changes nothing.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <unordered_set>

#include "engine/data_file.h"
#include "engine/value_text.h"
#include "platform/os/clock.h"

namespace vellora::engine {
namespace {

constexpr int kMaxCopies = 99;
// Logical ids run 1 .. kTopLogicalId.
constexpr std::uint32_t kTopLogicalId = 0x7FFFFFFF;

// Failures that end a repair instead of being noted for one record: the
// disk or memory itself failed.
bool AbortsRepair(TErrorCode code) {
  return code == kErrRead || code == kErrWrite || code == kErrOutOfMemory ||
         code == kErrInvalidMemoryLength || (code >= 0x2B02 && code <= 0x2B27);
}

// Failures that mean a record's keys cannot go into the indexes.
bool KeyFailure(TErrorCode code) {
  return code == kErrDuplicateKey || code == kErrHeaderCorrupt ||
         code == kErrRecordBuffersCorrupt || code == kErrIndexPagesCorrupt ||
         code == kErrKeyNotFound;
}

std::string Outcome(bool verify_only) {
  return verify_only ? ", error not fixed" : ", error fixed";
}

void Replace(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

void TDataFile::RepairLogLine(std::string_view line) {
  if (!LogCallback) return;
  std::string text(line);
  // The index side words its findings as mended; a verify mends nothing.
  if (repair_verify_) {
    Replace(text, ", error fixed - added underscore", ", error not fixed");
    Replace(text, ", field removed", ", error not fixed");
    Replace(text, ", error fixed", ", error not fixed");
  }
  LogCallback(text);
}

void TDataFile::CopyTableAside() {
  // The first number free for all three files, so an earlier copy is
  // never overwritten.
  std::vector<TFileHandler*> files = {this, index_file_.get()};
  if (blob_file_->IsOpen()) files.push_back(blob_file_.get());
  for (int i = 1; i <= kMaxCopies; ++i) {
    const std::string suffix = i == 1 ? ".BAK" : ".BAK" + std::to_string(i);
    bool free = true;
    for (TFileHandler* f : files) {
      std::error_code ec;
      free &= !std::filesystem::exists(f->FileName() + suffix, ec) && !ec;
    }
    if (!free) continue;
    for (TFileHandler* f : files) f->CopyFile(f->FileName() + suffix);
    repair_copy_ = FileName() + suffix;
    return;
  }
  Raise(kErrCannotDelete);
}

void TDataFile::RepairTable(bool verify_only) {
  if (InMemory()) return;
  if (IsOpen()) Raise(kErrFileInUse);
  if (!Exclusive()) Raise(kErrMustBeExclusive);
  if (ReadOnly() && !verify_only) Raise(kErrAccessDenied);
  const bool was_read_only = ReadOnly();
  repair_copy_.clear();
  // A verify must not be able to change a byte.
  if (verify_only) SetReadOnly(true);
  repair_mode_ = true;
  repair_verify_ = verify_only;
  auto restore = [&] {
    repair_mode_ = false;
    repair_verify_ = false;
    if (verify_only) SetReadOnly(was_read_only);
  };
  try {
    OpenFile();
  } catch (...) {
    restore();
    throw;
  }
  try {
    if (!verify_only) CopyTableAside();
    const bool finished = RunRepair(verify_only);
    if (!finished) {
      // Stopped before changing anything: nothing may be written back.
      DiscardRepairChanges();
    }
    CloseFile();
  } catch (...) {
    DiscardRepairChanges();
    CloseQuietly();
    restore();
    throw;
  }
  restore();
}

void TDataFile::DiscardRepairChanges() noexcept {
  InvalidateRecords();
  header_.HeaderChanged = 0;
  // A repair cut short leaves its own write-back mark on disk: the close
  // must not clear it over files it did not finish.
  if (write_back_marked_) {
    write_back_marked_ = false;
    header_.WriteBackMark = stored_header_.WriteBackMark;
    header_.WriteBackRecord = stored_header_.WriteBackRecord;
  }
  if (index_->IsOpen()) {
    index_->InvalidatePages();
    // The header image keeps its changes in memory; closing writes it only
    // when marked, and a failed repair must not.
    try {
      index_->ReadHeader();
    } catch (...) {
      // The file is left as the copy aside can restore it.
    }
  }
  if (blob_file_->IsOpen()) {
    blob_file_->InvalidateBlocks();
    try {
      blob_file_->ReadHeader();
    } catch (...) {
    }
  }
}

bool TDataFile::RunRepair(bool verify_only) {
  const bool fix = !verify_only;
  auto log = [&](const std::string& text) { RepairLogLine(text); };
  FreeRecords();

  if (fix) {
    header_.Version = kDataFileVersion;
    MarkHeaderChanged();
  }

  // A writer stopped in the middle of a write-back: what it left is
  // mended by the steps below, which rebuild every key from the records.
  // The blob chain it was rewriting may mix old and new bytes: that blob
  // is dropped.
  unfinished_blob_record_ = 0;
  if (header_.WriteBackMark != 0) {
    log("Unfinished write-back marked in data file header" + Outcome(verify_only));
    unfinished_blob_record_ = header_.WriteBackRecord;
    if (fix) {
      header_.WriteBackMark = 0;
      header_.WriteBackRecord = 0;
    }
  }

  // When the stored record size lays the file out in whole records and
  // the descriptors' does not, the descriptors are the damaged part:
  // cutting the file to them would destroy records. Nothing is mended then.
  const std::uint32_t layout = RecordSizeOf(fields_);
  const std::int64_t file_size = GetFileSize();
  const std::uint64_t start = RecordsStart(header_.FieldCount);
  const std::uint64_t body = file_size > 0 && static_cast<std::uint64_t>(file_size) > start
                                 ? static_cast<std::uint64_t>(file_size) - start
                                 : 0;
  const bool stop = header_.RecordSize != layout && header_.RecordSize >= kRecordHeaderSize &&
                    body % header_.RecordSize == 0 && body % layout != 0;
  const bool unfixed = verify_only || stop;

  // Field layout: sizes recomputed, offsets from the layout rule. Records
  // are read by the recomputed layout in either mode.
  std::uint32_t running = kRecordHeaderSize;
  int blob_fields = 0;
  const TEngineFormatSettings settings = GetFormatSettings(header_.LanguageId, header_.SortId);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    TFieldDesc& f = fields_[i];
    f.PhysSize = FieldPhysicalSize(f.Type, f.Size);
    f.PhysPrecision = f.Precision;
    std::uint16_t want = 0;
    if (f.IsAutoInc()) {
      want = 5;
    } else if (f.IsComputed()) {
      want = 0;
    } else {
      want = static_cast<std::uint16_t>(running);
      running += f.PhysSize + 1u;
    }
    if (f.Offset != want) {
      log("Invalid field offset for field " + f.Name + " in data file header" + Outcome(unfixed));
      f.Offset = want;
    }
    if (f.FieldNumber != i + 1) {
      log("Invalid field number for field " + f.Name + " in data file header" + Outcome(unfixed));
      f.FieldNumber = static_cast<std::uint16_t>(i + 1);
    }
    // A default, minimum or maximum text that does not convert to the
    // field's type fails every new record and every step past an end of the
    // table, however sound the rest; creation never stores one, so it is
    // damage and goes.
    bool bad_text = false;
    for (std::string* text : {&f.MinValue, &f.MaxValue, &f.DefaultValue}) {
      if (IsValidDefaultText(*text, f.Type, settings)) continue;
      bad_text = true;
      if (!unfixed) text->clear();
    }
    if (bad_text) {
      log("Invalid default, min or max validity check for field " + f.Name +
          " in data file header" + Outcome(unfixed));
    }
    blob_fields += f.IsBlob() ? 1 : 0;
  }
  cursor_fields_ = fields_;

  // Record size.
  if (header_.RecordSize != running) {
    log("Invalid physical record length in data file header" + Outcome(unfixed));
    if (stop) return false;
    if (fix) header_.RecordSize = static_cast<std::uint16_t>(running);
  }

  // Alignment and count.
  std::uint64_t whole = body;
  if (body % record_size_ != 0) {
    log("Physical records not aligned on even record size boundaries" + Outcome(verify_only));
    whole = body - body % record_size_;
    if (fix) WriteAt(static_cast<std::int64_t>(start + whole), nullptr, 0);
  }
  const std::uint64_t in_file = whole / record_size_;
  if (in_file + 1 != header_.NextRecord) {
    log("Physical record count not correct" + Outcome(verify_only));
    if (fix) header_.NextRecord = static_cast<std::uint32_t>(in_file + 1);
  }
  if (fix) {
    header_.ChangeCount = static_cast<std::uint32_t>(os::MonotonicMs()) + header_.NextRecord;
    MarkHeaderChanged();
  }

  // Blob fields.
  if (blob_fields != header_.BlobFieldCount) {
    log("Invalid BLOB field count in data file header" + Outcome(verify_only));
    if (fix) {
      header_.BlobFieldCount = static_cast<std::uint16_t>(blob_fields);
      if (blob_fields == 0 && blob_file_->IsOpen()) blob_file_->CloseFile();
      if (blob_fields > 0 && !blob_file_->IsOpen()) {
        std::error_code ec;
        if (std::filesystem::exists(blob_file_->BuildFileName(FileName()), ec)) {
          blob_file_->OpenFile();
        } else {
          blob_file_->CreateFile();
        }
      }
    }
  }

  // Index and blob headers.
  if (fix) header_.FirstDeleted = 0;
  TIndexFile& index = *index_;
  index.InvalidatePages();
  if (fix) index.InitHeader();
  index.RepairIndexHeader();
  const bool blobs = blob_fields > 0 && blob_file_->IsOpen();
  if (blobs) {
    blob_file_->InvalidateBlocks();
    blob_file_->RepairBlobHeader(verify_only);
  }

  // Every record.
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(in_file, kMaxPhysicalRecords));
  const std::uint32_t original_last_id = header_.LastRecordId;
  // A last id above the top of the id range is damage: ids numbered after
  // it would be negative, which the next verify finds invalid again.
  const bool last_id_out_of_range = original_last_id > kTopLogicalId;
  if (fix && last_id_out_of_range) header_.LastRecordId = 0;
  std::unordered_set<std::int32_t> ids;
  std::int32_t largest = 0;
  live_records_ = 0;
  // New ids go above every id the file holds, also those of later records.
  next_free_id_ =
      std::max(last_id_out_of_range ? 0u : original_last_id, LargestStoredId(count)) + 1u;
  for (std::uint32_t n = 1; n <= count; ++n) {
    TRecord* e = nullptr;
    GetRecordEntry(n, true, false, true, e);
    RepairRecord(*e, verify_only, ids, largest);
    ReleaseRecord(e);
    if (ProgressCallback) {
      ProgressCallback(static_cast<std::int32_t>(n),
                       static_cast<std::int32_t>(std::uint64_t{n} * 100 / count));
    }
  }

  if (fix) index.SetRecordCount(live_records_);
  if (last_id_out_of_range || original_last_id < static_cast<std::uint32_t>(largest)) {
    log("Invalid next available record ID (auto-increment)" + Outcome(verify_only));
  }
  if (fix) {
    header_.LastRecordId = std::max(header_.LastRecordId, static_cast<std::uint32_t>(largest));
    MarkHeaderChanged();
    WriteFieldDescs();
  }
  return true;
}

void TDataFile::RepairRecord(TRecord& e, bool verify_only, std::unordered_set<std::int32_t>& ids,
                             std::int32_t& largest) {
  const bool fix = !verify_only;
  const std::uint32_t n = e.Number();
  const std::string at = "physical record # " + std::to_string(n);
  auto log = [&](const std::string& text) { RepairLogLine(text); };
  // Every record goes back with its header as the repair sees it.
  if (fix) e.MarkDirty();

  // A deleted byte other than 0 and 1 counts as deleted.
  const std::uint8_t flag = e.Buffer()[0];
  if (flag > 1) {
    log("Deleted flag for " + at + " is invalid" + Outcome(verify_only));
    if (fix) e.SetDeleted(true);
  }

  // Logical ids: positive and used once.
  std::int32_t id = e.LogicalId();
  const bool invalid = id <= 0;
  const bool duplicate = !invalid && ids.contains(id);
  if (invalid || duplicate) {
    log("Logical record ID for " + at + (invalid ? " is invalid" : " is a duplicate") +
        Outcome(verify_only));
    if (fix) {
      std::uint32_t next = std::max(next_free_id_, header_.LastRecordId + 1u);
      // Past the top the ids start again at 1, passing over those in use.
      if (next > kTopLogicalId) next = 1;
      while (ids.contains(static_cast<std::int32_t>(next))) ++next;
      next_free_id_ = next + 1u;
      header_.LastRecordId = next;
      MarkHeaderChanged();
      id = static_cast<std::int32_t>(next);
      e.SetLogicalId(id);
      ids.insert(id);
    }
  } else {
    // Only ids read from the file say whether the stored last id was low.
    ids.insert(id);
    largest = std::max(largest, id);
  }

  const bool deleted = flag != 0;
  TIndexFile& index = *index_;
  const bool keys = fix && index.IsOpen();
  if (!deleted && keys) {
    try {
      InsertRecordKeys(e);
      ++live_records_;
    } catch (const EKovrinEngineError& error) {
      if (!KeyFailure(error.ErrorCode())) throw;
      log("Error rebuilding index keys for " + at + ", error fixed but physical record deleted");
      RepairDeletedRecord(e, verify_only);
      return;
    }
    RepairLiveBlobs(e, verify_only);
    return;
  }
  if (!deleted) {
    ++live_records_;
    RepairLiveBlobs(e, verify_only);
    return;
  }
  RepairDeletedRecord(e, verify_only);
}

std::uint32_t TDataFile::LargestStoredId(std::uint32_t count) {
  std::int32_t largest = 0;
  constexpr std::uint32_t kChunk = 512;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t n = 1; n <= count; n += kChunk) {
    const std::uint32_t k = std::min(kChunk, count - n + 1);
    bytes.assign(std::size_t{k} * record_size_, 0);
    const std::size_t got =
        ReadAt(static_cast<std::int64_t>(RecordPosition(n, header_.FieldCount, record_size_)),
               bytes.data(), bytes.size(), true);
    for (std::size_t i = 0; (i + 1) * record_size_ <= got; ++i) {
      std::span<std::uint8_t> rec(bytes.data() + i * record_size_, record_size_);
      ScrambleRecord(rec);
      largest = std::max(largest, RecordLogicalId(rec));
    }
  }
  return static_cast<std::uint32_t>(largest);
}

void TDataFile::InsertRecordKeys(TRecord& e) {
  TIndexFile& index = *index_;
  const std::uint32_t n = e.Number();
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> keys;
  for (int s = 0; s <= index.SecondaryCount(); ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    if (!index.SlotUsable(slot)) continue;
    keys.emplace_back(slot, index.BuildKey(slot, e.Buffer()));
  }
  for (const auto& [slot, key] : keys) index.CheckUniqueKey(slot, key);
  // All or nothing: a record whose keys cannot all go in keeps none.
  std::size_t inserted = 0;
  try {
    for (const auto& [slot, key] : keys) {
      index.InsertKey(slot, key, n);
      ++inserted;
    }
    if (!index.NoPrimaryKey()) {
      index.InsertKey(kSystemSlot, TIndexFile::SystemKey(false, e.LogicalId()), n);
    }
  } catch (const EKovrinEngineError& error) {
    if (AbortsRepair(error.ErrorCode())) throw;
    for (std::size_t i = 0; i < inserted; ++i) {
      try {
        index.DeleteKey(keys[i].first, keys[i].second);
      } catch (const EKovrinEngineError& again) {
        if (AbortsRepair(again.ErrorCode())) throw;
      }
    }
    throw;
  }
}

void TDataFile::RepairLiveBlobs(TRecord& e, bool verify_only) {
  if (!blob_file_->IsOpen() || header_.BlobFieldCount == 0) return;
  const bool fix = !verify_only;
  const std::uint32_t n = e.Number();
  for (const TFieldDesc& f : fields_) {
    if (!f.IsBlob()) continue;
    std::span<std::uint8_t> rec = e.Buffer();
    const bool present = rec[f.Offset] != 0;
    std::uint32_t ref = 0;
    std::memcpy(&ref, &rec[f.Offset + 1u], 4);  // little-endian host, as the file
    const bool valid = static_cast<std::int32_t>(ref) > 0 && blob_file_->IsValidReference(ref);
    try {
      if (present && n == unfinished_blob_record_) {
        RepairLogLine("Unfinished BLOB write for physical record # " + std::to_string(n) +
                      Outcome(verify_only));
        ref = 0;
      } else if (present && !valid) {
        RepairLogLine("Invalid BLOB offset into BLOB file for physical record # " +
                      std::to_string(n) + Outcome(verify_only));
        ref = 0;
      } else if (present) {
        blob_file_->CheckRecordBlob(n, ref);
      } else if (ref != 0) {
        RepairLogLine("Invalid BLOB offset into BLOB file for physical record # " +
                      std::to_string(n) + Outcome(verify_only));
        ref = 0;
      }
    } catch (const EKovrinEngineError& error) {
      // A chain that cannot be followed is left to the blob side's own
      // findings; only a failing disk ends the repair.
      if (AbortsRepair(error.ErrorCode())) throw;
      continue;
    }
    if (fix) PutBlobReference(rec, f.FieldNumber, static_cast<std::int32_t>(ref));
  }
}

void TDataFile::RepairDeletedRecord(TRecord& e, bool verify_only) {
  const bool fix = !verify_only;
  const std::uint32_t n = e.Number();
  if (fix) {
    e.SetDeleted(true);
    e.SetNextDeleted(header_.FirstDeleted);
    header_.FirstDeleted = n;
    MarkHeaderChanged();
  }
  if (blob_file_->IsOpen() && header_.BlobFieldCount > 0) {
    for (const TFieldDesc& f : fields_) {
      if (!f.IsBlob()) continue;
      std::span<std::uint8_t> rec = e.Buffer();
      if (rec[f.Offset] == 0) continue;
      std::uint32_t ref = 0;
      std::memcpy(&ref, &rec[f.Offset + 1u], 4);
      if (static_cast<std::int32_t>(ref) > 0 && blob_file_->IsValidReference(ref)) {
        try {
          blob_file_->FreeBlobChain(ref, n);
        } catch (const EKovrinEngineError& error) {
          if (AbortsRepair(error.ErrorCode())) throw;
        }
      } else {
        RepairLogLine("Invalid BLOB offset into BLOB file for physical record # " +
                      std::to_string(n) + Outcome(verify_only));
        ref = 0;
      }
      if (fix) PutBlobReference(rec, f.FieldNumber, static_cast<std::int32_t>(ref));
    }
  }
  if (fix && index_->IsOpen() && !index_->NoPrimaryKey()) {
    try {
      index_->InsertKey(kSystemSlot, TIndexFile::SystemKey(true, e.LogicalId()), n);
    } catch (const EKovrinEngineError& error) {
      if (AbortsRepair(error.ErrorCode())) throw;
    }
  }
}

}  // namespace vellora::engine
