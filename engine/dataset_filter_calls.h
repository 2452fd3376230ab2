// The engine filter calls of the engine's datasets, in one place: making a
// filter from a packed expression image or from a record callback, and
// removing, activating and deactivating one filter by its handle.
//
// Contract: handles are never null (null names "every filter" inside the
// engine);
// Add* raise the engine error and then leave no filter behind; the other
// calls answer the engine's code (0x2742 for a handle that names no
// filter). Who may call: TKovrinDataSet.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/index_format.h"

namespace vellora::engine {

class TFilter;
// An engine filter of the data file; nullptr is no filter.
using TFilterHandle = TFilter*;

using TRecordFilterCallback = std::function<bool(std::span<const std::uint8_t> record)>;

TFilterHandle AddImageFilter(TDataFile& file, std::span<const std::uint8_t> image);
TFilterHandle AddCallbackFilter(TDataFile& file, TRecordFilterCallback callback);
[[nodiscard]] TErrorCode RemoveEngineFilter(TDataFile& file, TFilterHandle handle);
[[nodiscard]] TErrorCode ActivateEngineFilter(TDataFile& file, TFilterHandle handle);
[[nodiscard]] TErrorCode DeactivateEngineFilter(TDataFile& file, TFilterHandle handle);

// The descriptor of the cursor's current index; nullptr in physical order.
const TIndexDescriptor* CurrentIndexDescriptor(TDataFile& file);

}  // namespace vellora::engine
