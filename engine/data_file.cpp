// TDataFile: creating, opening and closing a table, and its header.
#include "engine/data_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/collation.h"
#include "engine/index_storage.h"
#include "engine/read_batch.h"
#include "engine/session.h"
#include "engine/text_helpers.h"
#include "engine/value_text.h"
#include "platform/os/file.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {
namespace {

// The index and blob files of a table: plain handlers that only know
// their extension (the index and blob code read their contents).
class TPartFile : public TFileHandler {
 public:
  explicit TPartFile(std::string_view extension) : extension_(extension) {}
  ~TPartFile() override = default;
  std::string BuildFileName(std::string_view name) override {
    const std::size_t dot = name.find_last_of('.');
    const std::size_t sep = name.find_last_of("/\\");
    std::string_view base = name;
    if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
      if (rtl::AsciiSameText(name.substr(dot + 1), extension_)) return std::string(name);
      base = name.substr(0, dot);
    }
    return std::string(base) + "." + extension_;
  }

 private:
  std::string extension_;
};

void CopySettings(const TFileHandler& from, TFileHandler& to) {
  to.SetInMemory(from.InMemory());
  to.SetExclusive(from.Exclusive());
  to.SetReadOnly(from.ReadOnly());
  to.SetWriteThrough(from.WriteThrough());
  to.SetFileName(from.FileName());
}

std::string Trimmed(std::string_view text) {
  return TrimChar(text, ' ');
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Checks one index definition against the laid-out fields before any file
// exists; answers its key size. slot 0 is the primary index.
std::uint32_t CheckIndexDefinition(const std::vector<TFieldDesc>& fields, int slot,
                                   const TIndexDescriptor& d, const std::string& file) {
  const std::string name = slot == 0 ? std::string("Primary") : d.Name;
  if (d.FieldCount > kMaxKeyFields) RaiseEngineError(kErrIndexLimits, file);
  std::uint32_t size = 0;
  for (int i = 0; i < d.FieldCount; ++i) {
    const std::uint16_t number = d.FieldNumbers[static_cast<std::size_t>(i)];
    if (number < 1 || number > fields.size() || fields[number - 1u].IsComputed()) {
      RaiseEngineError(kErrInvalidIndexField, file, std::to_string(number), name);
    }
    const TFieldDesc& f = fields[number - 1u];
    if (f.IsBlob()) RaiseEngineError(kErrInvalidIndexFieldType, file, f.Name, name);
    size += f.PhysSize + 1u;
  }
  if (slot > 0 && d.Unique == 0) size += 4;
  // The record id suffix alone is no key: a secondary index needs a field.
  if (d.FieldCount == 0 || size > kMaxKeySize) RaiseEngineError(kErrInvalidKeySize, file, {}, name);
  if (slot > 0) {
    if (d.Name.empty()) RaiseEngineError(kErrIndexNameMissing, file);
    // A longer name would be cut into another one: refused, not cut.
    if (!IsLetter(static_cast<unsigned char>(UpperAscii(d.Name)[0])) ||
        d.Name.size() > static_cast<std::size_t>(kMaxIndexNameLength)) {
      RaiseEngineError(kErrInvalidIndexName, file, {}, name);
    }
  }
  return size;
}

// The last-update stamp a write leaves: the clock's time, but always later
// than the stamp it replaces. Other users' refreshes compare stamps for
// equality and the clock counts milliseconds, so two writes within one
// millisecond (or after the clock was set back) must still differ.
// A stored value of 0 or more is no time of day at all (it would be a date
// past the year 3797): a table made with 0 there, moved on a millisecond
// at each write. Such a stamp is replaced by the clock's time.
double NextLastUpdate(double replaced) {
  constexpr double kMillisecond = 1.0 / 86400000.0;
  const double now = rtl::NowLocal() - kLastUpdateBias;
  if (!(replaced < 0.0)) return now;
  return std::max(now, replaced + kMillisecond);
}

}  // namespace

// ---------------------------------------------------------------------------
// TRecord

void TRecord::Clear() {
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
  SetRecordLink(buffer_, number_);
  dirty_ = false;
  computed_ = false;
  mark_ = false;
}

void TRecord::SetDeleted(bool deleted) {
  SetRecordDeletedFlag(buffer_, deleted ? 1 : 0);
  if (!deleted) SetRecordLink(buffer_, number_);
  MarkDirty();
}

void TRecord::SetNextDeleted(std::uint32_t link) {
  if (Deleted()) SetRecordLink(buffer_, link);
  MarkDirty();
}

void TRecord::SetLogicalId(std::int32_t id) {
  SetRecordLogicalId(buffer_, id);
  MarkDirty();
}

void TRecord::CopyFrom(std::span<const std::uint8_t> record) {
  if (record.size() > kRecordHeaderSize) {
    const std::size_t n = std::min(record.size(), buffer_.size()) - kRecordHeaderSize;
    std::memcpy(buffer_.data() + kRecordHeaderSize, record.data() + kRecordHeaderSize, n);
  }
  MarkDirty();
  computed_ = false;
}

// ---------------------------------------------------------------------------
// TDataFile: life cycle

TDataFile::TDataFile()
    : index_file_(std::make_unique<TPartFile>("IDX")),
      index_storage_(std::make_unique<TFileHandlerIndexStorage>(*index_file_)),
      index_(std::make_unique<TIndexFile>(static_cast<TIndexTable&>(*this), *index_storage_)),
      blob_file_(std::make_unique<TBlobFile>(static_cast<TBlobRecordAccess&>(*this))) {
  SetBeforeWrite([this](std::int64_t at) { BeforeWrite(true, at); });
  index_file_->SetBeforeWrite([this](std::int64_t at) { BeforeWrite(false, at); });
  blob_file_->SetBeforeWrite([this](std::int64_t at) { BeforeWrite(false, at); });
}

TDataFile::~TDataFile() {
  if (batch_ != nullptr) batch_->Detach();
  CloseQuietly();
}

std::string TDataFile::BuildFileName(std::string_view name) {
  return BuildDataFileName(name);
}

std::string TDataFile::IndexFileName() const {
  // The name the file has on disk (the calendar's are lower case).
  const std::string built = index_file_->BuildFileName(FileName());
  if (InMemory()) return built;
  return os::ResolveFileName(built).value_or(built);
}

void TDataFile::SetForceBufferFlush(bool value) {
  force_flush_ = value;
  SetWriteThrough(value);
  index_file_->SetWriteThrough(value);
  blob_file_->SetWriteThrough(value);
}

void TDataFile::RequireOpen() const {
  if (!IsOpen()) Raise(kErrHeaderAccess);
}

void TDataFile::CloseQuietly() noexcept {
  try {
    CloseFile();
  } catch (...) {
    // The destructor and failure paths must not throw; the files are
    // closed underneath whatever the close reported.
  }
}

void TDataFile::OpenFile() {
  if (IsOpen()) return;
  try {
    OpenTable();
  } catch (...) {
    CloseQuietly();
    throw;
  }
}

void TDataFile::OpenTable() {
  header_locked_ = read_bracket_ = write_bracket_ = table_locked_ = false;
  refresh_byte_held_ = false;
  record_locks_.clear();
  index_locks_ = {};
  blob_locks_ = {};
  record_size_ = buffer_size_ = read_ahead_limit_ = 0;
  fields_.clear();
  cursor_fields_.clear();
  ResetCursor();

  TFileHandler::OpenFile();
  CopySettings(*this, *index_file_);
  CopySettings(*this, *blob_file_);
  index_file_->OpenFile();

  // Another process may be inserting: read everything that must agree
  // (headers, descriptors, the record count, the first index pages) under
  // the read bracket's locks. The bracket counts as held meanwhile, so a
  // page read by the index's positioning does not try to enter it again.
  const bool locking = TakesLocks();
  if (locking) AcquireReadLocks();
  read_bracket_ = locking;
  try {
    ReadAndCheckTable();
  } catch (...) {
    read_bracket_ = false;
    if (locking) ReleaseReadLocks(false);
    throw;
  }
  read_bracket_ = false;
  if (locking) ReleaseReadLocks(true);

  record_cache_bytes_ = EngineCacheSizes().EffectiveRecordBytes();
  index_->SetCachedPages(EngineCacheSizes().EffectiveIndexPages());
  ResizeRecordCache();

  if (settle_at_open_) {
    settle_at_open_ = false;
    if (locking) {
      // The write bracket finds the mark again (unless another handle
      // settled it meanwhile) and settles it.
      BeginWrite();
      EndWrite();
    } else {
      SettleWriteBack();
    }
  }
}

void TDataFile::ReadAndCheckTable() {
  ReadHeader();
  // Repair takes the header's values only where the files agree with them.
  if (repair_mode_) SettleFieldCount();
  if (header_.Version != kDataFileVersion && !repair_mode_) Raise(kErrWrongVersion);
  // Read under the read bracket's locks (or exclusively), so no writer is
  // at work: a mark was left by one that stopped in the middle. A handle
  // that may write settles it once the table is open; the record area may
  // disagree with the header until then.
  settle_at_open_ = false;
  if (header_.WriteBackMark != 0 && !repair_mode_) {
    if (ReadOnly() || ReadOnlyOnDisk()) Raise(kErrHeaderCorrupt);
    settle_at_open_ = true;
  }
  if (header_.FieldCount < 1 || header_.FieldCount > kMaxFields) Raise(kErrHeaderCorrupt);
  CheckLanguageId(header_.LanguageId, header_.SortId);

  if (header_.Encrypted != 0) {
    const std::string password = GetPassword();
    while (!CurrentFileSession().FindPassword(password)) {
      if (!PasswordCallback || !PasswordCallback()) Raise(kErrPasswordRequired);
    }
  }

  ReadFieldDescs();
  const std::uint32_t layout = RecordSizeOf(fields_);
  int blob_fields = 0;
  for (const TFieldDesc& f : fields_) blob_fields += f.IsBlob() ? 1 : 0;
  if (!repair_mode_) {
    if (!CheckStoredLayout(header_, fields_).empty()) Raise(kErrHeaderCorrupt);
    // The blob file is opened by the header's count and used by the
    // descriptors': they must agree.
    if (blob_fields != header_.BlobFieldCount) Raise(kErrHeaderCorrupt);
  }
  // Records are laid out by the recomputed size, never by a stored one that
  // was not checked (repair mends the stored one).
  record_size_ = layout;
  buffer_size_ = layout + ComputedAreaSize(fields_);
  read_ahead_limit_ = std::max<std::uint32_t>(1, 32767 / record_size_);
  sort_table_ = BuildSortTable(header_.LanguageId, header_.SortId);

  // Still under the index read byte, which keeps every writer out of all
  // three files: the index and blob headers read here belong with the data
  // header.
  index_->OpenFile();
  if (!repair_mode_) CheckIndexDefinitions();
  // A header that counts blob fields the descriptors do not have, and no
  // blob file: the count is the damage, which the repair mends.
  const bool stray_count = repair_mode_ && blob_fields == 0 && !InMemory() &&
                           !os::ResolveFileName(blob_file_->BuildFileName(FileName()));
  if (HasBlobFields() && repair_mode_ && !stray_count) SettleBlobBlockSize();
  if (HasBlobFields() && !stray_count) blob_file_->OpenFile();

  if (!repair_mode_ && !settle_at_open_) CheckRecordArea();
}

std::optional<TIndexFieldInfo> TDataFile::Field(int n) const {
  if (n < 1 || static_cast<std::size_t>(n) > fields_.size()) return std::nullopt;
  const TFieldDesc& f = fields_[static_cast<std::size_t>(n) - 1];
  // A computed field has no bytes in the record to build a key from.
  if (f.IsComputed()) return std::nullopt;
  return TIndexFieldInfo{f.Type, f.PhysSize, f.Offset};
}

std::optional<TScrambleKeys> TDataFile::ScrambleKeys() const {
  if (header_.Encrypted == 0) return std::nullopt;
  return TScrambleKeys{EngineSettings().DataKey1, EngineSettings().DataKey2};
}

void TDataFile::CheckIndexDefinitions() const {
  const TIndexFile& index = *index_;
  const TIndexHeader& h = index.Header();
  for (int s = 0; s <= h.SecondaryCount; ++s) {
    const TIndexDescriptor& d = h.Slots[static_cast<std::size_t>(s)];
    if (s == 0 && index.NoPrimaryKey()) {
      if (d.FieldCount != 0 || d.KeySize != 0) RaiseEngineError(kErrHeaderCorrupt, IndexFileName());
      continue;
    }
    if (d.FieldCount == 0 || d.FieldCount > kMaxKeyFields)
      RaiseEngineError(kErrHeaderCorrupt, IndexFileName());
    std::uint32_t size = 0;
    for (int i = 0; i < d.FieldCount; ++i) {
      const auto f = Field(d.FieldNumbers[static_cast<std::size_t>(i)]);
      if (!f || f->Type == kFldBlob) RaiseEngineError(kErrHeaderCorrupt, IndexFileName());
      size += f->PhysicalSize + 1u;
    }
    if (s > 0 && d.Unique == 0) size += 4;
    if (size != d.KeySize || size > kMaxKeySize)
      RaiseEngineError(kErrHeaderCorrupt, IndexFileName());
  }
}

void TDataFile::CheckRecordArea() {
  const std::int64_t size = GetFileSize();
  const std::uint64_t start = RecordsStart(header_.FieldCount);
  if (size < 0 || static_cast<std::uint64_t>(size) < start) Raise(kErrHeaderCorrupt);
  const std::uint64_t body = static_cast<std::uint64_t>(size) - start;
  if (body % record_size_ != 0) Raise(kErrHeaderCorrupt);
  if (body / record_size_ + 1 != header_.NextRecord) Raise(kErrHeaderCorrupt);
}

void TDataFile::CloseFile() {
  if (!IsOpen()) {
    TFileHandler::CloseFile();
    return;
  }
  std::exception_ptr failure;
  try {
    ClearPins();
    if (Exclusive() && !ReadOnly()) WriteBuffers(true, false, false);
  } catch (...) {
    failure = std::current_exception();
  }
  // Locks: the close of each file drops whatever is left, but release them
  // in order so that a failure to release is not mistaken for success.
  if (TakesLocks()) {
    try {
      if (table_locked_) UnlockTable();
      UnlockAllRecords();
      if (read_bracket_) EndRead();
      if (write_bracket_) EndWrite();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  header_locked_ = read_bracket_ = write_bracket_ = table_locked_ = false;
  record_locks_.clear();
  index_locks_ = {};
  blob_locks_ = {};
  refresh_byte_held_ = false;
  try {
    blob_file_->CloseFile();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  index_->CloseFile();
  try {
    index_file_->CloseFile();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  current_ = nullptr;
  dirty_entries_.clear();
  cache_.clear();
  by_number_.Clear();
  fields_.clear();
  cursor_fields_.clear();
  try {
    TFileHandler::CloseFile();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  PasswordCallback = nullptr;
  ProgressCallback = nullptr;
  LogCallback = nullptr;
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// Header and descriptors

void TDataFile::ReadHeader() {
  std::array<std::uint8_t, kDataHeaderSize> b{};
  ReadAt(0, b.data(), b.size(), false);
  header_ = DecodeDataHeader(b);
  stored_header_ = header_;
  header_.HeaderChanged = 0;
  // A mark read from the file is no longer ours to clear.
  write_back_marked_ = false;
}

void TDataFile::WriteHeader(bool force) {
  if (!force && header_.HeaderChanged == 0 && !write_back_marked_) return;
  // The mark's write already raised the counter for this write-back: other
  // handles compare it with what they read before it, which this write
  // still differs from.
  if (write_back_marked_) {
    header_.WriteBackMark = 0;
    header_.WriteBackRecord = 0;
  } else {
    header_.ChangeCount += 1;
  }
  header_.LastUpdate = NextLastUpdate(stored_header_.LastUpdate);
  StoreHeader(header_);
  header_.HeaderChanged = 0;
  write_back_marked_ = false;
}

void TDataFile::BeforeWrite(bool data_file, std::int64_t position) {
  if (writing_header_) return;
  MarkWriteBack();
  if (!write_back_marked_) return;
  if (!data_file) {
    marked_writes_.only_data = false;
  } else {
    marked_writes_.lowest_data = std::min(marked_writes_.lowest_data, position);
  }
}

bool TDataFile::RevertAppendsAfterMark(std::uint64_t data_size_before) {
  if (!write_back_marked_ || !marked_writes_.only_data ||
      marked_writes_.lowest_data < static_cast<std::int64_t>(data_size_before)) {
    return false;
  }
  if (GetFileSize() > static_cast<std::int64_t>(data_size_before)) {
    WriteAt(static_cast<std::int64_t>(data_size_before), nullptr, 0);
  }
  StoreHeader(marked_writes_.header_before);
  header_.ChangeCount = stored_header_.ChangeCount;
  header_.WriteBackMark = 0;
  header_.WriteBackRecord = 0;
  write_back_marked_ = false;
  return true;
}

void TDataFile::MarkWriteBack() {
  if (writing_header_ || write_back_marked_ || InMemory() || !IsOpen() || ReadOnly()) return;
  // Someone else's mark (a crash, or a write-back of ours that failed)
  // stays: the files stay suspect until a repair.
  if (header_.WriteBackMark != 0) return;
  // The header as stored, marked: until the write-back ends it still
  // describes the files as they were, for readers that ignore the mark.
  TDataFileHeader marked = stored_header_;
  marked.ChangeCount = header_.ChangeCount + 1;
  marked.LastUpdate = NextLastUpdate(stored_header_.LastUpdate);
  marked.WriteBackMark = 1;
  // Noting whose blob chain is being written lets a repair drop that one
  // blob when it does not read whole (a table written by a copy that
  // rewrote chains in place may mix old and new bytes there).
  // A repair writing over a marked table keeps the record it was told of.
  if (stored_header_.WriteBackMark == 0) {
    marked.WriteBackRecord = BlobOpen() ? blob_file_->DirtyBlocksOwner() : 0;
  }
  const TDataFileHeader before = stored_header_;
  StoreHeader(marked);
  marked_writes_ = {.header_before = before};
  header_.ChangeCount = marked.ChangeCount;
  header_.WriteBackMark = 1;
  header_.WriteBackRecord = marked.WriteBackRecord;
  write_back_marked_ = true;
}

void TDataFile::StoreHeader(const TDataFileHeader& image) {
  const auto b = EncodeDataHeader(image);
  writing_header_ = true;
  try {
    WriteAt(0, b.data(), b.size());
  } catch (...) {
    writing_header_ = false;
    throw;
  }
  writing_header_ = false;
  stored_header_ = image;
}

bool TDataFile::BlobReferenceValid(std::int32_t reference) const {
  if (reference == 0) return true;
  return reference > 0 && blob_file_->IsOpen() &&
         blob_file_->IsValidReference(static_cast<std::uint32_t>(reference));
}

void TDataFile::PutBlobReference(std::span<std::uint8_t> record_buffer, std::uint16_t field,
                                 std::int32_t reference) {
  if (field < 1 || field > fields_.size() || !fields_[field - 1].IsBlob() ||
      record_buffer.size() < record_size_) {
    RaiseEngineError(kErrInvalidBlobField, FileName(), std::to_string(field));
  }
  const TFieldDesc& f = fields_[field - 1];
  if (reference == 0) {
    record_values::PutNull(record_buffer, f);
  } else {
    record_values::PutInt32(record_buffer, f, reference);
  }
}

std::uint32_t TDataFile::ReadCounterOf(TFileHandler& file) {
  std::uint8_t b[4] = {};
  file.ReadAt(0, b, sizeof b, true);
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}

bool TDataFile::CheckHeaderChanged() {
  if (ReadCounterOf(*this) == header_.ChangeCount) return false;
  RereadHeader();
  return true;
}

void TDataFile::RereadHeader() {
  const std::uint16_t fields = header_.FieldCount;
  const std::uint16_t size = header_.RecordSize;
  const std::uint8_t encrypted = header_.Encrypted;
  ReadHeader();
  // Only a repair changes the layout, and it holds the table exclusively:
  // a different layout here is damage, not a change to follow.
  if (header_.FieldCount != fields || header_.RecordSize != size ||
      header_.Encrypted != encrypted || header_.Version != kDataFileVersion) {
    Raise(kErrHeaderCorrupt);
  }
  // A mark read here (under a bracket that keeps writers out) was left by
  // a writer that stopped in the middle; it stays in header_, so that the
  // refresh settles or refuses it and no write goes out over it.
}

void TDataFile::ReadFieldDescs() {
  const std::size_t count = header_.FieldCount;
  std::vector<std::uint8_t> block(count * kFieldDescSize);
  ReadAt(kDataHeaderSize, block.data(), block.size(), false);
  if (header_.Encrypted != 0) {
    ScrambleBuffer(block, EngineSettings().DataKey1, EngineSettings().DataKey2);
  }
  fields_.clear();
  fields_.reserve(count);
  has_checks_ = has_defaults_ = has_computed_ = false;
  for (std::size_t i = 0; i < count; ++i) {
    fields_.push_back(DecodeFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(
        block.data() + i * kFieldDescSize, kFieldDescSize)));
    TFieldDesc& f = fields_.back();
    // The stored physical size is never used: it follows from type and size
    // (a damaged one would reach past the record's bytes).
    f.PhysSize = FieldPhysicalSize(f.Type, f.Size);
    f.PhysPrecision = f.Precision;
    has_checks_ |= f.Required != 0 || !f.MinValue.empty() || !f.MaxValue.empty();
    has_defaults_ |= !f.DefaultValue.empty();
    has_computed_ |= f.IsComputed();
  }
  cursor_fields_ = fields_;
}

void TDataFile::WriteFieldDescs() {
  std::vector<std::uint8_t> block(fields_.size() * kFieldDescSize);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    EncodeFieldDesc(fields_[i], std::span<std::uint8_t, kFieldDescSize>(
                                    block.data() + i * kFieldDescSize, kFieldDescSize));
  }
  if (header_.Encrypted != 0) {
    ScrambleBuffer(block, EngineSettings().DataKey1, EngineSettings().DataKey2);
  }
  WriteAt(kDataHeaderSize, block.data(), block.size());
}

double TDataFile::LastUpdated() const {
  return IsOpen() ? header_.LastUpdate + kLastUpdateBias : 0.0;
}

std::string TDataFile::GetPassword() const {
  if (!IsOpen() || header_.Encrypted == 0) return {};
  auto area = header_.PasswordArea;
  ScrambleBuffer(area, EngineSettings().PasswordKey1, EngineSettings().PasswordKey2);
  return GetShortString(area);
}

void TDataFile::ScrambleRecord(std::span<std::uint8_t> bytes) const {
  if (header_.Encrypted != 0) {
    ScrambleBuffer(bytes, EngineSettings().DataKey1, EngineSettings().DataKey2);
  }
}

// ---------------------------------------------------------------------------
// Creating a table

void TDataFile::CreateTable(const TTableDefinition& def) {
  if (IsOpen()) Raise(kErrFileInUse);
  if (!Exclusive()) Raise(kErrMustBeExclusive);
  if (ReadOnly()) Raise(kErrAccessDenied);
  const std::string password = Trimmed(def.Password);
  if (def.HasPassword && (password.empty() || password.size() > kMaxPasswordLength)) {
    Raise(kErrInvalidPassword);
  }
  try {
    CheckLanguageId(def.LanguageId, def.SortId);
  } catch (const EKovrinEngineError&) {
    Raise(kErrLanguageDriverMissing);
  }
  // A table needs at least one field: open refuses a count of 0.
  if (def.Fields.empty() || def.Fields.size() > kMaxFields) Raise(kErrFieldLimits);
  if (def.Secondary.size() > 32) Raise(kErrIndexLimits);
  if (def.BlobBlockSize < 64 || def.BlobBlockSize > 0xFFFF) Raise(kErrBlobDefinition);

  std::vector<TFieldDesc> fields = def.Fields;
  const TEngineFormatSettings settings = GetFormatSettings(def.LanguageId, def.SortId);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDesc& f = fields[i];
    f.Name = Trimmed(f.Name);
    auto bad_name = [&] { RaiseEngineError(kErrInvalidFieldName, FileName(), f.Name); };
    if (f.Name.empty() || !IsLetter(static_cast<unsigned char>(f.Name[0])) ||
        f.Name.size() > kMaxFieldNameLength) {
      bad_name();
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (rtl::AsciiSameText(fields[j].Name, f.Name)) {
        RaiseEngineError(kErrInvalidFieldName, FileName(), fields[j].Name);
      }
    }
    auto bad_field = [&] { RaiseEngineError(kErrInvalidFieldDefinition, FileName(), f.Name); };
    for (std::size_t j = 0; j < i; ++j) {
      if (f.FieldNumber != 0 && fields[j].FieldNumber == f.FieldNumber) bad_field();
    }
    if (f.Type == 0) bad_field();
    if (f.Type == kFldString || f.Type == kFldBytes || f.Type == kFldVarBytes) {
      if (f.Size > kMaxDeclaredSize) bad_field();
    } else {
      f.Size = 0;
    }
    for (const std::string* text : {&f.MinValue, &f.MaxValue, &f.DefaultValue}) {
      if (text->size() > kMaxCheckTextLength || !IsValidDefaultText(*text, f.Type, settings)) {
        RaiseEngineError(kErrInvalidValidityCheck, FileName(), f.Name);
      }
    }
    if (f.Expression.size() > kMaxExpressionLength) {
      RaiseEngineError(kErrInvalidValidityCheck, FileName(), f.Name);
    }
    if (f.Type != kFldBcd) f.Precision = 0;
  }
  // Field numbers are positions in the file.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNumber = static_cast<std::uint16_t>(i + 1);
  }
  const std::uint32_t record_size = AssignRecordLayout(fields);

  // Index definitions, primary first; the stored descriptors carry the
  // computed key sizes and no pages yet.
  std::optional<TIndexDescriptor> primary = def.Primary;
  std::vector<TIndexDescriptor> secondary = def.Secondary;
  if (primary) {
    primary->KeySize =
        static_cast<std::uint16_t>(CheckIndexDefinition(fields, 0, *primary, FileName()));
    primary->Name.clear();
  }
  for (std::size_t i = 0; i < secondary.size(); ++i) {
    TIndexDescriptor& d = secondary[i];
    d.KeySize = static_cast<std::uint16_t>(
        CheckIndexDefinition(fields, static_cast<int>(i + 1), d, FileName()));
    for (std::size_t j = 0; j < i; ++j) {
      if (UpperAscii(secondary[j].Name) == UpperAscii(d.Name)) {
        RaiseEngineError(kErrIndexExists, FileName(), {}, d.Name);
      }
    }
  }
  if (primary) primary->Root = primary->FreeHead = 0;
  for (TIndexDescriptor& d : secondary) d.Root = d.FreeHead = 0;

  TDataFileHeader h;
  h.LanguageId = def.LanguageId;
  h.SortId = def.SortId;
  h.Creator1 = def.Creator1;
  h.Creator2 = def.Creator2;
  h.Encrypted = def.HasPassword ? 1 : 0;
  PutShortString(h.DescriptionArea,
                 rtl::Utf8Prefix(def.Description, static_cast<std::size_t>(kMaxDescriptionLength)));
  bool password_added = false;
  if (def.HasPassword) {
    PutShortString(h.PasswordArea, password);
    ScrambleBuffer(h.PasswordArea, EngineSettings().PasswordKey1, EngineSettings().PasswordKey2);
    ScrambleBuffer(h.DescriptionArea, EngineSettings().PasswordKey1, EngineSettings().PasswordKey2);
    if (!CurrentFileSession().FindPassword(password)) {
      CurrentFileSession().AddPassword(password);
      password_added = true;
    }
  }
  h.FieldCount = static_cast<std::uint16_t>(fields.size());
  h.BlobBlockSize = def.BlobBlockSize;
  for (const TFieldDesc& f : fields) {
    if (f.IsBlob() && ++h.BlobFieldCount > kMaxBlobFields) {
      if (password_added) CurrentFileSession().RemovePassword(password);
      Raise(kErrBlobDefinition);
    }
  }
  h.Version = kDataFileVersion;
  h.FirstDeleted = 0;
  h.NextRecord = 1;
  h.LastRecordId = 0;
  const std::uint32_t computed = ComputedAreaSize(fields);
  if (record_size + computed > 0xFFFF) {
    if (password_added) CurrentFileSession().RemovePassword(password);
    Raise(kErrMaxRecordSize);
  }
  h.RecordSize = static_cast<std::uint16_t>(record_size);
  h.ComputedSize = static_cast<std::uint16_t>(computed);
  h.ChangeCount = 0;
  h.HeaderChanged = 1;

  CopySettings(*this, *index_file_);
  CopySettings(*this, *blob_file_);
  const bool with_blob = h.BlobFieldCount > 0;
  bool data_made = false;
  bool index_made = false;
  bool blob_made = false;
  header_ = h;
  stored_header_ = h;
  try {
    TFileHandler::CreateFile();
    data_made = true;
    index_file_->CreateFile();
    index_made = true;
    if (with_blob) {
      blob_file_->CreateFile();
      blob_made = true;
    }
    header_ = h;  // the blob file takes its block size from it
    fields_ = fields;
    cursor_fields_ = fields;
    record_size_ = record_size;
    buffer_size_ = record_size + computed;
    WriteFieldDescs();
    // The index definitions read the fields above.
    index_->CreateFile();
    index_->DefinePrimaryIndex(primary ? *primary : TIndexDescriptor{});
    for (const TIndexDescriptor& d : secondary) index_->AddIndexDesc(d);
    // Closing an exclusive handle writes the changed headers; the open
    // that follows checks what was written.
    CloseFile();
    if (AfterCreateCloseForTesting) AfterCreateCloseForTesting();
    try {
      OpenFile();
    } catch (const EKovrinEngineError& e) {
      // Another user opened the table between the close and this open:
      // the table is whole (its own open checked the headers), and
      // deleting it now would pull it from under that user.
      if (e.ErrorCode() != kErrAccessDenied) throw;
    }
    CloseFile();
  } catch (...) {
    CloseQuietly();
    for (auto [made, file] : {std::pair{blob_made, static_cast<TFileHandler*>(blob_file_.get())},
                              std::pair{index_made, index_file_.get()},
                              std::pair{data_made, static_cast<TFileHandler*>(this)}}) {
      if (!made) continue;
      try {
        file == this ? TFileHandler::DeleteFile() : file->DeleteFile();
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    if (password_added) CurrentFileSession().RemovePassword(password);
    throw;
  }
  if (password_added) CurrentFileSession().RemovePassword(password);
}

}  // namespace vellora::engine
