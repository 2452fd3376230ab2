// TKovrinTable: the table component. One instance stands for one table: its
// data file with its index file and, when it has blob fields, its blob
// file, all named after TableName in the directory of the dataset's
// database. On top of the dataset binding it adds the choice of index, key
// search and key ranges, table locks, the time of the last change,
// existence tests, creation and repair of the files, and the master-detail
// link.
//
// Contract:
//  * File names: the database's Directory with blanks trimmed, '/' appended
//    unless it already ends in '/' or '\', then TableName (TableFileName).
//    Folder names compare exactly; only the data file's own name may be
//    found ignoring case (the file layer does that). A DatabaseName that is
//    a plain word naming no database component (a temporary database
//    without a directory) is refused with "Database name %s is not valid."
//    rather than taken for the working folder.
//  * CreateTable checks the definitions before it builds anything: more
//    than 1024 fields is 0x2514, more than 33 index definitions 0x250F, a
//    stored size outside 0..250 0x2710 naming the field (a size is never
//    cut into another one). The first index definition is the primary
//    index; without index definitions the table has no primary key.
//  * CreateTable and RepairTable work on exclusive handles: while another
//    handle or process has the table open they fail with 0x2B05 and leave
//    the files as they were.
//  * SetRange leaves the dataset on the first record of the range, also
//    when the range did not change.
//  * Locate on an exclusive table never clones the engine table (the
//    engine cannot clone an exclusive handle): it searches the current
//    index when that fits and scans with a filter otherwise.
//  * Engine failures arrive as EKovrinEngineError; component failures as
//    db::EDatabaseError with the texts below.
//
// Who may call: the application and tools; single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_file.h"
#include "engine/kovrin_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/field_defs.h"

namespace vellora::engine {

// directory (blanks trimmed, '/' added unless it ends in '/' or '\') +
// table_name. An empty directory leaves the name relative to the process's
// current directory.
std::string TableFileName(std::string_view directory, std::string_view table_name);

// Builds the engine's creation definition from field and index
// definitions: language and sort 0, creator values 1 and 0, no password,
// blob block size 512. Raises as CreateTable does (see the file comment);
// file_name names the table in those errors.
TTableDefinition BuildTableDefinition(const db::TFieldDefs& fields, const db::TIndexDefs& indexes,
                                      std::string_view file_name);

// Verifies (verify_only) or repairs the table of a closed, exclusive
// handle, reporting through its callbacks; the result as RepairTable's.
TRepairResult RunTableRepair(TDataFile& handle, bool verify_only);

class TKovrinTable;

using TProgressEvent =
    std::function<void(TKovrinTable& sender, std::int32_t current_record, std::uint16_t percent)>;
using TLogEvent = std::function<void(TKovrinTable& sender, const std::string& line)>;
enum class TDataLossCause : std::uint8_t { dlUnknown };
using TDataLostEvent =
    std::function<void(TKovrinTable& sender, TDataLossCause cause, const std::string& context,
                       bool& continue_restructure, bool& stop_asking)>;

// The detail table's link to its master's data source.
class TKovrinMasterDataLink : public db::TDataLink {
 public:
  explicit TKovrinMasterDataLink(TKovrinTable& detail) : detail_(detail) {}

  const std::string& FieldNames() const { return field_names_; }
  // Stores the names and resolves them again when they differ.
  void SetFieldNames(const std::string& names);
  const std::vector<db::TField*>& Fields() const { return fields_; }

  std::function<void(TKovrinMasterDataLink&)> OnMasterChange;
  std::function<void(TKovrinMasterDataLink&)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(const db::TField* field) override;

 private:
  TKovrinTable& detail_;
  std::string field_names_;
  std::vector<db::TField*> fields_;
};

class TKovrinTable : public TKovrinDBDataSet {
 public:
  explicit TKovrinTable(db::TComponent* owner = nullptr);
  ~TKovrinTable() override;

  // ---- properties
  std::string EngineVersion() const { return "1.21"; }
  void SetEngineVersion(const std::string&) {}
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  bool InMemory() const { return in_memory_; }
  void SetInMemory(bool value);
  bool StrictChangeDetection() const { return strict_; }
  void SetStrictChangeDetection(bool value);
  bool ForceBufferFlush() const { return force_flush_; }
  void SetForceBufferFlush(bool value);
  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& value);
  std::uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(std::uint16_t value);
  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool value) { store_defs_ = value; }
  // Empty when the index was chosen by field names.
  std::string IndexName() const;
  void SetIndexName(const std::string& value);
  // Empty when the index was chosen by name.
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& value);
  const std::string& MasterFields() const { return master_link_.FieldNames(); }
  void SetMasterFields(const std::string& value) { master_link_.SetFieldNames(value); }
  db::TDataSource* MasterSource() const { return master_link_.DataSource(); }
  // "Circular datalinks are not allowed" for a source that leads back here.
  void SetMasterSource(db::TDataSource* source);
  db::TDataSource* GetDataSource() override { return MasterSource(); }
  TKovrinMasterDataLink& MasterLink() { return master_link_; }

  TProgressEvent OnRepairProgress;
  TProgressEvent OnIndexProgress;        // never raised
  TProgressEvent OnRestructureProgress;  // never raised
  TDataLostEvent OnDataLost;             // never raised
  TLogEvent OnRepairLog;

  // ---- table operations
  bool Exists();
  // Creates the table's files from FieldDefs and IndexDefs (FieldDefs
  // taken from the persistent data fields when empty).
  void CreateTable();
  // Creates the files from a definition made by BuildTableDefinition (and
  // possibly given validity texts by the caller), on a closed table.
  void CreateTable(const TTableDefinition& definition);
  // Repairs the closed table's files (TDataFile::RepairTable). kClean or
  // kFixed: the table opens and reads whole; kNotFixed: it could not be
  // mended and its files are as they were, so the caller must say so and
  // must not offer the table as repaired.
  TRepairResult RepairTable();
  // The copies of the files as they were that the last RepairTable kept
  // beside them (only a repair that mended keeps any), the data file's first.
  const std::vector<std::string>& LastRepairCopies() const { return last_repair_copies_; }
  [[nodiscard]] bool FindKey(const std::vector<db::TVarValue>& key_values);
  [[nodiscard]] bool GotoKey();
  void SetRange(const std::vector<db::TVarValue>& start_values,
                const std::vector<db::TVarValue>& end_values);
  void ApplyRange();
  void CancelRange();
  void LockTable();
  void UnlockTable();
  bool IsTableLocked();
  bool IsRecordLocked();
  rtl::TDateTime LastUpdated();
  // The full name of the table's files without extension.
  std::string FullTableName();

  void DataEvent(db::TDataEvent event, const void* info) override;
  // Fills IndexDefs from the index file when not marked updated.
  void UpdateIndexDefs();

  // Master-detail handlers (the link's OnMasterChange / OnMasterDisable).
  void MasterChanged(TKovrinMasterDataLink& link);
  void MasterDisabled(TKovrinMasterDataLink& link);

 protected:
  std::unique_ptr<TDataFile> CreateHandle() override;
  void DestroyHandle() override;
  void DestroyLookupCursor() override;
  TDataFile* GetLookupCursor(const std::string& key_fields, bool case_insensitive) override;
  void PrepareCursor() override;
  bool GetCanModify() override;
  void DoOnNewRecord() override;
  void InitFieldDefs() override;

 private:
  // A handle with this table's settings (see the file comment).
  std::unique_ptr<TDataFile> MakeHandle(bool exclusive, bool read_only);
  void SetIndex(const std::string& value, bool by_field_names);
  std::string ResolveIndexName();
  void ApplyMasterRange();
  // Joins the database for one table operation (flag) and leaves it again.
  class DBFlagScope;

  // Field definitions read from a handle that is not the dataset's own.
  void FillFieldDefs(TDataFile& handle);

  bool store_defs_ = false;
  TKovrinMasterDataLink master_link_;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool in_memory_ = false;
  bool strict_ = false;
  bool force_flush_ = false;
  bool by_field_names_ = false;
  std::string table_name_;
  std::string index_spec_;
  std::vector<std::string> last_repair_copies_;
  // A switch of index failed: the engine may be on another index than
  // index_spec_ names, so the next choice switches even to the same spec.
  bool index_unsure_ = false;
  // Owned by the engine table it was cloned from; closed when dropped.
  TDataFile* lookup_cursor_ = nullptr;
  std::string lookup_fields_;
  bool lookup_case_insensitive_ = false;
  std::uint8_t lock_retry_count_ = 15;
  std::uint16_t lock_wait_time_ = 100;
};

}  // namespace vellora::engine
