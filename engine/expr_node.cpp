/*
 * Evaluates expression trees and rates how far an index can serve them. Eval walks a tree
 * recursively, computes operands into temporary nodes and hands them to EvalUnary, EvalBinary,
 * EvalCompare, EvalFunction or EvalPattern, which write into a result node. That result starts as
 * a copy of the evaluated node, so its DataType is in place before a value is stored. Values live
 * in a byte area read through typed accessors, and DataType tells which accessor fits.
 * ExprIndexLevel is a separate pass that records levels in the tree and may swap the sides of an
 * AND.
 */
#include "engine/expr_node.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/collation.h"
#include "engine/engine_error.h"
#include "engine/stored_bcd.h"
#include "engine/text_helpers.h"
#include "engine/value_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {

// Currency arithmetic runs in 128 bits so that products and quotients are
// checked before they are narrowed back to 64.
__extension__ typedef __int128 Int128;

// ---------------------------------------------------------------------------
// Value area codecs

namespace {

// Builds the number byte by byte, so the stored layout does not depend on the host's byte order or
// alignment. The bytes 0xE8, 0x03 give 1000.
template <typename U>
U LoadLE(const std::array<std::uint8_t, kExprValueSize>& v) {
  U out = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) out |= static_cast<U>(U{v[i]} << (8 * i));
  return out;
}

// Writes sizeof(U) bytes and leaves the rest of the area as it was, so a value must be read back
// with the width it was stored with.
template <typename U>
void StoreLE(std::array<std::uint8_t, kExprValueSize>& v, U x) {
  for (std::size_t i = 0; i < sizeof(U); ++i) v[i] = static_cast<std::uint8_t>(x >> (8 * i));
}

}  // namespace

std::int16_t TExprNode::I16() const {
  return static_cast<std::int16_t>(LoadLE<std::uint16_t>(Value));
}
std::uint16_t TExprNode::U16() const {
  return LoadLE<std::uint16_t>(Value);
}
std::int32_t TExprNode::I32() const {
  return static_cast<std::int32_t>(LoadLE<std::uint32_t>(Value));
}
std::int64_t TExprNode::I64() const {
  return static_cast<std::int64_t>(LoadLE<std::uint64_t>(Value));
}
double TExprNode::F64() const {
  const std::uint64_t bits = LoadLE<std::uint64_t>(Value);
  double d;
  // Copies the bit pattern; a cast from the integer would convert its numeric value instead.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
void TExprNode::SetI16(std::int16_t v) {
  StoreLE<std::uint16_t>(Value, static_cast<std::uint16_t>(v));
}
void TExprNode::SetU16(std::uint16_t v) {
  StoreLE<std::uint16_t>(Value, v);
}
void TExprNode::SetI32(std::int32_t v) {
  StoreLE<std::uint32_t>(Value, static_cast<std::uint32_t>(v));
}
void TExprNode::SetI64(std::int64_t v) {
  StoreLE<std::uint64_t>(Value, static_cast<std::uint64_t>(v));
}
void TExprNode::SetF64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  StoreLE<std::uint64_t>(Value, bits);
}

// The view points into Value and holds until the value area changes or the node goes away. Without
// a terminator it covers the whole area.
std::string_view TExprNode::Text() const {
  const auto* p = reinterpret_cast<const char*>(Value.data());
  return std::string_view(p, ::strnlen(p, kExprValueSize));
}

// The text must not point into this node's own Value, which is cleared before the copy. Clearing
// first leaves zeros after the text, so Text finds its end and no bytes of a longer former value
// remain.
void TExprNode::SetText(std::string_view text) {
  const std::string_view cut = rtl::Utf8Prefix(text, kMaxExprText);
  Value.fill(0);
  std::memcpy(Value.data(), cut.data(), cut.size());
}

// Copies everything but Left and Right; the target keeps its own children until the caller resets
// them. A field added to the node must be added here too, or both tree copies and evaluation
// results lose it.
void CopyNodeFields(const TExprNode& from, TExprNode& to) {
  to.Kind = from.Kind;
  to.Operator = from.Operator;
  to.Level = from.Level;
  to.FieldName = from.FieldName;
  to.FieldNumber = from.FieldNumber;
  to.Value = from.Value;
  to.Null = from.Null;
  to.PartialLength = from.PartialLength;
  to.CaseInsensitive = from.CaseInsensitive;
  to.DataType = from.DataType;
  to.Size = from.Size;
  to.Scale = from.Scale;
}

// The copy shares no node with the source, so either tree can be changed or freed without touching
// the other.
TExprTree CopyExprTree(const TExprNode* node) {
  if (node == nullptr) return nullptr;
  auto copy = std::make_unique<TExprNode>();
  CopyNodeFields(*node, *copy);
  copy->Left = CopyExprTree(node->Left.get());
  copy->Right = CopyExprTree(node->Right.get());
  return copy;
}

// Leaves the caller's handle null, so calling it again does nothing.
void FreeExprTree(TExprTree& node) {
  node.reset();
}

// Recognises upper-casing applied directly to a field; the index pass uses it to ask for a
// case-insensitive index.
bool IsUpperOfField(const TExprNode* node) {
  return node != nullptr && node->Kind == kExprFunction && node->Operator == kOpUpper &&
         node->Left != nullptr && node->Left->Kind == kExprField;
}

// ---------------------------------------------------------------------------
// Evaluation steps

namespace {

bool IsIntType(std::uint8_t t) {
  return t == kFldSmallInt || t == kFldInteger || t == kFldWord;
}
bool IsNumType(std::uint8_t t) {
  return IsIntType(t) || t == kFldFloat || t == kFldBcd;
}

// Callers check IsIntType first, because the default reads four bytes whatever the type. The bytes
// 0xFF, 0xFF are -1 as a small integer but 65535 as a word.
std::int64_t IntOf(const TExprNode& n) {
  switch (n.DataType) {
    case kFldSmallInt:
      return n.I16();
    case kFldWord:
      return n.U16();
    default:
      return n.I32();
  }
}

// Expects a numeric type; anything that is neither float nor BCD is read through IntOf.
double DoubleOf(const TExprNode& n) {
  if (n.DataType == kFldFloat) return n.F64();
  if (n.DataType == kFldBcd) return StoredBCDToFloat(n.I64());
  return static_cast<double>(IntOf(n));
}

// Returns -1, 0 or 1. An unordered pair, such as one with a NaN, gives 0.
template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool Decide(std::uint32_t op, int c) {
  switch (op) {
    case kOpEq:
      return c == 0;
    case kOpNe:
      return c != 0;
    case kOpGt:
      return c > 0;
    case kOpLt:
      return c < 0;
    case kOpGe:
      return c >= 0;
    default:
      return c <= 0;  // kOpLe
  }
}

// Writes only the two-byte value; Null and DataType of the node stay as they are.
void SetBool(TExprNode& r, bool v) {
  r.SetU16(v ? kBoolTrue : 0);
}

// Results of other types pass unchanged, so evaluators can call this last whatever they produced.
void Normalize(TExprNode& r) {
  if (r.DataType == kFldBoolean) r.SetU16(NormalizeBoolean(r.U16()));
}

// Compares two node texts as the table's collation does. Both value areas
// are 255 bytes, so any count up to 255 stays inside them.
int CompareTexts(const TExprNode& a, const TExprNode& b, bool case_insensitive, std::uint8_t length,
                 std::uint16_t language_id, std::uint16_t sort_id) {
  const auto view = [](const TExprNode& n) {
    return std::string_view(reinterpret_cast<const char*>(n.Value.data()), kExprValueSize);
  };
  return CompareStrings(language_id, sort_id, view(a), case_insensitive, length, view(b));
}

// The pair rules of the six comparisons; false when the pair has none.
bool CompareValues(const TExprNode& a, const TExprNode& b, std::uint16_t language_id,
                   std::uint16_t sort_id, int& c) {
  const std::uint8_t ta = a.DataType, tb = b.DataType;
  if (ta == kFldString && tb == kFldString) {
    c = CompareTexts(a, b, false, 0, language_id, sort_id);
    return true;
  }
  if (IsNumType(ta) && IsNumType(tb)) {
    if (ta == kFldBcd && tb == kFldBcd) {
      // The scaled form counts ten-thousandths, so 1.5 is 15000 and the comparison is exact
      // integer work.
      c = Cmp(StoredBCDToCurrency(a.I64()).scaled, StoredBCDToCurrency(b.I64()).scaled);
    } else if (ta == kFldBcd || tb == kFldBcd) {
      const bool left_bcd = ta == kFldBcd;
      const TExprNode& bcd = left_bcd ? a : b;
      const TExprNode& other = left_bcd ? b : a;
      const std::int64_t cur = StoredBCDToCurrency(bcd.I64()).scaled;
      int cc;
      if (other.DataType == kFldFloat) {
        // The float is brought to the same scale: 2.5 becomes 25000.0.
        cc = Cmp(static_cast<double>(cur), other.F64() * 10000.0);
      } else {
        // A 32-bit integer times 10000 fits easily in 64 bits, so this cannot overflow.
        cc = Cmp<std::int64_t>(cur, IntOf(other) * 10000);
      }
      // cc compares the BCD side with the other one, so its sign turns when the BCD is on the
      // right. For 3 against BCD 2.5, 25000 against 30000 gives -1, and c becomes 1.
      c = left_bcd ? cc : -cc;
    } else if (ta == kFldFloat || tb == kFldFloat) {
      c = Cmp(DoubleOf(a), DoubleOf(b));
    } else {
      c = Cmp(IntOf(a), IntOf(b));
    }
    return true;
  }
  if (ta == kFldDate && tb == kFldDate) {
    c = Cmp(a.I32(), b.I32());
    return true;
  }
  if (ta == kFldDate && tb == kFldDateTime) {
    // A date counts days and a date-time counts milliseconds. The day number is widened to 64 bits
    // before the multiplication, since the product would overflow 32 bits after a few weeks' worth
    // of days.
    c = Cmp(static_cast<double>(std::int64_t{a.I32()} * kMSecsPerDayInt), b.F64());
    return true;
  }
  if (ta == kFldDateTime && tb == kFldDate) {
    c = Cmp(a.F64(), static_cast<double>(std::int64_t{b.I32()} * kMSecsPerDayInt));
    return true;
  }
  if (ta == kFldDateTime && tb == kFldDateTime) {
    c = Cmp(a.F64(), b.F64());
    return true;
  }
  if (ta == kFldTime && tb == kFldTime) {
    c = Cmp(a.I32(), b.I32());
    return true;
  }
  // c is not set for such a pair, so the caller must not use it.
  return false;
}

// Null rule of = and <>, and the nulls of the four order comparisons
// (false whenever a side is null). True when it decided the result.
bool NullRule(std::uint32_t op, const TExprNode& a, const TExprNode& b, TExprNode& r) {
  // Two nulls count as equal, and a null differs from a present value. The outcome is a plain true
  // or false, not a null.
  const bool an = a.Null != 0, bn = b.Null != 0;
  if (!an && !bn) return false;
  if (op == kOpEq)
    SetBool(r, an && bn);
  else if (op == kOpNe)
    SetBool(r, an != bn);
  else
    SetBool(r, false);
  return true;
}

// Adds in unsigned arithmetic, where overflow is defined, and keeps the low 32 bits: 2147483647
// plus 1 ends as -2147483648 once the caller casts it.
std::uint32_t WrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Stores a currency result as BCD with the given scale; an overflow of the
// 64-bit currency range gives a null result rather than a wrapped value.
void StoreCurrencyResult(Int128 cur, std::uint8_t scale, TExprNode& r) {
  if (cur > std::numeric_limits<std::int64_t>::max() ||
      cur < std::numeric_limits<std::int64_t>::min()) {
    r.Null = 1;
    return;
  }
  // The range check above makes this narrowing lossless. A null result returned earlier and left
  // the value area untouched.
  r.SetI64(CurrencyToStoredBCD(scale, rtl::Currency{static_cast<std::int64_t>(cur)}));
}

// Truncates toward zero, so the rest has the sign of the input: 1.25 days give day 1 and a quarter
// day, -1.25 days give day -1 and minus a quarter day. Multiplying day back and adding rest
// restores the input.
void SplitDateTime(double ms, double& day, double& rest) {
  day = std::trunc(ms / static_cast<double>(kMSecsPerDayInt));
  rest = ms - day * static_cast<double>(kMSecsPerDayInt);
}

// Tries the text, date and time pairs first and falls through to the numeric rules. The width
// written follows the operand types, while the caller must already have set the matching DataType
// on r. A pair without a rule leaves r as it was.
void Arithmetic(std::uint32_t op, const TExprNode& a, const TExprNode& b, TExprNode& r) {
  const std::uint8_t ta = a.DataType, tb = b.DataType;
  const bool ia = IsIntType(ta), ib = IsIntType(tb);
  if (op == kOpAdd) {
    if (ta == kFldString && tb == kFldString) {
      std::string s(a.Text());
      s.append(b.Text());
      r.SetText(s);
      return;
    }
    // The integer counts days for a date and milliseconds for a time.
    if ((ta == kFldDate || ta == kFldTime) && ib) {
      r.SetI32(static_cast<std::int32_t>(WrapAdd(a.I32(), IntOf(b))));
      return;
    }
    if ((tb == kFldDate || tb == kFldTime) && ia) {
      r.SetI32(static_cast<std::int32_t>(WrapAdd(b.I32(), IntOf(a))));
      return;
    }
    // The integer adds whole days and keeps the time of day: day 1 at 06:00 plus 2 gives day 3 at
    // 06:00. Either operand may be the date-time, hence the two references.
    if ((ta == kFldDateTime && ib) || (tb == kFldDateTime && ia)) {
      const TExprNode& dt = ta == kFldDateTime ? a : b;
      const TExprNode& n = ta == kFldDateTime ? b : a;
      double day, rest;
      SplitDateTime(dt.F64(), day, rest);
      r.SetF64((day + static_cast<double>(IntOf(n))) * static_cast<double>(kMSecsPerDayInt) + rest);
      return;
    }
  }
  if (op == kOpSubtract) {
    // Gives days between two dates, or milliseconds between two times.
    if ((ta == kFldDate && tb == kFldDate) || (ta == kFldTime && tb == kFldTime)) {
      r.SetI32(static_cast<std::int32_t>(WrapAdd(a.I32(), -std::int64_t{b.I32()})));
      return;
    }
    if ((ta == kFldDate || ta == kFldTime) && ib) {
      r.SetI32(static_cast<std::int32_t>(WrapAdd(a.I32(), -IntOf(b))));
      return;
    }
    if (ta == kFldDateTime) {
      double day, rest;
      SplitDateTime(a.F64(), day, rest);
      if (tb == kFldDate) {
        // Only the day part takes part, so the time of day does not affect the difference.
        r.SetI32(static_cast<std::int32_t>(static_cast<std::int64_t>(day) - b.I32()));
        return;
      }
      if (tb == kFldTime) {
        // Only the time of day takes part, less the time operand's milliseconds.
        r.SetI32(static_cast<std::int32_t>(static_cast<std::int64_t>(rest) - b.I32()));
        return;
      }
      if (ib) {
        r.SetF64((day - static_cast<double>(IntOf(b))) * static_cast<double>(kMSecsPerDayInt) +
                 rest);
        return;
      }
      if (tb == kFldDateTime) {
        // The difference stays in milliseconds; it is not turned into days.
        r.SetF64(a.F64() - b.F64());
        return;
      }
    }
  }
  // From here on both sides are numeric; other pairs leave the result unchanged.
  if (!IsNumType(ta) || !IsNumType(tb)) return;
  const bool ba = ta == kFldBcd, bb = tb == kFldBcd;
  const bool fa = ta == kFldFloat, fb = tb == kFldFloat;
  if (op == kOpDivide) {
    if ((ba || bb) && !fa && !fb) {
      // An integer side stays unscaled here, unlike in the sum and product code below. The three
      // quotients therefore need different factors to end up in ten-thousandths.
      const Int128 ca = ba ? StoredBCDToCurrency(a.I64()).scaled : IntOf(a);
      const Int128 cb = bb ? StoredBCDToCurrency(b.I64()).scaled : IntOf(b);
      // Must precede the integer divisions below; a zero divisor gives a null result.
      if (cb == 0) {
        r.Null = 1;
        return;
      }
      // Integer by BCD, 5 / 2.5: 5 * 100000000 / 25000 is 20000, or 2. BCD by BCD, 7.5 / 2.5:
      // 75000 * 10000 / 25000 is 30000, or 3. BCD by integer, 7.5 / 3: 75000 / 3 is 25000, or 2.5.
      // Remainders are dropped, and the left BCD's scale wins when both sides have one.
      if (!ba)
        StoreCurrencyResult(ca * 100000000 / cb, b.Scale, r);
      else if (bb)
        StoreCurrencyResult(ca * 10000 / cb, a.Scale, r);
      else
        StoreCurrencyResult(ca / cb, a.Scale, r);
      return;
    }
    // Two integers also come here, so 7 / 2 is stored as the double 3.5.
    const double db = DoubleOf(b);
    if (db == 0.0) {
      r.Null = 1;
      return;
    }
    r.SetF64(DoubleOf(a) / db);
    return;
  }
  if (op != kOpAdd && op != kOpSubtract && op != kOpMultiply) return;
  // Integer results are 32-bit and wrap: 65536 * 65536 keeps the low half, which is 0.
  if (ia && ib) {
    const std::int64_t x = IntOf(a), y = IntOf(b);
    std::uint32_t v;
    if (op == kOpAdd)
      v = WrapAdd(x, y);
    else if (op == kOpSubtract)
      v = WrapAdd(x, -y);
    else
      v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y));
    r.SetI32(static_cast<std::int32_t>(v));
    return;
  }
  if ((ba || bb) && !fa && !fb) {
    const Int128 ca = ba ? StoredBCDToCurrency(a.I64()).scaled : Int128{IntOf(a)} * 10000;
    const Int128 cb = bb ? StoredBCDToCurrency(b.I64()).scaled : Int128{IntOf(b)} * 10000;
    // The left side's scale is used if it is BCD, otherwise the right side's.
    const std::uint8_t scale = ba ? a.Scale : b.Scale;
    Int128 v;
    if (op == kOpAdd)
      v = ca + cb;
    else if (op == kOpSubtract)
      v = ca - cb;
    else if (ba && bb)
      v = ca * cb / 10000;
    else
      v = ba ? ca * IntOf(b) : IntOf(a) * cb;
    StoreCurrencyResult(v, scale, r);
    return;
  }
  // The sum is formed in ten-thousandths and then scaled down, so its last bits can differ from a
  // plain sum of doubles. BCD plus float, with the BCD on the left, takes the general path below.
  if (fa && bb && op == kOpAdd) {
    r.SetF64((static_cast<double>(StoredBCDToCurrency(b.I64()).scaled) + a.F64() * 10000.0) /
             10000.0);
    return;
  }
  const double x = DoubleOf(a), y = DoubleOf(b);
  r.SetF64(op == kOpAdd ? x + y : op == kOpSubtract ? x - y : x * y);
}

}  // namespace

// The result must come with its DataType set, since the operators write just the value. Negate and
// plus choose the stored width from the operand's type, so the two types have to match.
void EvalUnary(std::uint32_t op, const TExprNode& a, TExprNode& result) {
  switch (op) {
    case kOpIsNull:
      SetBool(result, a.Null != 0);
      break;
    case kOpIsNotNull:
      SetBool(result, a.Null == 0);
      break;
    case kOpNot:
      SetBool(result, a.U16() == 0);
      break;
    case kOpNegate:
    case kOpPlus: {
      const bool neg = op == kOpNegate;
      switch (a.DataType) {
        case kFldDate:
        case kFldInteger:
        case kFldTime:
          // Negates in unsigned arithmetic, so the smallest integer maps to itself instead of
          // overflowing.
          result.SetI32(static_cast<std::int32_t>(neg ? 0u - static_cast<std::uint32_t>(a.I32())
                                                      : static_cast<std::uint32_t>(a.I32())));
          break;
        case kFldSmallInt:
        case kFldWord:
          // One two-byte path serves both types: negating 1 stores 65535, which reads as -1 in a
          // small integer.
          result.SetU16(static_cast<std::uint16_t>(neg ? 0u - a.U16() : a.U16()));
          break;
        case kFldFloat:
        case kFldDateTime:
          result.SetF64(neg ? -a.F64() : a.F64());
          break;
        case kFldBcd: {
          // In 128 bits the lowest 64-bit value can be negated; the result is then out of range
          // and becomes null.
          const Int128 cur = StoredBCDToCurrency(a.I64()).scaled;
          StoreCurrencyResult(neg ? -cur : cur, a.Scale, result);
          break;
        }
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  Normalize(result);
}

// Expects operands already evaluated and a result whose DataType is set. The null rule comes
// first, so the comparisons below it see two present values. A pair or operator without a rule
// leaves the result's value as it was, apart from boolean normalization.
void EvalBinary(std::uint32_t op, const TExprNode& a, const TExprNode& b, std::uint16_t language_id,
                std::uint16_t sort_id, TExprNode& result) {
  // The range tests here and for arithmetic need the operator numbers of each group to stay
  // contiguous.
  if (op >= kOpEq && op <= kOpLe) {
    if (!NullRule(op, a, b, result)) {
      if (a.DataType == kTypeUntyped || b.DataType == kTypeUntyped) {
        // Both sides are present here, so "=" is false and "<>" true.
        if (op == kOpEq || op == kOpNe) SetBool(result, op == kOpNe);
      } else if (a.DataType == kFldBoolean && b.DataType == kFldBoolean) {
        if (op == kOpEq || op == kOpNe) {
          // Compares truth, not bits, because any nonzero word is true: 1 and 2 are equal here.
          SetBool(result, ((a.U16() != 0) == (b.U16() != 0)) == (op == kOpEq));
        }
      } else {
        int c = 0;
        if (CompareValues(a, b, language_id, sort_id, c)) SetBool(result, Decide(op, c));
      }
    }
  } else if (op == kOpAnd) {
    SetBool(result, a.U16() != 0 && b.U16() != 0);
  } else if (op == kOpOr) {
    SetBool(result, a.U16() != 0 || b.U16() != 0);
  } else if (op >= kOpAdd && op <= kOpDivide) {
    Arithmetic(op, a, b, result);
  }
  Normalize(result);
}

// Takes the right operand b before the left operand a. Both have the same type, so swapped
// arguments would compile unnoticed.
void EvalCompare(std::uint32_t op, std::uint8_t partial_length, bool case_insensitive,
                 std::uint16_t language_id, std::uint16_t sort_id, TExprNode& result,
                 const TExprNode& b, const TExprNode& a) {
  if (op != kOpEq && op != kOpNe) return;
  if (!NullRule(op, a, b, result)) {
    if (a.DataType == kTypeUntyped) {
      SetBool(result, op == kOpNe);  // b is present here
    } else if (a.DataType == kFldString && b.DataType == kTypeUntyped) {
      SetBool(result, op == kOpNe);
    } else if (a.DataType == kFldString && b.DataType == kFldString) {
      // A partial length limits how much text is compared; the sign of the outcome is not needed,
      // just whether it is 0.
      const int c = CompareTexts(a, b, case_insensitive, partial_length, language_id, sort_id);
      SetBool(result, (c == 0) == (op == kOpEq));
    }
  }
  Normalize(result);
}

// ---------------------------------------------------------------------------
// Tree walk

namespace {

// Settings that stay the same through one walk. The reader may be null.
struct EvalContext {
  std::uint16_t language_id;
  std::uint16_t sort_id;
  TExprFieldReader* reader;
};

// Declared ahead because the operand, function and pattern helpers call back into it.
void Eval(const TExprNode* node, TExprNode& result, const EvalContext& ctx, int depth);

// A missing operand evaluates as an untyped null.
void EvalOperand(const TExprNode* node, TExprNode& out, const EvalContext& ctx, int depth) {
  if (node == nullptr) {
    // Copying a default node clears what an earlier operand left behind, since callers reuse their
    // temporary nodes.
    TExprNode empty;
    CopyNodeFields(empty, out);
    out.Kind = kExprConst;
    out.Null = 1;
    out.Left.reset();
    out.Right.reset();
    return;
  }
  Eval(node, out, ctx, depth);
}

// Except for the date parts, the operand is evaluated straight into result, replacing the fields
// Eval copied from the function node, type included. The depth passed in already counts this node,
// so it goes on to operands unchanged.
void EvalFunction(const TExprNode& node, TExprNode& result, const EvalContext& ctx, int depth) {
  const std::uint32_t op = node.Operator;
  if (op >= kOpValueFirst && op <= kOpValueLast) {
    EvalOperand(node.Left.get(), result, ctx, depth);
    return;
  }
  switch (op) {
    case kOpUpper:
    case kOpLower:
      EvalOperand(node.Left.get(), result, ctx, depth);
      result.SetText(op == kOpUpper ? UpperCaseText(ctx.language_id, ctx.sort_id, result.Text())
                                    : LowerCaseText(ctx.language_id, ctx.sort_id, result.Text()));
      return;
    case kOpSubstring: {
      EvalOperand(node.Left.get(), result, ctx, depth);
      const std::string_view text = result.Text();
      if (node.Right == nullptr) return;
      // Start and length are read directly from the value areas of the Right chain, not evaluated,
      // so they must be four-byte constants. A missing length means up to the end.
      const std::int64_t start = node.Right->I32();
      const std::int64_t len = node.Right->Right != nullptr
                                   ? node.Right->Right->I32()
                                   : static_cast<std::int64_t>(text.size());
      // Positions count bytes from 1, and a start below 1 is taken as 1. For abcdef with start 3
      // and length 2, from is 2 and the part is cd.
      const std::int64_t from = start < 1 ? 0 : start - 1;
      // Needs its own storage, because text views the value area that SetText clears. It stays
      // empty for a length of 0 or less or a start past the end.
      std::string part;
      if (len > 0 && from < static_cast<std::int64_t>(text.size())) {
        part = std::string(text.substr(static_cast<std::size_t>(from),
                                       static_cast<std::size_t>(std::min<std::int64_t>(
                                           len, static_cast<std::int64_t>(text.size()) - from))));
      }
      result.SetText(part);
      return;
    }
    case kOpTrimLeft:
    case kOpTrimRight:
    case kOpTrim: {
      EvalOperand(node.Left.get(), result, ctx, depth);
      if (node.Right == nullptr) return;
      // The character to trim is the first byte of the right node's value, again taken without
      // evaluation.
      const char c = static_cast<char>(node.Right->Value[0]);
      const std::string_view text = result.Text();
      result.SetText(op == kOpTrimLeft    ? TrimLeftChar(text, c)
                     : op == kOpTrimRight ? TrimRightChar(text, c)
                                          : TrimChar(text, c));
      return;
    }
    case kOpYear:
    case kOpMonth:
    case kOpDay: {
      // A separate node keeps the operand's type out of result, which holds an integer here.
      TExprNode a;
      EvalOperand(node.Left.get(), a, ctx, depth);
      std::int64_t day = 0;
      bool have = true;
      if (a.DataType == kFldDate)
        day = a.I32();
      else if (a.DataType == kFldDateTime && std::isfinite(a.F64()))
        day = static_cast<std::int64_t>(std::floor(a.F64() / static_cast<double>(kMSecsPerDayInt)));
      else
        have = false;
      rtl::DateTimeParts parts{};
      std::int32_t v = 0;
      // Shifts the engine's day number to the base the decoder expects. An operand that is no
      // date, or a day that cannot be decoded, gives 0.
      if (have && rtl::TryDecodeDateTime(static_cast<double>(day - rtl::kDateDelta), parts)) {
        v = op == kOpYear ? parts.year : op == kOpMonth ? parts.month : parts.day;
      }
      result.SetI32(v);
      return;
    }
    default:
      return;
  }
}

void EvalPattern(const TExprNode& node, TExprNode& result, const EvalContext& ctx, int depth) {
  const std::uint32_t op = node.Operator;
  TExprNode a, b;
  switch (op) {
    case kOpLike:
    case kOpNotLike: {
      EvalOperand(node.Left.get(), a, ctx, depth);
      EvalOperand(node.Right.get(), b, ctx, depth);
      // A null on either side counts as no match, so NOT LIKE is then true.
      bool match = a.Null == 0 && b.Null == 0 && LikeMatch(a.Text(), b.Text());
      SetBool(result, op == kOpLike ? match : !match);
      break;
    }
    case kOpIn:
    case kOpNotIn: {
      EvalOperand(node.Left.get(), a, ctx, depth);
      // Right links to the next list element, so an element cannot use it for an operand of its
      // own. A missing list is evaluated once as a null, which matches just a null left side.
      const TExprNode* element = node.Right.get();
      EvalOperand(element, b, ctx, depth);
      EvalBinary(kOpEq, a, b, ctx.language_id, ctx.sort_id, result);
      // The list runs along Right; walked in a loop, never by recursion.
      while (result.U16() == 0 && element != nullptr && element->Right != nullptr) {
        element = element->Right.get();
        EvalOperand(element, b, ctx, depth);
        EvalBinary(kOpEq, a, b, ctx.language_id, ctx.sort_id, result);
      }
      if (op == kOpNotIn) SetBool(result, result.U16() == 0);
      break;
    }
    case kOpBetween:
    case kOpNotBetween: {
      EvalOperand(node.Left.get(), a, ctx, depth);
      EvalOperand(node.Right.get(), b, ctx, depth);
      // The lower bound is node.Right and the upper bound hangs on that node's Right. The upper
      // one is evaluated only if the first test holds: 5 between 3 and 9 tests 5 >= 3, then 5 <=
      // 9. A null value or bound makes the range test false, and NOT BETWEEN turns that into true.
      EvalBinary(kOpGe, a, b, ctx.language_id, ctx.sort_id, result);
      if (result.U16() != 0) {
        EvalOperand(node.Right != nullptr ? node.Right->Right.get() : nullptr, b, ctx, depth);
        EvalBinary(kOpLe, a, b, ctx.language_id, ctx.sort_id, result);
      }
      if (op == kOpNotBetween) SetBool(result, result.U16() == 0);
      break;
    }
    default:
      return;
  }
  Normalize(result);
}

// Reads the tree without changing it. The result gets the node's fields but no children, so it can
// serve as an operand by itself.
void Eval(const TExprNode* node, TExprNode& result, const EvalContext& ctx, int depth) {
  CopyNodeFields(*node, result);
  result.Left.reset();
  result.Right.reset();
  const bool leaf = node->Kind == kExprField || node->Kind == kExprConst;
  // Checked before any operand is visited, which bounds the recursion. The root has depth 0, and
  // leaves are exempt because they descend no further.
  if (!leaf && depth >= kMaxExprDepth) RaiseEngineError(kErrInvalidFilterExpression);
  const int next = depth + 1;
  switch (node->Kind) {
    case kExprUnary: {
      TExprNode a;
      EvalOperand(node->Left.get(), a, ctx, next);
      EvalUnary(node->Operator, a, result);
      break;
    }
    case kExprBinary: {
      TExprNode a, b;
      // The right side goes first: if it settles an AND or OR, the left side is not evaluated and
      // its fields are not read. The result then takes all of the right operand's fields, not just
      // its truth value.
      EvalOperand(node->Right.get(), b, ctx, next);
      if (node->Operator == kOpAnd && b.U16() == 0) {
        CopyNodeFields(b, result);
      } else if (node->Operator == kOpOr && b.U16() != 0) {
        CopyNodeFields(b, result);
      } else {
        EvalOperand(node->Left.get(), a, ctx, next);
        EvalBinary(node->Operator, a, b, ctx.language_id, ctx.sort_id, result);
      }
      break;
    }
    case kExprCompare: {
      TExprNode a, b;
      EvalOperand(node->Left.get(), a, ctx, next);
      EvalOperand(node->Right.get(), b, ctx, next);
      EvalCompare(node->Operator, node->PartialLength, node->CaseInsensitive != 0, ctx.language_id,
                  ctx.sort_id, result, b, a);
      break;
    }
    case kExprField:
      // The result already carries the field's name, number and type from the node. Without a
      // reader it keeps the value stored in the node.
      if (ctx.reader != nullptr) ctx.reader->ReadField(result);
      break;
    case kExprFunction:
      EvalFunction(*node, result, ctx, next);
      break;
    case kExprPattern:
      EvalPattern(*node, result, ctx, next);
      break;
    default:
      break;
  }
  // Set last, because the branches above may have copied in another kind; callers get a plain
  // value whatever node produced it.
  result.Kind = kExprConst;
}

}  // namespace

// The result must be a different object from node, because its children are released before the
// operands are read.
void EvaluateNode(const TExprNode& node, TExprNode& result, std::uint16_t language_id,
                  std::uint16_t sort_id, TExprFieldReader* reader) {
  const EvalContext ctx{language_id, sort_id, reader};
  Eval(&node, result, ctx, 0);
}

// ---------------------------------------------------------------------------
// Index level

namespace {

bool IsFieldOperand(const TExprNode* n) {
  return n != nullptr && (n->Kind == kExprField || IsUpperOfField(n));
}

// Call it only after IsFieldOperand has accepted the node; otherwise Left may be null or no field.
const TExprNode& FieldOf(const TExprNode& n) {
  return n.Kind == kExprField ? n : *n.Left;
}

// Returns 0 when an index serves the condition, 1 when it serves part of an AND, and 2 when it
// serves none. Besides setting Level, it may reorder an AND.
std::uint8_t Level(TExprIndexFinder& finder, TExprNode& node, int depth) {
  std::uint8_t level = 2;
  if (depth >= kMaxExprDepth) RaiseEngineError(kErrInvalidFilterExpression);
  switch (node.Kind) {
    case kExprUnary:
      if (node.Operator == kOpIsNull || node.Operator == kOpIsNotNull) {
        // Null tests need a bare field, not an upper-cased one, and alone pass true as the
        // finder's last argument.
        if (node.Left != nullptr && node.Left->Kind == kExprField &&
            finder.FindIndexForField(node.Left->FieldNumber, false, true))
          level = 0;
      } else if ((node.Operator == kOpNot || node.Operator == kOpNegate ||
                  node.Operator == kOpPlus) &&
                 node.Left != nullptr) {
        level = Level(finder, *node.Left, depth + 1);
      }
      break;
    case kExprBinary:
      if (node.Operator >= kOpEq && node.Operator <= kOpLe) {
        // The field must be on the left and the constant on the right; the mirrored form stays at
        // 2.
        if (IsFieldOperand(node.Left.get()) && node.Right != nullptr &&
            node.Right->Kind == kExprConst &&
            finder.FindIndexForField(FieldOf(*node.Left).FieldNumber,
                                     IsUpperOfField(node.Left.get()), false))
          level = 0;
      } else if ((node.Operator == kOpAnd || node.Operator == kOpOr) && node.Left != nullptr &&
                 node.Right != nullptr) {
        const std::uint8_t l = Level(finder, *node.Left, depth + 1);
        const std::uint8_t r = Level(finder, *node.Right, depth + 1);
        if (node.Operator == kOpOr) {
          // One unindexed side spoils an OR, because rows that satisfy just that side would not be
          // found through the index of the other.
          level = (l == 0 && r == 0) ? 0 : 2;
        } else if (l == 0 && r == 0) {
          level = 0;
        } else if (l == 2 && r == 2) {
          level = 2;
        } else {
          // Reached for mixed levels and for 1 with 1. With left 2 and right 0, the AND gets 1 and
          // the sides are swapped, leaving the lower level on Left. Since Eval starts on the
          // right, the side with the higher level is then tested first.
          level = 1;
          if (l > r) std::swap(node.Left, node.Right);
        }
      }
      break;
    case kExprCompare:
      if (IsFieldOperand(node.Left.get()) && node.Right != nullptr &&
          node.Right->Kind == kExprConst &&
          finder.FindIndexForField(FieldOf(*node.Left).FieldNumber,
                                   IsUpperOfField(node.Left.get()) || node.CaseInsensitive != 0,
                                   false))
        level = 0;
      break;
    case kExprPattern:
      // LIKE and NOT LIKE are absent here and keep level 2.
      if ((node.Operator == kOpIn || node.Operator == kOpBetween ||
           node.Operator == kOpNotBetween || node.Operator == kOpNotIn) &&
          IsFieldOperand(node.Left.get()) &&
          finder.FindIndexForField(FieldOf(*node.Left).FieldNumber, IsUpperOfField(node.Left.get()),
                                   false))
        level = 0;
      break;
    default:
      break;
  }
  // Also stored in the visited operands of AND, OR and the unary operators, so each of those parts
  // keeps its own level.
  node.Level = level;
  return level;
}

}  // namespace

std::uint8_t ExprIndexLevel(TExprIndexFinder& finder, TExprNode& node) {
  finder.SaveIndex();
  // Restoring in a destructor puts the finder's index back also when Level is left by an
  // exception, as for a tree that is too deep. The guard is created after SaveIndex, so it
  // restores only what was saved.
  struct Restore {
    TExprIndexFinder& f;
    ~Restore() { f.RestoreIndex(); }
  } restore{finder};
  return Level(finder, node, 0);
}

}  // namespace vellora::engine
