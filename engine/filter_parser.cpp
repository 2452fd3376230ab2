/*
 * Turns a filter expression, or a list of field names and values to locate, into one byte image
 * that holds the condition. TExprParser reads the text token by token and builds a tree of
 * TBuilderNode objects through TFilterExpr, which owns them; BuildLocateFilter builds the same
 * kind of tree directly. GetFilterData then lets a Writer walk the tree, check fields against the
 * dataset, convert constants to the type of the field they are compared with, and join header,
 * nodes and literals. Syntax errors surface while parsing, field and type errors only while
 * writing, and both raise a database error.
 */
#include "engine/filter_parser.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/engine_error.h"
#include "engine/expr_image.h"
#include "engine/expr_node.h"
#include "engine/stored_bcd.h"
#include "platform/db/database_error.h"
#include "platform/rtl/convert_error.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/format_number.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/parse_number.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {

using db::TFieldKind;
using db::TFieldType;
using db::TFilterOption;

namespace {

// Must raise: several functions here end in a call to Fail with no return value after it, and
// callers use results on the assumption that a failed check never comes back.
[[noreturn]] void Fail(std::string_view message, std::string_view arg = {}) {
  db::DatabaseErrorFmt(std::string(message), std::string(arg));
}

bool SameWord(std::string_view a, std::string_view b) {
  return rtl::AsciiCompareText(a, b) == 0;
}

// ---------------------------------------------------------------------------
// Constant conversions

std::string ValueAsText(const TFilterValue& v, const rtl::FormatSettings& fs) {
  using K = TFilterValue::TKind;
  // Boolean, Currency and Integer values share the Int member, so Kind decides how it reads: Int
  // 25000 is "25000" as an integer but two and a half as a currency, which counts in
  // ten-thousandths. Null gives an empty text, not an error.
  switch (v.Kind) {
    case K::Null:
      return {};
    case K::String:
      return v.Str;
    case K::Integer:
      return std::to_string(v.Int);
    case K::Float:
      return rtl::FloatToStr(v.Dbl, fs);
    case K::Boolean:
      return std::string(v.Int != 0 ? kTextTrue : kTextFalse);
    case K::Currency:
      return rtl::CurrToStr(rtl::Currency{v.Int}, fs);
    case K::DateTime:
      return rtl::DateTimeToStr(v.Dbl, fs);
  }
  return {};
}

// The bounds stay just inside the 64-bit range (about 9.223e18), because casting a double outside
// that range to an integer is undefined. NaN and infinities are refused by the same test. In the
// default rounding mode a half goes to the even neighbour, so 2.5 gives 2.
std::int64_t RoundToInt64(double d) {
  const double r = std::nearbyint(d);
  if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18) Fail(kMsgExprRangeError);
  return static_cast<std::int64_t>(r);
}

std::int64_t ValueAsInt(const TFilterValue& v) {
  using K = TFilterValue::TKind;
  switch (v.Kind) {
    case K::String:
      return rtl::StrToInt(v.Str);
    case K::Float:
    case K::DateTime:
      return RoundToInt64(v.Dbl);
    case K::Currency: {
      // Half away from zero, as currency values round.
      const std::int64_t q = v.Int / 10000, r = v.Int % 10000;
      // Division truncates toward zero and the remainder keeps the sign, so both sides need a
      // test: 25000 (2.5) gives q 2, r 5000 and so 3, while -25000 gives -3.
      return q + (r >= 5000 ? 1 : (r <= -5000 ? -1 : 0));
    }
    default:
      return v.Int;
  }
}

double ValueAsFloat(const TFilterValue& v, const rtl::FormatSettings& fs) {
  using K = TFilterValue::TKind;
  switch (v.Kind) {
    case K::String:
      return rtl::StrToFloat(v.Str, fs);
    case K::Float:
    case K::DateTime:
      return v.Dbl;
    case K::Currency:
      return static_cast<double>(v.Int) / 10000.0;
    default:
      return static_cast<double>(v.Int);
  }
}

rtl::Currency ValueAsCurrency(const TFilterValue& v, const rtl::FormatSettings& fs) {
  using K = TFilterValue::TKind;
  rtl::Currency c;
  switch (v.Kind) {
    case K::String:
      return rtl::StrToCurr(v.Str, fs);
    case K::Currency:
      return rtl::Currency{v.Int};
    case K::Float:
    case K::DateTime:
      if (!rtl::TryFloatToCurrency(v.Dbl, c)) Fail(kMsgExprRangeError);
      return c;
    default:
      // Checked before the multiplication, since overflow of a signed 64-bit product is undefined
      // and could not be detected afterwards.
      if (v.Int > std::numeric_limits<std::int64_t>::max() / 10000 ||
          v.Int < std::numeric_limits<std::int64_t>::min() / 10000)
        Fail(kMsgExprRangeError);
      return rtl::Currency{v.Int * 10000};
  }
}

// A text may be the true or false word in either case, or an integer: '0' is false and '7' is
// true. Other texts raise a conversion error instead of counting as false.
bool ValueAsBool(const TFilterValue& v) {
  if (v.Kind == TFilterValue::TKind::String) {
    if (SameWord(v.Str, kTextTrue)) return true;
    if (SameWord(v.Str, kTextFalse)) return false;
    std::int64_t n;
    if (rtl::TryStrToInt64(v.Str, n)) return n != 0;
    throw rtl::EConvertError("'" + v.Str + "' is not a valid boolean value");
  }
  if (v.Kind == TFilterValue::TKind::Float || v.Kind == TFilterValue::TKind::DateTime)
    return v.Dbl != 0.0;
  return v.Int != 0;
}

enum class DateForm { Date, Time, DateTime };

// form only matters for texts, where it selects the parser. Numbers are taken as day counts as
// they stand, so a currency Int of 15000 is 1.5, noon of day 1; the caller later drops the half of
// the stamp it does not store.
rtl::TDateTime ValueAsDateTime(const TFilterValue& v, DateForm form,
                               const rtl::FormatSettings& fs) {
  using K = TFilterValue::TKind;
  switch (v.Kind) {
    case K::String:
      switch (form) {
        case DateForm::Date:
          return rtl::StrToDate(v.Str, fs);
        case DateForm::Time:
          return rtl::StrToTime(v.Str, fs);
        case DateForm::DateTime:
          return rtl::StrToDateTime(v.Str, fs);
      }
      break;
    case K::Currency:
      return static_cast<double>(v.Int) / 10000.0;
    case K::Float:
    case K::DateTime:
      return v.Dbl;
    default:
      return static_cast<double>(v.Int);
  }
  return 0;
}

// A date-time split into the data file's day number and milliseconds of
// the day. Values outside the calendar are refused rather than wrapped.
void SplitStamp(rtl::TDateTime dt, std::int64_t& day, std::int64_t& ms) {
  // Before 1899 the whole part counts back while the fraction counts on,
  // so the range is checked on the day alone.
  const double whole = std::isfinite(dt) ? std::trunc(dt) : 0;
  if (!std::isfinite(dt) || whole < rtl::kMinDateTime || whole > std::trunc(rtl::kMaxDateTime))
    Fail(kMsgExprRangeError);
  // kDateDelta moves the day from the date-time's own origin to the day count used in the data
  // file.
  day = static_cast<std::int64_t>(whole) + rtl::kDateDelta;
  // The fraction counts forward even for negative values: -1.25 is day -1 at a quarter of the day,
  // 21600000 ms, not a quarter day before it.
  ms = static_cast<std::int64_t>(std::llround(std::fabs(dt - whole) * 86400000.0));
  // Rounding can reach a full day: a fraction of 0.999999999 gives 86400000. It is held at the
  // last millisecond, so that ms stays within the day and the day number need not change.
  if (ms >= kMSecsPerDayInt) ms = kMSecsPerDayInt - 1;
}

// Writes the lowest n bytes, low byte first, whatever the byte order of the machine. Negative
// numbers arrive cast to unsigned and keep their two's complement form: -2 in two bytes becomes FE
// FF.
void PutLE(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer

struct TFilterExpr::Writer {
  // Nodes and literals grow in separate buffers and refer to each other by offsets from the start
  // of their own buffer. Offsets are used instead of pointers because both vectors may move when
  // they grow; GetFilterData records in the header where each part begins.
  TFilterExpr& owner;
  std::vector<std::uint8_t> nodes;
  std::vector<std::uint8_t> lits;

  const rtl::FormatSettings& Fs() const { return owner.dataset_.FormatSettings(); }

  // Runs after every growth of either buffer, so an oversized expression is refused before its
  // total length and offsets go into 16-bit slots.
  void CheckSize() const {
    if (kImageHeaderSize + nodes.size() + lits.size() > kMaxImageSize) Fail(kMsgExprTooLarge);
  }
  // Overwrites two bytes that must already exist and keeps only the low 16 bits of x; callers
  // check ranges beforehand.
  static void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(x >> 8);
  }
  static void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
  }
  // Appends a zero-filled node, writes its class and operator in the first eight bytes, and
  // returns its offset. Parents are reserved before their operands are written, then their operand
  // slots from byte 8 on are patched with the offsets the operands return.
  std::size_t Reserve(std::size_t size, std::uint32_t cls, std::uint32_t op) {
    const std::size_t off = nodes.size();
    nodes.resize(off + size);
    CheckSize();
    Put32(nodes, off, cls);
    Put32(nodes, off + 4, op);
    return off;
  }
  // Appends without looking for an equal literal, so a field named twice in a filter stores its
  // name twice.
  std::size_t Literal(const std::vector<std::uint8_t>& bytes) {
    const std::size_t off = lits.size();
    lits.insert(lits.end(), bytes.begin(), bytes.end());
    CheckSize();
    return off;
  }
  // Limits the depth of the written nodes. The check in NewNode is not enough alone, because a
  // bare Boolean field is a leaf in the tree but becomes a comparison here, one level deeper.
  static void Level(int depth) {
    if (depth > kMaxExprDepth) Fail(kMsgExprTooDeep);
  }

  // Only stored and internally calculated fields may appear in a filter; other field kinds are
  // refused by name.
  TFilterField Lookup(std::string_view name) const {
    TFilterField f = owner.dataset_.FieldByName(name);
    if (f.FieldKind != TFieldKind::fkData && f.FieldKind != TFieldKind::fkInternalCalc)
      Fail(kMsgExprBadField, f.Name);
    return f;
  }

  // The node carries both the field number and the offset of the zero-terminated name, which is
  // first passed through the dataset's Translate.
  std::size_t Field(const TFilterField& f) {
    const std::size_t off = Reserve(kFieldNodeSize, kImageField, kOpField);
    Put16(nodes, off + 8, f.FieldNo);
    const std::string name = owner.dataset_.Translate(f.Name);
    std::vector<std::uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    Put16(nodes, off + 10, static_cast<std::uint32_t>(Literal(bytes)));
    return off;
  }

  // The node holds the type, the byte length and the literal's offset. For texts the length
  // includes the closing zero byte.
  std::size_t Const(std::uint8_t type, const std::vector<std::uint8_t>& value) {
    const std::size_t off = Reserve(kConstNodeSize, kImageConst, kOpConst);
    Put16(nodes, off + 8, type);
    Put16(nodes, off + 10, static_cast<std::uint32_t>(value.size()));
    Put16(nodes, off + 12, static_cast<std::uint32_t>(Literal(value)));
    return off;
  }

  // Texts are cut so that they and their zero byte fit a node's value.
  static std::vector<std::uint8_t> TextBytes(std::string_view text) {
    const std::string_view cut = rtl::Utf8Prefix(text, kMaxExprText);
    std::vector<std::uint8_t> bytes(cut.begin(), cut.end());
    bytes.push_back(0);
    return bytes;
  }

  // The field's type, not the constant's, decides the stored form: the text '12' against an
  // integer field becomes the four bytes 0C 00 00 00, and against a string field the text 12 with
  // a zero byte. Values that do not fit the field raise a range error instead of being cut.
  std::size_t TypedConst(const TFilterField& f, const TFilterValue& v) {
    std::vector<std::uint8_t> b;
    switch (f.DataType) {
      case TFieldType::ftString:
        return Const(kFldString, TextBytes(owner.dataset_.Translate(ValueAsText(v, Fs()))));
      case TFieldType::ftSmallint: {
        const std::int64_t n = ValueAsInt(v);
        if (n < -32768 || n > 32767) Fail(kMsgExprRangeError);
        PutLE(b, static_cast<std::uint64_t>(n), 2);
        return Const(kFldSmallInt, b);
      }
      case TFieldType::ftInteger:
      case TFieldType::ftAutoInc: {
        const std::int64_t n = ValueAsInt(v);
        if (n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::int32_t>::max())
          Fail(kMsgExprRangeError);
        PutLE(b, static_cast<std::uint64_t>(n), 4);
        return Const(kFldInteger, b);
      }
      case TFieldType::ftWord: {
        const std::int64_t n = ValueAsInt(v);
        if (n < 0 || n > 65535) Fail(kMsgExprRangeError);
        PutLE(b, static_cast<std::uint64_t>(n), 2);
        return Const(kFldWord, b);
      }
      case TFieldType::ftBoolean:
        // A Boolean takes two bytes, 1 or 0, the same form Condition writes for a field standing
        // alone.
        PutLE(b, ValueAsBool(v) ? 1 : 0, 2);
        return Const(kFldBoolean, b);
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency: {
        const double d = ValueAsFloat(v, Fs());
        std::uint64_t bits;
        // Copies the bit pattern of the double, so that PutLE can write it in a fixed byte order;
        // a numeric cast would lose the fraction.
        std::memcpy(&bits, &d, sizeof bits);
        PutLE(b, bits, 8);
        return Const(kFldFloat, b);
      }
      case TFieldType::ftBCD: {
        // A currency has four decimals, so a field size outside 0 to 4 is brought to the nearer
        // limit before the conversion.
        const int decimals = f.Size < 0 ? 0 : (f.Size > 4 ? 4 : f.Size);
        const rtl::Currency cur = ValueAsCurrency(v, Fs());
        std::int64_t stored = 0;
        // An engine error from the conversion is turned into the range error other types raise, so
        // the caller sees one kind of failure for a constant that is too large.
        try {
          stored = CurrencyToStoredBCD(static_cast<std::uint8_t>(decimals), cur);
        } catch (const EKovrinEngineError&) {
          Fail(kMsgExprRangeError);  // too large for the stored form
        }
        PutLE(b, static_cast<std::uint64_t>(stored), 8);
        // The value fills only the first eight bytes; zeros bring it to the constant's fixed size.
        b.resize(kBCDConstSize, 0);
        return Const(kFldBcd, b);
      }
      case TFieldType::ftDate: {
        std::int64_t day, ms;
        SplitStamp(ValueAsDateTime(v, DateForm::Date, Fs()), day, ms);
        // Only the day is kept, so a time of day given with the constant has no effect.
        PutLE(b, static_cast<std::uint64_t>(day), 4);
        return Const(kFldDate, b);
      }
      case TFieldType::ftTime: {
        std::int64_t day, ms;
        SplitStamp(ValueAsDateTime(v, DateForm::Time, Fs()), day, ms);
        // Only the milliseconds of the day are kept; the day part is dropped.
        PutLE(b, static_cast<std::uint64_t>(ms), 4);
        return Const(kFldTime, b);
      }
      case TFieldType::ftDateTime: {
        std::int64_t day, ms;
        SplitStamp(ValueAsDateTime(v, DateForm::DateTime, Fs()), day, ms);
        // Day and time become one count of milliseconds, held as a double: day 2 and 1000 ms give
        // 2 * 86400000 + 1000 = 172801000.
        const double stamp = static_cast<double>(day * kMSecsPerDayInt + ms);
        std::uint64_t bits;
        std::memcpy(&bits, &stamp, sizeof bits);
        PutLE(b, bits, 8);
        return Const(kFldDateTime, b);
      }
      default:
        Fail(kMsgExprBadField, f.Name);
    }
  }

  // Writes the node for a condition and returns its offset. The node is reserved before its
  // operands, so the root of the tree lands at offset 0, which is why GetFilterData can ignore the
  // result. depth is the number of levels above this node, 0 for the root.
  std::size_t Condition(const TBuilderNode* n, int depth) {
    switch (n->Kind) {
      // A Boolean field is a condition by itself: "Active AND Age > 5" is written as "(Active = 1)
      // AND (Age > 5)". A field of another type has no truth value and is refused.
      case TExprNodeKind::enField: {
        const TFilterField f = Lookup(n->Data.Str);
        if (f.DataType != TFieldType::ftBoolean) Fail(kMsgExprNotBoolean, f.Name);
        Level(depth + 1);
        const std::size_t off = Reserve(kBinaryNodeSize, kImageBinary, kOpEq);
        Put16(nodes, off + 8, static_cast<std::uint32_t>(Field(f)));
        // The implicit true is 1, the form a stored Boolean has, so the
        // index path and record evaluation agree on it.
        Put16(nodes, off + 10, static_cast<std::uint32_t>(Const(kFldBoolean, {1, 0})));
        return off;
      }
      // A constant alone is not a condition, so a filter made only of TRUE or of 5 is refused.
      case TExprNodeKind::enConst:
        Fail(kMsgExprIncorrect);
      case TExprNodeKind::enOperator:
        break;
    }
    const std::uint32_t op = n->Operator;
    // Relies on the six comparison operators having consecutive numbers from kOpEq to kOpLe.
    if (op >= kOpEq && op <= kOpLe) return Compare(n, depth);
    if ((op == kOpAnd || op == kOpOr) && n->Left != nullptr && n->Right != nullptr) {
      Level(depth + 1);
      const std::size_t off = Reserve(kBinaryNodeSize, kImageBinary, op);
      Put16(nodes, off + 8, static_cast<std::uint32_t>(Condition(n->Left, depth + 1)));
      Put16(nodes, off + 10, static_cast<std::uint32_t>(Condition(n->Right, depth + 1)));
      return off;
    }
    if (op == kOpNot && n->Left != nullptr) {
      Level(depth + 1);
      const std::size_t off = Reserve(kUnaryNodeSize, kImageUnary, kOpNot);
      Put16(nodes, off + 8, static_cast<std::uint32_t>(Condition(n->Left, depth + 1)));
      return off;
    }
    Fail(kMsgExprIncorrect);
  }

  // Chooses among four forms: field with field, null test, text compare with case or prefix
  // options, and plain field with constant. The tests run in that order, because a null has no
  // typed constant and the text form must be tried before the plain one.
  std::size_t Compare(const TBuilderNode* n, int depth) {
    const TBuilderNode* l = n->Left;
    const TBuilderNode* r = n->Right;
    std::uint32_t op = n->Operator;
    // A comparison compares values; a parenthesised condition is none.
    if (l == nullptr || r == nullptr || l->Kind == TExprNodeKind::enOperator ||
        r->Kind == TExprNodeKind::enOperator)
      Fail(kMsgExprIncorrect);
    // The node forms below expect the field on the left. Swapping the sides must also mirror the
    // order operators: "5 < Age" becomes "Age > 5". Equal and not equal read the same both ways
    // and keep their operator.
    if (r->Kind == TExprNodeKind::enField && l->Kind != TExprNodeKind::enField) {
      std::swap(l, r);
      switch (op) {
        case kOpGt:
          op = kOpLt;
          break;
        case kOpLt:
          op = kOpGt;
          break;
        case kOpGe:
          op = kOpLe;
          break;
        case kOpLe:
          op = kOpGe;
          break;
        default:
          break;
      }
    }
    // The left side names the field even when it is a constant, which happens when neither side is
    // a field: in "'Age' = 5" the quoted text is looked up as a field name.
    const TFilterField f = Lookup(ValueAsText(l->Data, Fs()));
    Level(depth + 1);
    if (r->Kind == TExprNodeKind::enField) {
      const TFilterField g = Lookup(r->Data.Str);
      const std::size_t off = Reserve(kBinaryNodeSize, kImageBinary, op);
      Put16(nodes, off + 8, static_cast<std::uint32_t>(Field(f)));
      Put16(nodes, off + 10, static_cast<std::uint32_t>(Field(g)));
      return off;
    }
    if (r->Data.Kind == TFilterValue::TKind::Null) {
      // Null has no order, so only "= NULL" and "<> NULL" are accepted; they become one-operand
      // nodes without a constant.
      if (op != kOpEq && op != kOpNe) Fail(kMsgExprBadNullTest);
      const std::size_t off =
          Reserve(kUnaryNodeSize, kImageUnary, op == kOpEq ? kOpIsNull : kOpIsNotNull);
      Put16(nodes, off + 8, static_cast<std::uint32_t>(Field(f)));
      return off;
    }
    if ((op == kOpEq || op == kOpNe) && f.DataType == TFieldType::ftString) {
      std::string text = ValueAsText(r->Data, Fs());
      // An empty text has no prefix to match and goes to the plain comparison below, even when
      // Partial is set.
      if (!text.empty()) {
        const bool ci = owner.options_.Contains(TFilterOption::foCaseInsensitive);
        bool partial = n->Partial;
        // A trailing star asks for a prefix match: 'Sm*' becomes the text Sm with partial set. The
        // size test keeps a lone '*' as an ordinary character, since removing it would leave an
        // empty prefix.
        if (!partial && !owner.options_.Contains(TFilterOption::foNoPartialCompare) &&
            text.size() >= 2 && text.back() == '*') {
          text.pop_back();
          partial = true;
        }
        if (ci || partial) {
          const std::vector<std::uint8_t> bytes = TextBytes(text);
          const std::size_t off = Reserve(kCompareNodeSize, kImageCompare, op);
          Put16(nodes, off + 8, ci ? 1 : 0);
          // The prefix length counts bytes without the closing zero, so Sm gives 2; 0 means that
          // the whole text is compared. It is taken after TextBytes has cut the text, so it never
          // exceeds what is stored.
          Put16(nodes, off + 10, partial ? static_cast<std::uint32_t>(bytes.size() - 1) : 0);
          Put16(nodes, off + 12, static_cast<std::uint32_t>(Field(f)));
          Put16(nodes, off + 14, static_cast<std::uint32_t>(Const(kFldString, bytes)));
          return off;
        }
      }
    }
    const std::size_t off = Reserve(kBinaryNodeSize, kImageBinary, op);
    Put16(nodes, off + 8, static_cast<std::uint32_t>(Field(f)));
    Put16(nodes, off + 10, static_cast<std::uint32_t>(TypedConst(f, r->Data)));
    return off;
  }
};

// ---------------------------------------------------------------------------
// TFilterExpr

TFilterExpr::TFilterExpr(const TFilterDataSet& dataset, db::TFilterOptions options)
    : dataset_(dataset), options_(options) {}

TFilterExpr::~TFilterExpr() = default;

// The expression owns the node; the returned pointer stays valid as long as the expression, since
// growth of nodes_ moves only the owning pointers. Children must come from the same expression,
// because nodes only borrow them.
TBuilderNode* TFilterExpr::NewNode(TExprNodeKind kind, std::uint32_t op, TFilterValue data,
                                   TBuilderNode* left, TBuilderNode* right) {
  auto node = std::make_unique<TBuilderNode>();
  node->Kind = kind;
  node->Operator = op;
  node->Data = std::move(data);
  node->Left = left;
  node->Right = right;
  if (kind == TExprNodeKind::enOperator) {
    // Depth is kept up while building, so a tree that is too deep fails here, before the Writer
    // recurses through it. Chains lean to the left: each further OR in "A = 1 OR B = 2 OR C = 3"
    // adds a level.
    node->Depth =
        1 + std::max(left != nullptr ? left->Depth : 0, right != nullptr ? right->Depth : 0);
    if (node->Depth > kMaxExprDepth) Fail(kMsgExprTooDeep);
  }
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

TBuilderNode* TFilterExpr::NewCompareNode(std::string_view field_name, std::uint32_t op,
                                          TFilterValue value) {
  TBuilderNode* field =
      NewNode(TExprNodeKind::enField, 0, TFilterValue::String(field_name), nullptr, nullptr);
  TBuilderNode* constant = NewNode(TExprNodeKind::enConst, 0, std::move(value), nullptr, nullptr);
  return NewNode(TExprNodeKind::enOperator, op, {}, field, constant);
}

// The returned reference is to image_, so it lasts until the next call or the end of this
// expression. image_ is emptied first and filled only at the end; if writing fails, no older image
// remains in it.
const std::vector<std::uint8_t>& TFilterExpr::GetFilterData(TBuilderNode* root) {
  image_.clear();
  if (root == nullptr) Fail(kMsgExprIncorrect);
  Writer w{*this, {}, {}};
  w.Condition(root, 0);
  const std::size_t total = kImageHeaderSize + w.nodes.size() + w.lits.size();
  std::vector<std::uint8_t> image(kImageHeaderSize);
  Writer::Put16(image, 0, 0);
  Writer::Put16(image, 2, static_cast<std::uint32_t>(total));
  Writer::Put16(image, 4, 0xFFFF);
  // The two start positions, of the nodes and of the literals, are what turn the relative offsets
  // inside nodes into places in the whole image.
  Writer::Put16(image, 6, static_cast<std::uint32_t>(kImageHeaderSize));
  Writer::Put16(image, 8, static_cast<std::uint32_t>(kImageHeaderSize + w.nodes.size()));
  image.insert(image.end(), w.nodes.begin(), w.nodes.end());
  image.insert(image.end(), w.lits.begin(), w.lits.end());
  image_ = std::move(image);
  return image_;
}

// ---------------------------------------------------------------------------
// TExprParser

namespace {

// Narrower than IsSymbolChar: a digit may continue a name but not begin one, so "5" is read as a
// number and "F5" as a symbol.
bool IsSymbolStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 129 && c <= 254);
}

// From 0x80 up every byte continues a symbol, so UTF-8 names stay whole.
bool IsSymbolChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

// Accepts signs and exponent letters anywhere, so that 1E-5 stays one token. The form is not
// checked here: "3-1" is also one token, and it is judged only when the constant is converted for
// its field.
bool IsNumberChar(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Longest text a string token keeps; the rest is read and dropped.
constexpr std::size_t kMaxTokenText = 256;

}  // namespace

// Parses and builds the image at once, so an object that exists has a complete filter. An empty
// text is an error, as ParseExpr needs at least one operand.
TExprParser::TExprParser(const TFilterDataSet& dataset, std::string_view text,
                         db::TFilterOptions options)
    : filter_(std::make_unique<TFilterExpr>(dataset, options)) {
  // A zero byte ends the text.
  text_ = std::string(text.substr(0, std::min(text.size(), ::strnlen(text.data(), text.size()))));
  // The parse methods expect the current token to be loaded already and leave the first token they
  // did not use, so one token must be read before the first call.
  NextToken();
  TBuilderNode* root = ParseExpr();
  // Catches leftovers that no rule took: in "Age > 5 6" the parser stops at the 6.
  if (token_ != TToken::etEnd) Fail(kMsgExprTermination);
  // Points into filter_, which must therefore live as long as data_ is used.
  data_ = &filter_->GetFilterData(root);
}

TExprParser::~TExprParser() = default;

// Skips blanks and control characters, then loads token_ and token_string_ and moves pos_ past the
// token. Reading beyond the text gives 0, which belongs to no character class, so the scanning
// loops stop there without a bounds test of their own.
void TExprParser::NextToken() {
  token_string_.clear();
  const auto at = [this](std::size_t i) -> unsigned char {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  };
  while (at(pos_) >= 1 && at(pos_) <= 32) ++pos_;
  token_start_ = pos_;
  const unsigned char c = at(pos_);
  if (c == 0) {
    token_ = TToken::etEnd;
    return;
  }
  if (IsSymbolStart(c)) {
    while (IsSymbolChar(at(pos_))) ++pos_;
    token_string_ = text_.substr(token_start_, pos_ - token_start_);
    token_ = TToken::etSymbol;
    return;
  }
  switch (c) {
    case '[': {
      // The first closing bracket ends the name; there is no way to escape one. Blanks are kept,
      // so [Order Date] is a single name.
      const std::size_t close = text_.find(']', pos_ + 1);
      if (close == std::string::npos) Fail(kMsgExprNameTerm);
      token_string_ = text_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      token_ = TToken::etName;
      return;
    }
    case '\'': {
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) Fail(kMsgExprStringTerm);
        if (text_[pos_] == '\'') {
          // A doubled quote stands for one: 'O''Brien' gives O'Brien. The first of the pair is
          // skipped and the second is stored below like an ordinary character.
          if (at(pos_ + 1) != '\'') {
            ++pos_;
            break;
          }
          ++pos_;
        }
        // Characters past the limit are still scanned, since the closing quote must be found for
        // the next token to begin in the right place.
        if (token_string_.size() < kMaxTokenText) token_string_.push_back(text_[pos_]);
        ++pos_;
      }
      token_string_ = std::string(rtl::Utf8Prefix(token_string_, kMaxTokenText));
      token_ = TToken::etLiteral;
      return;
    }
    case '(':
      ++pos_;
      token_ = TToken::etLParen;
      break;
    case ')':
      ++pos_;
      token_ = TToken::etRParen;
      break;
    case '=':
      ++pos_;
      token_ = TToken::etEQ;
      break;
    case '<':
      ++pos_;
      // The two-character operators are tried first; otherwise "<=" would be read as "<" followed
      // by a stray "=".
      if (at(pos_) == '>') {
        ++pos_;
        token_ = TToken::etNE;
      } else if (at(pos_) == '=') {
        ++pos_;
        token_ = TToken::etLE;
      } else {
        token_ = TToken::etLT;
      }
      break;
    case '>':
      ++pos_;
      if (at(pos_) == '=') {
        ++pos_;
        token_ = TToken::etGE;
      } else {
        token_ = TToken::etGT;
      }
      break;
    default:
      // A minus may begin a number, but a plus or a point may not, so "+5" and ".5" are reported
      // as invalid characters. Numbers and quoted texts both become literals, so 5 and '5' are
      // equal to the parser.
      if ((c >= '0' && c <= '9') || c == '-') {
        while (IsNumberChar(at(pos_))) ++pos_;
        token_string_ = text_.substr(token_start_, pos_ - token_start_);
        token_ = TToken::etLiteral;
        return;
      }
      Fail(kMsgExprInvalidChar, std::string(1, static_cast<char>(c)));
  }
  // Reached only by operators and parentheses; their text is kept so that Expected can show it in
  // an error.
  token_string_ = text_.substr(token_start_, pos_ - token_start_);
}

// Only a bare word can be an operator: [OR] is a name token and 'OR' a literal, so neither
// matches.
bool TExprParser::TokenSymbolIs(std::string_view word) const {
  return token_ == TToken::etSymbol && SameWord(token_string_, word);
}

void TExprParser::Expected(std::string_view message) const {
  const std::string found =
      token_ == TToken::etEnd ? std::string(kTextNothing) : "'" + token_string_ + "'";
  Fail(message, found);
}

// Lowest precedence, so "A OR B AND C" groups as A OR (B AND C), with AND taken by ParseExpr2. The
// loop groups repeated ORs from the left.
TBuilderNode* TExprParser::ParseExpr() {
  TBuilderNode* left = ParseExpr2();
  while (TokenSymbolIs("OR")) {
    NextToken();
    TBuilderNode* right = ParseExpr2();
    left = filter_->NewNode(TExprNodeKind::enOperator, kOpOr, {}, left, right);
  }
  return left;
}

TBuilderNode* TExprParser::ParseExpr2() {
  TBuilderNode* left = ParseExpr3();
  while (TokenSymbolIs("AND")) {
    NextToken();
    TBuilderNode* right = ParseExpr3();
    left = filter_->NewNode(TExprNodeKind::enOperator, kOpAnd, {}, left, right);
  }
  return left;
}

// NOT covers one comparison: "NOT A = 1 AND B = 2" means (NOT A = 1) AND B = 2. A second NOT right
// after the first is read as a field name, so it needs parentheses.
TBuilderNode* TExprParser::ParseExpr3() {
  if (TokenSymbolIs("NOT")) {
    NextToken();
    TBuilderNode* operand = ParseExpr4();
    return filter_->NewNode(TExprNodeKind::enOperator, kOpNot, {}, operand, nullptr);
  }
  return ParseExpr4();
}

// Takes at most one comparison; in "A = B = C" the second sign is left over and ends the parse
// with an error. Without a comparison sign the operand is returned as it is, which lets a Boolean
// field or a parenthesised condition stand alone.
TBuilderNode* TExprParser::ParseExpr4() {
  TBuilderNode* left = ParseExpr5();
  std::uint32_t op = 0;
  switch (token_) {
    case TToken::etEQ:
      op = kOpEq;
      break;
    case TToken::etNE:
      op = kOpNe;
      break;
    case TToken::etGT:
      op = kOpGt;
      break;
    case TToken::etLT:
      op = kOpLt;
      break;
    case TToken::etGE:
      op = kOpGe;
      break;
    case TToken::etLE:
      op = kOpLe;
      break;
    default:
      return left;
  }
  NextToken();
  TBuilderNode* right = ParseExpr5();
  return filter_->NewNode(TExprNodeKind::enOperator, op, {}, left, right);
}

// Reads one operand. Constants keep their text or a plain number here, because the field they
// belong to, and so their final type, is known only to the Writer.
TBuilderNode* TExprParser::ParseExpr5() {
  TBuilderNode* result = nullptr;
  switch (token_) {
    case TToken::etSymbol:
      if (SameWord(token_string_, "NULL")) {
        result =
            filter_->NewNode(TExprNodeKind::enConst, 0, TFilterValue::Null(), nullptr, nullptr);
      } else if (SameWord(token_string_, kTextTrue)) {
        result =
            filter_->NewNode(TExprNodeKind::enConst, 0, TFilterValue::Integer(1), nullptr, nullptr);
      } else if (SameWord(token_string_, kTextFalse)) {
        result =
            filter_->NewNode(TExprNodeKind::enConst, 0, TFilterValue::Integer(0), nullptr, nullptr);
      } else {
        result = filter_->NewNode(TExprNodeKind::enField, 0, TFilterValue::String(token_string_),
                                  nullptr, nullptr);
      }
      break;
    // A bracketed name is always a field, so [NULL] or [True] reaches a field whose name is a
    // reserved word.
    case TToken::etName:
      result = filter_->NewNode(TExprNodeKind::enField, 0, TFilterValue::String(token_string_),
                                nullptr, nullptr);
      break;
    case TToken::etLiteral:
      result = filter_->NewNode(TExprNodeKind::enConst, 0, TFilterValue::String(token_string_),
                                nullptr, nullptr);
      break;
    case TToken::etLParen:
      // Parentheses are the only recursion of the parser; cap it.
      if (++nesting_ > kMaxExprDepth) Fail(kMsgExprTooDeep);
      NextToken();
      result = ParseExpr();
      if (token_ != TToken::etRParen) Expected(kMsgExprNoRParen);
      // Counts the parentheses open now, not all of them: "(A = 1) AND (B = 2)" never goes above
      // 1.
      --nesting_;
      break;
    default:
      Expected(kMsgExprExpected);
  }
  // Steps past the operand, or past the closing parenthesis, so that the callers find the
  // following operator as the current token.
  NextToken();
  return result;
}

// ---------------------------------------------------------------------------
// Locate

std::vector<std::uint8_t> BuildLocateFilter(const TFilterDataSet& dataset,
                                            const std::vector<std::string>& field_names,
                                            const std::vector<TFilterValue>& values,
                                            bool case_insensitive, bool partial_key) {
  // The check for an empty list also guarantees that last is set when the partial key is applied
  // below.
  if (field_names.empty() || field_names.size() != values.size()) Fail(kMsgExprIncorrect);
  // A star at the end of a searched value must match as a star; only partial_key may ask for a
  // prefix match here.
  db::TFilterOptions options(TFilterOption::foNoPartialCompare);
  if (case_insensitive) options = options | TFilterOption::foCaseInsensitive;
  TFilterExpr expr(dataset, options);
  TBuilderNode* root = nullptr;
  TBuilderNode* last = nullptr;
  for (std::size_t i = 0; i < field_names.size(); ++i) {
    // A null value becomes a test for an empty field, since Compare turns "= NULL" into one.
    last = expr.NewCompareNode(field_names[i], kOpEq, values[i]);
    root = root == nullptr ? last : expr.NewNode(TExprNodeKind::enOperator, kOpAnd, {}, root, last);
  }
  // Only the last field may match by prefix: City 'Oslo' and Name 'Sm' find a record with exactly
  // Oslo and a name beginning with Sm. The flag has no effect when the last field is not a string
  // or its value is empty.
  if (partial_key) last->Partial = true;
  // Returned as a copy, because the image belongs to expr and ends with this function.
  return expr.GetFilterData(root);
}

}  // namespace vellora::engine
