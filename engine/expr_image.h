// The packed expression image: the flat form in which the filter parser
// hands a condition to the engine, and the reader that turns an image into
// an expression tree.
//
// Layout (little-endian): a 10-byte header (version 0, total size, 0xFFFF,
// start of the node area, start of the literal area), the node area, then
// the literal area. A node is u32 class, u32 operator and u16 operands;
// node operands are offsets in the node area, literal operands offsets in
// the literal area. The root is at node offset 0 and nodes are written
// parent first, so every node operand lies after its parent; 0 as a node
// operand means "no operand".
//
// Contract of the reader: it trusts nothing in the image. Every size and
// offset is checked against the image and its areas, each node may be used
// once, and trees deeper than kMaxExprDepth are refused, so a damaged or
// hostile image gives 0x2743 and never a crash, a loop or an endless tree.
// A field name the table does not know gives 0x2736.
//
// Who may call: the parser's writer (the constants), the filter code (the
// reader), tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/expr_node.h"

namespace vellora::engine {

inline constexpr std::size_t kImageHeaderSize = 10;
inline constexpr std::size_t kMaxImageSize = 65535;

// Node classes of the image.
inline constexpr std::uint32_t kImageUnary = 1;
inline constexpr std::uint32_t kImageBinary = 2;
inline constexpr std::uint32_t kImageCompare = 3;
inline constexpr std::uint32_t kImageField = 4;
inline constexpr std::uint32_t kImageConst = 5;

// Bytes of a node of each class.
inline constexpr std::size_t kUnaryNodeSize = 10;
inline constexpr std::size_t kBinaryNodeSize = 12;
inline constexpr std::size_t kCompareNodeSize = 16;
inline constexpr std::size_t kFieldNodeSize = 12;
inline constexpr std::size_t kConstNodeSize = 14;

// Size of a BCD constant's literal: the stored value and ten unused bytes.
inline constexpr std::size_t kBCDConstSize = 18;

// What the reader needs to know of a field named in an image.
struct TExprFieldInfo {
  std::uint16_t Number = 0;
  std::uint8_t Type = 0;      // engine field type
  std::uint8_t Size = 0;      // physical size of the value
  std::uint8_t Decimals = 0;  // BCD decimals
};

// The table's fields by name (names compare as the table compares them).
class TExprFieldLookup {
 public:
  virtual ~TExprFieldLookup() = default;
  virtual bool FindField(std::string_view name, TExprFieldInfo& info) const = 0;
};

// Builds the tree of an image. Raises 0x2743 for any fault of the image and
// 0x2736 (with the name) for an unknown field.
TExprTree ReadExprImage(std::span<const std::uint8_t> image, const TExprFieldLookup& fields);

}  // namespace vellora::engine
