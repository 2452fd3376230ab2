#include "engine/dataset_filter_calls.h"

#include <utility>

#include "engine/index_file.h"

namespace vellora::engine {

namespace {

// The data file's filter list is reached only where the data file offers
// it; a data file without it refuses every filter as one without a
// condition, so a dataset reports the failure instead of showing
// unfiltered records.
template <typename File>
TFilterHandle AddImage(File& file, std::span<const std::uint8_t> image) {
  if constexpr (requires { file.AddFilter(image); }) {
    return file.AddFilter(image);
  } else {
    RaiseEngineError(kErrInvalidFilterExpression, file.FileName());
  }
}

template <typename File>
TFilterHandle AddCallback(File& file, TRecordFilterCallback callback) {
  auto engine_callback = [callback = std::move(callback)](std::uint32_t,
                                                          std::span<const std::uint8_t> record,
                                                          std::uint32_t) { return callback(record); };
  if constexpr (requires { file.AddFilter(engine_callback, std::uint32_t{0}); }) {
    return file.AddFilter(std::move(engine_callback), 0);
  } else {
    RaiseEngineError(kErrInvalidFilterExpression, file.FileName());
  }
}

template <typename File>
TErrorCode Drop(File& file, TFilterHandle handle) {
  if constexpr (requires { file.DropFilter(handle); }) {
    return file.DropFilter(handle);
  } else {
    return kErrInvalidFilterHandle;
  }
}

template <typename File>
TErrorCode Activate(File& file, TFilterHandle handle) {
  if constexpr (requires { file.ActivateFilter(handle); }) {
    return file.ActivateFilter(handle);
  } else {
    return kErrInvalidFilterHandle;
  }
}

template <typename File>
TErrorCode Deactivate(File& file, TFilterHandle handle) {
  if constexpr (requires { file.DeactivateFilter(handle); }) {
    return file.DeactivateFilter(handle);
  } else {
    return kErrInvalidFilterHandle;
  }
}

}  // namespace

TFilterHandle AddImageFilter(TDataFile& file, std::span<const std::uint8_t> image) {
  return AddImage(file, image);
}

TFilterHandle AddCallbackFilter(TDataFile& file, TRecordFilterCallback callback) {
  return AddCallback(file, std::move(callback));
}

// A null handle never reaches the engine: there it names every filter.
TErrorCode RemoveEngineFilter(TDataFile& file, TFilterHandle handle) {
  return handle ? Drop(file, handle) : kErrInvalidFilterHandle;
}

TErrorCode ActivateEngineFilter(TDataFile& file, TFilterHandle handle) {
  return handle ? Activate(file, handle) : kErrInvalidFilterHandle;
}

TErrorCode DeactivateEngineFilter(TDataFile& file, TFilterHandle handle) {
  return handle ? Deactivate(file, handle) : kErrInvalidFilterHandle;
}

const TIndexDescriptor* CurrentIndexDescriptor(TDataFile& file) {
  const TIndexFile& index = file.IndexFile();
  const std::uint8_t slot = index.CurrentIndex();
  if (slot >= kSlotCount || (slot == 0 && index.NoPrimaryKey())) return nullptr;
  return &index.Descriptor(slot);
}

}  // namespace vellora::engine
