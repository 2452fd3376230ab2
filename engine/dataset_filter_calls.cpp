/*
 * Thin calls that hand a dataset's filter requests to its data file and look up the descriptor of
 * the index in use. Adding picks one of two AddFilter overloads, and the handle it returns is what
 * the other three filter calls take.
 */
#include "engine/dataset_filter_calls.h"

#include <utility>

#include "engine/index_file.h"

namespace vellora::engine {

TFilterHandle AddImageFilter(TDataFile& file, std::span<const std::uint8_t> image) {
  return file.AddFilter(image);
}

TFilterHandle AddCallbackFilter(TDataFile& file, TRecordFilterCallback callback) {
  // The engine's callback takes three arguments; the wrapper passes on only the record and owns
  // the moved callback.
  return file.AddFilter(
      [callback = std::move(callback)](std::uint32_t, std::span<const std::uint8_t> record,
                                       std::uint32_t) { return callback(record); },
      0);
}

// A null handle never reaches the engine: there it names every filter.
TErrorCode RemoveEngineFilter(TDataFile& file, TFilterHandle handle) {
  return handle ? file.DropFilter(handle) : kErrInvalidFilterHandle;
}

TErrorCode ActivateEngineFilter(TDataFile& file, TFilterHandle handle) {
  return handle ? file.ActivateFilter(handle) : kErrInvalidFilterHandle;
}

TErrorCode DeactivateEngineFilter(TDataFile& file, TFilterHandle handle) {
  return handle ? file.DeactivateFilter(handle) : kErrInvalidFilterHandle;
}

const TIndexDescriptor* CurrentIndexDescriptor(TDataFile& file) {
  const TIndexFile& index = file.IndexFile();
  const std::uint8_t slot = index.CurrentIndex();
  // The range test comes first, so Descriptor never sees a slot of kSlotCount or more.
  if (slot >= kSlotCount || (slot == 0 && index.NoPrimaryKey())) return nullptr;
  return &index.Descriptor(slot);
}

}  // namespace vellora::engine
