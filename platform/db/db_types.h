// Value types of the dataset framework that the engine's filter parser and
// the later dataset classes share: field data types, field kinds and filter
// options.
//
// Contract: plain enumerations and sets without behaviour. Who may call:
// platform/db, engine and anything above them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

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
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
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

// A small flag set over an enumeration whose values are bit numbers 0..31.
template <typename E>
class TSmallSet {
 public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= Bit(e);
  }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr void Include(E e) { bits_ |= Bit(e); }
  constexpr void Exclude(E e) { bits_ &= ~Bit(e); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TSmallSet&) const = default;

 private:
  static constexpr std::uint32_t Bit(E e) { return std::uint32_t{1} << static_cast<unsigned>(e); }
  std::uint32_t bits_ = 0;
};

// States of a dataset. The temporary states (calculating, filtering, old
// and new value) are entered only for the length of one operation.
enum class TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// Which record a dataset's GetRecord hook reads, relative to its cursor.
enum class TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };

// Answer of a dataset's GetRecord hook.
enum class [[nodiscard]] TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };

// Place of a record buffer relative to the records of the cursor. The values
// are the ones stored in a record buffer's flag byte.
enum class TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

// What a post, edit or delete error handler asks the dataset to do next.
enum class TDataAction : std::uint8_t { daFail, daAbort, daRetry };

// Modes of Resync: rmExact fails when the record is gone; rmCenter keeps the
// record in the middle of the buffers (with one record buffer it changes
// nothing, but callers state it for the day the buffer count grows).
enum class TResyncMode : std::uint8_t { rmExact, rmCenter };
using TResyncModes = TSmallSet<TResyncMode>;

// Notifications a dataset sends to its data sources and their links.
// The numbers are fixed: components compare the property change (8) by
// number.
enum class TDataEvent : std::uint8_t {
  deFieldChange = 0,
  deRecordChange = 1,
  deDataSetChange = 2,
  deDataSetScroll = 3,
  deLayoutChange = 4,
  deUpdateRecord = 5,
  deUpdateState = 6,
  deCheckBrowseMode = 7,
  dePropertyChange = 8,
  deFieldListChange = 9,
  deFocusControl = 10,
};

// Options of Locate.
enum class TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSmallSet<TLocateOption>;

// Options of an index definition.
enum class TIndexOption : std::uint8_t {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained,
};
using TIndexOptions = TSmallSet<TIndexOption>;

// How a blob stream opens its field.
enum class TBlobStreamMode : std::uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

// A field value without a fixed type: Null (monostate), Boolean, integer,
// float (dates and times are TDateTime doubles) or UTF-8 text. Used where
// values of several fields travel together (Locate, Lookup, key values).
using TVarValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

inline bool VarIsNull(const TVarValue& v) {
  return std::holds_alternative<std::monostate>(v);
}

}  // namespace vellora::db
