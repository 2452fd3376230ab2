// Field and index definitions of a dataset: what a table holds, as read from
// or written to its files, independent of the TField objects that access the
// values of an open dataset.
//
// Contract: names are looked up ignoring ASCII case; Find and FindIndexForFields
// raise EDatabaseError when nothing matches, IndexOf and GetIndexForFields
// answer -1 or nullptr. Definitions live as long as their collection and keep
// their addresses until Clear.
// Who may call: datasets (filling them when they open or ask a table for its
// layout) and table components (creating files from them).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"

namespace vellora::db {

// Compares two names ignoring ASCII case, as field and index names compare.
bool SameName(std::string_view a, std::string_view b);

// Splits a ';'-separated list of names, trimming blanks; empty items drop out.
std::vector<std::string> SplitFieldNames(std::string_view names);

struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;
  bool Required = false;
  int FieldNo = 0;  // 1-based; 0 until the collection numbers it
  int Precision = 0;
  bool InternalCalcField = false;
};

class TFieldDefs {
 public:
  TFieldDefs() = default;
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  void Clear();
  // Adds a definition; a FieldNo of 0 becomes the next position.
  // Requires: the name is not yet present ("Duplicate field name '%s'").
  TFieldDef& Add(TFieldDef def);
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& operator[](int i);
  const TFieldDef& operator[](int i) const;
  int IndexOf(std::string_view name) const;
  TFieldDef& Find(std::string_view name);  // "Field '%s' not found"
  bool Updated() const { return updated_; }
  void SetUpdated(bool v) { updated_ = v; }

 private:
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
};

struct TIndexDef {
  std::string Name;
  std::string Fields;  // ';'-separated field names
  TIndexOptions Options;
};

class TIndexDefs {
 public:
  TIndexDefs() = default;
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  void Clear();
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // Replaces the definitions by copies of other's.
  void Assign(const TIndexDefs& other);
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& operator[](int i);
  const TIndexDef& operator[](int i) const;
  int IndexOf(std::string_view name) const;
  TIndexDef& Find(std::string_view name);  // "Index '%s' not found"
  // The first index whose leading fields are exactly the given names (in
  // order, ignoring case) and whose case-insensitive option equals
  // case_insensitive; nullptr when none.
  const TIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive) const;
  // The first index whose fields are exactly the names, any case option;
  // "No index for fields '%s'" when none.
  const TIndexDef& FindIndexForFields(std::string_view fields) const;
  bool Updated() const { return updated_; }
  void SetUpdated(bool v) { updated_ = v; }

 private:
  std::vector<std::unique_ptr<TIndexDef>> items_;
  bool updated_ = false;
};

}  // namespace vellora::db
