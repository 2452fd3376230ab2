// The schema file from which the table utility creates a table: a small
// line-based text, UTF-8.
//
//   # a comment; blank lines are ignored
//   field <name> <type> [<size>] [required] [min=<text>] [max=<text>] [default=<text>]
//   primary <field>[;<field>...] [descending] [caseinsensitive] [unique]
//   index <name> <field>[;<field>...] [descending] [caseinsensitive] [unique]
//
// Words are separated by blanks or tabs. A word may be written in double
// quotes, wholly or after "name=", to hold blanks, '#' or '='; a quote
// inside quotes is doubled: index "By Date" sortnum, default="Main".
// Types (case ignored): string, bytes and varbytes take a size of 1 to 250
// (bytes); bcd takes its number of decimals (0 to 4); smallint, integer,
// word, autoinc, boolean, float, currency, date, time, datetime, memo, blob,
// fmtmemo, graphic and typedbinary take none. min, max and default are the
// table's own validity texts, checked by the table when it is created.
// "primary" names the primary index's fields; without it the table has no
// primary key and keeps its records in the order they were added. Index
// names are at most 30 bytes; an index lists 1 to 16 fields, each defined
// by a field line above it.
//
// Example, the calendar's gray-day table:
//   field RecNum autoinc required
//   field GrayDate datetime required
//   field Type string 30 required
//   primary RecNum
//   index "By Date" GrayDate
//
// Contract: ParseSchema checks the text itself (words, types, sizes,
// duplicate names, index fields that name no field) and raises
// ESchemaError with the line number; what only the table can judge (name
// rules, key sizes, validity texts) is left to table creation.
// Who may call: the table utility and its tests.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"

namespace vellora::tools {

struct TSchemaField {
  std::string Name;
  db::TFieldType Type = db::TFieldType::ftUnknown;
  int Size = 0;
  bool Required = false;
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
};

struct TSchemaIndex {
  std::string Name;  // empty for the primary index
  std::vector<std::string> Fields;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
};

struct TTableSchema {
  std::vector<TSchemaField> Fields;
  std::optional<TSchemaIndex> Primary;
  std::vector<TSchemaIndex> Secondary;
};

class ESchemaError : public std::runtime_error {
 public:
  ESchemaError(int line, const std::string& what)
      : std::runtime_error("schema line " + std::to_string(line) + ": " + what) {}
};

TTableSchema ParseSchema(std::string_view text);

// The type of a schema type word (case ignored), or nullopt.
std::optional<db::TFieldType> SchemaFieldType(std::string_view word);
// The schema's word for a type ("" for a type schemas cannot name).
std::string SchemaTypeName(db::TFieldType type);

}  // namespace vellora::tools
