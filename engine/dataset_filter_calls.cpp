#include "engine/dataset_filter_calls.h"

#include "engine/index_file.h"

namespace vellora::engine {

// The data file's filter list is not wired yet: every filter is refused as
// a filter without condition, so a dataset reports the failure instead of
// showing unfiltered records.
TFilterHandle AddImageFilter(TDataFile& file, std::span<const std::uint8_t>) {
  RaiseEngineError(kErrInvalidFilterExpression, file.FileName());
}

TFilterHandle AddCallbackFilter(TDataFile& file, TRecordFilterCallback) {
  RaiseEngineError(kErrInvalidFilterExpression, file.FileName());
}

TErrorCode RemoveEngineFilter(TDataFile&, TFilterHandle handle) {
  static_cast<void>(handle);
  return kErrInvalidFilterHandle;
}

TErrorCode ActivateEngineFilter(TDataFile&, TFilterHandle) {
  return kErrInvalidFilterHandle;
}

TErrorCode DeactivateEngineFilter(TDataFile&, TFilterHandle) {
  return kErrInvalidFilterHandle;
}

const TIndexDescriptor* CurrentIndexDescriptor(TDataFile& file) {
  const TIndexFile& index = file.IndexFile();
  const std::uint8_t slot = index.CurrentIndex();
  if (slot >= kSlotCount || (slot == 0 && index.NoPrimaryKey())) return nullptr;
  return &index.Descriptor(slot);
}

}  // namespace vellora::engine
