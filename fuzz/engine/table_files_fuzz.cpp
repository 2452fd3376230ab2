// Fuzz target over a whole table: data, index and blob file. The input is
// one configuration byte, then the data file and the index file, each
// behind a 32-bit little-endian length, then the blob file.
//
// Configuration byte: bit 0 exclusive, bit 1 strict change detection,
// bits 2-5 the field a filter compares (its number modulo the field
// count), bits 6-7 the comparison (>=, <, =, not null).
//
// Each run opens the table from in-memory files, walks every index forward
// and backward reading every record and every memo, then walks them again
// under the filter and under a range between two records met on the way.
// The same files are then written to a scratch folder (a repair leaves an
// in-memory table alone), verified, repaired, and the repaired table is
// opened and walked again with its filter. Verify and repair must be
// honest: a table verify calls clean reads whole, and a repair either
// leaves a table that verifies clean and reads whole or says "not fixed"
// with the files exactly as they were. Engine errors are the expected
// answer to damaged files; a crash, a hang or a sanitizer report is a
// finding.
//
// Seeds: fuzz/engine/corpus/table_files_fuzz/, tables the engine made (the
// calendar's event table with a memo, the same without primary key, and a
// table whose indexes have more than one level), and damaged tables from
// long runs.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/expr_node.h"
#include "engine/field_type_map.h"
#include "engine/filter_parser.h"
#include "engine/session.h"
#include "engine/stored_values.h"
#include "platform/db/database_error.h"
#include "platform/rtl/convert_error.h"
#include "platform/rtl/format_settings.h"

namespace {

using namespace vellora;
using namespace vellora::engine;

const char* const kMemoryNames[] = {"fz.DAT", "fz.IDX", "fz.BLB"};
const char* const kExtensions[] = {".DAT", ".IDX", ".BLB"};

// A private scratch folder for the on-disk copy, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::filesystem::path base = "/dev/shm";
    std::error_code ec;
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "vellora-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string Base() const { return (dir_ / "fz").string(); }
  void Clear() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_, ec)) {
      std::filesystem::remove(e.path(), ec);
    }
  }

 private:
  std::filesystem::path dir_;
};

void PutMemoryFile(const char* name, std::span<const std::uint8_t> bytes) {
  TFileHandler file;
  file.SetInMemory(true);
  file.SetExclusive(true);
  file.SetFileName(name);
  file.CreateFile();
  if (!bytes.empty()) file.WriteBuffer(bytes.data(), bytes.size());
  file.CloseFile();
}

void PutDiskFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::uint32_t TakeLength(std::span<const std::uint8_t>& in) {
  if (in.size() < 4) {
    in = {};
    return 0;
  }
  const std::uint32_t n =
      static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
      static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
  in = in.subspan(4);
  return n;
}

std::span<const std::uint8_t> TakePart(std::span<const std::uint8_t>& in) {
  const std::uint32_t length = TakeLength(in);
  const std::size_t n = std::min<std::size_t>(length, in.size());
  const auto part = in.first(n);
  in = in.subspan(n);
  return part;
}

// The open table's fields as the filter builder sees them.
class TableFields : public TFilterDataSet {
 public:
  explicit TableFields(const TDataFile& table) : table_(table) {}
  TFilterField FieldByName(std::string_view name) const override {
    for (const TFieldDesc& f : table_.CursorFields()) {
      db::TFieldDef def;
      if (f.Name != name || !FieldDefFromEngine(f, def)) continue;
      return {def.Name, f.FieldNumber, def.DataType, db::TFieldKind::fkData, def.Size};
    }
    throw db::EDatabaseError("Field '" + std::string(name) + "' not found");
  }
  const rtl::FormatSettings& FormatSettings() const override { return rtl::UsFormatSettings(); }

 private:
  const TDataFile& table_;
};

// A constant of the field's own kind, so that the comparison builds.
TFilterValue ValueFor(db::TFieldType type) {
  switch (type) {
    case db::TFieldType::ftString:
    case db::TFieldType::ftFixedChar:
    case db::TFieldType::ftWideString:
      return TFilterValue::String("Main");
    case db::TFieldType::ftBoolean:
      return TFilterValue::Boolean(true);
    case db::TFieldType::ftFloat:
    case db::TFieldType::ftCurrency:
      return TFilterValue::Float(0.5);
    case db::TFieldType::ftBCD:
      return TFilterValue::Currency(rtl::Currency{12345});
    case db::TFieldType::ftDate:
    case db::TFieldType::ftTime:
    case db::TFieldType::ftDateTime:
      return TFilterValue::DateTime(45000.25);
    default:
      return TFilterValue::Integer(3);
  }
}

// The filter the configuration byte names, as an expression image; empty
// when the field cannot be compared.
std::vector<std::uint8_t> FilterImage(const TDataFile& table, std::uint8_t config) {
  const auto& fields = table.CursorFields();
  if (fields.empty()) return {};
  const TFieldDesc& field = fields[((config >> 2) & 0x0F) % fields.size()];
  TableFields dataset(table);
  try {
    const TFilterField f = dataset.FieldByName(field.Name);
    TFilterExpr expr(dataset, {});
    static const std::uint32_t kOps[] = {kOpGe, kOpLt, kOpEq, kOpIsNotNull};
    const std::uint32_t op = kOps[config >> 6];
    TBuilderNode* root =
        op == kOpIsNotNull
            ? expr.NewNode(TExprNodeKind::enOperator, op, {},
                           expr.NewNode(TExprNodeKind::enField, 0, TFilterValue::String(field.Name),
                                        nullptr, nullptr),
                           nullptr)
            : expr.NewCompareNode(field.Name, op, ValueFor(f.DataType));
    return expr.GetFilterData(root);
  } catch (const db::EDatabaseError&) {
  } catch (const rtl::EConvertError&) {
  }
  return {};
}

// Reads every memo of the record in the buffer.
void ReadMemos(TDataFile& table, std::vector<std::uint8_t>& record) {
  for (const TFieldDesc& f : table.CursorFields()) {
    if (!f.IsBlob()) continue;
    if (table.OpenBlob(1, f.FieldNumber, TBlobOpenMode::ReadOnly, record) != 0) continue;
    std::uint32_t size = 0;
    if (table.GetBlobSize(1, f.FieldNumber, size, record) == 0) {
      std::vector<std::uint8_t> bytes(std::min<std::uint32_t>(size, 1 << 20));
      std::uint32_t got = 0;
      (void)table.ReadBlob(1, f.FieldNumber, 0, bytes, got, record);
    }
    (void)table.CloseBlob(1, f.FieldNumber, record);
  }
}

// Two records met on a walk, for a range.
struct Marks {
  std::vector<std::uint8_t> low;
  std::vector<std::uint8_t> high;
};

// Walks the current index both ways; remembers the second and the
// next-to-last record read forward.
void WalkIndex(TDataFile& table, bool memos, Marks* marks) {
  std::vector<std::uint8_t> record(table.RecordBufferSize());
  // Bounded so that a damaged tree that loops cannot hang the run.
  const std::uint32_t limit = 4 * (table.Header().NextRecord + 16);
  std::vector<std::uint8_t> previous;
  table.GotoFirst();
  for (std::uint32_t i = 0; i < limit && table.ReadNext(record) == 0; ++i) {
    if (memos) ReadMemos(table, record);
    if (marks != nullptr) {
      if (i == 1) marks->low = record;
      if (i >= 2) marks->high = previous;
      previous = record;
    }
  }
  table.GotoLast();
  for (std::uint32_t i = 0; i < limit && table.ReadPrior(record) == 0; ++i) {
  }
}

std::vector<std::string> IndexNames(TDataFile& table) {
  std::vector<std::string> names = {""};
  for (int i = 1; i <= table.GetIndexCount(); ++i) {
    names.push_back(table.IndexFile().Descriptor(i).Name);
  }
  return names;
}

// Every index both ways with memos, then under the filter, then the last
// index under a range.
void Exercise(TDataFile& table, std::uint8_t config) {
  const std::vector<std::string> names = IndexNames(table);
  Marks marks;
  for (const std::string& name : names) {
    try {
      table.SelectIndex(name);
      WalkIndex(table, true, &marks);
    } catch (const EKovrinEngineError&) {
    }
  }
  try {
    const std::vector<std::uint8_t> image = FilterImage(table, config);
    if (!image.empty()) {
      TFilter* filter = table.AddFilter(image);
      if (table.ActivateFilter(filter) == 0) {
        for (const std::string& name : names) {
          table.SelectIndex(name);
          WalkIndex(table, false, nullptr);
        }
      }
    }
  } catch (const EKovrinEngineError&) {
  }
  try {
    if (!marks.low.empty() && !marks.high.empty()) {
      table.SetRange(false, marks.low, 0, marks.high, 0);
      WalkIndex(table, false, nullptr);
      table.CancelRange();
    }
  } catch (const EKovrinEngineError&) {
  }
}

void OpenAndExercise(TDataFile& table, std::uint8_t config) {
  table.SetExclusive((config & 1) != 0);
  table.SetStrictChangeDetection((config & 2) != 0);
  try {
    table.Open();
    Exercise(table, config);
    table.Close();
  } catch (const EKovrinEngineError&) {
  }
}

// Where a table fails to serve every index both ways with its record count
// and every memo whole (empty: it reads whole).
std::vector<std::string> ReadFaults(const std::string& base) {
  std::vector<std::string> faults;
  TDataFile table;
  table.SetFileName(base);
  table.SetExclusive(true);
  table.SetReadOnly(true);
  try {
    table.Open();
    std::vector<std::uint8_t> memo;
    const std::vector<std::string> walks =
        table.WalkEveryIndex([&](std::span<std::uint8_t> record) {
          for (const TFieldDesc& f : table.CursorFields()) {
            const TErrorCode code =
                f.IsBlob() ? table.ReadWholeMemo(f.FieldNumber, record, memo) : TErrorCode{0};
            const std::string why = StoredValueFault(f, record);
            if (code != 0 || !why.empty()) {
              faults.push_back("field " + f.Name + " in physical record " +
                               std::to_string(RecordLink(record)) + ": memo code " +
                               std::to_string(code) + " " + why);
            }
          }
        });
    faults.insert(faults.end(), walks.begin(), walks.end());
    table.Close();
  } catch (const EKovrinEngineError& e) {
    faults.push_back(std::string("raised ") + e.what());
  }
  return faults;
}

std::optional<TRepairResult> RunRepair(const std::string& base, bool verify_only,
                                       std::vector<std::string>& log) {
  TDataFile table;
  table.SetFileName(base);
  table.SetExclusive(true);
  table.LogCallback = [&](std::string_view line) { log.emplace_back(line); };
  try {
    return table.RepairTable(verify_only);
  } catch (const EKovrinEngineError& e) {
    log.push_back(std::string("raised ") + e.what());
    return std::nullopt;
  }
}

[[noreturn]] void Fail(const char* what, const std::vector<std::string>& lines) {
  std::fprintf(stderr, "%s\n", what);
  for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
  std::abort();
}

std::vector<std::uint8_t> DiskBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The two honest ends: verify finds something or the table reads whole;
// repair leaves a table that verifies clean and reads whole, or says "not
// fixed" and leaves the files exactly as they were.
void VerifyAndRepair(const Scratch& scratch, std::span<const std::uint8_t> parts[3],
                     std::uint8_t config) {
  scratch.Clear();
  for (int i = 0; i < 3; ++i) {
    if (i < 2 || !parts[i].empty()) PutDiskFile(scratch.Base() + kExtensions[i], parts[i]);
  }
  std::vector<std::string> log;
  const std::optional<TRepairResult> verify = RunRepair(scratch.Base(), true, log);
  // An engine error out of verify is the machine's or a missing file's.
  if (!verify) return;
  if (*verify == TRepairResult::kClean) {
    const std::vector<std::string> faults = ReadFaults(scratch.Base());
    if (!faults.empty()) Fail("verify found nothing, but the table does not read whole:", faults);
  }
  log.clear();
  const std::optional<TRepairResult> repair = RunRepair(scratch.Base(), false, log);
  if (!repair) return;
  if (*repair == TRepairResult::kNotFixed) {
    for (int i = 0; i < 3; ++i) {
      const std::string path = scratch.Base() + kExtensions[i];
      const bool existed = i < 2 || !parts[i].empty();
      std::error_code ec;
      if (existed != std::filesystem::exists(path, ec))
        Fail("not fixed, but a file came or went", log);
      const std::vector<std::uint8_t> now = existed ? DiskBytes(path) : std::vector<std::uint8_t>{};
      if (existed && !std::equal(now.begin(), now.end(), parts[i].begin(), parts[i].end())) {
        const auto diff = std::mismatch(now.begin(), now.end(), parts[i].begin(), parts[i].end());
        std::fprintf(stderr, "%s: %zu bytes, was %zu; first difference at %zu\n", kExtensions[i],
                     now.size(), parts[i].size(),
                     static_cast<std::size_t>(diff.first - now.begin()));
        Fail("not fixed, but a file changed:", log);
      }
    }
    return;
  }
  std::vector<std::string> again;
  const std::optional<TRepairResult> after = RunRepair(scratch.Base(), true, again);
  if (after != TRepairResult::kClean) Fail("repaired, but verify finds:", again);
  const std::vector<std::string> faults = ReadFaults(scratch.Base());
  if (!faults.empty()) Fail("repaired, but the table does not read whole:", faults);
  TDataFile repaired;
  repaired.SetFileName(scratch.Base());
  OpenAndExercise(repaired, config);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (!EngineInitialized()) EngineInit();
  static const Scratch scratch;
  const std::uint8_t config = data[0];
  std::span<const std::uint8_t> in(data + 1, size - 1);
  std::span<const std::uint8_t> parts[3];
  parts[0] = TakePart(in);
  parts[1] = TakePart(in);
  parts[2] = in;
  try {
    PutMemoryFile(kMemoryNames[0], parts[0]);
    PutMemoryFile(kMemoryNames[1], parts[1]);
    if (!parts[2].empty()) PutMemoryFile(kMemoryNames[2], parts[2]);
    TDataFile table;
    table.SetInMemory(true);
    table.SetFileName("fz");
    OpenAndExercise(table, config);
  } catch (const EKovrinEngineError&) {
  }
  for (const char* name : kMemoryNames) (void)CurrentFileSession().MemoryFiles.DeleteFile(name);
  VerifyAndRepair(scratch, parts, config);
  return 0;
}
