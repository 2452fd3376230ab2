// TKovrinBlobStream: the stream through which one blob field (a memo, for
// instance) of an engine dataset's current record is read and written. It
// works on the blob's in-memory copy, which the data file keeps open while
// a blob handle stands in the field of the record buffer.
//
// Contract:
//  * Created for a field of a TKovrinDataSet (another dataset raises
//    std::bad_cast). Without an active record buffer the stream stays
//    unopened: reads and writes move nothing.
//  * A read stream opens the blob for reading and closes it again when
//    destroyed. A write or read-write stream needs edit or insert state and
//    a field that may be modified; a write stream empties the blob at once.
//    Once written or truncated the blob stays open (the field is marked
//    modified) until the record is posted or cancelled.
//  * Engine results other than success raise EKovrinEngineError, for the
//    open, Read (except the end of the blob), Write and Truncate alike; a
//    seek to a position below 0 or beyond the largest blob raises 0x272D and
//    leaves the position unchanged.
//
// Who may call: the dataset's CreateBlobStream; the fields of the dataset
// framework use the streams it hands out.
#pragma once

#include <cstdint>

#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace vellora::engine {

class TKovrinDataSet;

class TKovrinBlobStream : public db::TStream {
 public:
  TKovrinBlobStream(db::TBlobField& field, db::TBlobStreamMode mode);
  ~TKovrinBlobStream() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, Origin origin) override;
  // Makes the blob end at the current position.
  void Truncate();

  bool Opened() const { return opened_; }
  bool Modified() const { return modified_; }

 private:
  std::uint32_t BlobSize();

  db::TBlobField& field_;
  TKovrinDataSet& dataset_;
  std::uint8_t* record_ = nullptr;
  std::uint16_t field_no_ = 0;
  bool opened_ = false;
  bool modified_ = false;
  std::int64_t position_ = 0;
};

}  // namespace vellora::engine
