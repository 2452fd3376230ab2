/*
 * Puts a table component on top of TDataFile handles. Opening resolves the chosen index to a name,
 * makes a configured handle, opens it with the session's password request in place and selects the
 * index; PrepareCursor then sets the range taken from the master record. Creating, repairing and
 * reading the definitions of a closed table use short-lived handles, under a database flag held
 * for that time. BuildTableDefinition turns field and index definitions into engine descriptors;
 * FillFieldDefs and UpdateIndexDefs read them back. index_spec_ and by_field_names_ together form
 * one index choice, which SetIndex keeps in step with the engine.
 */
#include "engine/kovrin_table.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "engine/field_type_map.h"
#include "engine/index_format.h"
#include "engine/kovrin_database.h"
#include "engine/kovrin_session.h"
#include "engine/text_helpers.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {

namespace {

using db::TFieldType;
using db::TIndexOption;

// Database flags of the table operations (flag 0 is the open cursor's).
constexpr int kFlagTableOp = 3;
constexpr int kFlagFieldDefs = 4;
constexpr int kFlagIndexDefs = 5;

constexpr int kMaxIndexDefinitions = 33;  // the primary and 32 secondary
constexpr std::size_t kMaxIndexNameLength = 30;

bool StoresSize(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftBytes || t == TFieldType::ftVarBytes ||
         t == TFieldType::ftBCD;
}

TIndexDescriptor IndexDescriptorOf(const db::TIndexDef& def, const db::TFieldDefs& fields,
                                   std::string_view file_name) {
  TIndexDescriptor d;
  if (def.Name.size() > kMaxIndexNameLength) {
    RaiseEngineError(kErrInvalidIndexName, file_name, {}, def.Name);
  }
  d.Name = def.Name;
  const bool descending = def.Options.Contains(TIndexOption::ixDescending);
  d.Descending = descending ? 1 : 0;
  // The definition knows one direction for the whole index, so every key field gets the same one.
  d.FieldDescending.fill(descending ? 1 : 0);
  d.CaseInsensitive = def.Options.Contains(TIndexOption::ixCaseInsensitive) ? 1 : 0;
  d.Unique = def.Options.Contains(TIndexOption::ixUnique) ? 1 : 0;
  for (const std::string& name : db::SplitFieldNames(def.Fields)) {
    // Leaves the loop before the lookup, so an unknown name beyond the limit is not reported
    // either.
    if (d.FieldCount >= kMaxKeyFields) break;  // further names are ignored
    const int position = fields.IndexOf(name);
    if (position < 0) db::DatabaseErrorFmt(db::kSFieldNotFound, name);
    // Positions count from 0 and engine field numbers from 1, so the third field definition is
    // stored as 3. BuildTableDefinition numbers the fields the same way, and the two must stay in
    // step.
    d.FieldNumbers[d.FieldCount++] = static_cast<std::uint16_t>(position + 1);
  }
  return d;
}

}  // namespace

TRepairResult RunTableRepair(TDataFile& handle, bool verify_only) {
  return handle.RepairTable(verify_only);
}

std::string TableFileName(std::string_view directory, std::string_view table_name) {
  return AddTrailingBackslash(directory) + std::string(table_name);
}

TTableDefinition BuildTableDefinition(const db::TFieldDefs& fields, const db::TIndexDefs& indexes,
                                      std::string_view file_name) {
  // Counts first: the descriptor arrays have fixed room.
  if (fields.Count() > kMaxFields) RaiseEngineError(kErrFieldLimits, file_name);
  if (indexes.Count() > kMaxIndexDefinitions) RaiseEngineError(kErrIndexLimits, file_name);

  TTableDefinition def;
  def.LanguageId = 0;
  def.SortId = 0;
  def.Creator1 = 1;
  def.Creator2 = 0;
  def.HasPassword = false;
  def.BlobBlockSize = kDefaultBlobBlockSize;
  def.Fields.reserve(static_cast<std::size_t>(fields.Count()));
  for (int i = 0; i < fields.Count(); ++i) {
    const db::TFieldDef& f = fields[i];
    TFieldDesc d;
    d.FieldNumber = static_cast<std::uint16_t>(i + 1);
    d.Name = f.Name;  // a long name is refused by the engine, never cut
    const TEngineFieldType t = EngineFieldTypeOf(f.DataType);
    d.Type = t.Type;
    d.SubType = t.SubType;
    if (StoresSize(f.DataType)) {
      // A size byte would wrap a larger value into another size.
      if (f.Size < 0 || f.Size > kMaxDeclaredSize) {
        RaiseEngineError(kErrInvalidFieldDefinition, file_name, f.Name);
      }
      if (f.DataType == TFieldType::ftBCD) {
        d.Precision = static_cast<std::uint8_t>(f.Size);
      } else {
        d.Size = static_cast<std::uint8_t>(f.Size);
      }
    }
    d.Required = f.Required ? 1 : 0;
    def.Fields.push_back(std::move(d));
  }
  for (int i = 0; i < indexes.Count(); ++i) {
    TIndexDescriptor d = IndexDescriptorOf(indexes[i], fields, file_name);
    // Position decides, not the options: entry 0 is the primary key and loses its name, entries 1
    // and up are secondary. UpdateIndexDefs lists indexes in this order too, so definitions read
    // from one table keep their roles when used to create another.
    if (i == 0) {
      d.Name.clear();
      // Without key fields the table has no primary key.
      if (d.FieldCount > 0) def.Primary = d;
    } else {
      def.Secondary.push_back(std::move(d));
    }
  }
  return def;
}

// ---------------------------------------------------------------------------
// Master link

void TKovrinMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == field_names_) return;
  field_names_ = names;
  ActiveChanged();
}

// Looks the master fields up again, as the old pointers may belong to a dataset that has closed or
// been replaced, then tells the detail table to set its range or to drop it. With no link fields
// the link counts as disabled.
void TKovrinMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      for (const std::string& name : db::SplitFieldNames(field_names_)) {
        fields_.push_back(&DataSet()->FieldByName(name));
      }
    } catch (...) {
      // A partly filled list would set a range on only some of the link fields, so on failure it
      // is emptied.
      fields_.clear();
      throw;
    }
  }
  if (detail_.Active() && !detail_.Destroying()) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange(*this);
    } else {
      if (OnMasterDisable) OnMasterDisable(*this);
    }
  }
}

void TKovrinMasterDataLink::CheckBrowseMode() {
  if (detail_.Active()) detail_.CheckBrowseMode();
}

// A null field is taken as a change of the whole record. Otherwise only link fields count: with
// CustNo as the link, an edit of City is ignored and an edit of CustNo reaches the detail. While
// the master is in dsSetKey its values are search keys, not a record to follow.
void TKovrinMasterDataLink::RecordChanged(const db::TField* field) {
  if (DataSource() == nullptr || DataSource()->State() == db::TDataSetState::dsSetKey ||
      !detail_.Active() || fields_.empty()) {
    return;
  }
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) {
    if (OnMasterChange) OnMasterChange(*this);
  }
}

// ---------------------------------------------------------------------------
// Table

class TKovrinTable::DBFlagScope {
 public:
  DBFlagScope(TKovrinTable& table, int flag) : table_(table), flag_(flag) {
    table_.SetDBFlag(flag_, true);
  }
  ~DBFlagScope() {
    // Destructors are noexcept by default, so a failure let out of here would end the program.
    try {
      table_.SetDBFlag(flag_, false);
    } catch (...) {
      db::HandleApplicationException(std::current_exception());
    }
  }
  DBFlagScope(const DBFlagScope&) = delete;
  DBFlagScope& operator=(const DBFlagScope&) = delete;

 private:
  TKovrinTable& table_;
  int flag_;
};

TKovrinTable::TKovrinTable(db::TComponent* owner) : TKovrinDBDataSet(owner), master_link_(*this) {
  master_link_.OnMasterChange = [this](TKovrinMasterDataLink& link) { MasterChanged(link); };
  master_link_.OnMasterDisable = [this](TKovrinMasterDataLink& link) { MasterDisabled(link); };
}

TKovrinTable::~TKovrinTable() {
  // Marked before the link is cut, so that ActiveChanged finds the table being destroyed and does
  // not call back to cancel a range. Close runs here because from a base destructor a virtual call
  // would no longer reach this class's DestroyHandle.
  MarkDestroying();
  master_link_.SetDataSource(nullptr);
  try {
    Close();
  } catch (...) {
    db::HandleApplicationException(std::current_exception());
  }
}

// MakeHandle copies these settings before the file is opened, so a change on an open table would
// not reach its handle; hence the check here and in the setters down to SetTableName.
void TKovrinTable::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}
void TKovrinTable::SetReadOnly(bool value) {
  CheckInactive();
  read_only_ = value;
}
void TKovrinTable::SetInMemory(bool value) {
  CheckInactive();
  in_memory_ = value;
}
void TKovrinTable::SetStrictChangeDetection(bool value) {
  CheckInactive();
  strict_ = value;
}
void TKovrinTable::SetForceBufferFlush(bool value) {
  CheckInactive();
  force_flush_ = value;
}
void TKovrinTable::SetTableName(const std::string& value) {
  CheckInactive();
  table_name_ = value;
  // DataEvent answers this by marking the index definitions as out of date, since they describe
  // the former table.
  DataEvent(db::TDataEvent::dePropertyChange, nullptr);
}
void TKovrinTable::SetLockRetryCount(std::uint8_t value) {
  lock_retry_count_ = value;
  if (Handle() != nullptr) Handle()->LockRetryCount = value;
}
void TKovrinTable::SetLockWaitTime(std::uint16_t value) {
  lock_wait_time_ = value;
  if (Handle() != nullptr) Handle()->LockWaitTime = value;
}

std::string TKovrinTable::IndexName() const {
  return by_field_names_ ? std::string() : index_spec_;
}
std::string TKovrinTable::IndexFieldNames() const {
  return by_field_names_ ? index_spec_ : std::string();
}
void TKovrinTable::SetIndexName(const std::string& value) {
  SetIndex(value, false);
}
void TKovrinTable::SetIndexFieldNames(const std::string& value) {
  // An empty value selects by-name mode, so clearing either property leaves the same state: an
  // empty spec, meaning the primary index.
  SetIndex(value, !value.empty());
}

void TKovrinTable::SetMasterSource(db::TDataSource* source) {
  if (source != nullptr && source->DataSet() != nullptr) {
    db::TDataSet* master = source->DataSet();
    // Walk the master chain: it must not lead back to this table.
    for (db::TDataSet* d = master; d != nullptr;) {
      if (d == this) throw db::EDatabaseError(db::kSCircularDataLink);
      db::TDataSource* up = d->GetDataSource();
      d = up != nullptr ? up->DataSet() : nullptr;
    }
  }
  master_link_.SetDataSource(source);
}

std::string TKovrinTable::FullTableName() {
  const TKovrinDatabase* db = Database();
  // A plain word that names no database component would leave the table in
  // the working folder, wherever that is: a user who wrote "sub" meant a
  // folder or a database, never "here".
  if (db != nullptr && db->Temporary() && db->Directory().empty() &&
      !IsDirectoryName(db->DatabaseName())) {
    RaiseComponentError(kMsgInvalidDatabaseName, db->DatabaseName());
  }
  const std::string directory = db != nullptr ? db->Directory() : std::string();
  return TableFileName(directory, table_name_);
}

// Returns a configured but unopened handle. Access is passed in and not read from the properties,
// because creating and repairing ask for exclusive write access whatever the properties say.
std::unique_ptr<TDataFile> TKovrinTable::MakeHandle(bool exclusive, bool read_only) {
  auto h = std::make_unique<TDataFile>();
  h->SetFileName(FullTableName());
  h->SetExclusive(exclusive);
  h->SetReadOnly(read_only);
  h->SetInMemory(in_memory_);
  h->SetStrictChangeDetection(strict_);
  h->SetForceBufferFlush(force_flush_);
  h->LockRetryCount = lock_retry_count_;
  h->LockWaitTime = lock_wait_time_;
  return h;
}

namespace {

// Installs the session's password request for the length of one open.
class PasswordScope {
 public:
  PasswordScope(TDataFile& handle, TKovrinDatabase* database) : handle_(handle) {
    TKovrinSession* session = database != nullptr ? database->Session() : nullptr;
    // The lambda keeps a plain session pointer, so the callback is taken off again when the scope
    // ends, also when the open throws. Without a database or session no request is installed.
    if (session != nullptr) handle_.PasswordCallback = [session] { return session->GetPassword(); };
  }
  ~PasswordScope() { handle_.PasswordCallback = nullptr; }
  PasswordScope(const PasswordScope&) = delete;
  PasswordScope& operator=(const PasswordScope&) = delete;

 private:
  TDataFile& handle_;
};

void OpenWithPassword(TDataFile& handle, TKovrinDatabase* database) {
  PasswordScope scope(handle, database);
  handle.Open();
}

}  // namespace

bool TKovrinTable::Exists() {
  if (Active()) return true;
  if (table_name_.empty()) return false;
  DBFlagScope scope(*this, kFlagTableOp);
  TDataFile h;
  h.SetInMemory(in_memory_);
  h.SetStrictChangeDetection(strict_);
  h.SetForceBufferFlush(force_flush_);
  h.SetExclusive(false);
  h.SetFileName(FullTableName());
  return h.FileExists();
}

void TKovrinTable::CreateTable() {
  CheckInactive();
  if (FieldDefs().Count() == 0) {
    for (int i = 0; i < FieldCount(); ++i) {
      const db::TField& f = Fields(i);
      // Calculated and lookup fields have no column in the file, so only data fields become
      // definitions.
      if (f.FieldKind() != db::TFieldKind::fkData) continue;
      FieldDefs().Add(f.FieldName(), f.DataType(), f.Size(), f.Required());
    }
  }
  DBFlagScope scope(*this, kFlagTableOp);
  std::unique_ptr<TDataFile> h = MakeHandle(true, false);
  h->CreateTable(BuildTableDefinition(FieldDefs(), IndexDefs(), h->FileName()));
}

void TKovrinTable::CreateTable(const TTableDefinition& definition) {
  CheckInactive();
  DBFlagScope scope(*this, kFlagTableOp);
  std::unique_ptr<TDataFile> h = MakeHandle(true, false);
  h->CreateTable(definition);
}

TRepairResult TKovrinTable::RepairTable() {
  CheckInactive();
  DBFlagScope scope(*this, kFlagTableOp);
  std::unique_ptr<TDataFile> h = MakeHandle(true, false);
  h->ProgressCallback = [this](std::int32_t record, std::int32_t percent) {
    if (OnRepairProgress) OnRepairProgress(*this, record, static_cast<std::uint16_t>(percent));
  };
  h->LogCallback = [this](std::string_view line) {
    if (OnRepairLog) OnRepairLog(*this, std::string(line));
  };
  // Declared after the handle, so it is destroyed first; its destructor still writes to the
  // handle.
  PasswordScope password(*h, Database());
  TRepairResult result = TRepairResult::kNotFixed;
  // Emptied before the run, so that after a failure no copies of an earlier repair are listed.
  last_repair_copies_.clear();
  try {
    result = RunTableRepair(*h, false);
    last_repair_copies_ = h->LastRepairCopies();
  } catch (...) {
    h->ProgressCallback = nullptr;
    h->LogCallback = nullptr;
    throw;
  }
  h->ProgressCallback = nullptr;
  h->LogCallback = nullptr;
  return result;
}

// By field names, a spec such as LastName;FirstName becomes the name of the index over these
// fields; the primary index has an empty name in the definitions, which is also how it is
// selected. A spec given as a name is returned unchecked, leaving SelectIndex to judge it.
std::string TKovrinTable::ResolveIndexName() {
  if (index_spec_.empty()) return {};
  UpdateIndexDefs();
  if (by_field_names_) return IndexDefs().FindIndexForFields(index_spec_).Name;
  return index_spec_;
}

std::unique_ptr<TDataFile> TKovrinTable::CreateHandle() {
  if (table_name_.empty()) RaiseComponentError(kMsgTableNameMissing);
  // Forces definitions to be read again when an index is to be resolved, because the file may have
  // changed while the table was closed.
  IndexDefs().SetUpdated(false);
  // Comes before the table's own handle is opened: resolving may open a temporary handle on the
  // same file, which has to be closed again before an exclusive open.
  const std::string index = ResolveIndexName();
  std::unique_ptr<TDataFile> h = MakeHandle(exclusive_, read_only_);
  OpenWithPassword(*h, Database());
  // Takes over what the file allows, so that GetCanModify answers false for a file that is
  // read-only on disk.
  read_only_ = h->ReadOnly() || h->ReadOnlyOnDisk();
  h->SelectIndex(index);
  index_unsure_ = false;
  return h;
}

void TKovrinTable::DestroyHandle() {
  DestroyLookupCursor();
  TKovrinDataSet::DestroyHandle();
}

void TKovrinTable::DestroyLookupCursor() {
  // The clone came as a reference from CloneCursor, so it is closed here but not deleted. A
  // failure is reported and the fields are still reset, so that a later lookup does not reuse this
  // cursor.
  if (lookup_cursor_ != nullptr) {
    try {
      lookup_cursor_->Close();
    } catch (...) {
      db::HandleApplicationException(std::current_exception());
    }
  }
  lookup_cursor_ = nullptr;
  lookup_fields_.clear();
  lookup_case_insensitive_ = false;
}

// Reuses the clone while fields and case option are unchanged; a null result is not reused, so the
// search for an index is repeated next time. The index is selected on the clone, leaving the main
// handle on its own index.
TDataFile* TKovrinTable::GetLookupCursor(const std::string& key_fields, bool case_insensitive) {
  if (lookup_cursor_ != nullptr && key_fields == lookup_fields_ &&
      case_insensitive == lookup_case_insensitive_) {
    return lookup_cursor_;
  }
  DestroyLookupCursor();
  const db::TIndexDef* index = IndexDefs().GetIndexForFields(key_fields, case_insensitive);
  // An exclusive handle cannot be cloned: Locate then scans with a filter.
  if (index != nullptr && !master_link_.Active() && Handle() != nullptr && !Handle()->Exclusive()) {
    TDataFile& clone = Handle()->CloneCursor();
    clone.SelectIndex(index->Options.Contains(TIndexOption::ixPrimary) ? std::string()
                                                                       : index->Name);
    lookup_cursor_ = &clone;
  }
  lookup_fields_ = key_fields;
  lookup_case_insensitive_ = case_insensitive;
  return lookup_cursor_;
}

void TKovrinTable::PrepareCursor() {
  if (!index_spec_.empty()) {
    UpdateIndexDefs();
    if (by_field_names_) IndexDefs().FindIndexForFields(index_spec_);
  }
  ApplyMasterRange();
}

bool TKovrinTable::GetCanModify() {
  return TKovrinDataSet::GetCanModify() && !read_only_;
}

// Link fields and index fields are paired by position: with master field CustNo and the index
// CustNo;OrderNo, a new detail record gets the master's CustNo. Copied before the base call, so
// that whatever it runs sees the linked values.
void TKovrinTable::DoOnNewRecord() {
  if (master_link_.Active() && !master_link_.Fields().empty()) {
    const auto& masters = master_link_.Fields();
    for (std::size_t i = 0; i < masters.size(); ++i) {
      IndexField(static_cast<int>(i)).Assign(*masters[i]);
    }
  }
  TKovrinDBDataSet::DoOnNewRecord();
}

void TKovrinTable::DataEvent(db::TDataEvent event, const void* info) {
  if (event == db::TDataEvent::dePropertyChange) IndexDefs().SetUpdated(false);
  TKovrinDBDataSet::DataEvent(event, info);
}

void TKovrinTable::InitFieldDefs() {
  if (Handle() != nullptr) {
    InternalInitFieldDefs();
    return;
  }
  DBFlagScope scope(*this, kFlagFieldDefs);
  if (table_name_.empty()) RaiseComponentError(kMsgTableNameMissing);
  std::unique_ptr<TDataFile> h = MakeHandle(false, read_only_);
  OpenWithPassword(*h, Database());
  FillFieldDefs(*h);
  h->Close();
}

void TKovrinTable::FillFieldDefs(TDataFile& handle) {
  db::TFieldDefs& defs = FieldDefs();
  defs.Clear();
  for (int i = 1; i <= handle.GetFieldCount(); ++i) {
    TFieldDesc desc;
    handle.GetFieldDesc(1, static_cast<std::uint16_t>(i), desc);
    db::TFieldDef def;
    if (!FieldDefFromEngine(desc, def)) continue;
    const std::string base = def.Name;
    // Names are made unique among the definitions. Three fields called Name become Name, Name_1
    // and Name_2; the suffix goes on the base name, not on the previous attempt.
    for (int n = 1; defs.IndexOf(def.Name) >= 0; ++n) def.Name = base + "_" + std::to_string(n);
    // Keeps the engine's number and not the position: if field 2 is skipped, field 3 sits at
    // position 1 with FieldNo 3. UpdateIndexDefs depends on this.
    def.FieldNo = i;
    defs.Add(def);
  }
}

void TKovrinTable::UpdateIndexDefs() {
  if (IndexDefs().Updated()) return;
  DBFlagScope scope(*this, kFlagIndexDefs);
  std::unique_ptr<TDataFile> temp;
  TDataFile* h = Handle();
  if (h == nullptr) {
    if (table_name_.empty()) RaiseComponentError(kMsgTableNameMissing);
    temp = MakeHandle(false, read_only_);
    OpenWithPassword(*temp, Database());
    h = temp.get();
    // The index fields are named by these definitions.
    FillFieldDefs(*h);
  }
  IndexDefs().Clear();
  const TIndexFile& index = h->IndexFile();
  // Slot 0 is the primary key, hence the <=: with two secondary indexes, slots 0, 1 and 2 are
  // read. Slot 0 is added even without key fields, so that the first definition stays the primary.
  for (int slot = 0; slot <= index.SecondaryCount(); ++slot) {
    const TIndexDescriptor& d = index.Descriptor(slot);
    std::string names;
    for (int k = 0; k < d.FieldCount && k < static_cast<int>(kMaxKeyFields); ++k) {
      // Definitions skip engine types the framework lacks, so look the
      // number up rather than trusting the position.
      const int n = d.FieldNumbers[static_cast<std::size_t>(k)];
      for (int i = 0; i < FieldDefs().Count(); ++i) {
        if (FieldDefs()[i].FieldNo != n) continue;
        if (!names.empty()) names += ';';
        names += FieldDefs()[i].Name;
        break;
      }
    }
    db::TIndexOptions options;
    if (slot == 0) options.Include(TIndexOption::ixPrimary);
    if (d.Descending != 0) options.Include(TIndexOption::ixDescending);
    if (d.CaseInsensitive != 0) options.Include(TIndexOption::ixCaseInsensitive);
    if (d.Unique != 0) options.Include(TIndexOption::ixUnique);
    IndexDefs().Add(slot == 0 ? std::string() : d.Name, names, options);
  }
  // Set last: if anything above throws, the definitions remain marked out of date and the next
  // call builds them anew.
  IndexDefs().SetUpdated(true);
  if (temp) temp->Close();
}

void TKovrinTable::SetIndex(const std::string& value, bool by_field_names) {
  if (Active()) CheckBrowseMode();
  // index_unsure_ defeats this shortcut after a failed switch, so that asking for the same index
  // again really switches.
  if (value == index_spec_ && by_field_names == by_field_names_ && !index_unsure_) return;
  if (Active()) {
    const std::string saved_spec = index_spec_;
    const bool saved_mode = by_field_names_;
    // Set before the call because ResolveIndexName reads these members; if it throws, the old
    // choice is restored and the engine has not been asked to switch.
    index_spec_ = value;
    by_field_names_ = by_field_names;
    std::string name;
    try {
      name = ResolveIndexName();
    } catch (...) {
      index_spec_ = saved_spec;
      by_field_names_ = saved_mode;
      throw;
    }
    try {
      SwitchIndex(name);
    } catch (...) {
      // A switch can fail before the engine moves (a read that has to
      // settle a full disk's unfinished write-back first): index_spec_ then
      // still names the index the engine is on, and asking for the new one
      // again switches instead of taking it as chosen already, which would
      // look keys up in the wrong index.
      index_unsure_ = Handle() == nullptr || !rtl::AsciiSameText(Handle()->GetIndexName(), name);
      // When the engine did reach the new index, the new choice stays although the exception is
      // passed on.
      if (index_unsure_) {
        index_spec_ = saved_spec;
        by_field_names_ = saved_mode;
      }
      throw;
    }
    index_unsure_ = false;
    // The old range was built on the old index's fields, so the master range is set anew before
    // the records are read again.
    ApplyMasterRange();
    Resync({});
    return;
  }
  index_spec_ = value;
  by_field_names_ = by_field_names;
}

bool TKovrinTable::FindKey(const std::vector<db::TVarValue>& key_values) {
  CheckBrowseMode();
  SetKeyFields(TKeyIndex::kiLookup, key_values);
  return GotoKey();
}

bool TKovrinTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  TDataFile& h = *Handle();
  const std::vector<std::uint8_t> key = h.BuildKey(KeyRecord(TKeyIndex::kiLookup));
  const bool found = h.FindKey(true, key, {}, 0, false,
                               static_cast<std::uint16_t>(KeyFieldCount(TKeyIndex::kiLookup)));
  // On a miss the buffers are not read again and DoAfterScroll is not called, though
  // DoBeforeScroll has already run.
  if (found) {
    Resync(db::TResyncModes{db::TResyncMode::rmExact, db::TResyncMode::rmCenter});
    DoAfterScroll();
  }
  return found;
}

void TKovrinTable::SetRange(const std::vector<db::TVarValue>& start_values,
                            const std::vector<db::TVarValue>& end_values) {
  CheckBrowseMode();
  SetKeyFields(TKeyIndex::kiRangeStart, start_values);
  SetKeyFields(TKeyIndex::kiRangeEnd, end_values);
  // Always on the range's first record afterwards, even when the range
  // was already in force and the cursor had moved on inside it.
  ApplyRangeKeys();
  First();
}

void TKovrinTable::ApplyRange() {
  CheckBrowseMode();
  // When ApplyRangeKeys returns false the table does not move to the first record, unlike in
  // SetRange.
  if (ApplyRangeKeys()) First();
}

void TKovrinTable::CancelRange() {
  CheckBrowseMode();
  // Puts the engine's cursor on the current record first, so that Resync starts from that record
  // once the range is gone.
  UpdateCursorPos();
  if (ResetRange()) Resync({});
}

// Sets the range without moving to its first record; SetIndex follows it with a Resync, while
// MasterChanged goes through ApplyRange to move as well. Two link fields on an index of one field
// raise an error, since each link field needs an index field at the same place.
void TKovrinTable::ApplyMasterRange() {
  if (!master_link_.Active() || master_link_.Fields().empty()) return;
  if (static_cast<int>(master_link_.Fields().size()) > IndexFieldCount()) {
    throw db::EDatabaseError(db::kSFieldIndexError);
  }
  SetMasterRange(master_link_.Fields());
  ApplyRangeKeys();
}

void TKovrinTable::MasterChanged(TKovrinMasterDataLink& link) {
  CheckBrowseMode();
  if (static_cast<int>(link.Fields().size()) > IndexFieldCount()) {
    throw db::EDatabaseError(db::kSFieldIndexError);
  }
  SetMasterRange(link.Fields());
  ApplyRange();
}

void TKovrinTable::MasterDisabled(TKovrinMasterDataLink& /*link*/) {
  CancelRange();
}

void TKovrinTable::LockTable() {
  CheckActive();
  Handle()->LockTable();
}

void TKovrinTable::UnlockTable() {
  CheckActive();
  Handle()->UnlockTable();
}

bool TKovrinTable::IsTableLocked() {
  CheckActive();
  return Handle()->IsTableLocked();
}

bool TKovrinTable::IsRecordLocked() {
  CheckActive();
  // The engine's cursor can stand elsewhere than the current record, and the handle answers for
  // the place where its cursor stands.
  UpdateCursorPos();
  return Handle()->IsRecordLocked();
}

rtl::TDateTime TKovrinTable::LastUpdated() {
  CheckActive();
  return Handle()->LastUpdated();
}

}  // namespace vellora::engine
