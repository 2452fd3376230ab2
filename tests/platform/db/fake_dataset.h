// An in-memory dataset over a vector of records, implementing the
// framework's hooks the way a table does, and writing every hook it runs
// into a trace so tests can check the framework's call sequences.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"

namespace vellora::db::testing {

struct FakeColumn {
  std::string name;
  TFieldType type;
  // Passed on to the field definition; the slot width in the record buffer comes from the field's
  // DataSize instead.
  int size = 0;
  bool required = false;
};

class FakeDataSet;

// Reads and writes the open copy of one memo of the active record.
class FakeBlobStream : public TStream {
 public:
  FakeBlobStream(FakeDataSet& ds, TBlobField& field, TBlobStreamMode mode);
  ~FakeBlobStream() override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, Origin origin) override;

 private:
  FakeDataSet& ds_;
  TBlobField& field_;
  // Points into the dataset's open_blobs_. CloseBlob erases that entry, so a stream has to be
  // destroyed before its record is posted or cancelled.
  std::string* blob_ = nullptr;
  bool modified_ = false;
  // Seek stores positions past the end unchanged; Read returns 0 there and Write pads up to them.
  std::int64_t pos_ = 0;
};

class FakeDataSet : public TDataSet {
 public:
  // The id doubles as the bookmark, so a bookmark still finds its row after others are inserted or
  // deleted around it.
  struct Row {
    int id;
    std::vector<std::optional<std::string>> values;  // native bytes, or Null
  };

  // The trace is not owned and may be null, which turns logging off. It must outlive the dataset,
  // because closing in the destructor still logs.
  explicit FakeDataSet(std::vector<FakeColumn> columns, std::vector<std::string>* trace)
      : columns_(std::move(columns)), trace_(trace) {}
  // Closing belongs here, since virtual calls made from the base destructor would no longer reach
  // the overrides of this class.
  ~FakeDataSet() override { Close(); }

  // Adds a stored row; values are texts assigned through a field later, so
  // here only integers and strings are given as native bytes by the helper.
  void AddRow(const std::vector<std::optional<std::string>>& native) {
    // The row needs one entry for each column, in column order, because RowToBuffer indexes both
    // lists together.
    rows_.push_back(Row{next_id_++, native});
  }
  std::vector<Row>& Rows() { return rows_; }
  std::map<int, std::string>& OpenBlobs() { return open_blobs_; }
  int LockedId() const { return locked_id_; }

  // Refusals the next hooks raise (each count is used up by one refusal).
  int fail_post = 0, fail_edit = 0, fail_delete = 0;
  bool read_only = false;
  // Records the detail view shows: only rows whose column 1 equals this.
  std::optional<std::int32_t> parent_filter;

  void Log(const std::string& s) {
    if (trace_) trace_->push_back(s);
  }

  // --- TDataSet ---
  bool GetFieldData(const TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override {
    // The reference cast throws std::bad_cast for a field that is not a blob field.
    return std::make_unique<FakeBlobStream>(*this, dynamic_cast<TBlobField&>(field), mode);
  }
  void CloseBlob(TField& field) override {
    Log("CloseBlob");
    // Drops the open copy whether or not it was posted. InternalPost must therefore have taken the
    // text before this runs.
    open_blobs_.erase(field.FieldNo());
  }
  // Orders by position in the vector, not by id, and puts an empty bookmark last. Rows at indexes
  // 0 and 2 compare as 0 - 2 = -2.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    return IndexOfId(Id(a.data())) - IndexOfId(Id(b.data()));
  }
  bool BookmarkValid(const TBookmark& b) override {
    return !b.empty() && IndexOfId(Id(b.data())) >= 0;
  }
  TDataSource* GetDataSource() override { return master_source_; }
  void SetMasterSource(TDataSource* s) {
    // The check precedes the assignment, so a refused source leaves the old link in place. Null
    // removes the link.
    if (s && IsLinkedTo(s)) throw EDatabaseError("Circular datalinks are not allowed");
    master_source_ = s;
  }

  std::uint8_t* FilterBuffer() const { return filter_buffer_; }
  std::uint8_t* Buffer() const { return ActiveBuffer(); }
  using TDataSet::ActiveBuffer;

 protected:
  // A zeroed buffer reads as a record whose fields are all Null. The size is known after
  // InternalOpen has computed the layout.
  TRecordBuffer AllocRecordBuffer() override {
    auto b = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(buffer_size_));
    std::memset(b.get(), 0, static_cast<std::size_t>(buffer_size_));
    return b;
  }
  TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool do_check) override;
  int GetRecordSize() override { return record_size_; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return open_; }
  void InternalFirst() override {
    Log("InternalFirst");
    // This is one place before the first row, so that the following gmNext finds the first visible
    // one.
    pos_ = -1;
  }
  void InternalLast() override {
    Log("InternalLast");
    // This is one place after the last row, so that the following gmPrior finds the last visible
    // one.
    pos_ = static_cast<int>(rows_.size());
  }
  void InternalInitFieldDefs() override;
  void InternalInitRecord(std::uint8_t* buffer) override {
    Log("InternalInitRecord");
    // Clears the stored columns alone; the calculated fields, the bookmark flag and the row id
    // behind them keep their bytes.
    std::memset(buffer, 0, static_cast<std::size_t>(record_size_));
  }
  void InternalAddRecord(std::uint8_t* buffer, bool) override { InsertRow(buffer); }
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override {
    Log("InternalCancel");
    // Stored rows need no undo, because edits reach them just through InternalPost.
    locked_id_ = 0;
  }
  void InternalRefresh() override { Log("InternalRefresh"); }
  void InternalGotoBookmark(const std::uint8_t* bookmark) override {
    Log("InternalGotoBookmark");
    const int at = IndexOfId(Id(bookmark));
    if (at < 0) throw EDatabaseError("Record not found");
    pos_ = at;
  }
  void InternalSetToRecord(std::uint8_t* buffer) override {
    Log("InternalSetToRecord");
    // Leaves two trace entries, this hook's and then that of InternalGotoBookmark.
    InternalGotoBookmark(buffer + bookmark_offset_);
  }
  void GetBookmarkData(const std::uint8_t* buffer, std::uint8_t* data) override {
    // The 4 bytes here and in SetBookmarkData must match the size given to SetBookmarkSize in
    // InternalOpen.
    std::memcpy(data, buffer + bookmark_offset_, 4);
  }
  void SetBookmarkData(std::uint8_t* buffer, const std::uint8_t* data) override {
    std::memcpy(buffer + bookmark_offset_, data, 4);
  }
  TBookmarkFlag GetBookmarkFlag(const std::uint8_t* buffer) override {
    return static_cast<TBookmarkFlag>(buffer[info_offset_]);
  }
  void SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag flag) override {
    buffer[info_offset_] = static_cast<std::uint8_t>(flag);
  }
  void ClearCalcFields(std::uint8_t* buffer) override {
    std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
  }
  void DoBeforeScroll() override {
    // Logging first puts this entry ahead of whatever the base call adds to the trace.
    Log("BeforeScroll");
    TDataSet::DoBeforeScroll();
  }
  void DoAfterScroll() override {
    Log("AfterScroll");
    TDataSet::DoAfterScroll();
  }
  void DoOnNewRecord() override {
    Log("OnNewRecord");
    TDataSet::DoOnNewRecord();
  }
  bool GetCanModify() override { return !read_only; }
  int GetRecordCount() override {
    int n = 0;
    // Visible may call the filter handler, so counting can run it once for each row.
    for (std::size_t i = 0; i < rows_.size(); ++i) n += Visible(static_cast<int>(i)) ? 1 : 0;
    return n;
  }
  int GetRecNo() override;

 private:
  // The stream needs the private rows, the bookmark offset and the open memo copies.
  friend class FakeBlobStream;
  static int Id(const std::uint8_t* p) {
    int id;
    // The id may lie at an unaligned address in the buffer, so it is copied out rather than read
    // through an int pointer.
    std::memcpy(&id, p, 4);
    return id;
  }
  int IndexOfId(int id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].id == id) return static_cast<int>(i);
    // Callers test for -1, which means that the row has been deleted or never existed.
    return -1;
  }
  bool Visible(int i);
  void RowToBuffer(int i, std::uint8_t* buffer);
  std::vector<std::optional<std::string>> BufferToValues(const std::uint8_t* buffer);
  void InsertRow(const std::uint8_t* buffer);
  std::uint8_t* FieldBuffer(const TField& field);
  int FieldOffset(int field_no) const { return offsets_[static_cast<std::size_t>(field_no - 1)]; }

  std::vector<FakeColumn> columns_;
  std::vector<std::string>* trace_;
  std::vector<Row> rows_;
  // Both lists run parallel to columns_ and are rebuilt on each open; a column's offset is that of
  // its flag byte.
  std::vector<int> offsets_;
  std::vector<int> sizes_;
  std::map<int, std::string> open_blobs_;  // by field number, for the active record
  TRecordBuffer old_buffer_;
  // Set just while a filter handler runs.
  std::uint8_t* filter_buffer_ = nullptr;
  TDataSource* master_source_ = nullptr;
  int next_id_ = 1;
  // Index into rows_: -1 stands before the first row and the row count after the last.
  int pos_ = -1;
  bool open_ = false;
  // Ascending boundaries in the buffer: stored columns end at record_size_, calculated fields at
  // info_offset_, and the row id starts at bookmark_offset_.
  int record_size_ = 0, info_offset_ = 0, bookmark_offset_ = 0, buffer_size_ = 0;
  // Zero means no lock, which cannot clash with a row because ids start at 1.
  int locked_id_ = 0;
};

}  // namespace vellora::db::testing
