/*
 * Moves bytes between a blob field of the active record and the data file's open copy of that
 * blob. The constructor decides whether the blob has to be opened, reads and writes then share one
 * position, and the destructor either closes the blob or, after a change, leaves it open and
 * announces the change. The field's modified mark carries the open blob from one stream to the
 * next, so the order in which it is set and tested matters.
 */
#include "engine/blob_stream.h"

#include <algorithm>
#include <span>

#include "engine/blob_format.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/kovrin_dataset.h"
#include "platform/db/database_error.h"
#include "platform/db/db_messages.h"

namespace vellora::engine {

using db::TDataSetState;

TKovrinBlobStream::TKovrinBlobStream(db::TBlobField& field, db::TBlobStreamMode mode)
    : field_(field),
      dataset_(dynamic_cast<TKovrinDataSet&>(field.DataSet())),
      field_no_(static_cast<std::uint16_t>(std::max(0, field.FieldNo()))) {
  record_ = dataset_.GetActiveRecBuf();
  // A negative field number became 0 above and ends here like a missing buffer or handle: opened_
  // stays false, which Read, Write and Truncate test before they use the handle.
  if (!record_ || !dataset_.Handle() || field_no_ == 0) return;
  TDataFile& file = *dataset_.Handle();
  const std::span<std::uint8_t> record{record_, dataset_.RecordSize()};
  // A field already marked modified has its blob open from an earlier stream, so this one joins it
  // without opening it again.
  if (!field_.Modified()) {
    TBlobOpenMode open_mode = TBlobOpenMode::ReadOnly;
    if (mode != db::TBlobStreamMode::bmRead) {
      if (field_.ReadOnly()) db::DatabaseErrorFmt(db::kSFieldReadOnly, field_.DisplayName());
      const TDataSetState s = dataset_.State();
      if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert)
        throw db::EDatabaseError(db::kSNotEditing);
      open_mode = TBlobOpenMode::ReadWrite;
    }
    CheckEngineError(file.OpenBlob(1, field_no_, open_mode, record));
  }
  // Set before Truncate, which does nothing on an unopened stream. position_ is still 0, so
  // truncating there empties the blob.
  opened_ = true;
  if (mode == db::TBlobStreamMode::bmWrite) {
    try {
      Truncate();
    } catch (...) {
      // No destructor runs for this stream: the blob it opened is closed
      // here. The truncation's failure is the one raised; a close that
      // fails as well has nothing to add to it.
      if (!field_.Modified()) (void)file.CloseBlob(1, field_no_, record);
      throw;
    }
  }
}

TKovrinBlobStream::~TKovrinBlobStream() {
  if (opened_) {
    // Marked before the test below, which then skips the close and leaves the changed blob open.
    if (modified_) field_.SetModified(true);
    if (!field_.Modified() && dataset_.Handle()) {
      const TErrorCode code =
          dataset_.Handle()->CloseBlob(1, field_no_, {record_, dataset_.RecordSize()});
      if (code != 0) {
        // An exception leaving a destructor would end the program, so a failed close goes to the
        // application's handler.
        try {
          CheckEngineError(code);
        } catch (...) {
          db::HandleApplicationException(std::current_exception());
        }
      }
    }
  }
  if (modified_) {
    try {
      dataset_.DataEvent(db::TDataEvent::deFieldChange, &field_);
    } catch (...) {
      db::HandleApplicationException(std::current_exception());
    }
  }
}

std::uint32_t TKovrinBlobStream::BlobSize() {
  if (!opened_) return 0;
  std::uint32_t size = 0;
  CheckEngineError(
      dataset_.Handle()->GetBlobSize(1, field_no_, size, {record_, dataset_.RecordSize()}));
  return size;
}

std::int32_t TKovrinBlobStream::Read(void* buffer, std::int32_t count) {
  if (!opened_ || count <= 0) return 0;
  std::uint32_t got = 0;
  const TErrorCode code = dataset_.Handle()->ReadBlob(
      1, field_no_, static_cast<std::uint32_t>(position_),
      {static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count)}, got,
      {record_, dataset_.RecordSize()});
  // The end of the blob makes a short read, not a failure: with got at 30 of 100 bytes asked for,
  // the position moves by 30 and 30 is returned.
  if (code != 0 && code != kErrBlobEndPremature) CheckEngineError(code);
  got = std::min<std::uint32_t>(got, static_cast<std::uint32_t>(count));
  position_ += got;
  return static_cast<std::int32_t>(got);
}

std::int32_t TKovrinBlobStream::Write(const void* buffer, std::int32_t count) {
  if (!opened_ || count <= 0) return 0;
  // position_ has 64 bits, so the sum cannot wrap before the comparison; a write that would end
  // past the limit is refused whole.
  if (position_ + count > kMaxBlobSize)
    RaiseEngineError(kErrInvalidBlobLength, dataset_.Handle()->FileName());
  CheckEngineError(dataset_.Handle()->WriteBlob(
      1, field_no_, static_cast<std::uint32_t>(position_),
      {static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count)},
      {record_, dataset_.RecordSize()}));
  position_ += count;
  modified_ = true;
  return count;
}

std::int64_t TKovrinBlobStream::Seek(std::int64_t offset, Origin origin) {
  std::int64_t base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = BlobSize();
  const std::int64_t target = base + offset;
  // A position outside what a blob can hold would reach the engine as a
  // wrapped offset; it is refused here instead.
  if (target < 0 || target > kMaxBlobSize) {
    TDataFile* file = dataset_.Handle();
    RaiseEngineError(kErrInvalidBlobLength, file ? file->FileName() : std::string());
  }
  position_ = target;
  return position_;
}

void TKovrinBlobStream::Truncate() {
  if (!opened_) return;
  CheckEngineError(dataset_.Handle()->TruncateBlob(
      1, field_no_, static_cast<std::uint32_t>(position_), {record_, dataset_.RecordSize()}));
  modified_ = true;
}

}  // namespace vellora::engine
