// Value types of the dataset framework that the engine's filter parser and
// the later dataset classes share: field data types, field kinds and filter
// options.
//
// Contract: plain enumerations and sets without behaviour. Who may call:
// platform/db, engine and anything above them.
#pragma once

#include <cstdint>

namespace vellora::db {

// Logical data type of a dataset field.
enum class TFieldType : std::uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
};

// Where a field's value comes from.
enum class TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

// Options of a dataset's text filter.
enum class TFilterOption : std::uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };

// A set of TFilterOption values.
class TFilterOptions {
 public:
  constexpr TFilterOptions() = default;
  constexpr TFilterOptions(TFilterOption o) : bits_(static_cast<std::uint8_t>(o)) {}
  constexpr bool Contains(TFilterOption o) const {
    return (bits_ & static_cast<std::uint8_t>(o)) != 0;
  }
  constexpr TFilterOptions operator|(TFilterOptions o) const {
    TFilterOptions r;
    r.bits_ = static_cast<std::uint8_t>(bits_ | o.bits_);
    return r;
  }
  constexpr bool operator==(const TFilterOptions&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

constexpr TFilterOptions operator|(TFilterOption a, TFilterOption b) {
  return TFilterOptions(a) | TFilterOptions(b);
}

}  // namespace vellora::db
