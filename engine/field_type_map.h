// The two mappings between the engine's field types (type and subtype of a
// field descriptor) and the dataset framework's field types: reading a
// descriptor into a field definition, and choosing the descriptor's type
// and subtype for a field definition when a table is created.
//
// Contract: pure functions. Who may call: the engine's datasets and the
// table component.
#pragma once

#include <cstdint>

#include "engine/data_file_format.h"
#include "platform/db/field_defs.h"

namespace vellora::engine {

// Fills name, type, size, precision and required flag of def from the
// descriptor (FieldNo is left to the caller). False when the engine type
// has no framework type; no definition is made for it then.
bool FieldDefFromEngine(const TFieldDesc& desc, db::TFieldDef& def);

// The engine type and subtype for a framework type (type 0 for the types
// the engine cannot store).
struct TEngineFieldType {
  std::uint8_t Type = 0;
  std::uint8_t SubType = 0;
};
TEngineFieldType EngineFieldTypeOf(db::TFieldType type);

}  // namespace vellora::engine
