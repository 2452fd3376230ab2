// Filters, searches, key buffers, ranges and index switching of
// TKovrinDataSet.
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/data_file.h"
#include "engine/dataset_filter_calls.h"
#include "engine/engine_error.h"
#include "engine/filter_parser.h"
#include "engine/index_file.h"
#include "engine/kovrin_dataset.h"
#include "engine/session.h"
#include "platform/db/database_error.h"
#include "platform/db/db_messages.h"

namespace vellora::engine {

using db::EDatabaseError;
using db::TDataSetState;
using db::TField;
using db::TFieldType;
using db::TLocateOption;
using db::TVarValue;

// The dataset's fields as the filter parser sees them.
class TKovrinDataSet::FilterFields : public TFilterDataSet {
 public:
  explicit FilterFields(const TKovrinDataSet& ds) : ds_(ds) {}
  TFilterField FieldByName(std::string_view name) const override {
    const TField& f = ds_.FieldByName(name);
    TFilterField out;
    out.Name = f.FieldName();
    // A field without a table column can carry a number below zero; clamping makes it 0, where a
    // plain cast would turn -1 into 65535 and pass for a real field number.
    out.FieldNo = static_cast<std::uint16_t>(std::max(0, f.FieldNo()));
    out.DataType = f.DataType();
    out.FieldKind = f.FieldKind();
    out.Size = f.Size();
    return out;
  }
  std::string Translate(std::string_view text) const override {
    return TKovrinDataSet::Translate(std::string(text));
  }
  const rtl::FormatSettings& FormatSettings() const override { return ds_.FormatSettings(); }

 private:
  const TKovrinDataSet& ds_;
};

namespace {

// The alternatives are tried one by one, and a value holding none of these four types becomes a
// null, so an unset key value searches for null instead of raising.
TFilterValue FilterValueOf(const TVarValue& v) {
  if (const auto* b = std::get_if<bool>(&v)) return TFilterValue::Boolean(*b);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return TFilterValue::Integer(*i);
  if (const auto* d = std::get_if<double>(&v)) return TFilterValue::Float(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return TFilterValue::String(*s);
  return TFilterValue::Null();
}

}  // namespace

// ---------------------------------------------------------------- filters

TFilterHandle TKovrinDataSet::ParseFilter(const std::string& text, db::TFilterOptions options) {
  // The text is parsed to a filter image first and only then added to the engine, so a syntax
  // error raised by the parser leaves no engine filter behind. The fields adapter must outlive the
  // parser that refers to it.
  FilterFields fields(*this);
  TExprParser parser(fields, text, options);
  return AddImageFilter(*handle_, parser.FilterData());
}

// Runs inside the engine's record reads, once for a record to be judged. It answers whether the
// record stays visible; without a handler every record passes.
bool TKovrinDataSet::FilterCallback(std::span<const std::uint8_t> record) {
  if (!OnFilterRecord()) return true;
  // The copy is sized for a whole record buffer, not just the record image, because the fields may
  // also address the areas after the image. It grows when needed and is then reused from call to
  // call.
  EngineAllocate([&] {
    if (filter_record_.size() < buffer_size_) filter_record_.assign(buffer_size_, 0);
  });
  // The handler sees a copy, so that nothing it writes reaches the engine's
  // cached record.
  std::memcpy(filter_record_.data(), record.data(),
              std::min<std::size_t>(record.size(), record_size_));
  // The dsFilter state together with filter_buffer_ makes field access go to the copy. The
  // previous pointer is kept because LocateRecord sets the same pair around its key search, and a
  // callback during that search must hand it back unchanged.
  const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  std::uint8_t* previous = filter_buffer_;
  filter_buffer_ = filter_record_.data();
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    // An exception must not unwind through the engine's read, so it is reported here. The answer
    // is then whatever the handler had put in accept before raising, which is true if it had not
    // touched it.
    db::HandleApplicationException(std::current_exception());
  }
  filter_buffer_ = previous;
  RestoreState(saved);
  return accept;
}

// The engine keeps a callback that captures this dataset, so the filter must not outlive it. The
// callback looks up OnFilterRecord at each call rather than holding a handler of its own.
TFilterHandle TKovrinDataSet::NewCallbackFilter() {
  return AddCallbackFilter(
      *handle_, [this](std::span<const std::uint8_t> record) { return FilterCallback(record); });
}

void TKovrinDataSet::DropFilter(TFilterHandle handle) {
  // Handle 0 would drop every filter of the engine table. The only code
  // the removal answers is for a handle the table no longer holds (its
  // filters went with a change of the table under it): gone already.
  if (handle != nullptr) (void)RemoveEngineFilter(*handle_, handle);
}

void TKovrinDataSet::ActivateFilters() {
  // FilterHandle answers a reference, so a filter that is made again below lands directly in its
  // slot. Empty slots are skipped, since a null handle would mean every filter to the engine.
  for (TFilterSlot slot : {TFilterSlot::Text, TFilterSlot::Callback}) {
    TFilterHandle& handle = FilterHandle(slot);
    if (handle == nullptr) continue;
    if (ActivateEngineFilter(*handle_, handle) == 0) continue;
    // The engine refused the filter (its table changed under it): make it
    // again once.
    TFilterHandle old = handle;
    // The slot is emptied before the old filter goes, so that if making the new one raises, the
    // slot says "no filter" and does not keep a removed handle.
    handle = nullptr;
    DropFilter(old);
    handle =
        slot == TFilterSlot::Text ? ParseFilter(Filter(), FilterOptions()) : NewCallbackFilter();
    // There is no second retry: a refusal of the freshly made filter is raised to the caller.
    CheckEngineError(ActivateEngineFilter(*handle_, handle));
  }
}

// Only switches the filters off; the handles stay in their slots, so a later ActivateFilters can
// use them again without parsing the text anew.
void TKovrinDataSet::DeactivateFilters() {
  for (TFilterSlot slot : {TFilterSlot::Callback, TFilterSlot::Text}) {
    const TFilterHandle handle = FilterHandle(slot);
    if (handle != nullptr) CheckEngineError(DeactivateEngineFilter(*handle_, handle));
  }
}

// Replaces the filter of one slot; a null new_handle just removes the old one. While Filtered is
// false the new filter is stored but left inactive until ActivateFilters runs.
void TKovrinDataSet::ChangeFilter(TFilterSlot slot, TFilterHandle new_handle) {
  TFilterHandle& handle = FilterHandle(slot);
  if (Filtered()) {
    CursorPosChanged();
    DestroyLookupCursor();
  }
  const TFilterHandle old = handle;
  handle = new_handle;
  DropFilter(old);
  if (Filtered() && new_handle != nullptr)
    CheckEngineError(ActivateEngineFilter(*handle_, new_handle));
}

// Both setters come here because the text and its options are compiled into one filter image, so a
// change of either needs a new one. ParseFilter runs before ChangeFilter and before the properties
// are stored, so a bad text leaves the old filter and both properties as they were. On a closed
// dataset the text is stored unparsed.
void TKovrinDataSet::UpdateFilterText(const std::string& text, db::TFilterOptions options) {
  if (Active()) {
    CheckBrowseMode();
    if (text != Filter() || !(options == FilterOptions()))
      ChangeFilter(TFilterSlot::Text, text.empty() ? nullptr : ParseFilter(text, options));
  }
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
  if (Active() && Filtered()) First();
}

void TKovrinDataSet::SetFilterText(const std::string& value) {
  UpdateFilterText(value, FilterOptions());
}

void TKovrinDataSet::SetFilterOptions(db::TFilterOptions value) {
  UpdateFilterText(Filter(), value);
}

void TKovrinDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  // The Filtered property changes only after the engine calls succeed, so when one raises it keeps
  // its old value. First runs even if the value is the same.
  if (value != Filtered()) {
    DestroyLookupCursor();
    if (value)
      ActivateFilters();
    else
      DeactivateFilters();
    TDataSet::SetFiltered(value);
  }
  First();
}

void TKovrinDataSet::SetOnFilterRecord(db::TFilterRecordEvent handler) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  const bool assigned = static_cast<bool>(handler);
  TDataSet::SetOnFilterRecord(std::move(handler));
  // The handler is already stored at this point, so the new filter calls it as soon as
  // ChangeFilter activates it. An empty handler removes the callback filter altogether.
  ChangeFilter(TFilterSlot::Callback, assigned ? NewCallbackFilter() : nullptr);
  if (Filtered()) First();
}

// ---------------------------------------------------------------- searches

bool TKovrinDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  // The engine is put on the dataset's current record first, so that a search without restart goes
  // on from there; the framework is then told that the cursor is about to move.
  UpdateCursorPos();
  CursorPosChanged();
  // A search honours the filters even while Filtered is false. They are then switched on for this
  // one read and off again on both the normal and the exception path.
  const bool temporary = !Filtered();
  if (temporary) ActivateFilters();
  TErrorCode code = 0;
  try {
    if (go_forward) {
      if (restart) handle_->GotoFirst();
      // No record buffer is passed, as only the position and the result code matter; Resync
      // fetches the records afterwards.
      code = handle_->ReadNext({});
    } else {
      if (restart) handle_->GotoLast();
      code = handle_->ReadPrior({});
    }
  } catch (...) {
    if (temporary) DeactivateFilters();
    throw;
  }
  // Must come before Resync, so that an unfiltered dataset fills its buffers with the true
  // neighbours of the found record and not just with matching ones.
  if (temporary) DeactivateFilters();
  if (code == 0) {
    Resync({db::TResyncMode::rmExact, db::TResyncMode::rmCenter});
    found = true;
  }
  if (found) DoAfterScroll();
  return found;
}

// Finds a record by key search when the current index or a lookup cursor fits, otherwise by
// scanning under a temporary filter. A hit is left in TempBuffer, where Lookup reads it. At least
// one field is required, and a value for each; surplus values are ignored.
bool TKovrinDataSet::LocateRecord(const std::string& key_fields,
                                  const std::vector<TVarValue>& key_values,
                                  db::TLocateOptions options, bool move_cursor) {
  CheckBrowseMode();
  // Said up front because the search can move the engine table even when move_cursor is false,
  // namely when it uses the current index or the filter scan.
  CursorPosChanged();
  std::uint8_t* temp = TempBuffer();
  std::vector<TField*> fields;
  for (const std::string& name : db::SplitFieldNames(key_fields))
    fields.push_back(&FieldByName(name));
  if (fields.empty() || key_values.size() < fields.size())
    throw EDatabaseError(db::kSFieldIndexError);
  const bool case_insensitive = options.Contains(TLocateOption::loCaseInsensitive);
  const bool partial = options.Contains(TLocateOption::loPartialKey);

  TDataFile* cursor = nullptr;
  bool own_cursor = false;
  // The current index serves only if the names are its leading fields in the same order and with
  // the same case rule. With index fields 3, 5, 7 a search on 3, 5 fits, while 5, 3 or 3, 7 does
  // not. In physical order the field count is 0, so this test fails.
  if (index_case_insensitive_ == case_insensitive &&
      static_cast<int>(fields.size()) <= index_field_count_) {
    own_cursor = true;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i]->FieldNo() != index_field_nos_[i]) own_cursor = false;
    if (own_cursor) cursor = handle_.get();
  }
  // An exclusive table cannot be opened a second time for a lookup cursor;
  // the filter scan below serves it instead.
  if (!cursor && !handle_->Exclusive()) cursor = GetLookupCursor(key_fields, case_insensitive);

  bool found = false;
  if (cursor) {
    const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    std::uint8_t* previous = filter_buffer_;
    // From here SetAsVariant writes the key values into the temporary buffer instead of the
    // current record.
    filter_buffer_ = temp;
    std::uint16_t field_count = static_cast<std::uint16_t>(fields.size());
    std::uint16_t partial_length = 0;
    try {
      handle_->InitRecord(Image(temp));
      for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->SetAsVariant(key_values[i]);
      TField& last = *fields.back();
      // A partial string is not counted as a whole field; its length is passed instead. Values
      // "Paris" and "Du" give field_count 1 and partial_length 2, and a lone "Du" gives 0 and 2.
      // If the last field is not a string, the partial option has no effect here.
      if (partial && last.DataType() == TFieldType::ftString) {
        --field_count;
        partial_length = static_cast<std::uint16_t>(last.AsString().size());
      }
      if (cursor != handle_.get()) cursor->Refresh();
      // The result goes to a separate buffer because temp supplies the key during the search; it
      // is copied over only on a hit.
      std::vector<std::uint8_t> record(record_size_, 0);
      found = cursor->FindKey(false, Image(temp), record, partial_length, false, field_count);
      if (found) std::memcpy(temp, record.data(), record_size_);
    } catch (...) {
      filter_buffer_ = previous;
      RestoreState(saved);
      throw;
    }
    filter_buffer_ = previous;
    RestoreState(saved);
    // A hit on the lookup cursor leaves the dataset's own table where it was. Locate needs it
    // moved there for the Resync that follows, whereas Lookup passes false and skips this.
    if (found && move_cursor && cursor != handle_.get())
      CheckEngineError(handle_->SyncPosition(*cursor));
    if (found) SetTempRecordNumber(temp, cursor == handle_.get() || move_cursor);
  } else {
    std::vector<std::string> names;
    std::vector<TFilterValue> values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      names.push_back(fields[i]->FieldName());
      values.push_back(FilterValueOf(key_values[i]));
    }
    FilterFields filter_fields(*this);
    const std::vector<std::uint8_t> image =
        BuildLocateFilter(filter_fields, names, values, case_insensitive, partial);
    // This filter belongs to neither slot, so DeactivateFilters would not reach it. It has to be
    // dropped on both paths below, or it would go on hiding records from the dataset.
    const TFilterHandle handle = AddImageFilter(*handle_, image);
    try {
      // Activating re-positions the cursor, so the scan starts after it.
      CheckEngineError(ActivateEngineFilter(*handle_, handle));
      handle_->GotoFirst();
      found = handle_->ReadNext(Image(temp)) == 0;
    } catch (...) {
      DropFilter(handle);
      throw;
    }
    DropFilter(handle);
    if (found) SetTempRecordNumber(temp, true);
  }
  return found;
}

void TKovrinDataSet::SetTempRecordNumber(std::uint8_t* buffer, bool engine_on_it) {
  // Calculated fields of a found record may ask for its number; it is known
  // only when the engine table itself stands on the record.
  const std::int32_t n = engine_on_it ? static_cast<std::int32_t>(handle_->GetRecordNumber()) : -1;
  // The number fills the first four bytes of the info block, with -1 standing for "not known".
  std::memcpy(InfoBlock(buffer), &n, sizeof n);
  SetBookmarkFlag(buffer, db::TBookmarkFlag::bfCurrent);
}

bool TKovrinDataSet::Locate(const std::string& key_fields, const std::vector<TVarValue>& key_values,
                            db::TLocateOptions options) {
  // The before-scroll event comes even if nothing is found; Resync and the after-scroll event
  // follow only on a hit.
  DoBeforeScroll();
  const bool found = LocateRecord(key_fields, key_values, options, true);
  if (found) {
    Resync({db::TResyncMode::rmExact, db::TResyncMode::rmCenter});
    DoAfterScroll();
  }
  return SetFound(found);
}

std::vector<TVarValue> TKovrinDataSet::Lookup(const std::string& key_fields,
                                              const std::vector<TVarValue>& key_values,
                                              const std::string& result_fields) {
  const std::vector<std::string> names = db::SplitFieldNames(result_fields);
  // The result has one value per name and at least one in total: "A;B" gives two, an empty list
  // gives one. When no record matches, the values are returned just as constructed here.
  std::vector<TVarValue> result(std::max<std::size_t>(1, names.size()));
  if (!LocateRecord(key_fields, key_values, {}, false)) return result;
  const TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
  lookup_buffer_ = TempBuffer();
  try {
    // Calculated fields are worked out first, since the result names may include them.
    // lookup_buffer_ and the state are reset on both paths, so that later field reads leave the
    // temporary record.
    GetCalcFields(TempBuffer());
    for (std::size_t i = 0; i < names.size(); ++i) result[i] = FieldByName(names[i]).AsVariant();
  } catch (...) {
    lookup_buffer_ = nullptr;
    RestoreState(saved);
    throw;
  }
  lookup_buffer_ = nullptr;
  RestoreState(saved);
  return result;
}

// ---------------------------------------------------------------- keys

std::span<std::uint8_t> TKovrinDataSet::KeyRecord(TKeyIndex kind) {
  return {KeyBuffer(kind) + kKeyBufferHeader, record_size_};
}

// The count lies at byte 4 of the header, where SetKeyHeader writes it. It is copied out because
// the buffer is plain bytes.
std::int32_t TKovrinDataSet::KeyFieldCount(TKeyIndex kind) {
  std::int32_t n;
  std::memcpy(&n, KeyBuffer(kind) + 4, sizeof n);
  return n;
}

// Zeroing the whole buffer also clears the header, which makes it unmodified with field count 0.
// It further gives unused bytes a fixed value, which matters because ApplyRangeKeys compares
// buffers byte by byte.
void TKovrinDataSet::InitKeyBuffer(TKeyIndex kind) {
  auto& buffer = key_buffers_[static_cast<std::size_t>(kind)];
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  handle_->InitRecord(KeyRecord(kind));
}

namespace {
void SetKeyHeader(std::uint8_t* key, bool modified, std::int32_t field_count) {
  key[0] = modified ? 1 : 0;
  std::memcpy(key + 4, &field_count, sizeof field_count);
}
}  // namespace

void TKovrinDataSet::StartKeyEdit(TKeyIndex kind, bool clear) {
  CheckBrowseMode();
  key_kind_ = kind;
  // The copy is taken before any clearing, so Cancel brings back the earlier key, header included.
  // There is a single kiSave buffer, hence one key edit at a time.
  std::memcpy(KeyBuffer(TKeyIndex::kiSave), KeyBuffer(kind), record_size_ + kKeyBufferHeader);
  if (clear) InitKeyBuffer(kind);
  SetState(TDataSetState::dsSetKey);
  DataEvent(db::TDataEvent::deDataSetChange, nullptr);
}

void TKovrinDataSet::EndKeyEdit(bool commit) {
  // Sent before Modified is read, so that a change made in response still counts. A commit sets
  // just the modified flag and leaves the field count in the header alone.
  DataEvent(db::TDataEvent::deCheckBrowseMode, nullptr);
  if (commit) {
    KeyBuffer(key_kind_)[0] = Modified() ? 1 : 0;
  } else {
    std::memcpy(KeyBuffer(key_kind_), KeyBuffer(TKeyIndex::kiSave),
                record_size_ + kKeyBufferHeader);
  }
  SetState(TDataSetState::dsBrowse);
  DataEvent(db::TDataEvent::deDataSetChange, nullptr);
}

// Setting key_kind_ and the dsSetKey state directs the index fields at the chosen buffer, whose
// old content is lost. More values than the index has fields raise the error of IndexField. State
// and key_kind_ are restored on both paths.
void TKovrinDataSet::SetKeyFields(TKeyIndex kind, const std::vector<TVarValue>& values) {
  if (index_field_count_ == 0) throw EDatabaseError(kSNoFieldIndexes);
  const TDataSetState saved = State();
  const TKeyIndex saved_kind = key_kind_;
  key_kind_ = kind;
  InitKeyBuffer(kind);
  SetState(TDataSetState::dsSetKey);
  try {
    for (std::size_t i = 0; i < values.size(); ++i)
      IndexField(static_cast<int>(i)).SetAsVariant(values[i]);
    SetKeyHeader(KeyBuffer(kind), Modified(), static_cast<std::int32_t>(values.size()));
  } catch (...) {
    SetState(saved);
    key_kind_ = saved_kind;
    throw;
  }
  SetState(saved);
  key_kind_ = saved_kind;
}

// Only prepares the range; ApplyRangeKeys hands it to the engine. Start and end become identical,
// which selects the records whose leading index fields equal the master values. The buffer is
// marked modified whatever the values are, so that a key is built even from empty master fields.
void TKovrinDataSet::SetMasterRange(const std::vector<TField*>& master_fields) {
  if (static_cast<int>(master_fields.size()) > index_field_count_)
    throw EDatabaseError(db::kSFieldIndexError);
  const TDataSetState saved = State();
  const TKeyIndex saved_kind = key_kind_;
  key_kind_ = TKeyIndex::kiRangeStart;
  InitKeyBuffer(TKeyIndex::kiRangeStart);
  SetState(TDataSetState::dsSetKey);
  try {
    for (std::size_t i = 0; i < master_fields.size(); ++i)
      IndexField(static_cast<int>(i)).Assign(*master_fields[i]);
    SetKeyHeader(KeyBuffer(TKeyIndex::kiRangeStart), true,
                 static_cast<std::int32_t>(master_fields.size()));
  } catch (...) {
    SetState(saved);
    key_kind_ = saved_kind;
    throw;
  }
  SetState(saved);
  key_kind_ = saved_kind;
  std::memcpy(KeyBuffer(TKeyIndex::kiRangeEnd), KeyBuffer(TKeyIndex::kiRangeStart),
              record_size_ + kKeyBufferHeader);
}

// Answers false when the requested range is already the one in force, so a caller can tell whether
// the visible records may have changed.
bool TKovrinDataSet::ApplyRangeKeys() {
  const std::size_t size = record_size_ + kKeyBufferHeader;
  if (std::memcmp(KeyBuffer(TKeyIndex::kiRangeStart), KeyBuffer(TKeyIndex::kiCurRangeStart),
                  size) == 0 &&
      std::memcmp(KeyBuffer(TKeyIndex::kiRangeEnd), KeyBuffer(TKeyIndex::kiCurRangeEnd), size) == 0)
    return false;
  // A side whose buffer is not modified keeps an empty key.
  std::vector<std::uint8_t> start, end;
  if (KeyModified(TKeyIndex::kiRangeStart))
    start = handle_->BuildKey(KeyRecord(TKeyIndex::kiRangeStart));
  if (KeyModified(TKeyIndex::kiRangeEnd)) end = handle_->BuildKey(KeyRecord(TKeyIndex::kiRangeEnd));
  handle_->SetRange(
      true, start, static_cast<std::uint16_t>(std::max(0, KeyFieldCount(TKeyIndex::kiRangeStart))),
      end, static_cast<std::uint16_t>(std::max(0, KeyFieldCount(TKeyIndex::kiRangeEnd))));
  // The current-range buffers are updated only after SetRange returns. If it raises, request and
  // current range still differ, and the next call tries again.
  std::memcpy(KeyBuffer(TKeyIndex::kiCurRangeStart), KeyBuffer(TKeyIndex::kiRangeStart), size);
  std::memcpy(KeyBuffer(TKeyIndex::kiCurRangeEnd), KeyBuffer(TKeyIndex::kiRangeEnd), size);
  DestroyLookupCursor();
  return true;
}

// Clears the record of the range in force but not the requested kiRangeStart and kiRangeEnd, so a
// later ApplyRangeKeys sees a difference and can apply the same range again.
bool TKovrinDataSet::ResetRange() {
  if (!KeyModified(TKeyIndex::kiCurRangeStart) && !KeyModified(TKeyIndex::kiCurRangeEnd))
    return false;
  handle_->CancelRange();
  InitKeyBuffer(TKeyIndex::kiCurRangeStart);
  InitKeyBuffer(TKeyIndex::kiCurRangeEnd);
  DestroyLookupCursor();
  return true;
}

// ---------------------------------------------------------------- indexes

void TKovrinDataSet::GetIndexInfo() {
  // Everything is cleared first, so that with no current index the dataset reports no index
  // fields.
  index_field_nos_.fill(0);
  index_field_count_ = 0;
  index_case_insensitive_ = false;
  key_size_ = 0;
  const TIndexDescriptor* current = CurrentIndexDescriptor(*handle_);
  if (!current) return;
  const TIndexDescriptor& d = *current;
  index_case_insensitive_ = d.CaseInsensitive != 0;
  index_field_count_ = std::min<int>(d.FieldCount, kMaxKeyFields);
  for (int i = 0; i < index_field_count_; ++i)
    index_field_nos_[static_cast<std::size_t>(i)] = d.FieldNumbers[static_cast<std::size_t>(i)];
  key_size_ = d.KeySize;
}

void TKovrinDataSet::SwitchIndex(const std::string& name) {
  // The range keys were built for the old index, so the range goes before the switch. The engine
  // is then set on the current record while the old index still applies.
  ResetRange();
  UpdateCursorPos();
  // A name the table lacks leaves the engine on its primary index: the
  // buffers follow whichever index the engine ends up on.
  std::exception_ptr failure;
  try {
    handle_->SelectIndex(name);
  } catch (...) {
    failure = std::current_exception();
  }
  key_size_ = 0;
  index_case_insensitive_ = false;
  index_field_count_ = 0;
  // Record and bookmark sizes are read again after the switch, and the layout is computed from
  // them before any buffer is allocated.
  record_size_ = handle_->RecordBufferSize();
  bookmark_size_ = handle_->GetBookmarkSize();
  ComputeBufferLayout();
  try {
    EngineAllocate([&] { old_value_buffer_.assign(buffer_size_, 0); });
    ReallocBuffers();
  } catch (...) {
    // The sizes have already changed, so buffers that could not be reallocated no longer match
    // them; the dataset is closed rather than left open with the wrong layout.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    throw;
  }
  GetIndexInfo();
  // The error about the name is raised last, once buffers, index information and records agree
  // with the index the engine is really on, so the dataset stays usable.
  if (failure) {
    Resync({});
    std::rethrow_exception(failure);
  }
}

}  // namespace vellora::engine
