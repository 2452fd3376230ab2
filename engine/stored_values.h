// Whether a stored field value can be read as its type: the one test that
// verify, repair and every reader of field values share.
//
// Contract: StoredValueFault looks only at the value bytes of one present
// (non-null) field of a record laid out by its descriptors and answers why
// the value cannot be read (a date or time outside the calendar's range, a
// date-time that is not a finite instant in range, a BCD value that does
// not fit the currency range, a text without its terminating zero), or an
// empty text when it reads. Types whose every bit pattern reads (integers,
// floats, booleans, bytes, blob references) always pass. Null fields and
// fields without storage pass. RaiseFieldValueError raises 0x2306 naming
// the table's file, the physical record and the field.
//
// Who may call: any engine unit (repair, record operations, the dataset
// binding).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/data_file_format.h"

namespace vellora::engine {

std::string StoredValueFault(const TFieldDesc& field, std::span<const std::uint8_t> record);

[[noreturn]] void RaiseFieldValueError(std::string_view file_name, std::uint32_t record,
                                       std::string_view field_name);

}  // namespace vellora::engine
