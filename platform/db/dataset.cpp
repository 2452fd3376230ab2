/*
 * Implements the state machine, record navigation and editing shared by datasets, leaving storage
 * access to the Internal... methods and GetRecord. The current record lives in active_;
 * has_record_ tells whether it is filled, and cursor_on_active_ whether the underlying cursor
 * stands on it, so UpdateCursorPos can reposition only when needed. Moves and edits first pass
 * CheckBrowseMode, which settles a pending change, and changes to the stored data end in Resync,
 * which reloads active_. Data sources hear of state changes through SetState and of everything
 * else through DataEvent.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/db_messages.h"

namespace vellora::db {

namespace {

TExceptionHandler& AppHandler() {
  // A function-local static is built on first use, so a handler can be installed even during
  // static initialization.
  static TExceptionHandler handler;
  return handler;
}

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) {
  AppHandler() = std::move(handler);
}

void HandleApplicationException(std::exception_ptr error) {
  // Without an installed handler the error is dropped silently.
  if (AppHandler()) AppHandler()(error);
}

TDataSet::TDataSet() : format_settings_(rtl::UsFormatSettings()) {}

TDataSet::~TDataSet() {
  // The derived class has closed the cursor; what is left are the links.
  for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->SetDataSet(nullptr);
}

// ---------------------------------------------------------------- state

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError(kSDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) throw EDatabaseError(kSDataSetOpen);
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Each real state change clears the modified flag, so a new edit starts unmodified and a
  // finished one leaves nothing behind.
  modified_ = false;
  for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->DataSetStateChanged();
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  // Unlike SetState, this neither tells the sources nor clears modified_. Callers must hand the
  // returned state to RestoreState on every way out, exceptions included.
  const TDataSetState saved = state_;
  state_ = value;
  return saved;
}

void TDataSet::RestoreState(TDataSetState saved) {
  state_ = saved;
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    Open();
  else
    Close();
}

// ---------------------------------------------------------------- open / close

void TDataSet::Open() {
  if (Active()) return;
  Fire(BeforeOpen);
  state_ = TDataSetState::dsOpening;
  try {
    OpenCursor(false);
    // The buffers must exist before the first GetRecord below fills active_.
    AllocBuffers();
    bof_ = true;
    eof_ = false;
    has_record_ = false;
    cursor_on_active_ = false;
    // The links hear of the open only once the first record is there: a
    // detail reads the master's fields when its link becomes active.
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    if (GetRecord(active_.get(), TGetMode::gmNext, true) == TGetResult::grOK) {
      has_record_ = true;
      cursor_on_active_ = true;
    } else {
      eof_ = true;
    }
  } catch (...) {
    // A failed open is unwound to dsInactive with cursor and buffers released, and AfterOpen does
    // not run.
    state_ = TDataSetState::dsInactive;
    try {
      CloseCursor();
    } catch (...) {
      // The open's own failure is the one to report.
    }
    FreeBuffers();
    for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->DataSetStateChanged();
    throw;
  }
  for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->DataSetStateChanged();
  Fire(AfterOpen);
  // An empty dataset opens without a scroll event.
  if (has_record_) DoAfterScroll();
}

void TDataSet::Close() {
  if (!Active()) return;
  Fire(BeforeClose);
  if (editing()) {
    // Closing drops an unposted change; the record lock and any blob the
    // edit opened must still be released.
    try {
      InternalCancel();
      FreeFieldBuffers();
    } catch (...) {
      // Reported and not rethrown, so a failing cancel cannot keep the cursor from being closed.
      HandleApplicationException(std::current_exception());
    }
  }
  // The sources hear of the close while the cursor and record buffers still exist.
  SetState(TDataSetState::dsInactive);
  try {
    CloseCursor();
  } catch (...) {
    FreeBuffers();
    throw;
  }
  FreeBuffers();
  has_record_ = false;
  // A closed dataset reports both ends at once, so loops that run until Eof stop immediately.
  bof_ = eof_ = true;
  Fire(AfterClose);
}

void TDataSet::OpenCursor(bool info_query) {
  if (info_query) {
    InternalInitFieldDefs();
    return;
  }
  InternalOpen();
}

void TDataSet::CloseCursor() {
  InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    // Without an open cursor the definitions are loaded by an info query, which does not run
    // InternalOpen.
    OpenCursor(true);
  }
}

void TDataSet::AllocBuffers() {
  active_ = AllocRecordBuffer();
  step_ = AllocRecordBuffer();
  calc_ = AllocRecordBuffer();
  temp_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer* b : {&active_, &step_, &calc_, &temp_})
    if (*b) FreeRecordBuffer(*b);
  // calc_buffer_ only borrows a record buffer, so it must not outlive them.
  calc_buffer_ = nullptr;
}

void TDataSet::ReallocBuffers() {
  FreeBuffers();
  AllocBuffers();
  // The new buffers hold no record, so a caller has to fetch one again, for example through
  // Resync.
  has_record_ = false;
  cursor_on_active_ = false;
}

void TDataSet::ClearBuffers() {
  // Only the flags are dropped; the memory stays allocated and the next GetRecord fills it.
  has_record_ = false;
  cursor_on_active_ = false;
}

// ---------------------------------------------------------------- fields

TField& TDataSet::Fields(int i) const {
  if (i < 0 || i >= FieldCount()) throw EDatabaseError(kSFieldIndexError);
  return *fields_[static_cast<std::size_t>(i)];
}

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& f : fields_)
    if (SameName(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(kSFieldNotFound, std::string(name));
  return *f;
}

TField& TDataSet::AddField(const std::string& name, TFieldType type, int size, TFieldKind kind) {
  CheckInactive();
  if (FindField(name)) DatabaseErrorFmt(kSDuplicateFieldName, name);
  fields_.push_back(CreateFieldOfType(*this, name, type, size, kind));
  // Once a field is added by hand, CreateFields returns early and builds none from the
  // definitions.
  default_fields_ = false;
  return *fields_.back();
}

void TDataSet::CreateFields() {
  if (!fields_.empty()) return;
  for (int i = 0; i < field_defs_.Count(); ++i) {
    const TFieldDef& d = field_defs_[i];
    // A definition of unknown type gets no field, so there can be fewer fields than definitions.
    if (d.DataType == TFieldType::ftUnknown) continue;
    auto f =
        CreateFieldOfType(*this, d.Name, d.DataType, d.Size,
                          d.InternalCalcField ? TFieldKind::fkInternalCalc : TFieldKind::fkData);
    f->SetRequired(d.Required);
    fields_.push_back(std::move(f));
  }
  default_fields_ = true;
}

void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  for (auto& f : fields_) {
    if (!binding) {
      // Unbinding resets the numbers of stored fields only; calculated and lookup fields already
      // have number 0 from binding.
      if (f->FieldKind() == TFieldKind::fkData || f->FieldKind() == TFieldKind::fkInternalCalc)
        f->SetFieldNo(0);
      continue;
    }
    if (f->FieldKind() == TFieldKind::fkCalculated || f->FieldKind() == TFieldKind::fkLookup) {
      f->SetFieldNo(0);
      // Calculated and lookup fields are laid out one after another with one extra byte each: data
      // sizes 4 and 8 give offsets 0 and 5 and a total of 14.
      f->SetOffset(calc_fields_size_);
      calc_fields_size_ += f->DataSize() + 1;
      continue;
    }
    const int at = field_defs_.IndexOf(f->FieldName());
    // A field whose name has no matching definition stops the binding with an error.
    if (at < 0) DatabaseErrorFmt(kSFieldNotFound, f->FieldName());
    f->SetFieldNo(field_defs_[at].FieldNo);
  }
}

void TDataSet::DestroyFields() {
  fields_.clear();
  default_fields_ = false;
}

// ---------------------------------------------------------------- navigation

void TDataSet::UpdateCursorPos() {
  // With no record there is nothing to return to, so the cursor stays where it is.
  if (cursor_on_active_ || !has_record_) return;
  InternalSetToRecord(active_.get());
  cursor_on_active_ = true;
}

void TDataSet::DoBeforeScroll() {
  Fire(BeforeScroll);
}

void TDataSet::DoAfterScroll() {
  Fire(AfterScroll);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalFirst();
  has_record_ = GetRecord(active_.get(), TGetMode::gmNext, true) == TGetResult::grOK;
  cursor_on_active_ = has_record_;
  // Set even when a record was found: after First the dataset is at its beginning by definition,
  // while eof_ is set only if it is empty.
  bof_ = true;
  eof_ = !has_record_;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalLast();
  // Mirrors First: the last record is fetched by stepping backwards from the end.
  has_record_ = GetRecord(active_.get(), TGetMode::gmPrior, true) == TGetResult::grOK;
  cursor_on_active_ = has_record_;
  eof_ = true;
  bof_ = !has_record_;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0) return 0;
  const bool forward = distance > 0;
  // Already at that end, or empty: nothing moves and no scroll event fires.
  if ((forward && eof_) || (!forward && bof_) || !has_record_) {
    if (!has_record_) bof_ = eof_ = true;
    return 0;
  }
  DoBeforeScroll();
  bof_ = eof_ = false;
  int moved = 0;
  // On the second of three records, MoveBy(5) steps once, fails on the next fetch, sets eof_ and
  // returns 1 with the third record still active.
  while (moved != distance) {
    // After an earlier step off the end the cursor is no longer on the active record; this puts it
    // back before stepping.
    UpdateCursorPos();
    const TGetResult r =
        GetRecord(step_.get(), forward ? TGetMode::gmNext : TGetMode::gmPrior, true);
    if (r != TGetResult::grOK) {
      // The cursor stepped off the end; the active record stays.
      cursor_on_active_ = false;
      (forward ? eof_ : bof_) = true;
      break;
    }
    // The fetch went into step_, so a failed one leaves active_ untouched and a good one only
    // swaps pointers.
    std::swap(active_, step_);
    cursor_on_active_ = true;
    moved += forward ? 1 : -1;
  }
  // The links get the signed count really moved, which can be smaller than the distance asked for;
  // AfterScroll fires even if it is 0.
  if (moved != 0) DataEvent(TDataEvent::deDataSetScroll, &moved);
  DoAfterScroll();
  return moved;
}

void TDataSet::Resync(TResyncModes modes) {
  ClearBuffers();
  // With rmExact the very same record must still be there. A failure throws with has_record_
  // already false, since ClearBuffers ran first.
  if (modes.Contains(TResyncMode::rmExact)) {
    if (GetRecord(active_.get(), TGetMode::gmCurrent, false) != TGetResult::grOK)
      throw EDatabaseError(kSRecordNotFound);
    has_record_ = true;
  } else {
    // Falls back from the current record to the next and then the previous one, so deleting the
    // last record lands on the one before it.
    has_record_ = GetRecord(active_.get(), TGetMode::gmCurrent, false) == TGetResult::grOK ||
                  GetRecord(active_.get(), TGetMode::gmNext, false) == TGetResult::grOK ||
                  GetRecord(active_.get(), TGetMode::gmPrior, false) == TGetResult::grOK;
  }
  cursor_on_active_ = has_record_;
  // Both flags are false whenever a record is found, even if it is the first or last one.
  bof_ = eof_ = !has_record_;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckOperation(const std::function<void()>& op, const TDataSetErrorEvent& handler) {
  // Loops only for daRetry; success returns, and the other outcomes leave by exception. Errors of
  // other types than the two caught here pass through without reaching the handler.
  while (true) {
    try {
      op();
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const EDatabaseError& e) {
      if (!handler) throw;
      // Preset to daFail, so a handler that leaves the action alone lets the original error
      // continue.
      TDataAction action = TDataAction::daFail;
      handler(*this, e, action);
      if (action == TDataAction::daFail) throw;
      // The error is replaced by the silent EAbort, which callers showing errors ignore.
      if (action == TDataAction::daAbort) Abort();
      // daRetry: once more.
    }
  }
}

void TDataSet::Edit() {
  if (editing()) return;
  CheckActive();
  // With no record to edit, editing starts a new one.
  if (!has_record_) {
    Append();
    return;
  }
  CheckBrowseMode();
  if (!GetCanModify()) throw EDatabaseError(kSDataSetReadOnly);
  Fire(BeforeEdit);
  UpdateCursorPos();
  // InternalEdit works on the cursor's record, hence the positioning before it. If it fails, the
  // state has not changed yet and the dataset is still browsing.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(active_.get());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange, nullptr);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  if (!GetCanModify()) throw EDatabaseError(kSDataSetReadOnly);
  Fire(BeforeInsert);
  DoBeforeScroll();
  insert_return_.clear();
  // Remembers where Cancel should return to. This has to happen before InitRecord overwrites
  // active_; an empty bookmark means there is no place to return to.
  if (has_record_ && GetBookmarkFlag(active_.get()) == TBookmarkFlag::bfCurrent)
    insert_return_ = GetBookmark();
  if (append) {
    ClearBuffers();
    InternalLast();
  } else {
    UpdateCursorPos();
  }
  InitRecord(active_.get());
  // Replaces the bfInserted flag that InitRecord has just set, marking the record as one for the
  // end.
  if (append) SetBookmarkFlag(active_.get(), TBookmarkFlag::bfEOF);
  cursor_on_active_ = false;
  bof_ = eof_ = false;
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failing OnNewRecord undoes the insert: back to browsing, to the remembered record, and a
    // reload.
    SetState(TDataSetState::dsBrowse);
    if (!insert_return_.empty()) InternalGotoBookmark(insert_return_.data());
    Resync({});
    throw;
  }
  // Defaults filled in by OnNewRecord do not count as changes, so CheckBrowseMode cancels a new
  // record nobody touched and does not post it.
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::InitRecord(std::uint8_t* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::DoOnNewRecord() {
  Fire(OnNewRecord);
}

void TDataSet::UpdateRecord() {
  if (!editing() && state_ != TDataSetState::dsSetKey) throw EDatabaseError(kSNotEditing);
  // Asks the links to write values they still hold into the fields, which may set modified_.
  DataEvent(TDataEvent::deUpdateRecord, nullptr);
}

void TDataSet::CheckRequiredFields() {
  for (const auto& f : fields_) {
    // An auto-increment value is given by the store when the record is
    // written, so it cannot be there yet.
    if (!f->Required() || f->ReadOnly() || f->FieldKind() != TFieldKind::fkData ||
        f->DataType() == TFieldType::ftAutoInc)
      continue;
    // The first missing value ends the check, so the error names one field even if several are
    // empty.
    if (f->IsNull()) DatabaseErrorFmt(kSFieldRequired, f->DisplayName());
  }
}

void TDataSet::FreeFieldBuffers() {
  for (const auto& f : fields_) {
    auto* blob = dynamic_cast<TBlobField*>(f.get());
    // Only blobs changed by this edit are closed and reset; untouched ones are left alone.
    if (blob && blob->Modified()) {
      CloseBlob(*blob);
      blob->SetModified(false);
    }
  }
}

void TDataSet::Post() {
  UpdateRecord();
  // In dsSetKey state UpdateRecord passes, but there is no record to write.
  if (!editing()) return;
  DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
  Fire(BeforePost);
  // The required-field check is part of the retried operation, so an OnPostError handler can
  // supply a missing value and answer daRetry. If it fails for good, the dataset stays in its
  // editing state.
  CheckOperation(
      [this] {
        CheckRequiredFields();
        InternalPost();
      },
      OnPostError);
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  // Reloads the record from the store after the write, so active_ no longer shows the edit buffer.
  Resync({});
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (!editing()) return;
  DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
  Fire(BeforeCancel);
  // Read before SetState changes it, because only a cancelled insert goes back to the remembered
  // record.
  const bool was_insert = state_ == TDataSetState::dsInsert;
  if (!was_insert) UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  if (was_insert && !insert_return_.empty()) InternalGotoBookmark(insert_return_.data());
  insert_return_.clear();
  Resync({});
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A record that was never posted has nothing to delete in the store, so the insert is just
  // cancelled.
  if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (!has_record_) throw EDatabaseError(kSDataSetEmpty);
  DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation(
      [this] {
        // Repeated on each retry, since an error handler may have left the cursor elsewhere.
        UpdateCursorPos();
        InternalDelete();
      },
      OnDeleteError);
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  Resync({});
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Sent before this dataset settles its own change, so that detail links can post theirs first.
  DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
  if (editing()) {
    // Must precede the modified_ test: a value still held by a control reaches its field only
    // here, and without it the change would be cancelled as untouched.
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
  } else if (state_ == TDataSetState::dsSetKey) {
    Post();
  }
}

// ---------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark() {
  CheckActive();
  if (!has_record_ && !editing()) return {};
  // A record that is not stored yet, such as one being inserted, has no bookmark. Callers get an
  // empty one, which GotoBookmark ignores.
  if (GetBookmarkFlag(active_.get()) != TBookmarkFlag::bfCurrent) return {};
  TBookmark b(static_cast<std::size_t>(bookmark_size_));
  GetBookmarkData(active_.get(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // rmExact makes a vanished record an error, where a plain resync would settle on a neighbour.
  Resync({TResyncMode::rmExact, TResyncMode::rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) {
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) {
  return 0;
}

// ---------------------------------------------------------------- calc fields

void TDataSet::GetCalcFields(std::uint8_t* buffer) {
  if (calc_fields_size_ == 0 && !OnCalcFields) return;
  const TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
  // Kept so that a nested calculation on another buffer gives the outer one its buffer back.
  std::uint8_t* previous = calc_buffer_;
  calc_buffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    CalculateFields(buffer);
  } catch (...) {
    calc_buffer_ = previous;
    RestoreState(saved);
    throw;
  }
  calc_buffer_ = previous;
  RestoreState(saved);
}

void TDataSet::CalculateFields(std::uint8_t*) {
  // OnCalcFields is held back in just one case: state dsInternalCalc with auto_calc_fields_ off.
  if (auto_calc_fields_ || state_ != TDataSetState::dsInternalCalc) Fire(OnCalcFields);
}

// ---------------------------------------------------------------- searches

bool TDataSet::FindRecord(bool, bool) {
  return false;
}

bool TDataSet::Locate(const std::string&, const std::vector<TVarValue>&, TLocateOptions) {
  return false;
}

std::vector<TVarValue> TDataSet::Lookup(const std::string&, const std::vector<TVarValue>&,
                                        const std::string& result_fields) {
  // Answers one default value per requested field and at least one, so a caller can read the first
  // element even when no names are given.
  return std::vector<TVarValue>(std::max<std::size_t>(1, SplitFieldNames(result_fields).size()));
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode) {
  DatabaseErrorFmt(kSNoBlobStream, field.DisplayName());
}

void TDataSet::CloseBlob(TField&) {}

TVarValue TDataSet::GetStateFieldValue(TDataSetState state, const TField& field) {
  // The field is read as it appears in the given state, and the real state returns on both ways
  // out, unseen by the sources.
  const TDataSetState saved = SetTempState(state);
  try {
    TVarValue v = field.AsVariant();
    RestoreState(saved);
    return v;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TVarValue& value) {
  const TDataSetState saved = SetTempState(state);
  try {
    field.SetAsVariant(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// ---------------------------------------------------------------- sources

bool TDataSet::IsLinkedTo(TDataSource* source) {
  // Starts at the source's own dataset, so a source joined directly to this dataset counts as
  // linked; a null source does not.
  for (TDataSet* ds = source ? source->DataSet() : nullptr; ds;) {
    if (ds == this) return true;
    TDataSource* up = ds->GetDataSource();
    ds = up ? up->DataSet() : nullptr;
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  sources_.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void TDataSet::NotifySources(TDataEvent event, const void* info) {
  // Works on a copy because a source may detach itself while it handles the event.
  for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->DataEvent(event, info);
}

void TDataSet::DataEvent(TDataEvent event, const void* info) {
  if (event == TDataEvent::deFieldChange) {
    auto* field = static_cast<TField*>(const_cast<void*>(info));
    // Only stored data fields mark the record as modified; otherwise recalculating a field would
    // turn an untouched edit into a post.
    if (field && field->FieldKind() == TFieldKind::fkData) modified_ = true;
    // The field reacts before the sources are told, so links see the outcome of its Change.
    if (field) field->Change();
  }
  NotifySources(event, info);
}

}  // namespace vellora::db
