// Values inside a dataset's record buffer. The buffer never leaves the
// process, so numbers sit in the machine's own byte order; these read and
// write them at any alignment, and say which field types the buffer holds as
// text.
//
// Contract: p points at sizeof(V) bytes of the buffer. Who may call:
// platform/db and the engine's dataset binding.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/db/db_types.h"

namespace vellora::db {

template <typename V>
V LoadBufferValue(const std::uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
void StoreBufferValue(std::uint8_t* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Types whose buffer form is a zero-terminated text.
inline bool IsTextFieldType(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftFixedChar ||
         t == TFieldType::ftWideString || t == TFieldType::ftGuid;
}

}  // namespace vellora::db
