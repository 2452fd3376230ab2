// The table of the cursor tests and the changes made to it from another
// handle or process. Changes go through the record cache and the index
// file the way the record operations leave a table (keys of every index,
// the system index, counts, the deleted chain), written back inside the
// write bracket, so that the cursor is tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_file.h"
#include "engine/filter_parser.h"
#include "platform/rtl/text_encoding.h"
#include "tests/engine/data_file_test_support.h"

namespace vellora::engine::testing_support {

// ID (autoincrement), Name (string of 12), Num (integer), Score (float).
inline std::vector<TFieldDesc> CursorFields() {
  std::vector<TFieldDesc> f = {Field("ID", kFldInteger, 0, kSubAutoInc),
                               Field("Name", kFldString, 12), Field("Num", kFldInteger),
                               Field("Score", kFldFloat)};
  f[1].DefaultValue = "new";
  return f;
}

inline TIndexDescriptor Descending(TIndexDescriptor d) {
  d.Descending = 1;
  d.FieldDescending.fill(1);
  return d;
}

// Primary key on Num unless without_primary; secondary indexes 1 ByName
// (case-sensitive, not unique), 2 NameCI (case-insensitive, not unique),
// 3 NumDown (descending, unique), 4 ByScore (Score, Name; not unique).
inline TTableDefinition CursorTable(bool with_primary = true) {
  TTableDefinition def;
  def.Fields = CursorFields();
  if (with_primary) def.Primary = IndexDef("", {3});
  def.Secondary = {IndexDef("ByName", {2}), IndexDef("NameCI", {2}, false, true),
                   Descending(IndexDef("NumDown", {3}, true)), IndexDef("ByScore", {4, 2})};
  return def;
}

// The test table's fields as the filter parser sees them.
class FilterFields : public TFilterDataSet {
 public:
  TFilterField FieldByName(std::string_view name) const override {
    static const TFilterField fields[] = {{"ID", 1, db::TFieldType::ftAutoInc},
                                          {"Name", 2, db::TFieldType::ftString, {}, 12},
                                          {"Num", 3, db::TFieldType::ftInteger},
                                          {"Score", 4, db::TFieldType::ftFloat}};
    for (const TFilterField& f : fields) {
      if (rtl::AsciiSameText(f.Name, name)) return f;
    }
    throw db::EDatabaseError("no field " + std::string(name));
  }
  const rtl::FormatSettings& FormatSettings() const override { return rtl::UsFormatSettings(); }
};

inline std::vector<std::uint8_t> FilterImage(std::string_view text) {
  FilterFields fields;
  TExprParser parser(fields, text, {});
  return parser.FilterData();
}

inline std::vector<std::uint8_t> CursorRecord(const TDataFile& t, std::string_view name, int num,
                                              double score) {
  const auto& f = t.Fields();
  std::vector<std::uint8_t> rec(t.RecordBufferSize(), 0);
  record_values::PutString(rec, f[1], name);
  record_values::PutInt32(rec, f[2], num);
  record_values::PutDouble(rec, f[3], score);
  return rec;
}

inline int NumOf(const TDataFile& t, std::span<const std::uint8_t> rec) {
  return record_values::GetInt32(rec, t.Fields()[2]);
}

inline void WriteBack(TDataFile& t) {
  t.ClearPins();
  t.WriteBuffers(false, true, true);
  t.PinCurrentRecord();
}

// Appends a record as an insert does; answers its physical number.
inline std::uint32_t AddDirect(TDataFile& t, std::string_view name, int num, double score) {
  return InsertWithKeys(t, [&](std::vector<std::uint8_t>& rec, std::int32_t) {
    const auto& f = t.Fields();
    record_values::PutString(rec, f[1], name);
    record_values::PutInt32(rec, f[2], num);
    record_values::PutDouble(rec, f[3], score);
  });
}

// Deletes physical record n as a delete does.
inline void DeleteDirect(TDataFile& t, std::uint32_t n) {
  t.BeginWrite();
  TRecord* e = nullptr;
  t.GetRecordEntry(n, false, false, true, e);
  TIndexFile& ix = t.IndexFile();
  for (int s = ix.NoPrimaryKey() ? 1 : 0; s <= ix.SecondaryCount(); ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    ix.DeleteKey(slot, ix.BuildKey(slot, e->Buffer()));
  }
  TDataFileHeader& h = t.MutableHeader();
  if (!ix.NoPrimaryKey()) {
    ix.ReplaceKey(kSystemSlot, TIndexFile::SystemKey(false, e->LogicalId()),
                  TIndexFile::SystemKey(true, e->LogicalId()), n);
  }
  ix.DecrementRecordCount();
  e->SetDeleted(true);
  e->SetNextDeleted(ix.NoPrimaryKey() ? 0 : h.FirstDeleted);
  if (!ix.NoPrimaryKey()) h.FirstDeleted = n;
  t.MarkHeaderChanged();
  t.ReleaseRecord(e);
  WriteBack(t);
  t.EndWrite();
}

// Gives physical record n new values (and, with a new id, makes it another
// record in the same place, as reusing a deleted record does).
inline void RewriteDirect(TDataFile& t, std::uint32_t n, std::string_view name, int num,
                          double score, bool new_id) {
  const std::vector<std::uint8_t> rec = CursorRecord(t, name, num, score);
  t.BeginWrite();
  TRecord* e = nullptr;
  t.GetRecordEntry(n, false, false, true, e);
  TIndexFile& ix = t.IndexFile();
  TDataFileHeader& h = t.MutableHeader();
  const std::int32_t old_id = e->LogicalId();
  const bool was_deleted = e->Deleted();
  const std::int32_t id = new_id ? static_cast<std::int32_t>(++h.LastRecordId) : old_id;
  for (int s = ix.NoPrimaryKey() ? 1 : 0; s <= ix.SecondaryCount(); ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    if (!was_deleted) ix.DeleteKey(slot, ix.BuildKey(slot, e->Buffer()));
  }
  if (was_deleted) {
    h.FirstDeleted = e->NextDeleted();
    e->SetDeleted(false);
    ix.IncrementRecordCount();
  }
  if (!ix.NoPrimaryKey()) {
    ix.DeleteKey(kSystemSlot, TIndexFile::SystemKey(was_deleted, old_id));
    ix.InsertKey(kSystemSlot, TIndexFile::SystemKey(false, id), n);
  }
  e->CopyFrom(rec);
  e->SetLogicalId(id);
  for (int s = ix.NoPrimaryKey() ? 1 : 0; s <= ix.SecondaryCount(); ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    ix.InsertKey(slot, ix.BuildKey(slot, e->Buffer()), n);
  }
  t.MarkHeaderChanged();
  t.ReleaseRecord(e);
  WriteBack(t);
  t.EndWrite();
}

}  // namespace vellora::engine::testing_support
