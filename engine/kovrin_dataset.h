// The engine's datasets: TKovrinDataSet binds one open engine table (a
// TDataFile) to the dataset framework of platform/db, so that opening,
// navigation, editing, field values, bookmarks, record numbers and counts,
// Filter/Filtered/FilterOptions/OnFilterRecord, Locate, Lookup, FindFirst
// and the rest, key buffers, ranges and blob streams all run on the engine.
// TKovrinDBDataSet adds the dataset's database and session.
//
// Contract for a descendant (the table component): it supplies the engine
// table through five virtual operations, all called on the caller's thread:
//   CreateHandle()        the opened TDataFile to use, or nullptr (the open
//                         then fails with "Error creating table handle.");
//                         called by OpenCursor before the framework opens.
//   DestroyHandle()       closes and frees the engine table; the base class
//                         does exactly that and a descendant calls it.
//   GetLookupCursor(k, c) a second TDataFile, owned by the descendant,
//                         positioned on an index whose leading fields are
//                         the ';'-separated names k with case-insensitivity
//                         c, or nullptr. Never called on an exclusive table.
//   DestroyLookupCursor() drops that cursor (ranges and filters changed).
//   PrepareCursor()       called once the opened cursor is before its first
//                         record and before the filters are made.
// The descendant builds FindKey, GotoKey, SetRange, ApplyRange, CancelRange,
// index selection and the master range on the protected key-buffer
// operations below (SetKeyFields, KeyBuffer*, ApplyRangeKeys, ResetRange,
// SwitchIndex, SetMasterRange).
//
// Filter handles held here are never null when passed to the engine: null
// means "no filter" on this side and "every filter" on the engine's.
//
// Who may call: the public members from any code using a dataset; the
// protected members from descendants and from the blob stream.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/data_file_format.h"
#include "engine/dataset_filter_calls.h"
#include "engine/kovrin_database.h"
#include "platform/db/component.h"
#include "platform/db/dataset.h"

namespace vellora::engine {

class TKovrinBlobStream;

// Messages of the dataset framework that only the engine's datasets raise.
inline constexpr const char* kSNoFieldIndexes = "No index currently active";
inline constexpr const char* kSIndexFieldMissing = "Cannot access index field '%s'";

// Kinds of key buffer.
enum class TKeyIndex : std::uint8_t {
  kiLookup = 0,
  kiRangeStart = 1,
  kiRangeEnd = 2,
  kiCurRangeStart = 3,
  kiCurRangeEnd = 4,
  kiSave = 5,
};

// Bytes of a key buffer before its record image: modified flag, one byte,
// two unused bytes, field count (32-bit).
inline constexpr std::size_t kKeyBufferHeader = 8;
// Bytes of a record buffer's info block: record number, bookmark flag, three unused.
inline constexpr std::size_t kRecordInfoSize = 8;

class TKovrinDataSet : public db::TDataSet {
 public:
  TKovrinDataSet();
  ~TKovrinDataSet() override;

  // The open engine table; nullptr while closed.
  TDataFile* Handle() const { return handle_.get(); }

  // --- framework operations replaced for the engine
  void Post() override;
  void Cancel() override;
  bool BookmarkValid(const db::TBookmark& bookmark) override;
  int CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) override;
  [[nodiscard]] bool Locate(const std::string& key_fields,
                            const std::vector<db::TVarValue>& key_values,
                            db::TLocateOptions options) override;
  std::vector<db::TVarValue> Lookup(const std::string& key_fields,
                                    const std::vector<db::TVarValue>& key_values,
                                    const std::string& result_fields) override;
  std::unique_ptr<db::TStream> CreateBlobStream(db::TField& field,
                                                db::TBlobStreamMode mode) override;
  bool GetFieldData(const db::TField& field, void* buffer) override;
  void SetFieldData(db::TField& field, const void* buffer) override;
  void SetStateFieldValue(db::TDataSetState state, db::TField& field,
                          const db::TVarValue& value) override;
  void CloseBlob(db::TField& field) override;
  // Copies src unchanged (no character-set change); answers its length.
  static std::string Translate(const std::string& src) { return src; }

  // The record buffer the current state reads and writes fields in (the
  // record image first); nullptr when there is none. Raises the engine
  // error when the old-value record cannot be read.
  std::uint8_t* GetActiveRecBuf();
  // Bytes of the engine's record buffer (record image).
  std::uint32_t RecordSize() const { return record_size_; }
  // Fields of the current index, in key order; 0 in physical order.
  int IndexFieldCount() const { return index_field_count_; }
  std::uint16_t IndexFieldNo(int i) const {
    return index_field_nos_.at(static_cast<std::size_t>(i));
  }
  bool IndexCaseInsensitive() const { return index_case_insensitive_; }
  std::uint16_t KeySize() const { return key_size_; }
  // True when the field is one of the current index's fields.
  bool IsIndexField(const db::TField& field) const;
  // The dataset field of key field i: "Field index out of range" outside
  // the index's fields, "Cannot access index field '%s'" without a field.
  db::TField& IndexField(int i) const;

 protected:
  // --- the five operations a descendant supplies (see the file comment)
  virtual std::unique_ptr<TDataFile> CreateHandle();
  virtual void DestroyHandle();
  virtual void DestroyLookupCursor() {}
  virtual TDataFile* GetLookupCursor(const std::string& key_fields, bool case_insensitive);
  virtual void PrepareCursor() {}

  // --- framework hooks
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  db::TRecordBuffer AllocRecordBuffer() override;
  db::TGetResult GetRecord(std::uint8_t* buffer, db::TGetMode mode, bool do_check) override;
  int GetRecordSize() override { return static_cast<int>(record_size_); }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return handle_ != nullptr; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(std::uint8_t* buffer) override;
  void InternalAddRecord(std::uint8_t* buffer, bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const std::uint8_t* bookmark) override;
  void InternalSetToRecord(std::uint8_t* buffer) override;
  void GetBookmarkData(const std::uint8_t* buffer, std::uint8_t* data) override;
  void SetBookmarkData(std::uint8_t* buffer, const std::uint8_t* data) override;
  db::TBookmarkFlag GetBookmarkFlag(const std::uint8_t* buffer) override;
  void SetBookmarkFlag(std::uint8_t* buffer, db::TBookmarkFlag flag) override;
  void InitRecord(std::uint8_t* buffer) override;
  void ClearCalcFields(std::uint8_t* buffer) override;
  bool GetCanModify() override { return can_modify_; }
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  int GetRecordCount() override;
  bool IsSequenced() override { return !Filtered(); }
  bool GetCurrentRecord(std::uint8_t* buffer) override;
  bool FindRecord(bool restart, bool go_forward) override;
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& value) override;
  void SetFilterOptions(db::TFilterOptions value) override;
  void SetOnFilterRecord(db::TFilterRecordEvent handler) override;

  // --- filters, keys and lookups
  // An engine filter from a filter text; raises the parser's messages or
  // the engine error and then leaves no filter behind. Never answers null.
  TFilterHandle ParseFilter(const std::string& text, db::TFilterOptions options);
  // A new engine filter that asks OnFilterRecord.
  TFilterHandle NewCallbackFilter();
  void ActivateFilters();
  void DeactivateFilters();
  enum class TFilterSlot : std::uint8_t { Text, Callback };
  void ChangeFilter(TFilterSlot slot, TFilterHandle new_handle);
  void UpdateFilterText(const std::string& text, db::TFilterOptions options);
  bool LocateRecord(const std::string& key_fields, const std::vector<db::TVarValue>& key_values,
                    db::TLocateOptions options, bool move_cursor);
  // Fills the key buffer of the kind with leading key values.
  void SetKeyFields(TKeyIndex kind, const std::vector<db::TVarValue>& values);
  // Copies the master fields' values into the range-start buffer (modified,
  // field count = master fields) and the whole buffer to the range end.
  void SetMasterRange(const std::vector<db::TField*>& master_fields);
  bool ApplyRangeKeys();
  bool ResetRange();
  void SwitchIndex(const std::string& name);
  // Reads the current index's fields, case mark and key size.
  void GetIndexInfo();

  // Key buffer access: header fields and the record image.
  std::uint8_t* KeyBuffer(TKeyIndex kind) {
    return key_buffers_[static_cast<std::size_t>(kind)].data();
  }
  std::span<std::uint8_t> KeyRecord(TKeyIndex kind);
  bool KeyModified(TKeyIndex kind) { return KeyBuffer(kind)[0] != 0; }
  std::int32_t KeyFieldCount(TKeyIndex kind);
  void InitKeyBuffer(TKeyIndex kind);
  // Key editing of one key buffer (the state dsSetKey): its fields then
  // read and write the buffer's record image; clear re-initialises it
  // first. Post commits (the buffer is marked modified when a field
  // changed), Cancel restores the buffer as it was.
  void StartKeyEdit(TKeyIndex kind, bool clear);
  void EndKeyEdit(bool commit);
  // The buffer that key editing reads and writes.
  TKeyIndex CurrentKeyKind() const { return key_kind_; }

  TFilterHandle TextFilterHandle() const { return text_filter_; }
  TFilterHandle CallbackFilterHandle() const { return callback_filter_; }

 private:
  friend class TKovrinBlobStream;
  class FilterFields;

  std::uint8_t* InfoBlock(std::uint8_t* buffer) const { return buffer + info_offset_; }
  const std::uint8_t* InfoBlock(const std::uint8_t* buffer) const { return buffer + info_offset_; }
  std::span<std::uint8_t> Image(std::uint8_t* buffer) const { return {buffer, record_size_}; }
  void ComputeBufferLayout();
  const TFieldDesc* EngineField(int field_no) const;
  // Positions the engine on the record the buffer holds; false when it is gone.
  bool GotoRecordOf(const std::uint8_t* buffer);
  bool FilterCallback(std::span<const std::uint8_t> record);
  void SetTempRecordNumber(std::uint8_t* buffer, bool engine_on_it);
  void DropFilter(TFilterHandle handle);
  TFilterHandle& FilterHandle(TFilterSlot slot) {
    return slot == TFilterSlot::Text ? text_filter_ : callback_filter_;
  }

  std::unique_ptr<TDataFile> handle_;
  TFilterHandle text_filter_ = nullptr;
  TFilterHandle callback_filter_ = nullptr;
  std::uint8_t* filter_buffer_ = nullptr;
  std::array<std::uint16_t, 16> index_field_nos_{};
  bool index_case_insensitive_ = false;
  bool can_modify_ = false;
  std::uint16_t key_size_ = 0;
  std::vector<std::uint8_t> old_value_buffer_;
  std::array<std::vector<std::uint8_t>, 6> key_buffers_;
  TKeyIndex key_kind_ = TKeyIndex::kiLookup;
  db::TDataSetState key_saved_state_ = db::TDataSetState::dsBrowse;
  int index_field_count_ = 0;
  std::uint32_t record_size_ = 0;
  std::uint32_t bookmark_offset_ = 0;
  std::uint32_t info_offset_ = 0;
  std::uint32_t buffer_size_ = 0;
  std::uint32_t bookmark_size_ = 0;
  std::vector<TFieldDesc> engine_fields_;
  std::vector<std::uint8_t> filter_record_;  // what OnFilterRecord sees
  std::uint8_t* lookup_buffer_ = nullptr;    // Lookup's record while its values are read
};

// A dataset joined to a database of a session while its cursor is open or
// a table operation holds one of the sixteen database flags. It is a
// component of its owner (the form), so that an auto-named session of the
// same owner hands it its session name.
class TKovrinDBDataSet : public TKovrinDataSet,
                         public db::TComponent,
                         public TKovrinDatabaseClient {
 public:
  explicit TKovrinDBDataSet(db::TComponent* owner = nullptr);
  ~TKovrinDBDataSet() override;

  const std::string& DatabaseName() const { return database_name_; }
  // "Cannot perform this operation on an open database." while joined.
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const override { return session_name_; }
  void SetSessionName(const std::string& value) override;
  // The database while joined, else nullptr.
  TKovrinDatabase* Database() const { return database_; }
  bool DBFlag(int flag) const { return db_flags_.test(static_cast<std::size_t>(flag)); }
  bool Joined() const { return db_flags_.any(); }

  void Disconnect() override { Close(); }
  // Joins the database before the first flag is set and leaves it when the
  // last is cleared (flags 0 to 15): the session named SessionName opens
  // the database DatabaseName for this dataset's owner. "Session name %s is
  // not valid." when no session has the name.
  virtual void SetDBFlag(int flag, bool value);

 protected:
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;

 private:
  std::bitset<16> db_flags_;
  TKovrinDatabase* database_ = nullptr;
  std::string database_name_;
  std::string session_name_;
};

}  // namespace vellora::engine
