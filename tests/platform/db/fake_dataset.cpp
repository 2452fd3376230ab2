/*
 * Keeps table rows in a vector and serves them to the framework through flat record buffers.
 * InternalOpen lays out such a buffer: a null-flag byte plus data for each column, then the
 * calculated fields, the bookmark flag and the row id. GetRecord moves pos_ and fills buffers, the
 * field accessors work on the buffer that the dataset state selects, and InternalPost turns the
 * active buffer back into a stored row. Memo text stays out of the buffers: streams edit a copy in
 * open_blobs_, which posting stores and CloseBlob drops.
 */
#include "tests/platform/db/fake_dataset.h"

#include <algorithm>

#include "platform/db/db_messages.h"

namespace vellora::db::testing {

// ---------------------------------------------------------------- blob stream

FakeBlobStream::FakeBlobStream(FakeDataSet& ds, TBlobField& field, TBlobStreamMode mode)
    : ds_(ds), field_(field) {
  // With no active record blob_ stays null, and Read and Write then return 0.
  if (!ds.ActiveBuffer()) return;
  const int no = field.FieldNo();
  if (mode != TBlobStreamMode::bmRead) {
    if (field.ReadOnly()) DatabaseErrorFmt(kSFieldReadOnly, field.DisplayName());
    if (ds.State() != TDataSetState::dsEdit && ds.State() != TDataSetState::dsInsert)
      throw EDatabaseError(kSNotEditing);
  }
  // A field already marked modified keeps its open copy, so a later stream sees the unposted text.
  if (!field.Modified()) {
    // Open a copy of the stored contents (the blob of the record as read).
    std::string stored;
    // A record being inserted has no stored row yet, so its memo starts empty.
    if (ds.State() != TDataSetState::dsInsert) {
      const int at = ds.IndexOfId(FakeDataSet::Id(ds.ActiveBuffer() + ds.bookmark_offset_));
      if (at >= 0 &&
          ds.rows_[static_cast<std::size_t>(at)].values[static_cast<std::size_t>(no - 1)])
        stored = *ds.rows_[static_cast<std::size_t>(at)].values[static_cast<std::size_t>(no - 1)];
    }
    ds.open_blobs_[no] = stored;
  }
  // std::map keeps its elements in place while other keys come and go, so this pointer lasts until
  // this field's own entry is erased.
  blob_ = &ds.open_blobs_[no];
  if (mode == TBlobStreamMode::bmWrite) {
    blob_->clear();
    // Marking the change here lets a write stream that closes without a single Write still empty
    // the memo.
    modified_ = true;
  }
}

FakeBlobStream::~FakeBlobStream() {
  if (!blob_) return;
  // This must come before the erase below, which drops the copy of an unmodified field and would
  // otherwise discard the text just written.
  if (modified_) field_.SetModified(true);
  if (!field_.Modified()) ds_.open_blobs_.erase(field_.FieldNo());
  if (modified_) {
    // Destructors are noexcept by default, so an exception leaving this one would terminate the
    // program.
    try {
      ds_.DataEvent(TDataEvent::deFieldChange, &field_);
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }
}

std::int32_t FakeBlobStream::Read(void* buffer, std::int32_t count) {
  if (!blob_ || pos_ >= static_cast<std::int64_t>(blob_->size())) return 0;
  // At position 4 of a 6-byte memo, a request for 16 bytes gives min(16, 2) = 2.
  const auto n = static_cast<std::int32_t>(
      std::min<std::int64_t>(count, static_cast<std::int64_t>(blob_->size()) - pos_));
  std::memcpy(buffer, blob_->data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int32_t FakeBlobStream::Write(const void* buffer, std::int32_t count) {
  if (!blob_) return 0;
  if (pos_ < 0) throw EDatabaseError("negative position");
  const auto end = static_cast<std::size_t>(pos_ + count);
  // Zero bytes also fill the gap left by a Seek past the end. Writing 2 bytes at position 5 of 6
  // gives end 7, so one byte is added.
  if (blob_->size() < end) blob_->resize(end, '\0');
  std::memcpy(blob_->data() + pos_, buffer, static_cast<std::size_t>(count));
  pos_ += count;
  modified_ = true;
  return count;
}

std::int64_t FakeBlobStream::Seek(std::int64_t offset, Origin origin) {
  const std::int64_t size = blob_ ? static_cast<std::int64_t>(blob_->size()) : 0;
  pos_ = origin == soBeginning ? offset : origin == soCurrent ? pos_ + offset : size + offset;
  return pos_;
}

// ---------------------------------------------------------------- dataset

void FakeDataSet::InternalInitFieldDefs() {
  Log("InternalInitFieldDefs");
  // Each open runs this again, and Add refuses a name that is already defined.
  FieldDefs().Clear();
  for (const auto& c : columns_) FieldDefs().Add(c.name, c.type, c.size, c.required);
}

void FakeDataSet::InternalOpen() {
  Log("InternalOpen");
  InternalInitFieldDefs();
  CreateFields();
  BindFields(true);
  offsets_.clear();
  sizes_.clear();
  int at = 0;
  for (const auto& c : columns_) {
    const int size = CreateFieldOfType(*this, c.name, c.type, c.size)->DataSize();
    offsets_.push_back(at);
    sizes_.push_back(size);
    // The extra byte is the null flag in front of the data. With two 4-byte integer columns first,
    // the offsets start 0, 5, 10.
    at += 1 + size;
  }
  record_size_ = at;
  info_offset_ = record_size_ + CalcFieldsSize();
  bookmark_offset_ = info_offset_ + 8;
  buffer_size_ = bookmark_offset_ + 4;
  SetBookmarkSize(4);
  // The allocation uses buffer_size_, so it has to wait until the layout is complete.
  old_buffer_ = AllocRecordBuffer();
  pos_ = -1;
  open_ = true;
}

void FakeDataSet::InternalClose() {
  Log("InternalClose");
  // The rows and next_id_ are left alone, so a reopened dataset shows the same records under the
  // same ids.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  old_buffer_.reset();
  open_blobs_.clear();
  locked_id_ = 0;
  open_ = false;
}

// Decides whether row i takes part in navigation and counting. The parent filter is tested first,
// and a row whose second column is Null or shorter than 4 bytes fails it; only then does the
// filter event run.
bool FakeDataSet::Visible(int i) {
  const Row& r = rows_[static_cast<std::size_t>(i)];
  if (parent_filter) {
    std::int32_t v = 0;
    if (!r.values[1] || r.values[1]->size() < 4) return false;
    std::memcpy(&v, r.values[1]->data(), 4);
    if (v != *parent_filter) return false;
  }
  if (!Filtered() || !OnFilterRecord()) return true;
  // The handler gets its own image of the row, and dsFilter makes FieldBuffer return it, so the
  // active record is not disturbed.
  TRecordBuffer image = AllocRecordBuffer();
  RowToBuffer(i, image.get());
  const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  filter_buffer_ = image.get();
  // A handler that throws before setting this leaves the row accepted.
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  filter_buffer_ = nullptr;
  RestoreState(saved);
  return accept;
}

void FakeDataSet::RowToBuffer(int i, std::uint8_t* buffer) {
  const Row& r = rows_[static_cast<std::size_t>(i)];
  std::memset(buffer, 0, static_cast<std::size_t>(buffer_size_));
  for (std::size_t f = 0; f < columns_.size(); ++f) {
    std::uint8_t* p = buffer + offsets_[f];
    // The memset above already cleared the flag byte, which is what marks Null.
    if (!r.values[f]) continue;
    p[0] = 1;
    // A memo contributes just its flag; its text stays in the row.
    if (!IsBlobType(columns_[f].type))
      std::memcpy(p + 1, r.values[f]->data(),
                  std::min<std::size_t>(r.values[f]->size(), static_cast<std::size_t>(sizes_[f])));
  }
  buffer[info_offset_] = static_cast<std::uint8_t>(TBookmarkFlag::bfCurrent);
  std::memcpy(buffer + bookmark_offset_, &r.id, 4);
}

TGetResult FakeDataSet::GetRecord(std::uint8_t* buffer, TGetMode mode, bool) {
  const int n = static_cast<int>(rows_.size());
  switch (mode) {
    case TGetMode::gmCurrent:
      Log("GetRecord(current)");
      // Reading the current record does not move pos_. A row that the filter now hides is reported
      // as grEOF.
      if (pos_ < 0) return TGetResult::grBOF;
      if (pos_ >= n || !Visible(pos_)) return TGetResult::grEOF;
      break;
    case TGetMode::gmNext: {
      Log("GetRecord(next)");
      // With the parent filter at 20 and rows of parents 10, 10, 20, a start at -1 skips indexes 0
      // and 1 and stops at 2. The next call leaves pos_ at 3, from where gmPrior can walk back.
      int p = pos_ + 1;
      while (p < n && !Visible(p)) ++p;
      if (p >= n) {
        pos_ = n;
        return TGetResult::grEOF;
      }
      pos_ = p;
      break;
    }
    case TGetMode::gmPrior: {
      Log("GetRecord(prior)");
      // The row count may have shrunk since pos_ was set, so the start is capped at the end.
      int p = std::min(pos_, n) - 1;
      while (p >= 0 && !Visible(p)) --p;
      if (p < 0) {
        pos_ = -1;
        return TGetResult::grBOF;
      }
      pos_ = p;
      break;
    }
  }
  RowToBuffer(pos_, buffer);
  // RowToBuffer zeroed the calculated area, so it has to be filled after that call.
  GetCalcFields(buffer);
  return TGetResult::grOK;
}

std::vector<std::optional<std::string>> FakeDataSet::BufferToValues(const std::uint8_t* buffer) {
  std::vector<std::optional<std::string>> v(columns_.size());
  for (std::size_t f = 0; f < columns_.size(); ++f) {
    const std::uint8_t* p = buffer + offsets_[f];
    // Memo columns come back as Null here; the callers merge them from open_blobs_.
    if (IsBlobType(columns_[f].type)) continue;
    if (p[0])
      v[f] = std::string(reinterpret_cast<const char*>(p + 1), static_cast<std::size_t>(sizes_[f]));
  }
  return v;
}

void FakeDataSet::InsertRow(const std::uint8_t* buffer) {
  Row r{next_id_++, BufferToValues(buffer)};
  for (std::size_t f = 0; f < columns_.size(); ++f)
    if (IsBlobType(columns_[f].type)) {
      auto it = open_blobs_.find(static_cast<int>(f + 1));
      if (it != open_blobs_.end() && !it->second.empty()) r.values[f] = it->second;
    }
  // The new row goes in front of the current one, or at the end when pos_ is on no row. With three
  // rows, pos_ 1 gives index 1, while -1 or 3 gives index 3.
  const int at =
      (pos_ >= 0 && pos_ < static_cast<int>(rows_.size())) ? pos_ : static_cast<int>(rows_.size());
  rows_.insert(rows_.begin() + at, std::move(r));
  pos_ = at;
}

void FakeDataSet::InternalPost() {
  Log("InternalPost");
  // The refusal comes before any change, so the row, the open memos and the lock stay as they
  // were.
  if (fail_post > 0) {
    --fail_post;
    throw EDatabaseError("post refused");
  }
  if (State() == TDataSetState::dsEdit) {
    const int at = IndexOfId(Id(ActiveBuffer() + bookmark_offset_));
    if (at < 0) throw EDatabaseError("Record not found");
    Row& r = rows_[static_cast<std::size_t>(at)];
    auto values = BufferToValues(ActiveBuffer());
    for (std::size_t f = 0; f < columns_.size(); ++f) {
      if (!IsBlobType(columns_[f].type)) continue;
      auto it = open_blobs_.find(static_cast<int>(f + 1));
      // Without an open copy the stored memo is kept; an empty copy becomes Null.
      values[f] = it == open_blobs_.end()
                      ? r.values[f]
                      : (it->second.empty() ? std::nullopt : std::optional(it->second));
    }
    r.values = std::move(values);
    pos_ = at;
    locked_id_ = 0;
  } else {
    InsertRow(ActiveBuffer());
  }
}

void FakeDataSet::InternalDelete() {
  Log("InternalDelete");
  if (fail_delete > 0) {
    --fail_delete;
    throw EDatabaseError("delete refused");
  }
  // pos_ is not moved, so it now indexes the row that followed the deleted one.
  rows_.erase(rows_.begin() + pos_);
  locked_id_ = 0;
}

void FakeDataSet::InternalEdit() {
  Log("InternalEdit");
  if (fail_edit > 0) {
    --fail_edit;
    throw EDatabaseError("record locked");
  }
  // Editing starts from the stored row, not from what the buffer held before.
  RowToBuffer(pos_, ActiveBuffer());
  GetCalcFields(ActiveBuffer());
  locked_id_ = rows_[static_cast<std::size_t>(pos_)].id;
}

int FakeDataSet::GetRecNo() {
  const std::uint8_t* b = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!b || GetBookmarkFlag(b) != TBookmarkFlag::bfCurrent) return -1;
  const int at = IndexOfId(Id(b + bookmark_offset_));
  int n = 0;
  // Hidden rows do not count: with the parent filter at 20, the third standard row has number 1.
  for (int i = 0; i <= at; ++i) n += Visible(i) ? 1 : 0;
  return n;
}

std::uint8_t* FakeDataSet::FieldBuffer(const TField&) {
  switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
      return CalcBuffer();
    case TDataSetState::dsFilter:
      return filter_buffer_;
    case TDataSetState::dsOldValue: {
      if (!ActiveBuffer()) return nullptr;
      const int at = IndexOfId(Id(ActiveBuffer() + bookmark_offset_));
      if (at < 0) return nullptr;
      // The stored row still holds the values from before the edit, because InternalPost is what
      // replaces them.
      RowToBuffer(at, old_buffer_.get());
      return old_buffer_.get();
    }
    default:
      return nullptr;
  }
}

bool FakeDataSet::GetFieldData(const TField& field, void* buffer) {
  std::uint8_t* rec = FieldBuffer(field);
  if (!rec) return false;
  // Calculated fields have no column number; they lie behind the stored columns, each with its own
  // flag byte.
  if (field.FieldNo() < 1) {
    std::uint8_t* p = rec + record_size_ + field.Offset();
    if (!p[0]) return false;
    if (buffer) std::memcpy(buffer, p + 1, static_cast<std::size_t>(field.DataSize()));
    return true;
  }
  const std::size_t f = static_cast<std::size_t>(field.FieldNo() - 1);
  const std::uint8_t* p = rec + offsets_[f];
  if (IsBlobType(columns_[f].type)) {
    auto it = open_blobs_.find(field.FieldNo());
    // While a copy is open, its text decides about Null, since the flag in the buffer still
    // describes the stored memo.
    if (it != open_blobs_.end() && State() != TDataSetState::dsOldValue) return !it->second.empty();
    return p[0] != 0;
  }
  if (!p[0]) return false;
  // A null buffer asks just whether the field has a value.
  if (buffer) std::memcpy(buffer, p + 1, static_cast<std::size_t>(sizes_[f]));
  return true;
}

void FakeDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState s = State();
  if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert &&
      s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter)
    throw EDatabaseError(kSNotEditing);
  std::uint8_t* rec = FieldBuffer(field);
  if (field.FieldNo() < 1) {
    std::uint8_t* p = rec + record_size_ + field.Offset();
    p[0] = buffer ? 1 : 0;
    if (buffer) std::memcpy(p + 1, buffer, static_cast<std::size_t>(field.DataSize()));
  } else {
    if (s == TDataSetState::dsCalcFields) throw EDatabaseError(kSNotEditing);
    if (field.ReadOnly()) DatabaseErrorFmt(kSFieldReadOnly, field.DisplayName());
    // Validation runs before the buffer is touched, so a refused value leaves the old one in
    // place.
    field.Validate(buffer);
    const std::size_t f = static_cast<std::size_t>(field.FieldNo() - 1);
    std::uint8_t* p = rec + offsets_[f];
    p[0] = buffer ? 1 : 0;
    std::memset(p + 1, 0, static_cast<std::size_t>(sizes_[f]));
    if (buffer) std::memcpy(p + 1, buffer, static_cast<std::size_t>(sizes_[f]));
  }
  // Values set while calculating or filtering raise no change event.
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter)
    DataEvent(TDataEvent::deFieldChange, &field);
}

}  // namespace vellora::db::testing
