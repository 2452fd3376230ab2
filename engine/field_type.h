// The engine's physical field type numbers, as stored in a data file's
// field descriptors. Any engine unit may use them.
#pragma once

#include <cstdint>

namespace vellora::engine {

using TEngineFieldType = std::uint8_t;

inline constexpr TEngineFieldType kFieldString = 1;
inline constexpr TEngineFieldType kFieldDate = 2;
inline constexpr TEngineFieldType kFieldBlob = 3;
inline constexpr TEngineFieldType kFieldBoolean = 4;
inline constexpr TEngineFieldType kFieldSmallInt = 5;
inline constexpr TEngineFieldType kFieldInteger = 6;
inline constexpr TEngineFieldType kFieldFloat = 7;
inline constexpr TEngineFieldType kFieldBCD = 8;
inline constexpr TEngineFieldType kFieldBytes = 9;
inline constexpr TEngineFieldType kFieldTime = 10;
inline constexpr TEngineFieldType kFieldDateTime = 11;
inline constexpr TEngineFieldType kFieldWord = 12;
inline constexpr TEngineFieldType kFieldLongWord = 13;
inline constexpr TEngineFieldType kFieldExtended = 14;
inline constexpr TEngineFieldType kFieldVarBytes = 15;

}  // namespace vellora::engine
