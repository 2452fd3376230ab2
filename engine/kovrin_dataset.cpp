/*
 * Connects the dataset framework to an engine table: it opens the cursor, moves it, converts field
 * values and posts edits through one handle. Each record buffer holds the engine's record image,
 * the calculated fields, an info block and a bookmark, in that order; the offsets are computed at
 * open, and the accessors depend on them. The engine cursor is separate from the active buffer, so
 * operations on the shown record first move the cursor to it by its bookmark. The database-aware
 * class at the end joins a database before the cursor opens and leaves it after the cursor has
 * closed.
 */
#include "engine/kovrin_dataset.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/blob_stream.h"
#include "engine/engine_error.h"
#include "engine/field_type_map.h"
#include "engine/index_file.h"
#include "engine/kovrin_session.h"
#include "engine/session.h"
#include "engine/stored_bcd.h"
#include "engine/stored_values.h"
#include "platform/db/database_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/record_buffer_values.h"

namespace vellora::engine {

using db::DatabaseErrorFmt;
using db::EDatabaseError;
using db::IsTextFieldType;
using db::LoadBufferValue;
using db::StoreBufferValue;
using db::TBookmarkFlag;
using db::TDataSetState;
using db::TField;
using db::TFieldKind;
using db::TFieldType;
using db::TGetMode;
using db::TGetResult;

namespace {

// Longest prefix of at most max bytes that ends on a UTF-8 character boundary.
std::size_t Utf8Cut(const char* text, std::size_t length, std::size_t max) {
  if (length <= max) return length;
  // text[cut] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so it moves back. For the bytes 61 C3 A9 and max 2, text[2] is A9, the cut drops to
  // 1, and the two-byte character is left out whole.
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

TKovrinDataSet::TKovrinDataSet() = default;

TKovrinDataSet::~TKovrinDataSet() {
  try {
    Close();
  } catch (...) {
    db::HandleApplicationException(std::current_exception());
  }
}

// ---------------------------------------------------------------- handle

std::unique_ptr<TDataFile> TKovrinDataSet::CreateHandle() {
  // This base has no table to offer; OpenCursor turns the null into an exception, so a derived
  // class has to supply the handle.
  return nullptr;
}

void TKovrinDataSet::DestroyHandle() {
  if (!handle_) return;
  // Ownership moves to a local first: if Close throws, handle_ is already null and the engine
  // table is still freed.
  std::unique_ptr<TDataFile> handle = std::move(handle_);
  handle->Close();
}

TDataFile* TKovrinDataSet::GetLookupCursor(const std::string&, bool) {
  return nullptr;
}

void TKovrinDataSet::OpenCursor(bool info_query) {
  handle_ = CreateHandle();
  if (!handle_) throw EDatabaseError(std::string(kMsgHandleCreateError));
  TDataSet::OpenCursor(info_query);
  // An information query wants only the field definitions.
  if (info_query) DestroyHandle();
}

void TKovrinDataSet::CloseCursor() {
  try {
    TDataSet::CloseCursor();
  } catch (...) {
    // The handle is released on the failure path too, so a failed close leaves no engine table
    // behind, and the first error goes on to the caller.
    if (handle_) DestroyHandle();
    throw;
  }
  if (handle_) DestroyHandle();
}

// ---------------------------------------------------------------- open / close

const TFieldDesc* TKovrinDataSet::EngineField(int field_no) const {
  // Field numbers start at 1, so number 1 is element 0. Zero, negative numbers and numbers past
  // the end give null, which callers must test.
  if (field_no < 1 || static_cast<std::size_t>(field_no) > engine_fields_.size()) return nullptr;
  return &engine_fields_[static_cast<std::size_t>(field_no) - 1];
}

void TKovrinDataSet::InternalInitFieldDefs() {
  db::TFieldDefs& defs = FieldDefs();
  defs.Clear();
  const int count = handle_->GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    TFieldDesc desc;
    handle_->GetFieldDesc(1, static_cast<std::uint16_t>(i), desc);
    db::TFieldDef def;
    // A field without a framework counterpart is skipped but its number is not reused: FieldNo
    // keeps the engine's numbering, so it can differ from the position in the definitions.
    if (!FieldDefFromEngine(desc, def)) continue;
    std::string name = def.Name;
    // Repeated names get a suffix counted from 1: three fields called Name become Name, Name_1 and
    // Name_2.
    for (int n = 1; defs.IndexOf(name) >= 0; ++n) name = def.Name + "_" + std::to_string(n);
    def.Name = name;
    def.FieldNo = i;
    defs.Add(def);
  }
}

// Runs after the fields are bound, because the size of the calculated part depends on them. With a
// 100-byte record image and 20 bytes of calculated fields, the info block starts at 120 and the
// bookmark follows it.
void TKovrinDataSet::ComputeBufferLayout() {
  info_offset_ = record_size_ + static_cast<std::uint32_t>(CalcFieldsSize());
  bookmark_offset_ = info_offset_ + kRecordInfoSize;
  buffer_size_ = bookmark_offset_ + bookmark_size_;
  SetBookmarkSize(static_cast<int>(bookmark_size_));
}

// The order matters. Sizes and field descriptions come from the handle, definitions come before
// the fields created from them, and binding comes before the layout. Buffers are allocated only
// once the layout has fixed their size, and the filters are set up last, on a cursor that is
// ready.
void TKovrinDataSet::InternalOpen() {
  record_size_ = handle_->RecordBufferSize();
  bookmark_size_ = handle_->GetBookmarkSize();
  can_modify_ = !handle_->ReadOnly();
  engine_fields_ = handle_->CursorFields();
  InternalInitFieldDefs();
  GetIndexInfo();
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  ComputeBufferLayout();
  EngineAllocate([&] {
    old_value_buffer_.assign(buffer_size_, 0);
    for (auto& k : key_buffers_) k.assign(record_size_ + kKeyBufferHeader, 0);
  });
  for (std::size_t i = 0; i < key_buffers_.size(); ++i) InitKeyBuffer(static_cast<TKeyIndex>(i));
  handle_->GotoFirst();
  PrepareCursor();
  // Both filters are built whether or not filtering is on; they take effect only through
  // ActivateFilters.
  if (!Filter().empty()) text_filter_ = ParseFilter(Filter(), FilterOptions());
  if (OnFilterRecord()) callback_filter_ = NewCallbackFilter();
  if (Filtered()) ActivateFilters();
}

void TKovrinDataSet::InternalClose() {
  // The engine table owns the filters; they go with it.
  text_filter_ = nullptr;
  callback_filter_ = nullptr;
  filter_buffer_ = nullptr;
  for (auto& k : key_buffers_) k = {};
  old_value_buffer_ = {};
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  index_field_count_ = 0;
  index_case_insensitive_ = false;
  can_modify_ = false;
  key_size_ = 0;
}

// ---------------------------------------------------------------- buffers

db::TRecordBuffer TKovrinDataSet::AllocRecordBuffer() {
  // One allocation covers all four parts of the layout, and make_unique starts it out as zeros.
  return EngineAllocate([&] { return std::make_unique<std::uint8_t[]>(buffer_size_); });
}

void TKovrinDataSet::GetBookmarkData(const std::uint8_t* buffer, std::uint8_t* data) {
  std::memcpy(data, buffer + bookmark_offset_, bookmark_size_);
}

void TKovrinDataSet::SetBookmarkData(std::uint8_t* buffer, const std::uint8_t* data) {
  std::memcpy(buffer + bookmark_offset_, data, bookmark_size_);
}

TBookmarkFlag TKovrinDataSet::GetBookmarkFlag(const std::uint8_t* buffer) {
  // Bytes 0 to 3 of the info block hold the record number and byte 4 holds the flag. The mask
  // limits what is read to the values 0 to 3.
  return static_cast<TBookmarkFlag>(InfoBlock(buffer)[4] & 3);
}

void TKovrinDataSet::SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag flag) {
  InfoBlock(buffer)[4] = static_cast<std::uint8_t>(flag);
}

void TKovrinDataSet::InitRecord(std::uint8_t* buffer) {
  TDataSet::InitRecord(buffer);
  // A record not yet in the table has no number; GetRecNo answers this -1 until the record is read
  // back.
  StoreBufferValue<std::int32_t>(InfoBlock(buffer), -1);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TKovrinDataSet::ClearCalcFields(std::uint8_t* buffer) {
  std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TKovrinDataSet::InternalInitRecord(std::uint8_t* buffer) {
  handle_->InitRecord(Image(buffer));
}

// ---------------------------------------------------------------- reading

TGetResult TKovrinDataSet::GetRecord(std::uint8_t* buffer, TGetMode mode, bool do_check) {
  TErrorCode code = 0;
  switch (mode) {
    case TGetMode::gmCurrent:
      code = handle_->ReadCurrent(Image(buffer), false);
      break;
    case TGetMode::gmNext:
      code = handle_->ReadNext(Image(buffer));
      break;
    case TGetMode::gmPrior:
      code = handle_->ReadPrior(Image(buffer));
      break;
  }
  if (code == 0) {
    std::uint8_t* info = InfoBlock(buffer);
    // The number and flag are written before GetCalcFields, so a calculation handler that asks for
    // the record number gets that of this record and not what the reused buffer held before.
    StoreBufferValue<std::int32_t>(info, static_cast<std::int32_t>(handle_->GetRecordNumber()));
    info[4] = static_cast<std::uint8_t>(TBookmarkFlag::bfCurrent);
    GetCalcFields(buffer);
    const std::vector<std::uint8_t> bookmark = handle_->GetBookmark();
    // The engine's bookmark may be shorter than its slot. Zeroing the slot first keeps remains of
    // an earlier record out of later comparisons and moves.
    std::memset(buffer + bookmark_offset_, 0, bookmark_size_);
    std::memcpy(buffer + bookmark_offset_, bookmark.data(),
                std::min<std::size_t>(bookmark.size(), bookmark_size_));
    return TGetResult::grOK;
  }
  // Running off either end is a normal answer and never raises. Other codes raise only when
  // do_check is set; otherwise the caller just gets grError.
  if (code == kErrBeginningOfFile) return TGetResult::grBOF;
  if (code == kErrEndOfFile) return TGetResult::grEOF;
  if (do_check) CheckEngineError(code);
  return TGetResult::grError;
}

bool TKovrinDataSet::GetCurrentRecord(std::uint8_t* buffer) {
  std::uint8_t* active = ActiveBuffer();
  // A record being inserted is not in the table yet, so there is nothing to read for it. For a
  // current one the cursor is brought to the active record first, because ReadCurrent reads
  // wherever the cursor stands.
  if (IsEmpty() || !active || GetBookmarkFlag(active) != TBookmarkFlag::bfCurrent) return false;
  UpdateCursorPos();
  return handle_->ReadCurrent(Image(buffer), false) == 0;
}

std::uint8_t* TKovrinDataSet::GetActiveRecBuf() {
  // The dataset's state decides which buffer field reads and writes go to. Null means there is no
  // record: GetFieldData then reports no value, and SetFieldData raises.
  switch (State()) {
    case TDataSetState::dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsSetKey:
      // Skipping the header makes the pointer address a record image, as the other cases do.
      return KeyBuffer(key_kind_) + kKeyBufferHeader;
    case TDataSetState::dsCalcFields:
      // A lookup may calculate without a calculation buffer; its own buffer then serves.
      return CalcBuffer() ? CalcBuffer() : lookup_buffer_;
    case TDataSetState::dsFilter:
      return filter_buffer_;
    case TDataSetState::dsOldValue: {
      if (old_value_buffer_.empty()) return nullptr;
      // The active buffer already carries the user's changes, so old values are read again from
      // the table, at every access. Only the record image part of this buffer is filled.
      CheckEngineError(handle_->ReadCurrent(Image(old_value_buffer_.data()), false));
      return old_value_buffer_.data();
    }
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- fields

bool TKovrinDataSet::GetFieldData(const TField& field, void* buffer) {
  // With a null buffer the caller asks only whether the field has a value; nothing is converted,
  // and the check for faulty stored values is skipped.
  std::uint8_t* rec = GetActiveRecBuf();
  if (!rec) return false;
  if (field.FieldNo() > 0) {
    const TFieldDesc* desc = EngineField(field.FieldNo());
    if (!desc) return false;
    // A physical value is at most 255 bytes: no allocation per field read.
    std::array<std::uint8_t, 256> bytes{};
    // The span's length tells the engine how many bytes to deliver: four for an autoincrement
    // field, the declared physical size for the others.
    const std::span<std::uint8_t> value(bytes.data(), desc->IsAutoInc() ? 4u : desc->PhysSize);
    const bool null =
        handle_->GetFieldValue(1, static_cast<std::uint16_t>(field.FieldNo()), value, Image(rec));
    // A value that does not read as its type names its table, record and
    // field; the next record reads as usual.
    if (buffer && !null && !StoredValueFault(*desc, Image(rec)).empty()) {
      RaiseFieldValueError(handle_->FileName(), RecordLink(Image(rec)), desc->Name);
    }
    // For a blob only the null state is answered here; its content is read through
    // CreateBlobStream.
    if (buffer && !field.IsBlob()) {
      auto* out = static_cast<std::uint8_t*>(buffer);
      const std::size_t size = static_cast<std::size_t>(field.DataSize());
      // Clearing the whole output gives a null field zeros and leaves short values padded. For
      // text at most size - 1 bytes are copied below, so with a size of 11 the eleventh byte stays
      // the terminator.
      std::memset(out, 0, size);
      if (field.DataType() == TFieldType::ftBCD) {
        // The stored BCD form becomes the framework's currency.
        const std::int64_t stored =
            value.size() >= 8 ? LoadBufferValue<std::int64_t>(value.data()) : 0;
        StoreBufferValue<std::int64_t>(out, null ? 0 : StoredBCDToCurrency(stored).scaled);
      } else if (IsTextFieldType(field.DataType())) {
        std::memcpy(out, value.data(), std::min(value.size(), size > 0 ? size - 1 : 0));
      } else {
        std::memcpy(out, value.data(), std::min(value.size(), size));
      }
    }
    return !null;
  }
  const TDataSetState s = State();
  // Calculated values need a buffer with a calculated part. A key buffer, for one, ends after the
  // record image, so in the remaining states such a field has no value.
  if (s != TDataSetState::dsBrowse && s != TDataSetState::dsEdit && s != TDataSetState::dsInsert &&
      s != TDataSetState::dsCalcFields)
    return false;
  // A calculated field takes one marker byte, nonzero when a value is present, followed by the
  // data at p + 1. SetFieldData writes the same form.
  const std::uint8_t* p = rec + record_size_ + field.Offset();
  const bool has_value = p[0] != 0;
  if (has_value && buffer) std::memcpy(buffer, p + 1, static_cast<std::size_t>(field.DataSize()));
  return has_value;
}

void TKovrinDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState s = State();
  if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert && s != TDataSetState::dsSetKey &&
      s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter &&
      s != TDataSetState::dsNewValue && s != TDataSetState::dsInternalCalc)
    throw EDatabaseError(db::kSNotEditing);
  if (s == TDataSetState::dsSetKey) {
    if (field.FieldNo() < 0 || (index_field_count_ > 0 && !IsIndexField(field)))
      DatabaseErrorFmt(db::kSNotIndexField, field.DisplayName());
  }
  std::uint8_t* rec = GetActiveRecBuf();
  if (!rec) throw EDatabaseError(db::kSNotEditing);
  if (field.FieldNo() < 1) {
    std::uint8_t* p = rec + record_size_ + field.Offset();
    p[0] = buffer ? 1 : 0;
    if (buffer) std::memcpy(p + 1, buffer, static_cast<std::size_t>(field.DataSize()));
  } else {
    if (s == TDataSetState::dsCalcFields) throw EDatabaseError(db::kSNotEditing);
    if (field.ReadOnly() && s != TDataSetState::dsSetKey && s != TDataSetState::dsFilter)
      DatabaseErrorFmt(db::kSFieldReadOnly, field.DisplayName());
    // Validation comes before any byte of the record image changes, so a value refused by an
    // exception leaves the old one in place.
    field.Validate(buffer);
    if (field.FieldKind() != TFieldKind::fkInternalCalc) {
      const TFieldDesc* desc = EngineField(field.FieldNo());
      if (!desc) RaiseEngineError(kErrInvalidField, handle_->FileName(), field.FieldName());
      const auto no = static_cast<std::uint16_t>(field.FieldNo());
      if (!buffer) {
        // The false flag with an empty span stores a null, which is different from storing zeros
        // or an empty text.
        handle_->PutFieldValue(1, no, false, {}, Image(rec));
      } else {
        std::array<std::uint8_t, 256> bytes{};
        const std::span<std::uint8_t> value(bytes.data(), desc->IsAutoInc() ? 4u : desc->PhysSize);
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        const std::size_t size = static_cast<std::size_t>(field.DataSize());
        if (field.DataType() == TFieldType::ftBCD) {
          // The framework hands over BCD fields as a scaled 64-bit currency amount; the stored
          // form depends on the field's precision, and an amount that cannot be converted raises.
          const auto amount = rtl::Currency::FromScaled(LoadBufferValue<std::int64_t>(in));
          std::int64_t stored = 0;
          try {
            stored = CurrencyToStoredBCD(desc->Precision, amount);
          } catch (const EKovrinEngineError& error) {
            // The conversion knows neither the field nor the file.
            RaiseEngineError(error.ErrorCode(), handle_->FileName(), desc->Name);
          }
          StoreBufferValue<std::int64_t>(value.data(), stored);
        } else if (IsTextFieldType(field.DataType())) {
          const char* text = reinterpret_cast<const char*>(in);
          // The length search stops at the field's data size, so text without a terminator is not
          // read beyond it. One byte of the stored value is kept for the terminator: a physical
          // size of 11 leaves room for 10 bytes, cut at a character boundary.
          const std::size_t length = strnlen(text, size);
          const std::size_t room = value.empty() ? 0 : value.size() - 1;
          std::memcpy(value.data(), text, Utf8Cut(text, length, room));
        } else {
          std::memcpy(value.data(), in, std::min(value.size(), size));
        }
        handle_->PutFieldValue(1, no, false, value, Image(rec));
      }
    }
  }
  // Values set while calculating, filtering or supplying a new value are not announced; changes in
  // an edit, an insert or a key entry are.
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter &&
      s != TDataSetState::dsNewValue)
    DataEvent(db::TDataEvent::deFieldChange, &field);
}

void TKovrinDataSet::SetStateFieldValue(TDataSetState state, TField& field,
                                        const db::TVarValue& value) {
  if (state == TDataSetState::dsOldValue)
    DatabaseErrorFmt(db::kSFieldReadOnly, field.DisplayName());
  TDataSet::SetStateFieldValue(state, field, value);
}

bool TKovrinDataSet::IsIndexField(const TField& field) const {
  if (field.FieldNo() < 1) return false;
  for (int i = 0; i < index_field_count_; ++i)
    if (index_field_nos_[static_cast<std::size_t>(i)] == field.FieldNo()) return true;
  return false;
}

db::TField& TKovrinDataSet::IndexField(int i) const {
  if (i < 0 || i >= index_field_count_) throw EDatabaseError(db::kSFieldIndexError);
  const std::uint16_t no = index_field_nos_[static_cast<std::size_t>(i)];
  for (int f = 0; f < FieldCount(); ++f)
    if (Fields(f).FieldNo() == no) return Fields(f);
  // No field object carries this number, so the rest only builds the error message: the name from
  // the field definitions, or the bare number if they lack it too.
  std::string name = std::to_string(no);
  for (int d = 0; d < const_cast<TKovrinDataSet*>(this)->FieldDefs().Count(); ++d) {
    const db::TFieldDef& def = const_cast<TKovrinDataSet*>(this)->FieldDefs()[d];
    if (def.FieldNo == no) name = def.Name;
  }
  DatabaseErrorFmt(kSIndexFieldMissing, name);
}

// ---------------------------------------------------------------- blobs

std::unique_ptr<db::TStream> TKovrinDataSet::CreateBlobStream(TField& field,
                                                              db::TBlobStreamMode mode) {
  auto* blob = dynamic_cast<db::TBlobField*>(&field);
  if (!blob) DatabaseErrorFmt(db::kSNoBlobStream, field.DisplayName());
  return std::make_unique<TKovrinBlobStream>(*blob, mode);
}

void TKovrinDataSet::CloseBlob(TField& field) {
  std::uint8_t* rec = ActiveBuffer();
  // Without an open table, an active record or an engine field number there can be no engine blob,
  // so the call does nothing.
  if (!handle_ || !rec || field.FieldNo() < 1) return;
  const TErrorCode code =
      handle_->CloseBlob(1, static_cast<std::uint16_t>(field.FieldNo()), Image(rec));
  // No open blob on the field (a stream that failed to open) is nothing to close.
  if (code != kErrInvalidBlobHandle) CheckEngineError(code);
}

// ---------------------------------------------------------------- navigation

void TKovrinDataSet::InternalFirst() {
  handle_->GotoFirst();
}

void TKovrinDataSet::InternalLast() {
  handle_->GotoLast();
}

bool TKovrinDataSet::GotoRecordOf(const std::uint8_t* buffer) {
  // The last argument decides whether the nearest record will do. It is false here, so a record
  // that has gone gives false, and editing or deleting can stop instead of hitting a neighbour.
  return handle_->GotoBookmark({buffer + bookmark_offset_, bookmark_size_}, true, false);
}

void TKovrinDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) {
  // A record another user deleted meanwhile leaves the cursor where it
  // was: the return from a cancelled insert then shows the record there
  // instead of failing the cancel. Whoever must know that the record is
  // still there asks BookmarkValid.
  (void)handle_->GotoBookmark({bookmark, bookmark_size_}, true, false);
}

void TKovrinDataSet::InternalSetToRecord(std::uint8_t* buffer) {
  // Navigation goes on from the nearest record when this one has gone.
  (void)handle_->GotoBookmark({buffer + bookmark_offset_, bookmark_size_}, true, true);
}

bool TKovrinDataSet::BookmarkValid(const db::TBookmark& bookmark) {
  if (!handle_ || bookmark.size() < bookmark_size_) return false;
  // The test below moves the engine cursor away from the active record. The framework is told
  // beforehand, so it will position the cursor again before relying on it.
  CursorPosChanged();
  if (!handle_->GotoBookmark({bookmark.data(), bookmark_size_}, true, false)) return false;
  // Reaching the position is not enough: the record must also be readable. The empty span asks for
  // the result code without copying the record.
  return handle_->ReadCurrent({}, false) == 0;
}

int TKovrinDataSet::CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) {
  // An empty bookmark sorts after every filled one, and two empty ones are equal. These cases are
  // settled before the handle is needed; without a table, filled ones compare as equal.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  if (!handle_) return 0;
  return handle_->CompareBookmarks(a, b);
}

int TKovrinDataSet::GetRecNo() {
  CheckActive();
  // While fields are being calculated, the record in work may not be the active one, so its number
  // is taken from the buffer under calculation.
  const std::uint8_t* buffer =
      State() == TDataSetState::dsCalcFields ? GetActiveRecBuf() : ActiveBuffer();
  if (!buffer) return -1;
  return LoadBufferValue<std::int32_t>(InfoBlock(buffer));
}

void TKovrinDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  // Asking for the present record or a number below 1 returns without firing the scroll events.
  if (value == RecNo() || value < 1) return;
  DoBeforeScroll();
  handle_->GotoRecordNumber(static_cast<std::uint32_t>(value));
  // Moving the engine cursor does not change the buffers; this fetches them again around the new
  // position.
  Resync({db::TResyncMode::rmCenter});
  DoAfterScroll();
}

int TKovrinDataSet::GetRecordCount() {
  CheckActive();
  return static_cast<int>(handle_->GetRecordCount());
}

// ---------------------------------------------------------------- editing

void TKovrinDataSet::InternalEdit() {
  // The record must still be the one shown: another user may have deleted
  // it since it was read, and the nearest record must not be edited instead.
  std::uint8_t* active = ActiveBuffer();
  if (!GotoRecordOf(active)) RaiseEngineError(kErrRecordNotFound, handle_->FileName());
  std::vector<std::uint8_t> fresh(record_size_, 0);
  // The argument true takes the record lock, which is held through the edit. InternalCancel and
  // the mismatch path below give it back.
  CheckEngineError(handle_->ReadCurrent(fresh, true));
  // The bookmark may lead to a place that now holds a different record, so identity is compared
  // after the lock is taken, when it can no longer change. The lock is released before the error
  // is raised, since no edit will follow to release it.
  if (RecordLogicalId(fresh) != RecordLogicalId(Image(active))) {
    handle_->UnlockRecord(0);
    RaiseEngineError(kErrRecordNotFound, handle_->FileName());
  }
  // Editing starts from what the table holds now, not from what was on screen. Only the record
  // image is replaced; the calculated fields, info block and bookmark stay.
  std::memcpy(active, fresh.data(), record_size_);
}

void TKovrinDataSet::InternalCancel() {
  // Only an edit takes a lock on entry; an insert being cancelled has none to release.
  if (State() == TDataSetState::dsEdit) handle_->UnlockRecord(0);
}

void TKovrinDataSet::InternalPost() {
  std::uint8_t* active = ActiveBuffer();
  if (State() == TDataSetState::dsEdit)
    handle_->ModifyRecord(Image(active), true, true);
  else
    handle_->InsertRecord(Image(active), true);
}

void TKovrinDataSet::InternalAddRecord(std::uint8_t* buffer, bool /*append*/) {
  // The engine places the record by its keys.
  handle_->InsertRecord(Image(buffer), true);
}

void TKovrinDataSet::InternalDelete() {
  // DeleteRecord works on the cursor's record and takes none as an argument, so the cursor must be
  // on the active record first.
  if (!GotoRecordOf(ActiveBuffer())) RaiseEngineError(kErrRecordNotFound, handle_->FileName());
  handle_->DeleteRecord(true);
}

void TKovrinDataSet::InternalRefresh() {
  handle_->Refresh();
}

void TKovrinDataSet::Post() {
  // In this state the user is filling a search key and not a record, so Post and Cancel end the
  // key entry, with true to accept it and false to drop it, and never reach the framework's record
  // handling.
  if (State() == TDataSetState::dsSetKey) {
    EndKeyEdit(true);
    return;
  }
  TDataSet::Post();
}

void TKovrinDataSet::Cancel() {
  if (State() == TDataSetState::dsSetKey) {
    EndKeyEdit(false);
    return;
  }
  TDataSet::Cancel();
}

// ---------------------------------------------------------------- TKovrinDBDataSet

TKovrinDBDataSet::TKovrinDBDataSet(db::TComponent* owner) : db::TComponent(owner) {
  CompleteInsert();
}

TKovrinDBDataSet::~TKovrinDBDataSet() {
  MarkDestroying();
  try {
    // Closing has to happen here: once this destructor has finished, virtual calls no longer reach
    // this class's CloseCursor, which is what leaves the database.
    Close();
  } catch (...) {
    db::HandleApplicationException(std::current_exception());
  }
  // A table operation that failed half-way must not leave this dataset in
  // its database's list.
  if (Joined()) {
    // Reducing the flags to bit 0 makes the next call clear the last one, and clearing the last
    // flag is what leaves the database. With other bits set the dataset would stay in the list.
    db_flags_.reset();
    db_flags_.set(0);
    try {
      SetDBFlag(0, false);
    } catch (...) {
      db::HandleApplicationException(std::current_exception());
    }
  }
}

void TKovrinDBDataSet::SetDatabaseName(const std::string& value) {
  if (value == database_name_) return;
  CheckInactive();
  // An inactive dataset can still be joined through another flag, so the check for being closed
  // does not cover this case.
  if (Joined()) throw EDatabaseError(std::string(kMsgDatabaseOpen));
  database_name_ = value;
  DataEvent(db::TDataEvent::dePropertyChange, nullptr);
}

void TKovrinDBDataSet::SetSessionName(const std::string& value) {
  CheckInactive();
  session_name_ = value;
  DataEvent(db::TDataEvent::dePropertyChange, nullptr);
}

void TKovrinDBDataSet::SetDBFlag(int flag, bool value) {
  const auto bit = static_cast<std::size_t>(flag);
  // Each flag is one reason to stay joined: the first one set joins the database and the last one
  // cleared leaves it. With flags 0 and 1 set there is a single join; clearing 0 changes nothing,
  // clearing 1 leaves. Repeating a call returns here, which keeps the database's reference count
  // at one per dataset.
  if (db_flags_.test(bit) == value) return;
  if (value) {
    if (db_flags_.none()) {
      TKovrinSessionList& list = Sessions();
      if (!session_name_.empty() && !database_name_.empty()) {
        TKovrinSession* named = list.FindSession(session_name_);
        if (named && !named->FindDatabase(database_name_, Owner())) {
          // A database component made in the default session may belong
          // to the named one: let it find its own session first.
          if (TKovrinDatabase* d = list.DefaultSession().FindDatabase(database_name_, Owner()))
            d->ResolveSession(true);
        }
      }
      TKovrinSession& session = list.GetSession(session_name_);
      TKovrinDatabase* database = session.OpenDatabase(database_name_, Owner());
      database->AddDataSet(this);
      database_ = database;
    }
    // Set only after the join has succeeded, so an exception from the session or database leaves
    // the flag clear and a later attempt joins anew.
    db_flags_.set(bit);
    return;
  }
  db_flags_.reset(bit);
  if (db_flags_.any() || !database_) return;
  TKovrinDatabase* database = database_;
  // The order is needed: CloseDatabase may free the database when its last reference goes, so the
  // dataset forgets its pointer and leaves the list first. The session is null if it was freed
  // earlier, and then there is nobody to report to.
  database_ = nullptr;
  database->RemoveDataSet(this);
  if (TKovrinSession* session = database->Session()) session->CloseDatabase(database);
}

void TKovrinDBDataSet::OpenCursor(bool info_query) {
  // Joining comes first so that the database is there when the handle is created. A failed open
  // undoes it, and an information query gives it up as soon as the definitions are read.
  SetDBFlag(0, true);
  try {
    TKovrinDataSet::OpenCursor(info_query);
  } catch (...) {
    SetDBFlag(0, false);
    throw;
  }
  if (info_query) SetDBFlag(0, false);
}

void TKovrinDBDataSet::CloseCursor() {
  try {
    TKovrinDataSet::CloseCursor();
  } catch (...) {
    SetDBFlag(0, false);
    throw;
  }
  // The database is left only after the table has closed, because leaving can free the database;
  // the failure path above leaves it as well.
  SetDBFlag(0, false);
}

}  // namespace vellora::engine
