// TDataFile: verifying and repairing a closed table. The data file's
// header, descriptors, record alignment and count, logical ids, stored
// values, blob references and deleted chain are checked (and, repairing,
// mended) here; the index and blob sides mend their own headers, and every
// index key is rebuilt from the records.
//
// A repair ends in one of two states: the table verifies clean, opens and
// reads whole with every sound record in it, or every file is put back as
// it was and the repair says "not fixed". To get there it copies the three
// files aside before its first write, takes a header value only where the
// other files agree with it, stops where they do not, never deletes a
// record for a collision in a unique index it cannot confirm, and checks
// its own result with the whole verify. A verify opens the files read-only
// and changes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <numeric>
#include <unordered_set>

#include "engine/blob_verify.h"
#include "engine/data_file.h"
#include "engine/index_verify.h"
#include "engine/read_counters.h"
#include "engine/session.h"
#include "engine/stored_values.h"
#include "engine/value_text.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/whole_file.h"

namespace vellora::engine {
namespace {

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

// Failures of the machine rather than of the files: a verify or a repair
// raises them instead of reporting the table.
bool EnvironmentFailure(TErrorCode code) {
  return code == kErrWrite || code == kErrOutOfMemory || code == kErrInvalidMemoryLength ||
         (code >= 0x2B02 && code <= 0x2B27) || code == kErrPasswordRequired ||
         code == kErrGeneralLockFailure;
}

std::string Outcome(bool verify_only) {
  return verify_only ? ", error not fixed" : ", error fixed";
}

// The same finding as one that was not mended: everything from "error
// fixed" on (what the mend did) becomes "error not fixed".
std::string AsNotFixed(std::string text) {
  if (text.ends_with(", error not fixed")) return text;
  const std::size_t at = text.find(", error fixed");
  if (at != std::string::npos) {
    text.resize(at);
  } else if (text.ends_with(", field removed")) {
    text.resize(text.size() - std::string_view(", field removed").size());
  }
  return text + ", error not fixed";
}

// A verify finding as mended by a repair that rebuilt what it names.
std::string AsFixed(std::string text) {
  if (text.ends_with(", error not fixed")) {
    text.resize(text.size() - std::string_view(", error not fixed").size());
  }
  return text + ", error fixed";
}

// The bytes of a table file as a verify image; empty for anything but a
// regular file at the name itself (a link or a FIFO another user left in a
// shared folder is neither followed nor waited on). Table files address at
// most kMaxFilePosition bytes.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  try {
    return os::ReadWholeFile(path, static_cast<std::size_t>(kMaxFilePosition) + 1,
                             os::TLinks::Refuse);
  } catch (const os::EWholeFileError&) {
    return {};
  }
}

// Any entry at the name, a link included (even one leading nowhere).
bool PathExists(const std::string& path) {
  return os::KindOfEntry(path) != os::EntryKind::kMissing;
}

// The name a table file has on disk: the calendar's own tables are named
// in lower case ("event.dat") while the engine builds "EVENT.DAT"-style
// extensions, and open finds a file ignoring case. Copies, reads and the
// put-back must use the file that open found, never a new one beside it.
std::string OnDisk(const std::string& path) {
  return os::ResolveFileName(path).value_or(path);
}

}  // namespace

void TDataFile::RepairLogLine(std::string_view line) {
  // The index side words its findings as mended; a verify mends nothing.
  repair_lines_.push_back(repair_verify_ ? AsNotFixed(std::string(line)) : std::string(line));
}

void TDataFile::CopyTableAside() {
  // Every file of the table, the blob file also when the header does not
  // count it, each under the name it has on disk and read through the
  // descriptor the repair opened (a link swapped in at a name since is
  // never read).
  const std::string data = OnDisk(FileName());
  const std::string idx = OnDisk(index_file_->BuildFileName(FileName()));
  const std::string blob = OnDisk(blob_file_->BuildFileName(FileName()));
  // A copy that cannot be made (a folder this user may not write, a full
  // disk) ends the repair before anything changed, naming the file.
  const std::string* copying = &data;
  try {
    repair_copies_.Add(data, DiskFile());
    copying = &idx;
    repair_copies_.Add(idx, index_file_->DiskFile());
    copying = &blob;
    if (blob_file_->IsOpen()) {
      repair_copies_.Add(blob, blob_file_->DiskFile());
    } else if (PathExists(blob)) {
      repair_copies_.AddByName(blob);
    } else {
      // A blob file the repair may create goes under the built name.
      repair_copies_.AddAbsent(blob);
    }
  } catch (const os::EOsError& error) {
    repair_copies_.Discard();
    MapOSError(error);
    RaiseEngineError(kErrWrite, *copying);
  }
}

std::vector<std::string> TDataFile::RestoreTableCopies() {
  repair_copy_.clear();
  repair_kept_.clear();
  return repair_copies_.PutBack();
}

TRepairResult TDataFile::RepairTable(bool verify_only) {
  if (InMemory()) return TRepairResult::kClean;
  if (IsOpen()) Raise(kErrFileInUse);
  if (!Exclusive()) Raise(kErrMustBeExclusive);
  if (ReadOnly() && !verify_only) Raise(kErrAccessDenied);
  // Every close drops the callbacks; each pass gets them again.
  const auto log = LogCallback;
  const auto progress = ProgressCallback;
  const auto password = PasswordCallback;
  auto emit = [&](const std::vector<std::string>& lines) {
    if (!log) return;
    for (const std::string& line : lines) log(line);
  };
  repair_copy_.clear();
  repair_kept_.clear();
  repair_copies_.Discard();

  std::vector<std::string> lines;
  if (verify_only) {
    ProgressCallback = progress;
    PasswordCallback = password;
    CheckWholeTable(lines);
    emit(lines);
    return lines.empty() ? TRepairResult::kClean : TRepairResult::kFound;
  }

  // What verify finds first: damage the pass mends without a word of its
  // own (index pages, which it rebuilds whole) is still reported.
  std::vector<std::string> before;
  ProgressCallback = nullptr;
  PasswordCallback = password;
  CheckWholeTable(before);
  if (keys_in_doubt_) {
    // Rebuilding would move the index onto the fields its damaged
    // definition names; nothing is touched.
    for (std::string& line : before) line = AsNotFixed(line);
    before.push_back(
        "The keys of an index disagree with most of its records, so its definition is in doubt"
        ", error not fixed");
    before.push_back(
        "The table could not be repaired; its files are as they were before the repair"
        ", error not fixed");
    emit(before);
    return TRepairResult::kNotFixed;
  }
  bool settled = false;
  std::string failure;
  ProgressCallback = progress;
  PasswordCallback = password;
  // A failure of the machine puts the files back and is raised; a file it
  // could not put back is named first.
  auto put_back_and_raise = [&] {
    emit(RestoreTableCopies());
    throw;
  };
  try {
    settled = RunRepairPass(false);
  } catch (const EKovrinEngineError& error) {
    if (EnvironmentFailure(error.ErrorCode())) put_back_and_raise();
    failure = error.what();
  } catch (...) {
    put_back_and_raise();
  }
  lines = std::move(repair_lines_);
  repair_lines_.clear();
  // The repaired table must pass the whole verify, else it goes back.
  std::vector<std::string> after;
  if (settled && failure.empty()) {
    PasswordCallback = password;
    try {
      CheckWholeTable(after);
    } catch (...) {
      put_back_and_raise();
    }
    if (after.empty()) {
      if (lines.empty()) {
        for (const std::string& line : before) lines.push_back(AsFixed(line));
      }
      emit(lines);
      if (lines.empty()) {
        // Nothing was mended: no copy is worth keeping.
        repair_copies_.Discard();
        return TRepairResult::kClean;
      }
      repair_kept_ = repair_copies_.Keep();
      if (!repair_kept_.empty()) repair_copy_ = repair_kept_.front();
      return TRepairResult::kFixed;
    }
  }
  const std::vector<std::string> not_back = RestoreTableCopies();
  for (std::string& line : lines) line = AsNotFixed(line);
  if (!failure.empty()) lines.push_back(failure + ", error not fixed");
  constexpr std::size_t kShown = 8;
  for (std::size_t i = 0; i < after.size() && i < kShown; ++i) {
    lines.push_back("After repair: " + after[i]);
  }
  for (const std::string& line : not_back) lines.push_back(line + ", error not fixed");
  lines.push_back(not_back.empty()
                      ? "The table could not be repaired; its files are as they were before the "
                        "repair, error not fixed"
                      : "The table could not be repaired, and not every file could be put back as "
                        "it was, error not fixed");
  emit(lines);
  return TRepairResult::kNotFixed;
}

bool TDataFile::RunRepairPass(bool verify_only) {
  const bool was_read_only = ReadOnly();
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
  if (!verify_only) {
    // A file that cannot be written (its read-only attribute) would stop
    // the repair half-way: it is refused before anything is copied or
    // changed, naming that file.
    for (TFileHandler* f : {static_cast<TFileHandler*>(this), index_file_.get(),
                            static_cast<TFileHandler*>(blob_file_.get())}) {
      if (!f->IsOpen() || !f->ReadOnly()) continue;
      const std::string name = OnDisk(f->FileName());
      DiscardRepairChanges();
      CloseQuietly();
      restore();
      RaiseEngineError(kErrAccessDenied, name);
    }
  }
  bool finished = false;
  try {
    if (!verify_only) CopyTableAside();
    finished = RunRepair(verify_only);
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
  return finished;
}

void TDataFile::CheckWholeTable(std::vector<std::string>& lines) {
  const auto password = PasswordCallback;
  const std::string data_name = FileName();
  keys_in_doubt_ = false;
  repair_lines_.clear();
  blob_refs_.clear();
  pass_facts_ = {};
  bool pass_done = false;
  try {
    pass_done = RunRepairPass(true);
  } catch (const EKovrinEngineError& error) {
    if (EnvironmentFailure(error.ErrorCode())) throw;
    repair_lines_.push_back(std::string(error.what()) + ", error not fixed");
  }
  lines = std::move(repair_lines_);
  repair_lines_.clear();

  // The index and blob files as images: every page and chain, named by
  // their files.
  const std::string index_name = OnDisk(index_file_->BuildFileName(data_name));
  TIndexVerifyOptions index_options;
  if (pass_done && pass_facts_.Encrypted) {
    index_options.Scramble = TScrambleKeys{EngineSettings().DataKey1, EngineSettings().DataKey2};
  }
  if (pass_done && pass_facts_.PrimaryKey) index_options.PhysicalRecordCount = pass_facts_.Physical;
  if (pass_done) {
    for (const std::string& problem :
         VerifyIndexImage(ReadWholeFile(index_name), index_options).Problems) {
      lines.push_back("Index file " + index_name + ": " + problem + ", error not fixed");
    }
  }
  const std::string blob_name = OnDisk(blob_file_->BuildFileName(data_name));
  if (pass_done && pass_facts_.BlobFields > 0) {
    TBlobVerifyOptions blob_options;
    blob_options.BlockSize = pass_facts_.BlockSize;
    blob_options.Encrypted = pass_facts_.Encrypted;
    blob_options.UseReferences = true;
    for (const auto& [record, first] : blob_refs_)
      blob_options.References.push_back({record, first});
    for (const std::string& finding :
         VerifyBlobFile(ReadWholeFile(blob_name), blob_options).Findings) {
      lines.push_back("Blob file " + blob_name + ": " + finding + ", error not fixed");
    }
  }
  if (!lines.empty()) return;
  PasswordCallback = password;
  ReadThrough(lines);
}

TErrorCode TDataFile::ReadWholeMemo(std::uint16_t field, std::span<std::uint8_t> record,
                                    std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::uint32_t size = 0;
  std::uint32_t got = 0;
  TErrorCode code = OpenBlob(1, field, TBlobOpenMode::ReadOnly, record);
  if (code == 0) code = GetBlobSize(1, field, size, record);
  // A memo cannot hold more bytes than its file.
  if (code == 0 && BlobOpen() && size > blob_file_->GetFileSize()) code = kErrInvalidBlobLength;
  if (code == 0) bytes.resize(size);
  if (code == 0 && size > 0) code = ReadBlob(1, field, 0, bytes, got, record);
  if (code == 0 && got != size) code = kErrInvalidBlobLength;
  const TErrorCode closed = CloseBlob(1, field, record);
  return code != 0 ? code : closed;
}

std::vector<std::string> TDataFile::WalkEveryIndex(
    const std::function<void(std::span<std::uint8_t>)>& visit) {
  std::vector<std::string> faults;
  const std::uint32_t count = GetRecordCount();
  std::vector<std::uint8_t> record(RecordBufferSize());
  std::vector<std::string> names = {""};
  for (int i = 1; i <= GetIndexCount(); ++i) names.push_back(IndexFile().Descriptor(i).Name);
  for (const std::string& name : names) {
    SelectIndex(name);
    // Bounded: a damaged tree that loops must not hang the walk.
    std::uint32_t forward = 0;
    std::uint32_t backward = 0;
    GotoFirst();
    while (forward <= count && ReadNext(record) == 0) {
      ++forward;
      if (name.empty()) visit(record);
    }
    GotoLast();
    while (backward <= count && ReadPrior(record) == 0) ++backward;
    if (forward != count || backward != count) {
      faults.push_back((name.empty() ? std::string("Primary index") : "Secondary index " + name) +
                       " gives " + std::to_string(forward) + " records forward and " +
                       std::to_string(backward) + " backward of " + std::to_string(count));
    }
  }
  return faults;
}

void TDataFile::ReadThrough(std::vector<std::string>& lines) {
  // The table as every caller sees it: a normal open, every index walked
  // both ways, every memo read whole.
  TDataFile t;
  t.SetFileName(FileName());
  t.SetExclusive(true);
  t.SetReadOnly(true);
  t.PasswordCallback = PasswordCallback;
  PasswordCallback = nullptr;
  const std::string blob_name = OnDisk(blob_file_->BuildFileName(FileName()));
  try {
    t.Open();
    std::vector<std::uint8_t> memo;
    const std::vector<std::string> walks = t.WalkEveryIndex([&](std::span<std::uint8_t> record) {
      for (const TFieldDesc& f : t.CursorFields()) {
        if (f.IsBlob() && t.ReadWholeMemo(f.FieldNumber, record, memo) != 0) {
          lines.push_back("Memo of field " + f.Name + " for physical record # " +
                          std::to_string(RecordLink(record)) + " in blob file " + blob_name +
                          " does not read whole, error not fixed");
        }
      }
    });
    const std::string index_name = OnDisk(index_file_->BuildFileName(FileName()));
    for (const std::string& walk : walks) {
      lines.push_back(walk + " in index file " + index_name + ", error not fixed");
    }
    if (walks.empty()) t.CompareIndexesWithRecords(index_name, lines);
    keys_in_doubt_ = t.keys_in_doubt_;
    t.Close();
  } catch (const EKovrinEngineError& error) {
    if (EnvironmentFailure(error.ErrorCode())) throw;
    lines.push_back("The table does not read whole: " + std::string(error.what()) +
                    ", error not fixed");
  }
}

void TDataFile::CompareIndexesWithRecords(const std::string& index_name,
                                          std::vector<std::string>& lines) {
  TIndexFile& index = *index_;
  if (!index.IsOpen()) return;
  const std::uint32_t count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(header_.NextRecord - 1u, kMaxPhysicalRecords));
  // The records as stored: which are live, and each one's bytes.
  std::vector<std::vector<std::uint8_t>> records(std::size_t{count} + 1);
  std::vector<bool> live(std::size_t{count} + 1, false);
  std::uint32_t live_count = 0;
  ForEachStoredRecord(count, [&](std::uint32_t n, std::span<std::uint8_t> rec) {
    records[n].assign(rec.begin(), rec.end());
    live[n] = rec[0] == 0;
    live_count += rec[0] == 0 ? 1 : 0;
  });
  std::vector<std::uint8_t> slots;
  for (int s = 0; s <= index.SecondaryCount(); ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    if (slot == 0 && index.NoPrimaryKey()) continue;
    if (index.SlotUsable(slot)) slots.push_back(slot);
  }
  if (!index.NoPrimaryKey()) slots.push_back(kSystemSlot);
  std::vector<std::uint8_t> seen(std::size_t{count} + 1, 0);
  for (const std::uint8_t slot : slots) {
    const bool system = slot == kSystemSlot;
    const std::string name = system      ? std::string("System index")
                             : slot == 0 ? std::string("Primary index")
                                         : "Secondary index " + index.IndexName(slot);
    auto finding = [&](const std::string& what) {
      lines.push_back(name + " in index file " + index_name + " " + what + ", error not fixed");
    };
    try {
      const std::uint32_t total = index.KeyTotal(slot);
      const std::uint32_t want = system ? count : live_count;
      if (total != want) {
        finding("holds " + std::to_string(total) + " entries for " + std::to_string(want) +
                (system ? " physical records" : " live records"));
        continue;
      }
      std::fill(seen.begin(), seen.end(), 0);
      std::vector<std::uint8_t> previous;
      std::uint32_t mismatches = 0;
      std::string first_mismatch;
      // Keys that disagree with most of their records say more about the
      // index's definition (a key field number changed to another field of
      // the same size) than about the records or the tree.
      auto mismatch_finding = [&] {
        if (mismatches == 0) return;
        finding(first_mismatch);
        if (mismatches >= 2 && mismatches * 2 > total) keys_in_doubt_ = true;
      };
      for (std::uint32_t i = 1; i <= total; ++i) {
        const auto [key, n] = index.EntryAt(slot, i);
        const std::string entry = "entry " + std::to_string(i);
        if (n < 1 || n > count || (!system && !live[n])) {
          finding("has " + entry + " pointing at physical record # " + std::to_string(n) +
                  ", which is not a live record");
          break;
        }
        if (seen[n] != 0) {
          finding("lists physical record # " + std::to_string(n) + " twice");
          break;
        }
        seen[n] = 1;
        const std::vector<std::uint8_t> expected =
            system ? TIndexFile::SystemKey(!live[n], RecordLogicalId(records[n]))
                   : index.BuildKey(slot, records[n]);
        if (key != expected) {
          if (mismatches++ == 0)
            first_mismatch = "has " + entry + " whose key is not the key of physical record # " +
                             std::to_string(n);
          continue;
        }
        if (!previous.empty() && index.CompareKeys(slot, previous, key, key.size()) >= 0) {
          finding("has " + entry + " out of the index's order");
          break;
        }
        previous = key;
      }
      mismatch_finding();
    } catch (const EKovrinEngineError& error) {
      if (EnvironmentFailure(error.ErrorCode())) throw;
      finding("cannot be read: " + std::string(error.what()));
    }
  }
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
  if (settling_) {
    InvalidateRecords();
  } else {
    FreeRecords();
  }
  dropped_.clear();

  for (const std::string& line : settle_lines_) log(line + Outcome(verify_only));
  if (settle_failed_) return false;
  if (wrong_version_) log("Invalid version in data file header" + Outcome(verify_only));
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
    // A name is at most 30 bytes and holds no zero byte: a longer length
    // byte takes in the zeros that pad the name's area.
    const std::size_t zero = f.Name.find('\0');
    if (f.Name.size() > static_cast<std::size_t>(kMaxFieldNameLength) ||
        zero != std::string::npos) {
      f.Name.resize(std::min<std::size_t>(zero, kMaxFieldNameLength));
      log("Invalid field name length for field " + f.Name + " in data file header" +
          Outcome(unfixed));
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
  std::uint64_t in_file = whole / record_size_;
  // Records past the count the header holds are taken only when each is a
  // sound record: bytes appended to the file, or records a crash left
  // half-written, are dropped instead of becoming live rows. Unsound ones
  // at the end are cut off; those among sound ones stay as deleted slots.
  dropped_.assign(
      static_cast<std::size_t>(std::min<std::uint64_t>(in_file, kMaxPhysicalRecords)) + 1, 0);
  const std::uint32_t counted = header_.NextRecord > 0 ? header_.NextRecord - 1u : 0u;
  if (in_file > counted && in_file <= kMaxPhysicalRecords) {
    std::unordered_set<std::int32_t> sound_ids;
    ForEachStoredRecord(counted, [&](std::uint32_t, std::span<std::uint8_t> rec) {
      if (rec[0] == 0) sound_ids.insert(RecordLogicalId(rec));
    });
    const std::uint32_t last =
        MarkUnsoundRecords(counted + 1, static_cast<std::uint32_t>(in_file), sound_ids);
    const auto dropped =
        static_cast<std::uint32_t>(std::count(dropped_.begin(), dropped_.end(), std::uint8_t{1}));
    if (dropped > 0) {
      log(std::to_string(dropped) + " physical records past the record count in data file header " +
          "are not sound records" +
          (verify_only ? std::string(", error not fixed")
                       : std::string(", error fixed - dropped")));
    }
    if (last < in_file) {
      in_file = last;
      whole = in_file * record_size_;
      dropped_.resize(std::size_t{last} + 1);
      if (fix) WriteAt(static_cast<std::int64_t>(start + whole), nullptr, 0);
    }
  }
  if (in_file + 1 != header_.NextRecord) {
    log("Physical record count not correct" + Outcome(verify_only));
    if (fix) header_.NextRecord = static_cast<std::uint32_t>(in_file + 1);
  }
  if (fix) {
    header_.ChangeCount = static_cast<std::uint32_t>(os::MonotonicMs()) + header_.NextRecord;
    MarkHeaderChanged();
  }
  {
    const auto records =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(in_file, kMaxPhysicalRecords));
    // Damaged records are dropped before any key is built: their keys must
    // never push an intact record out of a unique index.
    if (!DropFailedRecords(std::min(counted, records), verify_only)) return false;
    CheckDeletedChain(records, verify_only);
  }

  // Blob fields. Memos in the blob file while the descriptors name no blob
  // field: a descriptor lost its type, and mending the count would drop
  // every memo.
  if (blob_fields == 0 && header_.BlobFieldCount > 0 &&
      os::KindOfEntry(OnDisk(blob_file_->BuildFileName(FileName()))) == os::EntryKind::kRegular &&
      std::filesystem::file_size(OnDisk(blob_file_->BuildFileName(FileName()))) > kBlobHeaderSize) {
    log("Invalid BLOB field count in data file header, error not fixed");
    return false;
  }
  if (blob_fields != header_.BlobFieldCount) {
    log("Invalid BLOB field count in data file header" + Outcome(verify_only));
    if (fix) {
      header_.BlobFieldCount = static_cast<std::uint16_t>(blob_fields);
      if (blob_fields == 0 && blob_file_->IsOpen()) blob_file_->CloseFile();
      if (blob_fields > 0 && !blob_file_->IsOpen()) {
        std::error_code ec;
        if (std::filesystem::exists(OnDisk(blob_file_->BuildFileName(FileName())), ec)) {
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
  if (index.IsOpen()) {
    std::uint32_t trees = 0;
    std::uint32_t defined = 0;
    if (!index.SettleDefinitionCount(trees, defined)) {
      log("Index file " + OnDisk(index_file_->BuildFileName(FileName())) + " holds " +
          std::to_string(trees) + " index trees, but its header defines " +
          std::to_string(defined) + " indexes: index definitions are lost, error not fixed");
      return false;
    }
  }
  if (fix) index.InitHeader(settling_);
  index.RepairIndexHeader();
  const bool blobs = blob_fields > 0 && blob_file_->IsOpen();
  if (blobs) {
    blob_file_->InvalidateBlocks();
    blob_file_->RepairBlobHeader(verify_only);
  }

  // Every record.
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(in_file, kMaxPhysicalRecords));
  pass_facts_.Encrypted = header_.Encrypted != 0;
  pass_facts_.PrimaryKey = index.IsOpen() && !index.NoPrimaryKey();
  pass_facts_.Physical = count;
  pass_facts_.BlobFields = static_cast<std::uint16_t>(blob_fields);
  pass_facts_.BlockSize = header_.EffectiveBlobBlockSize();
  if (index.IsOpen() && !SettleUniqueIndexes(count)) return false;
  blob_faults_ = 0;
  blob_values_ = 0;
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

  if (blob_faults_ >= 2 && blob_faults_ * 4 > blob_values_) {
    log("BLOB references do not lead into the BLOB file in " + std::to_string(blob_faults_) +
        " of " + std::to_string(blob_values_) +
        " memos, so the descriptors or the block size are in doubt, error not fixed");
    return false;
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

  if (n < dropped_.size() && dropped_[n] != 0) {
    // Not a record: it keeps nothing of its bytes (no memo reference that
    // could free another record's blocks) and stays a deleted slot.
    if (!fix) return;
    std::span<std::uint8_t> rec = e.Buffer();
    std::fill(
        rec.begin() + kRecordHeaderSize,
        rec.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(rec.size(), record_size_)),
        std::uint8_t{0});
    e.SetDeleted(true);
    std::uint32_t next = std::max(next_free_id_, header_.LastRecordId + 1u);
    if (next > kTopLogicalId) next = 1;
    while (ids.contains(static_cast<std::int32_t>(next))) ++next;
    next_free_id_ = next + 1u;
    header_.LastRecordId = next;
    e.SetLogicalId(static_cast<std::int32_t>(next));
    ids.insert(static_cast<std::int32_t>(next));
    MarkHeaderChanged();
    RepairDeletedRecord(e, verify_only);
    return;
  }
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

void TDataFile::ForEachStoredRecord(
    std::uint32_t count, const std::function<void(std::uint32_t, std::span<std::uint8_t>)>& fn) {
  constexpr std::uint32_t kChunk = 512;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t n = 1; n <= count; n += kChunk) {
    const std::uint32_t k = std::min(kChunk, count - n + 1);
    bytes.assign(std::size_t{k} * record_size_, 0);
    const std::size_t got =
        ReadAt(static_cast<std::int64_t>(RecordPosition(n, header_.FieldCount, record_size_)),
               bytes.data(), bytes.size(), true);
    NoteRecordFileReads(got / record_size_);
    for (std::size_t i = 0; (i + 1) * record_size_ <= got; ++i) {
      std::span<std::uint8_t> rec(bytes.data() + i * record_size_, record_size_);
      ScrambleRecord(rec);
      fn(n + static_cast<std::uint32_t>(i), rec);
    }
  }
}

std::uint32_t TDataFile::LargestStoredId(std::uint32_t count) {
  std::int32_t largest = 0;
  ForEachStoredRecord(count, [&](std::uint32_t n, std::span<std::uint8_t> rec) {
    if (n < dropped_.size() && dropped_[n] != 0) return;
    largest = std::max(largest, RecordLogicalId(rec));
  });
  return static_cast<std::uint32_t>(largest);
}

// The settling steps change the header only in memory: the open they run
// in may still fail, and a failed open must leave the files as they were.
// The pass marks the header for writing once the copies are aside.
void TDataFile::SettleFieldCount() {
  settle_lines_.clear();
  settle_failed_ = false;
  wrong_version_ = header_.Version != kDataFileVersion;
  const std::int64_t file_size = GetFileSize();
  if (header_.Encrypted != 0) {
    // A protected table has a password of 1 to 15 characters and scrambled
    // descriptors. A flag over no password and plain descriptors is damage.
    auto area = header_.PasswordArea;
    ScrambleBuffer(area, EngineSettings().PasswordKey1, EngineSettings().PasswordKey2);
    std::array<std::uint8_t, kFieldDescSize> first{};
    const bool plain = file_size >= static_cast<std::int64_t>(RecordsStart(1)) &&
                       ReadAt(static_cast<std::int64_t>(kDataHeaderSize), first.data(),
                              first.size(), true) == first.size() &&
                       DecodeFieldDesc(first).FieldNumber == 1 &&
                       DecodeFieldDesc(first).Type >= kFldString &&
                       DecodeFieldDesc(first).Type <= kFldVarBytes;
    if (!plain || (area[0] >= 1 && area[0] < area.size())) return;
    settle_lines_.push_back("Invalid encrypted flag in data file header");
    header_.Encrypted = 0;
  }
  // The descriptors the file holds in a row: each numbered by its place,
  // or of a known type with a name (one damaged byte breaks only one).
  std::vector<TFieldDesc> descs;
  std::array<std::uint8_t, kFieldDescSize> b{};
  while (descs.size() < kMaxFields &&
         static_cast<std::int64_t>(RecordsStart(static_cast<std::uint32_t>(descs.size()) + 1)) <=
             file_size) {
    ReadAt(static_cast<std::int64_t>(RecordsStart(static_cast<std::uint32_t>(descs.size()))),
           b.data(), b.size(), false);
    TFieldDesc d = DecodeFieldDesc(b);
    const bool numbered = d.FieldNumber == descs.size() + 1;
    const bool typed = d.Type >= kFldString && d.Type <= kFldVarBytes && !d.Name.empty() &&
                       d.Name.size() <= static_cast<std::size_t>(kMaxFieldNameLength);
    if (!numbered && !typed) break;
    descs.push_back(std::move(d));
  }
  // How many of the file size, the record size and the record count agree
  // with a field count (-1: the file cannot hold that many descriptors).
  auto agreement = [&](std::uint32_t count) -> int {
    if (count < 1 || count > descs.size()) return -1;
    const std::uint32_t size = RecordSizeOf(std::span(descs.data(), count));
    const std::uint64_t start = RecordsStart(count);
    if (file_size < static_cast<std::int64_t>(start) || size == 0) return -1;
    const std::uint64_t body = static_cast<std::uint64_t>(file_size) - start;
    if (body % size != 0) return 0;
    return 1 + (size == header_.RecordSize ? 1 : 0) +
           (body / size + 1 == header_.NextRecord ? 1 : 0);
  };
  const std::uint16_t stored = header_.FieldCount;
  if (agreement(stored) >= 2) return;
  std::uint32_t best = 0;
  int best_agreement = -1;
  int ties = 0;
  for (std::uint32_t count = 1; count <= descs.size(); ++count) {
    const int a = agreement(count);
    if (a > best_agreement) {
      best = count;
      best_agreement = a;
      ties = 1;
    } else if (a == best_agreement) {
      ++ties;
    }
  }
  // Only a count everything else agrees on replaces the stored one.
  if (best_agreement == 3 && ties == 1 && best != stored) {
    settle_lines_.push_back("Invalid field count in data file header");
    header_.FieldCount = static_cast<std::uint16_t>(best);
  }
}

void TDataFile::SettleBlobBlockSize() {
  if (header_.Encrypted != 0) return;
  const std::vector<std::uint8_t> image =
      ReadWholeFile(OnDisk(blob_file_->BuildFileName(FileName())));
  if (image.size() < kBlobHeaderSize) return;
  // The memos the records name.
  const std::int64_t file_size = GetFileSize();
  const std::uint64_t start = RecordsStart(header_.FieldCount);
  const std::uint32_t count =
      file_size > static_cast<std::int64_t>(start)
          ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                (static_cast<std::uint64_t>(file_size) - start) / record_size_,
                kMaxPhysicalRecords))
          : 0;
  TBlobVerifyOptions options;
  options.UseReferences = true;
  std::uint64_t common = image.size() - kBlobHeaderSize;
  // Offsets as the layout gives them: the stored ones are not checked yet.
  std::vector<TFieldDesc> laid = fields_;
  AssignRecordLayout(laid);
  ForEachStoredRecord(count, [&](std::uint32_t n, std::span<std::uint8_t> rec) {
    if (rec[0] != 0) return;
    for (const TFieldDesc& f : laid) {
      if (!f.IsBlob() || rec[f.Offset] == 0) continue;
      const std::uint32_t ref = GetU32(rec.data() + f.Offset + 1);
      if (ref < kBlobHeaderSize || ref >= image.size()) continue;
      options.References.push_back({n, ref});
      common = std::gcd(common, std::uint64_t{ref} - kBlobHeaderSize);
    }
  });
  auto findings = [&](std::uint32_t size) {
    options.BlockSize = size;
    return VerifyBlobFile(image, options).Findings.size();
  };
  const std::uint32_t stored = EffectiveBlobBlockSize(header_.BlobBlockSize);
  const bool stored_valid = IsValidBlobBlockSize(stored);
  if (stored_valid && findings(stored) == 0) return;
  // Sizes every memo and the file length allow, that leave no finding.
  std::vector<std::uint32_t> clean;
  if (common != 0 && !options.References.empty()) {
    for (std::uint32_t size = kMinBlobBlockSize; size <= kMaxBlobBlockSize; ++size) {
      if (common % size == 0 && size != stored && findings(size) == 0) clean.push_back(size);
    }
  } else if (!stored_valid && (image.size() - kBlobHeaderSize) % kDefaultBlobBlockSize == 0 &&
             findings(kDefaultBlobBlockSize) == 0) {
    clean.push_back(kDefaultBlobBlockSize);
  }
  if (clean.size() == 1) {
    settle_lines_.push_back("Invalid BLOB block size in data file header");
    header_.BlobBlockSize = clean.front();
  } else if (!stored_valid || !clean.empty()) {
    settle_lines_.push_back("Invalid BLOB block size in data file header");
    settle_failed_ = true;
    // The blob file must still open for the pass to stop cleanly.
    if (!stored_valid) header_.BlobBlockSize = kDefaultBlobBlockSize;
  }
}

std::uint32_t TDataFile::MarkUnsoundRecords(std::uint32_t first, std::uint32_t count,
                                            std::unordered_set<std::int32_t>& ids) {
  std::uint32_t last = first - 1;
  std::vector<std::uint32_t> numbers;
  ForEachStoredRecord(count, [&](std::uint32_t n, std::span<std::uint8_t> rec) {
    if (n < first) return;
    bool sound = rec[0] == 0;
    const std::int32_t id = RecordLogicalId(rec);
    sound = sound && id > 0 && !ids.contains(id);
    for (const TFieldDesc& f : fields_) {
      if (!sound) break;
      if (!f.IsStored()) continue;
      const bool present = rec[f.Offset] != 0;
      if (f.Required != 0 && !present) sound = false;
      if (present && !StoredValueFault(f, rec).empty()) sound = false;
    }
    if (sound) {
      ids.insert(id);
      last = n;
    } else {
      dropped_[n] = 1;
    }
  });
  return last;
}

bool TDataFile::DropFailedRecords(std::uint32_t count, bool verify_only) {
  // Why each failing live record fails, and per field the records that
  // fail in that field alone.
  std::vector<std::pair<std::uint32_t, std::string>> failed;
  std::vector<std::uint32_t> alone(fields_.size(), 0);
  std::uint32_t live = 0;
  ForEachStoredRecord(count, [&](std::uint32_t n, std::span<std::uint8_t> rec) {
    if (rec[0] != 0 || (n < dropped_.size() && dropped_[n] != 0)) return;
    ++live;
    // A zeroed page or sector: no record was ever written like this (its
    // id is 0 and its link does not name it).
    if (std::all_of(rec.begin() + 1, rec.end(), [](std::uint8_t b) { return b == 0; })) {
      failed.emplace_back(n, "Physical record # " + std::to_string(n) + " holds no record");
      return;
    }
    std::string why;
    std::size_t failing = 0;
    std::size_t which = 0;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const TFieldDesc& f = fields_[i];
      if (!f.IsStored()) continue;
      const bool present = rec[f.Offset] != 0;
      std::string fault;
      if (present) {
        fault = StoredValueFault(f, rec);
        if (!fault.empty()) fault = "Invalid value (" + fault + ") in field " + f.Name;
      } else if (f.Required != 0) {
        fault = "Required field " + f.Name + " is empty";
      }
      if (fault.empty()) continue;
      if (why.empty()) why = fault + " for physical record # " + std::to_string(n);
      ++failing;
      which = i;
    }
    if (failing == 0) return;
    if (failing == 1) ++alone[which];
    failed.emplace_back(n, why);
  });
  // One field failing in many records that are otherwise sound says more
  // about its descriptor (a changed type or required flag) than about the
  // records: dropping them would empty the table.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const std::uint32_t bad = alone[i];
    if (bad < 2 || bad * 4 <= live) continue;
    RepairLogLine("Values of field " + fields_[i].Name + " fail the record checks in " +
                  std::to_string(bad) + " of " + std::to_string(live) +
                  " records, so its descriptor is in doubt, error not fixed");
    return false;
  }
  for (const auto& [n, why] : failed) {
    RepairLogLine(why + (verify_only ? std::string(", error not fixed")
                                     : std::string(", error fixed - record dropped")));
    dropped_[n] = 1;
  }
  return true;
}

void TDataFile::CheckDeletedChain(std::uint32_t count, bool verify_only) {
  // Flags and links as stored; records the repair drops are no records.
  std::vector<std::uint8_t> deleted(std::size_t{count} + 1, 0);
  std::vector<std::uint32_t> link(std::size_t{count} + 1, 0);
  std::uint32_t deleted_count = 0;
  ForEachStoredRecord(count, [&](std::uint32_t n, std::span<std::uint8_t> rec) {
    deleted[n] = rec[0] != 0 ? 1 : 0;
    // A flag other than 0 and 1 is a finding of its own: such a record was
    // never put on the chain.
    deleted_count += rec[0] == 1 ? 1 : 0;
    link[n] = RecordLink(rec);
    const bool dropped = n < dropped_.size() && dropped_[n] != 0;
    if (deleted[n] == 0 && !dropped && link[n] != n) {
      RepairLogLine("Link field of physical record # " + std::to_string(n) +
                    " does not name its own record" + Outcome(verify_only));
    }
  });
  const std::string chain = "Deleted record chain in data file";
  std::vector<std::uint8_t> on_chain(std::size_t{count} + 1, 0);
  std::uint32_t walked = 0;
  std::uint32_t from = 0;
  for (std::uint32_t n = header_.FirstDeleted; n != 0; from = n, n = link[n]) {
    const std::string where = from == 0
                                  ? std::string(" starts at")
                                  : " links physical record # " + std::to_string(from) + " to";
    if (n > count) {
      RepairLogLine(chain + where + " physical record # " + std::to_string(n) +
                    ", which is past the file" + Outcome(verify_only));
      return;
    }
    if (deleted[n] == 0) {
      RepairLogLine(chain + where + " physical record # " + std::to_string(n) +
                    ", which is a live record" + Outcome(verify_only));
      return;
    }
    if (on_chain[n] != 0) {
      RepairLogLine(chain + where + " physical record # " + std::to_string(n) +
                    ", which is on it already (a loop)" + Outcome(verify_only));
      return;
    }
    on_chain[n] = 1;
    ++walked;
  }
  // A table without primary key never takes a record from the chain, and
  // its deletes do not link it: only one with a key must hold them all.
  if (walked != deleted_count && index_->IsOpen() && !index_->NoPrimaryKey()) {
    RepairLogLine(chain + " holds " + std::to_string(walked) + " of " +
                  std::to_string(deleted_count) + " deleted records" + Outcome(verify_only));
  }
}

bool TDataFile::SettleUniqueIndexes(std::uint32_t count) {
  TIndexFile& index = *index_;
  std::vector<std::uint8_t> slots;
  for (int s = 0; s <= index.SecondaryCount(); ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    if (!index.SlotUsable(slot)) continue;
    if (s == 0 ? index.NoPrimaryKey() : index.Descriptor(s).Unique == 0) continue;
    slots.push_back(slot);
  }
  if (slots.empty()) return true;
  std::vector<std::unordered_set<std::string>> seen(slots.size());
  std::vector<std::uint32_t> collisions(slots.size(), 0);
  std::vector<std::uint8_t> buffer(buffer_size_, 0);
  // Ids the rebuild will renumber (0, negative or taken) get one of their
  // own here, as keys on the id would otherwise collide.
  std::unordered_set<std::int32_t> ids;
  std::int32_t spare = std::numeric_limits<std::int32_t>::min();
  ForEachStoredRecord(count, [&](std::uint32_t n, std::span<std::uint8_t> rec) {
    // Records the repair drops collide with nothing.
    if (rec[0] != 0 || (n < dropped_.size() && dropped_[n] != 0)) return;
    std::copy(rec.begin(), rec.end(), buffer.begin());
    const std::int32_t id = RecordLogicalId(rec);
    if (id <= 0 || !ids.insert(id).second) SetRecordLogicalId(buffer, spare++);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      try {
        const std::vector<std::uint8_t> key = index.BuildKey(slots[i], buffer);
        if (seen[i].emplace(key.begin(), key.end()).second) continue;
        ++collisions[i];
      } catch (const EKovrinEngineError& error) {
        if (AbortsRepair(error.ErrorCode())) throw;
      }
    }
  });
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (collisions[i] == 0) continue;
    const std::uint8_t slot = slots[i];
    const std::string name =
        slot == 0 ? std::string("primary index") : "secondary index " + index.Descriptor(slot).Name;
    // One record whose key bytes took another's: that record goes, as the
    // rebuild deletes it. More, or a definition the repair had to mend,
    // and the index's uniqueness is not confirmed; the flag is a
    // definition the table's users rely on, so it is never taken away.
    if (collisions[i] == 1 && !index.DefinitionMended(slot)) continue;
    RepairLogLine("Duplicate keys in " + std::to_string(collisions[i]) + " records for " +
                  (slot == 0 ? name : "unique " + name) +
                  ", whose definition is in doubt, error not fixed");
    return false;
  }
  return true;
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
    if (present) ++blob_values_;
    if (present && !valid) ++blob_faults_;
    if (present && valid && verify_only) blob_refs_.emplace_back(n, ref);
    try {
      // The chain an unfinished write-back was rewriting is kept when it
      // reads whole as it stands and its blocks agree with its size (the
      // write-back got that far); otherwise it may mix old and new bytes
      // and is dropped rather than mended into a mixture.
      if (present && valid && n == unfinished_blob_record_ &&
          !blob_file_->ChainReadsWhole(n, ref)) {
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

bool TDataFile::CanSettle() const {
  return IsOpen() && !InMemory() && !ReadOnly() && !ReadOnlyOnDisk() && !repair_mode_;
}

void TDataFile::SettleWriteBack() {
  if (!CanSettle()) Raise(kErrHeaderCorrupt);
  // Only under the write bracket (or alone on the table) is nobody else
  // writing, so that the mark can only be a write-back that stopped.
  if (TakesLocks() && !write_bracket_) Raise(kErrHeaderCorrupt);
  // Whatever this handle holds of the files may belong to the write-back
  // that stopped: everything is read again.
  InvalidateRecords();
  index_->InvalidatePages();
  index_->ReadHeader();
  if (BlobOpen()) {
    blob_file_->InvalidateBlocks();
    blob_file_->ReadHeader();
  }
  ReadHeader();
  if (header_.WriteBackMark == 0) {
    AfterRefresh(true);
    return;
  }
  // Records past the count of the marked header (the last committed one)
  // were appended by the write-back that stopped: it is undone there, so a
  // save that failed or was cut short never lands (a retry would add it
  // twice). So is an insert into a deleted record's slot; what else it
  // wrote in place is taken as it stands.
  const std::uint64_t committed = RecordsStart(header_.FieldCount) +
                                  std::uint64_t{header_.PhysicalRecordCount()} * record_size_;
  if (GetFileSize() > static_cast<std::int64_t>(committed)) {
    WriteAt(static_cast<std::int64_t>(committed), nullptr, 0);
  }
  UndoUnfinishedReuse();
  const auto progress = ProgressCallback;
  ProgressCallback = nullptr;
  repair_mode_ = true;
  repair_verify_ = false;
  settling_ = true;
  settle_lines_.clear();
  settle_failed_ = false;
  wrong_version_ = false;
  repair_lines_.clear();
  auto leave = [&] {
    repair_mode_ = false;
    settling_ = false;
    ProgressCallback = progress;
    repair_lines_.clear();
  };
  auto keep_mark = [&]() noexcept {
    DiscardRepairChanges();
    // The header in memory goes back to the stored one, mark and all:
    // nothing may be written over the table until it is settled.
    header_ = stored_header_;
    header_.HeaderChanged = 0;
    header_.WriteBackMark = 1;
    write_back_marked_ = false;
  };
  bool settled = false;
  try {
    settled = RunRepair(false);
    if (settled && BlobOpen()) blob_file_->FreeUnclaimedBlocks();
    if (settled) WriteBuffers(false, true, true);
  } catch (...) {
    keep_mark();
    leave();
    throw;
  }
  if (!settled) {
    keep_mark();
    leave();
    Raise(kErrHeaderCorrupt);
  }
  leave();
  ++settle_count_;
  AfterRefresh(true);
}

}  // namespace vellora::engine
