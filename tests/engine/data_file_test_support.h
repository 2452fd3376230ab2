// Shared pieces of the data file tests: a table with one field of every
// type, a record filled with known values, whole files assembled from the
// codec, and the independent Python reader.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "engine/index_format.h"
#include "tests/support/test_paths.h"

namespace vellora::engine::testing_support {

inline TFieldDesc Field(const char* name, std::uint8_t type, std::uint8_t size = 0,
                        std::uint8_t sub = 0, std::uint8_t precision = 0) {
  TFieldDesc d;
  d.Name = name;
  d.Type = type;
  d.Size = size;
  d.SubType = sub;
  d.Precision = precision;
  return d;
}

// An index definition over the given field numbers.
inline TIndexDescriptor IndexDef(const char* name, std::vector<std::uint16_t> fields,
                                 bool unique = false, bool case_insensitive = false) {
  TIndexDescriptor d;
  d.Name = name;
  d.Unique = unique ? 1 : 0;
  d.CaseInsensitive = case_insensitive ? 1 : 0;
  d.FieldCount = static_cast<std::uint8_t>(fields.size());
  for (std::size_t i = 0; i < fields.size() && i < d.FieldNumbers.size(); ++i) {
    d.FieldNumbers[i] = fields[i];
  }
  return d;
}

// The engine code that f raises, 0 when it raises nothing.
template <typename F>
TErrorCode CodeOf(F&& f) {
  try {
    f();
  } catch (const EKovrinEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// One field of every type (the autoincrement first), numbered and laid out.
inline std::vector<TFieldDesc> AllTypesFields() {
  std::vector<TFieldDesc> f = {
      Field("ID", kFldInteger, 0, kSubAutoInc),
      Field("Title", kFldString, 20),
      Field("Day", kFldDate),
      Field("Memo", kFldBlob, 0, kSubMemo),
      Field("Done", kFldBoolean),
      Field("Small", kFldSmallInt),
      Field("Count", kFldInteger),
      Field("Amount", kFldFloat, 0, kSubMoney),
      Field("Price", kFldBcd, 0, 0, 2),
      Field("Raw", kFldBytes, 4),
      Field("At", kFldTime),
      Field("Stamp", kFldDateTime),
      Field("Word", kFldWord),
      Field("Big", kFldLongWord),
      Field("Ext", kFldExtended),
      Field("Var", kFldVarBytes, 3),
  };
  f[1].Required = 1;
  f[1].MinValue = "A";
  f[1].MaxValue = "zz";
  f[1].DefaultValue = "x";
  f[11].DefaultValue = "NOW";
  for (std::size_t i = 0; i < f.size(); ++i) f[i].FieldNumber = static_cast<std::uint16_t>(i + 1);
  AssignRecordLayout(f);
  return f;
}

inline constexpr std::int32_t kGoldenDay = 739967;   // 2026-12-17
inline constexpr std::int32_t kGoldenMs = 49530250;  // 13:45:30.250

// Known values in every field of AllTypesFields (Var stays null).
inline void FillAllTypesRecord(const std::vector<TFieldDesc>& f, std::vector<std::uint8_t>& rec,
                               std::uint32_t physical) {
  namespace rv = record_values;
  SetRecordLink(rec, physical);
  SetRecordLogicalId(rec, static_cast<std::int32_t>(physical));
  rv::PutString(rec, f[1], "N\xC3\xA9v\xC3\xA9  ");
  rv::PutInt32(rec, f[2], kGoldenDay);
  rv::PutInt32(rec, f[3], 512);
  rv::PutBoolean(rec, f[4], 7);
  rv::PutInt16(rec, f[5], -12345);
  rv::PutInt32(rec, f[6], -2000000000);
  rv::PutDouble(rec, f[7], 1234.5);
  rv::PutInt64(rec, f[8], 12342);  // 12.34 with two decimals
  const std::uint8_t raw[] = {0xDE, 0xAD, 0xBE, 0xEF};
  rv::PutRaw(rec, f[9], raw);
  rv::PutInt32(rec, f[10], kGoldenMs);
  rv::PutDouble(rec, f[11], static_cast<double>(kGoldenDay) * 86400000.0 + kGoldenMs);
  rv::PutInt16(rec, f[12], static_cast<std::int16_t>(0xFFFF));
  const std::uint8_t big[] = {0x00, 0x28, 0x6B, 0xEE};  // 4000000000
  rv::PutRaw(rec, f[13], big);
  const std::uint8_t ext[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  rv::PutRaw(rec, f[14], ext);
}

// A whole data file: header, descriptors and the given records.
inline std::vector<std::uint8_t> BuildTableBytes(
    std::vector<TFieldDesc> fields, const std::vector<std::vector<std::uint8_t>>& records) {
  TDataFileHeader h;
  h.BlobBlockSize = 512;
  h.RecordSize = static_cast<std::uint16_t>(AssignRecordLayout(fields));
  h.FieldCount = static_cast<std::uint16_t>(fields.size());
  for (const TFieldDesc& d : fields) h.BlobFieldCount += d.IsBlob() ? 1 : 0;
  h.NextRecord = static_cast<std::uint32_t>(records.size() + 1);
  h.LastRecordId = static_cast<std::uint32_t>(records.size());
  h.Creator1 = 1;
  const auto head = EncodeDataHeader(h);
  std::vector<std::uint8_t> out(head.begin(), head.end());
  for (const TFieldDesc& d : fields) {
    std::array<std::uint8_t, kFieldDescSize> b{};
    EncodeFieldDesc(d, b);
    out.insert(out.end(), b.begin(), b.end());
  }
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Appends a record with all its keys as a writer does: inside the write
// bracket, everything written back before the bracket ends. fill puts the
// field values into the record (its header is already set). Answers the
// new record's physical number.
template <typename Table, typename Fill>
std::uint32_t InsertWithKeys(Table& t, Fill&& fill) {
  t.BeginWrite();
  auto* e = t.NewRecordEntry();
  const auto id = static_cast<std::int32_t>(++t.MutableHeader().LastRecordId);
  t.MarkHeaderChanged();
  e->SetLogicalId(id);
  std::vector<std::uint8_t> rec(e->Buffer().begin(), e->Buffer().end());
  fill(rec, id);
  e->CopyFrom(rec);
  auto& index = t.IndexFile();
  const std::uint32_t n = e->Number();
  for (int s = index.NoPrimaryKey() ? 1 : 0; s <= index.SecondaryCount(); ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    index.InsertKey(slot, index.BuildKey(slot, e->Buffer()), n);
  }
  if (!index.NoPrimaryKey()) index.InsertKey(kSystemSlot, index.SystemKey(false, id), n);
  index.IncrementRecordCount();
  t.ReleaseRecord(e);
  t.WriteBuffers(false, true, false);
  t.EndWrite();
  return n;
}

// Runs a reader script on a file and returns what it printed.
inline std::string RunScript(const std::string& script, const std::string& args) {
  const std::string command = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                              "/tests/engine/" + script + " " + args;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + script);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Runs the independent reader on a file and returns what it printed.
inline std::string RunReader(const std::string& path) {
  return RunScript("data_file_reader.py", "'" + path + "'");
}

// Runs the independent index reader; with a data file it also checks that
// every index holds exactly the keys of that file's records.
inline std::string RunIndexReader(const std::string& idx, const std::string& dat = "") {
  return RunScript("index_file_reader.py", "'" + idx + "'" + (dat.empty() ? "" : " '" + dat + "'"));
}

// What the reader prints for AllTypesFields, with or without the record of
// FillAllTypesRecord. `tail` is the header's variable part.
inline std::string ExpectedAllTypesDump(bool with_record, const std::string& header_values = "") {
  const std::string header =
      header_values.empty()
          ? std::string("header change=0 block=512 next=") + (with_record ? "2" : "1") +
                " last_id=" + (with_record ? "1" : "0") +
                " first_deleted=0 record_size=112 fields=16 blobs=1 encrypted=0 lang=0 sort=0 "
                "creator=1,0 computed=0 description='' password=''\n"
          : header_values;
  std::string s = header;
  s += "field 1 ID type=6 sub=29 size=0 prec=0 phys=4 offset=5 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 2 Title type=1 sub=0 size=20 prec=0 phys=21 offset=9 required=1 min='A' max='zz' "
       "default='x' expr=''\n"
       "field 3 Day type=2 sub=0 size=0 prec=0 phys=4 offset=31 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 4 Memo type=3 sub=22 size=0 prec=0 phys=4 offset=36 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 5 Done type=4 sub=0 size=0 prec=0 phys=2 offset=41 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 6 Small type=5 sub=0 size=0 prec=0 phys=2 offset=44 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 7 Count type=6 sub=0 size=0 prec=0 phys=4 offset=47 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 8 Amount type=7 sub=21 size=0 prec=0 phys=8 offset=52 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 9 Price type=8 sub=0 size=0 prec=2 phys=8 offset=61 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 10 Raw type=9 sub=0 size=4 prec=0 phys=4 offset=70 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 11 At type=10 sub=0 size=0 prec=0 phys=4 offset=75 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 12 Stamp type=11 sub=0 size=0 prec=0 phys=8 offset=80 required=0 min='' max='' "
       "default='NOW' expr=''\n"
       "field 13 Word type=12 sub=0 size=0 prec=0 phys=2 offset=89 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 14 Big type=13 sub=0 size=0 prec=0 phys=4 offset=92 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 15 Ext type=14 sub=0 size=0 prec=0 phys=10 offset=97 required=0 min='' max='' "
       "default='' expr=''\n"
       "field 16 Var type=15 sub=0 size=3 prec=0 phys=3 offset=108 required=0 min='' max='' "
       "default='' expr=''\n";
  if (with_record) {
    s += "record 1 deleted=0 link=1 id=1\n"
         "  ID=1\n"
         "  Title='N\xC3\xA9v\xC3\xA9'\n"
         "  Day=2026-12-17\n"
         "  Memo=512\n"
         "  Done=true\n"
         "  Small=-12345\n"
         "  Count=-2000000000\n"
         "  Amount=1234.5\n"
         "  Price=12.34\n"
         "  Raw=deadbeef\n"
         "  At=13:45:30.250\n"
         "  Stamp=2026-12-17T13:45:30.250\n"
         "  Word=65535\n"
         "  Big=4000000000\n"
         "  Ext=00010203040506070809\n"
         "  Var=null\n";
  }
  return s;
}

}  // namespace vellora::engine::testing_support
