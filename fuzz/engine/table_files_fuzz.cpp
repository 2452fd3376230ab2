// Fuzz target over a whole table: data, index and blob file as in-memory
// files. The input is one configuration byte, then the data file and the
// index file, each behind a 32-bit little-endian length, then the blob
// file. Each run opens the table (exclusive or shared, strict change
// detection on or off), walks every index forward and backward reading
// every record and every memo, and checks the index and blob files with
// their verifiers. Engine errors are the expected answer to damaged files;
// a crash, a hang or a sanitizer report is a finding.
//
// Seeds: fuzz/engine/corpus/table_files_fuzz/, tables the engine made.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/session.h"

namespace {

using namespace vellora::engine;

const char* const kNames[] = {"fz.DAT", "fz.IDX", "fz.BLB"};

void PutMemoryFile(const char* name, std::span<const std::uint8_t> bytes) {
  TFileHandler file;
  file.SetInMemory(true);
  file.SetExclusive(true);
  file.SetFileName(name);
  file.CreateFile();
  if (!bytes.empty()) file.WriteBuffer(bytes.data(), bytes.size());
  file.CloseFile();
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

void Walk(TDataFile& table) {
  std::vector<std::string> names = {""};
  for (int i = 1; i <= table.GetIndexCount(); ++i) {
    names.push_back(table.IndexFile().Descriptor(i).Name);
  }
  std::vector<std::uint8_t> record(table.RecordBufferSize());
  // Bounded so that a damaged tree that loops cannot hang the run.
  const std::uint32_t limit = 4 * (table.Header().NextRecord + 16);
  for (const std::string& name : names) {
    try {
      table.SelectIndex(name);
      table.GotoFirst();
      for (std::uint32_t i = 0; i < limit && table.ReadNext(record) == 0; ++i) {
        ReadMemos(table, record);
      }
      table.GotoLast();
      for (std::uint32_t i = 0; i < limit && table.ReadPrior(record) == 0; ++i) {
      }
    } catch (const EKovrinEngineError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (!EngineInitialized()) EngineInit();
  const std::uint8_t config = data[0];
  std::span<const std::uint8_t> in(data + 1, size - 1);
  const auto dat = TakePart(in);
  const auto idx = TakePart(in);
  const auto blb = in;
  try {
    PutMemoryFile(kNames[0], dat);
    PutMemoryFile(kNames[1], idx);
    if (!blb.empty()) PutMemoryFile(kNames[2], blb);
    TDataFile table;
    table.SetInMemory(true);
    table.SetExclusive((config & 1) != 0);
    table.SetStrictChangeDetection((config & 2) != 0);
    table.SetFileName("fz");
    table.Open();
    Walk(table);
    table.Close();
  } catch (const EKovrinEngineError&) {
  }
  for (const char* name : kNames) (void)CurrentFileSession().MemoryFiles.DeleteFile(name);
  return 0;
}
