#include "engine/dataset_filter_calls.h"

namespace vellora::engine {

// The data file's filter list is not wired yet: every filter is refused as
// a filter without condition, so a dataset reports the failure instead of
// showing unfiltered records.
std::uint32_t AddImageFilter(TDataFile& file, std::span<const std::uint8_t>) {
  RaiseEngineError(kErrInvalidFilterExpression, file.FileName());
}

std::uint32_t AddCallbackFilter(TDataFile& file, TRecordFilterCallback) {
  RaiseEngineError(kErrInvalidFilterExpression, file.FileName());
}

TErrorCode RemoveEngineFilter(TDataFile&, std::uint32_t handle) {
  static_cast<void>(handle);
  return kErrInvalidFilterHandle;
}

TErrorCode ActivateEngineFilter(TDataFile&, std::uint32_t) {
  return kErrInvalidFilterHandle;
}

TErrorCode DeactivateEngineFilter(TDataFile&, std::uint32_t) {
  return kErrInvalidFilterHandle;
}

// Until the data file hands out its index file, no index information is
// known: keys, ranges and Locate through an index are not offered.
const TIndexDescriptor* CurrentIndexDescriptor(TDataFile&) {
  return nullptr;
}

}  // namespace vellora::engine
