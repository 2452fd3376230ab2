/*
 * Rebuilds an expression tree from a packed byte image. Read takes the bounds of the node and
 * literal areas from the header, then ReadNode descends from offset 0, reaching children through
 * Operand and filling leaves through ReadField and ReadConst. These steps rely on the bounds and
 * on used_, which Read sets up first. Names and values are copied into the nodes, so the finished
 * tree does not refer to the image.
 */
#include "engine/expr_image.h"

#include <cstring>
#include <vector>

#include "engine/engine_error.h"

namespace vellora::engine {

namespace {

[[noreturn]] void BadImage() {
  RaiseEngineError(kErrInvalidFilterExpression);
}

// Width of the value a constant of a fixed-size type must provide.
std::size_t ValueWidth(std::uint8_t type) {
  switch (type) {
    case kFldBoolean:
    case kFldSmallInt:
    case kFldWord:
      return 2;
    case kFldDate:
    case kFldInteger:
    case kFldTime:
      return 4;
    case kFldFloat:
    case kFldBcd:
    case kFldDateTime:
      return 8;
    // Text and unknown types have no fixed width. The 0 lets any size pass the width test in
    // ReadConst, where text is checked for its terminator instead.
    default:
      return 0;
  }
}

class ImageReader {
 public:
  ImageReader(std::span<const std::uint8_t> image, const TExprFieldLookup& fields)
      : image_(image), fields_(fields) {}

  TExprTree Read() {
    if (image_.size() < kImageHeaderSize) BadImage();
    const std::size_t total = U16(0 + 2);
    // Bytes of the span past total are ignored. As total cannot exceed the span, later checks
    // against total also bound the span.
    if (U16(0) != 0 || total < kImageHeaderSize || total > image_.size()) BadImage();
    node_start_ = U16(6);
    lit_start_ = U16(8);
    if (node_start_ < kImageHeaderSize || lit_start_ < node_start_ || lit_start_ > total)
      BadImage();
    lit_end_ = total;
    // With areas starting at 10 and 50 and a total of 60, nodes get 40 bytes and literals 10. An
    // empty literal area passes here.
    const std::size_t node_area = lit_start_ - node_start_;
    if (node_area == 0) BadImage();
    used_.assign(node_area, false);
    return ReadNode(0, 0);
  }

 private:
  // Does no range check, so callers test the offset first. The bytes 0x34, 0x12 give 0x1234.
  std::uint16_t U16(std::size_t at) const {
    return static_cast<std::uint16_t>(image_[at] | (image_[at + 1] << 8));
  }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(U16(at)) | (static_cast<std::uint32_t>(U16(at + 2)) << 16);
  }

  // A node operand: null for offset 0; otherwise it must come after its
  // parent, which also rules out cycles.
  TExprTree Operand(std::size_t parent, std::size_t at, int depth) {
    const std::size_t off = U16(at);
    if (off == 0) return nullptr;
    if (off <= parent) BadImage();
    return ReadNode(off, depth);
  }

  TExprTree ReadNode(std::size_t off, int depth) {
    const std::size_t area = lit_start_ - node_start_;
    // The range test must come first, because used_ has one entry per byte of the node area. Eight
    // bytes cover the class and operator read below.
    if (off + 8 > area || used_[off]) BadImage();
    used_[off] = true;
    const std::size_t at = node_start_ + off;
    const std::uint32_t cls = U32(at);
    const std::uint32_t op = U32(at + 4);
    std::size_t size = 0;
    switch (cls) {
      case kImageUnary:
        size = kUnaryNodeSize;
        break;
      case kImageBinary:
        size = kBinaryNodeSize;
        break;
      case kImageCompare:
        size = kCompareNodeSize;
        break;
      case kImageField:
        size = kFieldNodeSize;
        break;
      case kImageConst:
        size = kConstNodeSize;
        break;
      default:
        BadImage();
    }
    // The full size is known only once the class is. In a 40-byte area a compare node at 30 passes
    // the test for 38 but fails here, since it would end at 46.
    if (off + size > area) BadImage();
    const bool leaf = cls == kImageField || cls == kImageConst;
    // A leaf has no operands to descend into, so it may sit one level below the deepest operator.
    if (!leaf && depth >= kMaxExprDepth) BadImage();

    auto node = std::make_unique<TExprNode>();
    // The image class is stored unchanged, so the class numbers must agree with the node kinds the
    // evaluator switches on.
    node->Kind = cls;
    node->Operator = op;
    switch (cls) {
      case kImageUnary:
        if (op != kOpIsNull && op != kOpIsNotNull && op != kOpNot) BadImage();
        node->Left = Operand(off, at + 8, depth + 1);
        break;
      case kImageBinary:
        if (!(op >= kOpEq && op <= kOpLe) && op != kOpAnd && op != kOpOr) BadImage();
        node->Left = Operand(off, at + 8, depth + 1);
        node->Right = Operand(off, at + 10, depth + 1);
        break;
      case kImageCompare:
        if (op != kOpEq && op != kOpNe) BadImage();
        node->CaseInsensitive = U16(at + 8) != 0 ? 1 : 0;
        node->PartialLength = static_cast<std::uint8_t>(U16(at + 10) & 0xFF);
        node->Left = Operand(off, at + 12, depth + 1);
        node->Right = Operand(off, at + 14, depth + 1);
        break;
      case kImageField:
        ReadField(*node, op, U16(at + 10));
        break;
      case kImageConst:
        ReadConst(*node, op, static_cast<std::uint8_t>(U16(at + 8) & 0xFF),
                  static_cast<std::uint8_t>(U16(at + 10) & 0xFF), U16(at + 12));
        break;
    }
    return node;
  }

  void ReadField(TExprNode& node, std::uint32_t op, std::size_t name_off) {
    if (op != kOpField) BadImage();
    const std::size_t from = lit_start_ + name_off;
    if (from >= lit_end_) BadImage();
    const auto* p = reinterpret_cast<const char*>(image_.data() + from);
    const std::size_t room = lit_end_ - from;
    const std::size_t len = ::strnlen(p, room);
    // A length equal to room means no terminator was found before the end of the literal area.
    if (len == room || len == 0 || len > 255) BadImage();
    const std::string_view name(p, len);
    TExprFieldInfo info;
    if (!fields_.FindField(name, info)) RaiseEngineError(kErrInvalidFieldName, {}, name);
    node.FieldName = std::string(name);
    node.FieldNumber = info.Number;
    // Type, size and decimals come from the table, not from the image.
    node.DataType = info.Type;
    node.Size = info.Size;
    node.Scale = info.Decimals;
  }

  void ReadConst(TExprNode& node, std::uint32_t op, std::uint8_t type, std::uint8_t size,
                 std::size_t value_off) {
    if (op != kOpConst) BadImage();
    node.DataType = type;
    node.Size = size;
    // A one-byte text stands for null; its literal offset is not looked at.
    if (type == kFldString && size == 1) {
      node.Null = 1;
      return;
    }
    // A size above the width is accepted, as with an 18-byte BCD literal whose value takes 8.
    if (size < ValueWidth(type)) BadImage();
    const std::size_t from = lit_start_ + value_off;
    if (from + size > lit_end_) BadImage();
    // A text must end inside its literal, as the writer leaves it.
    if (type == kFldString && std::memchr(image_.data() + from, 0, size) == nullptr) BadImage();
    // The size is a single byte, so at most 255 bytes are copied, which the value area can hold.
    std::memcpy(node.Value.data(), image_.data() + from, size);
  }

  std::span<const std::uint8_t> image_;
  const TExprFieldLookup& fields_;
  std::size_t node_start_ = 0, lit_start_ = 0, lit_end_ = 0;
  std::vector<bool> used_;
};

}  // namespace

TExprTree ReadExprImage(std::span<const std::uint8_t> image, const TExprFieldLookup& fields) {
  return ImageReader(image, fields).Read();
}

}  // namespace vellora::engine
