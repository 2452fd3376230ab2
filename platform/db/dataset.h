// TDataSet: the dataset framework's cursor over the records of one source.
//
// The framework owns the dataset's state, its fields, one active record
// buffer (plus a step buffer for moving, the calculation buffer and a
// temporary buffer), the event handlers and the call sequences of Open,
// Close, navigation and editing. A concrete dataset supplies the records by
// overriding the protected "Internal..." hooks and the buffer and bookmark
// hooks. Record buffers are blocks the dataset allocates and lays out itself
// (AllocRecordBuffer); the framework only moves them around and hands them
// back to the hooks.
//
// Contract of the call sequences (each line: what runs, in order):
//   Open:   BeforeOpen, OpenCursor(false) (default: InternalOpen), state
//           browse, GetRecord(gmNext) into the active buffer, AfterOpen,
//           AfterScroll when not empty. A failure closes the cursor again.
//   Close:  BeforeClose, a pending edit is dropped (InternalCancel, blob
//           fields closed), state inactive, CloseCursor (default:
//           InternalClose), AfterClose.
//   First/Last: CheckBrowseMode, BeforeScroll, InternalFirst/InternalLast,
//           GetRecord(gmNext/gmPrior), AfterScroll.
//   Next/Prior/MoveBy: CheckBrowseMode; nothing more at EOF/BOF; else
//           BeforeScroll, per step UpdateCursorPos and GetRecord(gmNext or
//           gmPrior) into the step buffer, AfterScroll.
//   Edit:   (already editing: nothing) CheckBrowseMode, read-only check,
//           BeforeEdit, UpdateCursorPos, InternalEdit (OnEditError may retry),
//           state edit, AfterEdit. An empty dataset appends instead.
//   Insert/Append: CheckBrowseMode, read-only check, BeforeInsert,
//           BeforeScroll, (Append: InternalLast), InitRecord, state insert,
//           OnNewRecord, AfterInsert, AfterScroll.
//   Post:   UpdateRecord, BeforePost, required-field check and InternalPost
//           (OnPostError may retry), modified blob fields closed, state
//           browse, Resync, AfterPost.
//   Cancel: BeforeCancel, InternalCancel, modified blob fields closed,
//           state browse, Resync, AfterCancel.
//   Delete: (insert state: Cancel) empty check, BeforeDelete, BeforeScroll,
//           UpdateCursorPos, InternalDelete (OnDeleteError may retry), state
//           browse, Resync, AfterDelete, AfterScroll.
//   Refresh: CheckBrowseMode, UpdateCursorPos, InternalRefresh, Resync.
//   CheckBrowseMode: editing with changes posts, editing without changes
//           cancels, key editing posts.
// A Before... handler stops the operation by raising (Abort for a silent
// stop); the state is left as it was.
//
// Who may call: the public members from any code that uses a dataset; the
// protected members from dataset classes and the framework's own blob
// streams and links.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/db_types.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/rtl/format_settings.h"

namespace vellora::db {

class TDataSource;
class TDataLink;

// A record buffer as laid out by the dataset that allocated it.
using TRecordBuffer = std::unique_ptr<std::uint8_t[]>;
// A bookmark: the dataset's bytes for one record; empty means none.
using TBookmark = std::vector<std::uint8_t>;

using TDataSetNotifyEvent = std::function<void(class TDataSet&)>;
using TDataSetErrorEvent =
    std::function<void(class TDataSet&, const EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(class TDataSet&, bool& accept)>;

// Receives exceptions that a handler raised where no caller can take them
// (an OnFilterRecord handler inside the engine, a destructor). The default
// handler drops them; the application installs its own.
using TExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void HandleApplicationException(std::exception_ptr error);

class TDataSet {
 public:
  TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  // A derived dataset must Close() in its own destructor: the hooks Close
  // calls are gone by the time this one runs.
  virtual ~TDataSet();

  // --- opening and state ---
  void Open();
  void Close();
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void SetActive(bool value);
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }
  // True when open without a record; a record being inserted counts.
  bool IsEmpty() const { return Active() && !has_record_ && !editing(); }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  void CheckActive() const;    // "Cannot perform this operation on a closed dataset"
  void CheckInactive() const;  // "Cannot perform this operation on an open dataset"

  // --- navigation ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance records; answers how many it moved (signed).
  int MoveBy(int distance);
  void Refresh();
  virtual void Resync(TResyncModes modes);
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  int RecordCount() { return GetRecordCount(); }

  // --- editing ---
  void Edit();
  void Insert() { BeginInsertAppend(false); }
  void Append() { BeginInsertAppend(true); }
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void CheckBrowseMode();
  // Asks the links to write pending control values into the fields.
  void UpdateRecord();

  // --- bookmarks ---
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // <0, 0, >0 for the order of two bookmarks; empty ones sort after others.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // --- fields ---
  TFieldDefs& FieldDefs() { return field_defs_; }
  TIndexDefs& IndexDefs() { return index_defs_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int i) const;
  TField* FindField(std::string_view name) const;
  TField& FieldByName(std::string_view name) const;  // "Field '%s' not found"
  // Adds a persistent field (before Open). Calculated and lookup fields must
  // be added this way; data fields are bound to the definition of the same
  // name when the dataset opens.
  TField& AddField(const std::string& name, TFieldType type, int size = 0,
                   TFieldKind kind = TFieldKind::fkData);
  bool DefaultFields() const { return default_fields_; }
  const rtl::FormatSettings& FormatSettings() const { return format_settings_; }
  void SetFormatSettings(const rtl::FormatSettings& fs) { format_settings_ = fs; }

  // --- filters, searches ---
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  void SetFilteredValue(bool value) { SetFiltered(value); }
  TFilterOptions FilterOptions() const { return filter_options_; }
  void SetFilterOptionsValue(TFilterOptions value) { SetFilterOptions(value); }
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  void SetOnFilterRecordValue(TFilterRecordEvent handler) { SetOnFilterRecord(std::move(handler)); }
  [[nodiscard]] bool FindFirst() { return SetFound(FindRecord(true, true)); }
  [[nodiscard]] bool FindLast() { return SetFound(FindRecord(true, false)); }
  [[nodiscard]] bool FindNext() { return SetFound(FindRecord(false, true)); }
  [[nodiscard]] bool FindPrior() { return SetFound(FindRecord(false, false)); }
  bool Found() const { return found_; }
  [[nodiscard]] virtual bool Locate(const std::string& key_fields,
                                    const std::vector<TVarValue>& key_values,
                                    TLocateOptions options);
  // Null (or all Nulls) when nothing matches.
  virtual std::vector<TVarValue> Lookup(const std::string& key_fields,
                                        const std::vector<TVarValue>& key_values,
                                        const std::string& result_fields);
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool v) { auto_calc_fields_ = v; }

  // --- blobs ---
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // --- data sources ---
  // The data source this dataset follows (a detail's master), or nullptr.
  virtual TDataSource* GetDataSource() { return nullptr; }
  // True when this dataset's master chain leads to source's dataset.
  bool IsLinkedTo(TDataSource* source);
  // Sends a notification to the data sources and their links. deFieldChange
  // also marks the record modified and runs the field's OnChange.
  virtual void DataEvent(TDataEvent event, const void* info);

  // --- the field access hooks used by TField ---
  // Fills buffer with the field's native form from the buffer the state
  // selects; false for Null (or no record).
  virtual bool GetFieldData(const TField& field, void* buffer) = 0;
  // Stores the native form (nullptr: Null) into the buffer the state selects.
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  virtual TVarValue GetStateFieldValue(TDataSetState state, const TField& field);
  virtual void SetStateFieldValue(TDataSetState state, TField& field, const TVarValue& value);
  // Closes the blob a stream left open for field (after Post or Cancel).
  virtual void CloseBlob(TField& field);

  // --- events ---
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // --- hooks a dataset must override ---
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) { buffer.reset(); }
  virtual TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool do_check) = 0;
  virtual int GetRecordSize() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalInitRecord(std::uint8_t* buffer) = 0;
  virtual void InternalAddRecord(std::uint8_t* buffer, bool append) = 0;
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalGotoBookmark(const std::uint8_t* bookmark) = 0;
  virtual void InternalSetToRecord(std::uint8_t* buffer) = 0;
  virtual void GetBookmarkData(const std::uint8_t* buffer, std::uint8_t* data) = 0;
  virtual void SetBookmarkData(std::uint8_t* buffer, const std::uint8_t* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const std::uint8_t* buffer) = 0;
  virtual void SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag flag) = 0;

  // --- hooks with a default ---
  virtual void OpenCursor(bool info_query);  // InternalInitFieldDefs or InternalOpen
  virtual void CloseCursor();                // InternalClose
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InitRecord(std::uint8_t* buffer);  // InternalInitRecord, calc area, bfInserted
  virtual void ClearCalcFields(std::uint8_t* /*buffer*/) {}
  virtual void CalculateFields(std::uint8_t* buffer);  // OnCalcFields
  virtual void DoOnNewRecord();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual bool GetCanModify() { return true; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoValue(int /*value*/) {}
  virtual int GetRecordCount() { return -1; }
  virtual bool IsSequenced() { return true; }
  virtual bool GetCurrentRecord(std::uint8_t* /*buffer*/) { return false; }
  virtual bool FindRecord(bool restart, bool go_forward);
  virtual void SetFiltered(bool value) { filtered_ = value; }
  virtual void SetFilterText(const std::string& value) { filter_text_ = value; }
  virtual void SetFilterOptions(TFilterOptions value) { filter_options_ = value; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) {
    on_filter_record_ = std::move(handler);
  }
  virtual void InitFieldDefs();  // OpenCursor(true) on a closed dataset

  // --- services for datasets ---
  void SetState(TDataSetState value);
  // Enters a temporary state for one operation; RestoreState goes back.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState saved);
  std::uint8_t* ActiveBuffer() const { return has_record_ || editing() ? active_.get() : nullptr; }
  std::uint8_t* CalcBuffer() const { return calc_buffer_; }
  std::uint8_t* TempBuffer() const { return temp_.get(); }
  // Runs OnCalcFields for buffer in the calculating state (when there are
  // calculated fields or a handler).
  void GetCalcFields(std::uint8_t* buffer);
  int CalcFieldsSize() const { return calc_fields_size_; }
  int BookmarkSize() const { return bookmark_size_; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  // Positions the cursor on the active record when it may sit elsewhere.
  void UpdateCursorPos();
  // Marks that the cursor no longer sits on the active record.
  void CursorPosChanged() { cursor_on_active_ = false; }
  // Makes default fields from FieldDefs (when there are no persistent ones)
  // and binds data fields to their definitions (field numbers, offsets of
  // calculated fields).
  void CreateFields();
  void BindFields(bool binding);
  void DestroyFields();
  // Re-allocates the record buffers (after the record layout changed).
  void ReallocBuffers();
  void ClearBuffers();
  // Calls op; when it raises an EDatabaseError and handler is set, asks it
  // whether to fail, abort or retry.
  void CheckOperation(const std::function<void()>& op, const TDataSetErrorEvent& handler);
  bool SetFound(bool v) { return found_ = v; }

 private:
  friend class TDataSource;
  bool editing() const {
    return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert;
  }
  void BeginInsertAppend(bool append);
  void AllocBuffers();
  void FreeBuffers();
  void CheckRequiredFields();
  void FreeFieldBuffers();  // closes modified blob fields
  void Fire(const TDataSetNotifyEvent& e) {
    if (e) e(*this);
  }
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void NotifySources(TDataEvent event, const void* info);

  TDataSetState state_ = TDataSetState::dsInactive;
  TDataSetState before_temp_ = TDataSetState::dsInactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool has_record_ = false;
  bool cursor_on_active_ = false;
  bool found_ = false;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;
  bool filtered_ = false;
  std::string filter_text_;
  TFilterOptions filter_options_;
  TFilterRecordEvent on_filter_record_;
  int calc_fields_size_ = 0;
  int bookmark_size_ = 0;
  TBookmark insert_return_;  // the record to go back to when an insert is cancelled
  TRecordBuffer active_, step_, calc_, temp_;
  std::uint8_t* calc_buffer_ = nullptr;
  TFieldDefs field_defs_;
  TIndexDefs index_defs_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TDataSource*> sources_;
  rtl::FormatSettings format_settings_;
};

}  // namespace vellora::db
