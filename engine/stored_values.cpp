/*
 * Finds a field's value bytes through its descriptor and tests them by the range check or trial
 * conversion that the field's type calls for. The answer is a reason text, empty when there is no
 * objection, and a caller can turn a reason into an exception with RaiseFieldValueError.
 */
#include "engine/stored_values.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/engine_error.h"
#include "engine/stored_bcd.h"
#include "platform/rtl/date_time.h"

namespace vellora::engine {
namespace {

constexpr std::int32_t kLastDay = 3652059;  // 31 December 9999
constexpr std::int32_t kMsPerDay = 86400000;

// Copies because p can sit at any offset, where reading through a cast pointer would break
// alignment and aliasing rules.
template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // little-endian host, as the file
  return v;
}

}  // namespace

std::string StoredValueFault(const TFieldDesc& f, std::span<const std::uint8_t> record) {
  if (!f.IsStored()) return {};
  // One flag byte precedes the value: offset 10 with size 4 puts the flag at 10, the value at 11
  // to 14 and end at 15. This must be checked before the flag is read.
  const std::size_t end = std::size_t{f.Offset} + 1u + f.PhysSize;
  if (f.Offset == 0 || end > record.size()) return {};
  if (record[f.Offset] == 0) return {};
  const std::uint8_t* p = record.data() + f.Offset + 1;
  switch (f.Type) {
    case kFldString:
      if (f.PhysSize > 0 && std::memchr(p, 0, f.PhysSize) == nullptr) {
        return "a text without its end";
      }
      return {};
    case kFldDate: {
      const auto day = Load<std::int32_t>(p);
      if (day < 1 || day > kLastDay) return "a date outside the calendar";
      return {};
    }
    case kFldTime: {
      const auto ms = Load<std::int32_t>(p);
      if (ms < 0 || ms >= kMsPerDay) return "a time outside the day";
      return {};
    }
    case kFldDateTime: {
      rtl::TTimeStamp stamp;
      const auto ms = Load<double>(p);
      if (!rtl::TryMSecsToTimeStamp(ms, stamp)) return "a date-time outside the calendar";
      return {};
    }
    case kFldBcd:
      // Only the exception matters; the converted amount is dropped.
      try {
        (void)StoredBCDToCurrency(Load<std::int64_t>(p));
      } catch (const EKovrinEngineError&) {
        return "a BCD value out of range";
      }
      return {};
    default:
      return {};
  }
}

void RaiseFieldValueError(std::string_view file_name, std::uint32_t record,
                          std::string_view field_name) {
  RaiseEngineError(kErrFieldValueCorrupt, file_name, field_name, {}, std::to_string(record));
}

}  // namespace vellora::engine
