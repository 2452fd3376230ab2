// What the index file's filters ask of the data file: records by physical
// number through the record cache (reading ahead, as a filter build walks
// the file forward) and fields by name. Part of TDataFile.

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/index_file.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {

bool TDataFile::FetchRecord(std::uint32_t n, std::vector<std::uint8_t>& record) {
  if (n == 0 || n > PhysicalRecordCount()) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
  TRecord* entry = nullptr;
  if (!GetRecordEntry(n, true, false, true, entry)) return false;
  if (entry == nullptr) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
  const auto bytes = entry->Buffer();
  record.assign(bytes.begin(), bytes.end());
  ReleaseRecord(entry);
  return true;
}

bool TDataFile::FindFieldByName(std::string_view name, TExprFieldInfo& info) const {
  for (const TFieldDesc& f : fields_) {
    if (rtl::AsciiCompareText(f.Name, name) != 0) continue;
    info.Number = f.FieldNumber;
    info.Type = f.Type;
    info.Size = f.PhysSize;
    info.Decimals = f.Type == kFldBcd ? f.PhysPrecision : 0;
    return true;
  }
  return false;
}

}  // namespace vellora::engine
