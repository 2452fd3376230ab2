// Expression trees of the engine: the node record (TExprNode), the codes of
// node kinds, operators and value types, and the evaluator that reduces a
// tree to one value for the record at hand.
//
// Contract: a tree owns its operands (Left, Right). Evaluation writes only
// the result node and keeps no state between calls. Trees deeper than
// kMaxExprDepth operator levels are refused with 0x2743 instead of being
// walked, so no tree, however it was made, can exhaust the stack. Values
// live in the node's fixed 255-byte value area in the little-endian stored
// forms of the data file; strings are zero-terminated and never longer than
// kMaxExprText bytes.
//
// Who may call: the filter code (bitmaps and record tests), the record code
// (computed fields) and the image reader that builds trees.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/data_file_format.h"

namespace vellora::engine {

// Node kinds.
inline constexpr std::uint32_t kExprUnary = 1;
inline constexpr std::uint32_t kExprBinary = 2;
inline constexpr std::uint32_t kExprCompare = 3;  // string comparison
inline constexpr std::uint32_t kExprField = 4;
inline constexpr std::uint32_t kExprConst = 5;
inline constexpr std::uint32_t kExprFunction = 10;
inline constexpr std::uint32_t kExprPattern = 12;  // pattern, list and range

// Operators.
inline constexpr std::uint32_t kOpIsNull = 1;
inline constexpr std::uint32_t kOpIsNotNull = 2;
inline constexpr std::uint32_t kOpEq = 3;
inline constexpr std::uint32_t kOpNe = 4;
inline constexpr std::uint32_t kOpGt = 5;
inline constexpr std::uint32_t kOpLt = 6;
inline constexpr std::uint32_t kOpGe = 7;
inline constexpr std::uint32_t kOpLe = 8;
inline constexpr std::uint32_t kOpNot = 9;
inline constexpr std::uint32_t kOpAnd = 10;
inline constexpr std::uint32_t kOpOr = 11;
inline constexpr std::uint32_t kOpField = 13;
inline constexpr std::uint32_t kOpConst = 14;
inline constexpr std::uint32_t kOpNegate = 15;
inline constexpr std::uint32_t kOpPlus = 16;
inline constexpr std::uint32_t kOpAdd = 17;
inline constexpr std::uint32_t kOpSubtract = 18;
inline constexpr std::uint32_t kOpMultiply = 19;
inline constexpr std::uint32_t kOpDivide = 20;
inline constexpr std::uint32_t kOpValueFirst = 23;  // 23..27: the operand unchanged
inline constexpr std::uint32_t kOpValueLast = 27;
inline constexpr std::uint32_t kOpLike = 31;
inline constexpr std::uint32_t kOpIn = 32;
inline constexpr std::uint32_t kOpUpper = 34;
inline constexpr std::uint32_t kOpLower = 35;
inline constexpr std::uint32_t kOpBetween = 39;
inline constexpr std::uint32_t kOpNotBetween = 40;
inline constexpr std::uint32_t kOpNotLike = 41;
inline constexpr std::uint32_t kOpNotIn = 42;
inline constexpr std::uint32_t kOpSubstring = 43;
inline constexpr std::uint32_t kOpTrimLeft = 44;
inline constexpr std::uint32_t kOpTrimRight = 45;
inline constexpr std::uint32_t kOpTrim = 46;
inline constexpr std::uint32_t kOpYear = 48;
inline constexpr std::uint32_t kOpMonth = 49;
inline constexpr std::uint32_t kOpDay = 50;

// Value types are the data file's field types (kFld...); 0 is
// an untyped value.
inline constexpr std::uint8_t kTypeUntyped = 0;

inline constexpr std::size_t kExprValueSize = 255;
// Longest text a node holds: the value area less its terminating zero.
inline constexpr std::size_t kMaxExprText = kExprValueSize - 1;
// Most operator levels on any path from the root; fields and constants
// below the last level do not count.
inline constexpr int kMaxExprDepth = 256;
inline constexpr std::uint16_t kBoolTrue = 0xFFFF;
inline constexpr std::int64_t kMSecsPerDayInt = 86400000;

struct TExprNode {
  TExprNode() = default;
  TExprNode(const TExprNode&) = delete;
  TExprNode& operator=(const TExprNode&) = delete;

  std::uint32_t Kind = 0;
  std::uint32_t Operator = 0;
  std::uint8_t Level = 0;  // set by ExprIndexLevel: 0 indexes, 1 partly, 2 records
  std::string FieldName;
  std::uint16_t FieldNumber = 0;
  std::array<std::uint8_t, kExprValueSize> Value{};
  std::uint8_t Null = 0;
  std::uint8_t PartialLength = 0;
  std::uint8_t CaseInsensitive = 0;
  std::uint8_t DataType = 0;
  std::uint8_t Size = 0;
  std::uint8_t Scale = 0;
  std::unique_ptr<TExprNode> Left;
  std::unique_ptr<TExprNode> Right;  // in a list: the next element

  // Little-endian views of the value area.
  std::int16_t I16() const;
  std::uint16_t U16() const;
  std::int32_t I32() const;
  std::int64_t I64() const;
  double F64() const;
  void SetI16(std::int16_t v);
  void SetU16(std::uint16_t v);
  void SetI32(std::int32_t v);
  void SetI64(std::int64_t v);
  void SetF64(double v);
  // The text up to its zero byte, never past the value area.
  std::string_view Text() const;
  // Stores text cut to kMaxExprText bytes (never inside a UTF-8 character)
  // with its zero byte; the rest of the value area is cleared.
  void SetText(std::string_view text);
};

using TExprTree = std::unique_ptr<TExprNode>;

// Reads a field node's value and null flag from the record being tested.
// The node carries the field's number, name, type, size and scale; the
// reader fills Value (in the stored form of the type) and Null. Errors the
// reader raises pass to the evaluator's caller.
class TExprFieldReader {
 public:
  virtual ~TExprFieldReader() = default;
  virtual void ReadField(TExprNode& node) = 0;
};

// Evaluates the tree under node into result (kind 5, no operands). String
// comparison and case mapping follow the table's language and sort ids.
// Without a reader a field node keeps its own value. Raises 0x2743 for a
// tree deeper than kMaxExprDepth.
void EvaluateNode(const TExprNode& node, TExprNode& result, std::uint16_t language_id,
                  std::uint16_t sort_id, TExprFieldReader* reader);

// The single steps of evaluation; each writes the result's value (and the
// null flag for a division by zero) and nothing else.
void EvalUnary(std::uint32_t op, const TExprNode& a, TExprNode& result);
void EvalBinary(std::uint32_t op, const TExprNode& a, const TExprNode& b, std::uint16_t language_id,
                std::uint16_t sort_id, TExprNode& result);
void EvalCompare(std::uint32_t op, std::uint8_t partial_length, bool case_insensitive,
                 std::uint16_t language_id, std::uint16_t sort_id, TExprNode& result,
                 const TExprNode& b, const TExprNode& a);

// Copies every member except the operands.
void CopyNodeFields(const TExprNode& from, TExprNode& to);
// Deep copy; null for null.
TExprTree CopyExprTree(const TExprNode* node);
// Frees a tree (destroying the owner does the same).
void FreeExprTree(TExprTree& node);

// True for an upper-case function node whose operand is a field.
bool IsUpperOfField(const TExprNode* node);

// The index question ExprIndexLevel asks: is there an index whose first
// field is this field (for a string field with this case option, unless
// any_case)? An implementation may select that index; ExprIndexLevel
// brackets its calls with SaveIndex and RestoreIndex.
class TExprIndexFinder {
 public:
  virtual ~TExprIndexFinder() = default;
  virtual bool FindIndexForField(std::uint16_t field_number, bool case_insensitive,
                                 bool any_case) = 0;
  virtual void SaveIndex() {}
  virtual void RestoreIndex() {}
};

// Stores in each node visited how far indexes answer it (0 fully, 1 partly,
// 2 not) and returns the root's level; AND puts its better operand first.
std::uint8_t ExprIndexLevel(TExprIndexFinder& finder, TExprNode& node);

}  // namespace vellora::engine
