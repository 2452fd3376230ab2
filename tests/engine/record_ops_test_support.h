// Shared pieces of the record operation tests: a small table of people
// (record id, name, code, amount, note memo) with or without a primary
// key, record buffers filled through the field writer, and reading a
// record back by physical number through the record cache.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "tests/engine/data_file_test_support.h"

namespace vellora::engine::testing_support {

// Field numbers of the people table.
inline constexpr std::uint16_t kPeopleId = 1;
inline constexpr std::uint16_t kPeopleName = 2;
inline constexpr std::uint16_t kPeopleCode = 3;
inline constexpr std::uint16_t kPeopleAmount = 4;
inline constexpr std::uint16_t kPeopleNote = 5;

// With a primary key on Code; in both forms a secondary index ByName on
// Name (not unique) and, with `unique_name`, NameCode unique on Name+Code.
inline TTableDefinition PeopleDefinition(bool primary_key, bool unique_name = false) {
  TTableDefinition def;
  def.Fields = {Field("ID", kFldInteger, 0, kSubAutoInc), Field("Name", kFldString, 24),
                Field("Code", kFldInteger), Field("Amount", kFldFloat),
                Field("Note", kFldBlob, 0, kSubMemo)};
  if (primary_key) def.Primary = IndexDef("", {kPeopleCode});
  def.Secondary = {IndexDef("ByName", {kPeopleName})};
  if (unique_name) def.Secondary.push_back(IndexDef("NameCode", {kPeopleName, kPeopleCode}, true));
  return def;
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutInt(TDataFile& t, std::vector<std::uint8_t>& rec, std::uint16_t field,
                   std::int32_t v) {
  std::uint8_t b[4];
  std::memcpy(b, &v, 4);
  t.PutFieldValue(1, field, false, b, rec);
}

inline void PutDouble(TDataFile& t, std::vector<std::uint8_t>& rec, std::uint16_t field, double v) {
  std::uint8_t b[8];
  std::memcpy(b, &v, 8);
  t.PutFieldValue(1, field, false, b, rec);
}

inline void PutText(TDataFile& t, std::vector<std::uint8_t>& rec, std::uint16_t field,
                    const std::string& s) {
  std::vector<std::uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  t.PutFieldValue(1, field, false, b, rec);
}

inline std::optional<std::int32_t> GetInt(TDataFile& t, std::span<const std::uint8_t> rec,
                                          std::uint16_t field) {
  std::uint8_t b[4] = {};
  if (t.GetFieldValue(1, field, b, rec)) return std::nullopt;
  std::int32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

inline std::string GetText(TDataFile& t, std::span<const std::uint8_t> rec, std::uint16_t field) {
  TFieldDesc f;
  t.GetFieldDesc(1, field, f);
  std::vector<std::uint8_t> b(f.PhysSize);
  if (t.GetFieldValue(1, field, b, rec)) return {};
  return std::string(reinterpret_cast<const char*>(b.data()));
}

// A new record with name, code and amount.
inline std::vector<std::uint8_t> PersonRecord(TDataFile& t, const std::string& name,
                                              std::int32_t code, double amount = 0) {
  std::vector<std::uint8_t> rec(t.RecordBufferSize());
  t.InitRecord(rec);
  PutText(t, rec, kPeopleName, name);
  PutInt(t, rec, kPeopleCode, code);
  PutDouble(t, rec, kPeopleAmount, amount);
  return rec;
}

// Makes physical record n the current record (pinned, as a cursor keeps
// it) and answers a copy of its buffer.
inline std::vector<std::uint8_t> GotoPhysical(TDataFile& t, std::uint32_t n) {
  if (t.CurrentRecord() != nullptr) t.ReleaseRecord(t.CurrentRecord());
  t.SetCurrentRecord(nullptr);
  TRecord* e = nullptr;
  while (!t.GetRecordEntry(n, false, false, true, e)) {
  }
  t.SetCurrentRecord(e);
  t.EndRead();
  return {e->Buffer().begin(), e->Buffer().end()};
}

// Copy of physical record n's buffer (not made current).
inline std::vector<std::uint8_t> PeekPhysical(TDataFile& t, std::uint32_t n) {
  TRecord* e = nullptr;
  while (!t.GetRecordEntry(n, false, false, true, e)) {
  }
  std::vector<std::uint8_t> out(e->Buffer().begin(), e->Buffer().end());
  t.ReleaseRecord(e);
  t.EndRead();
  return out;
}

// The physical number of the live record with this logical id, 0 when none.
inline std::uint32_t FindById(TDataFile& t, std::int32_t id) {
  for (std::uint32_t n = 1; n < t.Header().NextRecord; ++n) {
    const auto rec = PeekPhysical(t, n);
    if (RecordDeletedFlag(rec) == 0 && RecordLogicalId(std::span<const std::uint8_t>(rec)) == id) {
      return n;
    }
  }
  return 0;
}

}  // namespace vellora::engine::testing_support
