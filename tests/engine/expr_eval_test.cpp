/*
 * Builds expression trees by hand, evaluates them and compares the resulting constant node with
 * expected values. Small factory functions make typed constants, fields and operators, and Eval
 * runs EvaluateNode on the finished tree and copies the outcome into a plain Result. Operands hang
 * on Left and Right, while argument and element lists run along Right. A counting field reader
 * reveals which operands were evaluated at all. The last tests cover the depth limit, deep copying
 * and the index level, whose computation may reorder the tree it is given.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/expr_node.h"

namespace vellora::engine {
namespace {

using Tree = TExprTree;

// Takes ownership of both subtrees. A missing child stays null, which the evaluator must accept,
// as the missing operand case below shows.
Tree Node(std::uint32_t kind, std::uint32_t op, Tree l = nullptr, Tree r = nullptr) {
  auto n = std::make_unique<TExprNode>();
  n->Kind = kind;
  n->Operator = op;
  n->Left = std::move(l);
  n->Right = std::move(r);
  return n;
}
// Makes a constant of the given type and lets the callback store the payload through the matching
// setter. Scale and the null flag are added afterwards by the factories that need them.
Tree Const(std::uint8_t type, std::function<void(TExprNode&)> set) {
  Tree n = Node(kExprConst, kOpConst);
  n->DataType = type;
  set(*n);
  return n;
}
Tree I16(std::int16_t v) {
  return Const(kFldSmallInt, [v](TExprNode& n) { n.SetI16(v); });
}
Tree U16(std::uint16_t v) {
  return Const(kFldWord, [v](TExprNode& n) { n.SetU16(v); });
}
Tree I32(std::int32_t v) {
  return Const(kFldInteger, [v](TExprNode& n) { n.SetI32(v); });
}
Tree F64(double v) {
  return Const(kFldFloat, [v](TExprNode& n) { n.SetF64(v); });
}
// The last decimal digit of the stored number repeats the scale and the digits before it are the
// unscaled value. 12.34 is 1234 followed by 2, so 12342 with scale 2, and -7 with scale 0 is -70.
Tree Bcd(std::int64_t stored, std::uint8_t scale) {
  Tree n = Const(kFldBcd, [stored](TExprNode& x) { x.SetI64(stored); });
  n->Scale = scale;
  return n;
}
// Dates are day numbers: 730119 is 31 December 1999, as the year, month and day cases confirm.
Tree Date(std::int32_t day) {
  return Const(kFldDate, [day](TExprNode& n) { n.SetI32(day); });
}
Tree Time(std::int32_t ms) {
  return Const(kFldTime, [ms](TExprNode& n) { n.SetI32(ms); });
}
// A timestamp is the day number times 86400000 plus the milliseconds since midnight, held in a
// double.
Tree Stamp(double ms) {
  return Const(kFldDateTime, [ms](TExprNode& n) { n.SetF64(ms); });
}
// Takes the raw 16-bit value, so that different nonzero forms of true can be compared with each
// other.
Tree Bool(std::uint16_t v) {
  return Const(kFldBoolean, [v](TExprNode& n) { n.SetU16(v); });
}
Tree Str(const std::string& s) {
  return Const(kFldString, [s](TExprNode& n) { n.SetText(s); });
}
// Only the flag marks the null. The type stays meaningful, because some cases need a null string
// or a null date.
Tree Null(std::uint8_t type = kFldInteger) {
  Tree n = Const(type, [](TExprNode&) {});
  n->Null = 1;
  return n;
}
// Has neither a usable type nor the null flag set by this helper, unlike Null above.
Tree Untyped() {
  return Const(kTypeUntyped, [](TExprNode&) {});
}
Tree Bin(std::uint32_t op, Tree l, Tree r) {
  return Node(kExprBinary, op, std::move(l), std::move(r));
}
Tree Fn(std::uint32_t op, Tree l, Tree r = nullptr) {
  return Node(kExprFunction, op, std::move(l), std::move(r));
}
Tree Pat(std::uint32_t op, Tree l, Tree r) {
  return Node(kExprPattern, op, std::move(l), std::move(r));
}
// A list along Right: Chain(a, b, c) is a -> b -> c.
Tree Chain(Tree first) {
  return first;
}
// The first node's Right is overwritten, so list elements must not use Right for an operand of
// their own.
template <typename... Rest>
Tree Chain(Tree first, Rest... rest) {
  first->Right = Chain(std::move(rest)...);
  return first;
}

// A field reader over named values that counts its reads.
class Reader : public TExprFieldReader {
 public:
  void ReadField(TExprNode& node) override {
    ++reads;
    // Field 1 reads as 7 and other numbers read as null, set through the node's own flag.
    if (node.FieldNumber == 1)
      node.SetI32(7);
    else
      node.Null = 1;
  }
  int reads = 0;
};
// The type is integer because the reader stores its value with SetI32.
Tree Field(std::uint16_t number) {
  Tree n = Node(kExprField, kOpField);
  n->FieldNumber = number;
  n->DataType = kFldInteger;
  return n;
}

// Holds the result node as seen through each accessor. A check should look only at the member that
// fits the type of its result.
struct Result {
  std::uint16_t u16;
  std::int64_t i64;
  double f64;
  std::string text;
  bool null;
};

// Trees without fields can omit the reader. The text is copied into a std::string because the
// result node dies on return.
Result Eval(const Tree& t, Reader* reader = nullptr) {
  TExprNode r;
  EvaluateNode(*t, r, 0, 0, reader);
  EXPECT_EQ(r.Kind, kExprConst);
  return {r.U16(), r.I64(), r.F64(), std::string(r.Text()), r.Null != 0};
}

constexpr std::uint16_t T = kBoolTrue;

// Each row states the exact 16-bit result, so a true comparison must yield kBoolTrue and not just
// something nonzero.
TEST(ExprEvaluator, ComparisonsOfEveryTypePairAndTheirNulls) {
  struct Case {
    const char* what;
    Tree tree;
    std::uint16_t expect;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, Tree t, std::uint16_t e) {
    cases.push_back({what, std::move(t), e});
  };
  // Two nulls count as equal and a null differs from a value, unlike in SQL, where both
  // comparisons would be unknown.
  add("= both null", Bin(kOpEq, Null(), Null()), T);
  add("<> both null", Bin(kOpNe, Null(), Null()), 0);
  add("= one null", Bin(kOpEq, I32(0), Null()), 0);
  add("<> one null", Bin(kOpNe, Null(), I32(0)), T);
  add("> with a null is false", Bin(kOpGt, I32(1), Null()), 0);
  add("< with a null is false", Bin(kOpLt, Null(), I32(1)), 0);
  // Ordering operators are false as soon as one side is null. Even two nulls, equal under =, do
  // not satisfy >=.
  add(">= with a null is false", Bin(kOpGe, Null(), Null()), 0);
  add("<= with a null is false", Bin(kOpLe, I32(0), Null()), 0);
  // An untyped operand behaves like a null on one side: = is false, <> is true and the ordering
  // operators are false.
  add("untyped = value", Bin(kOpEq, Untyped(), I32(1)), 0);
  add("untyped <> value", Bin(kOpNe, I32(1), Untyped()), T);
  add("untyped < value: no comparison", Bin(kOpLt, Untyped(), I32(1)), 0);
  add("i16 12 < bcd 12.34", Bin(kOpLt, I16(12), Bcd(12342, 2)), T);
  add("i16 13 > bcd 12.34", Bin(kOpGt, I16(13), Bcd(12342, 2)), T);
  add("bcd 12.34 > i32 12", Bin(kOpGt, Bcd(12342, 2), I32(12)), T);
  add("bcd 12.34 = float 12.34", Bin(kOpEq, Bcd(12342, 2), F64(12.34)), T);
  // The scales differ, so the stored numbers 52 and 503 cannot be compared directly. Both mean
  // 0.05 once brought to one scale.
  add("bcd 0.05 = bcd 0.050", Bin(kOpEq, Bcd(52, 2), Bcd(503, 3)), T);
  add("bcd -7 < bcd 0", Bin(kOpLt, Bcd(-70, 0), Bcd(0, 0)), T);
  // Read as a signed 16-bit number, 65535 would equal -1. Both sides have to be widened with their
  // own signedness first.
  add("u16 65535 > i16 -1", Bin(kOpGt, U16(65535), I16(-1)), T);
  add("i32 vs float", Bin(kOpLt, I32(2), F64(2.5)), T);
  add("float = float", Bin(kOpEq, F64(-0.0), F64(0.0)), T);
  add("string <", Bin(kOpLt, Str("ab"), Str("abc")), T);
  // The first byte \xC3 is 195 and z is 122. Compared as signed chars it would be negative and the
  // order would flip.
  add("string bytes unsigned", Bin(kOpGt, Str("\xC3\xA9"), Str("z")), T);
  add("string case-sensitive", Bin(kOpGt, Str("abc"), Str("ABC")), T);
  // A date takes part as midnight of its day, so it equals the timestamp with no time and is below
  // one a minute later.
  add("date = datetime at 00:00", Bin(kOpEq, Date(730119), Stamp(730119.0 * 86400000)), T);
  add("date < datetime at 00:01", Bin(kOpLt, Date(730119), Stamp(730119.0 * 86400000 + 60000)), T);
  add("datetime > date", Bin(kOpGt, Stamp(730119.0 * 86400000 + 1), Date(730119)), T);
  // 3000000 days are about 2.6e14 milliseconds, far beyond 32 bits, so the conversion must widen
  // before it multiplies.
  add("late date in 64 bits", Bin(kOpGt, Date(3000000), Stamp(2999999.0 * 86400000)), T);
  add("date < date", Bin(kOpLt, Date(5), Date(6)), T);
  add("time >= time", Bin(kOpGe, Time(5), Time(5)), T);
  // 1 and 0xFFFF are both true, so comparing the raw words would give the wrong answer.
  add("bool = bool by truth", Bin(kOpEq, Bool(1), Bool(0xFFFF)), T);
  add("bool < bool: no comparison", Bin(kOpLt, Bool(0), Bool(1)), 0);
  add("date vs i32: no comparison", Bin(kOpEq, Date(5), I32(5)), 0);
  // For a pair of types with no comparison even <> is false, so it is not the negation of = here.
  add("string vs i32: no comparison", Bin(kOpNe, Str("5"), I32(5)), 0);
  add("and", Bin(kOpAnd, Bool(1), Bin(kOpEq, I32(1), I32(1))), T);
  add("or", Bin(kOpOr, Bool(0), Bool(0)), 0);
  add("not", Node(kExprUnary, kOpNot, Bool(0)), T);
  add("is null", Node(kExprUnary, kOpIsNull, Null()), T);
  add("is not null", Node(kExprUnary, kOpIsNotNull, Null()), 0);
  for (auto& c : cases) EXPECT_EQ(Eval(c.tree).u16, c.expect) << c.what;
}

// Compare nodes carry two settings that plain binary nodes in these tests leave alone: a prefix
// length, where 0 compares whole strings, and a case flag.
TEST(ExprEvaluator, StringComparisonNodesHonourCaseAndPrefix) {
  struct Case {
    std::uint32_t op;
    std::uint8_t partial, ci;
    Tree a, b;
    std::uint16_t expect;
  };
  std::vector<Case> cases;
  cases.push_back({kOpEq, 0, 1, Str("Smith"), Str("SMITH"), T});
  cases.push_back({kOpEq, 0, 0, Str("Smith"), Str("SMITH"), 0});
  cases.push_back({kOpEq, 3, 0, Str("Smith"), Str("Smi"), T});
  // A left side shorter than the prefix does not match: Sm lacks the third character of Smi.
  cases.push_back({kOpEq, 3, 0, Str("Sm"), Str("Smi"), 0});
  // Three characters are compared without case, and sma differs from smi, so <> is true.
  cases.push_back({kOpNe, 3, 1, Str("smash"), Str("SMI"), T});
  cases.push_back({kOpEq, 254, 0, Str(std::string(254, 'a')), Str(std::string(254, 'a')), T});
  cases.push_back({kOpEq, 0, 0, Null(kFldString), Untyped(), 0});  // the null rule comes first
  cases.push_back({kOpNe, 0, 0, Str("x"), Untyped(), T});
  cases.push_back({kOpEq, 0, 0, Null(kFldString), Str("x"), 0});
  for (auto& c : cases) {
    Tree n = Node(kExprCompare, c.op, std::move(c.a), std::move(c.b));
    n->PartialLength = c.partial;
    n->CaseInsensitive = c.ci;
    EXPECT_EQ(Eval(n).u16, c.expect) << int(c.partial) << int(c.ci);
  }
}

TEST(ExprEvaluator, AndOrSkipTheLeftOperandWhenTheRightDecides) {
  struct Case {
    std::uint32_t op;
    std::uint16_t right;
    int reads;
  };
  for (const Case& c :
       {Case{kOpAnd, 0, 0}, Case{kOpOr, T, 0}, Case{kOpAnd, T, 1}, Case{kOpOr, 0, 1}}) {
    Reader reader;
    // The right operand is evaluated first. False decides an and, true decides an or, and the
    // field on the left is then never read.
    Eval(Bin(c.op, Field(1), Bool(c.right)), &reader);
    EXPECT_EQ(reader.reads, c.reads) << c.op;
  }
  // in stops at the first equal element: 7 is the second of three fields.
  Reader reader;
  // The tested field costs one read and the first listed field the second. A third read would mean
  // that the search went on after the match.
  Tree list = Chain(I32(3), Field(1), Field(1));
  EXPECT_EQ(Eval(Pat(kOpIn, Field(1), std::move(list)), &reader).u16, T);
  EXPECT_EQ(reader.reads, 2);
}

TEST(ExprEvaluator, ArithmeticFunctionsAndPatterns) {
  const std::string a200(200, 'a'), b200(200, 'b');
  struct Case {
    const char* what;
    Tree tree;
    std::function<void(const Result&)> check;
  };
  std::vector<Case> cases;
  auto add = [&](const char* w, Tree t, std::function<void(const Result&)> f) {
    cases.push_back({w, std::move(t), std::move(f)});
  };
  add("1 / 0 is null", Bin(kOpDivide, I32(1), I32(0)), [](const Result& r) {
    EXPECT_TRUE(r.null);
    EXPECT_EQ(r.i64, 0);
  });
  // The stored number is 2, not 0, because it still carries the scale digit. The test for zero has
  // to look at the value 0.00.
  add("bcd / bcd 0 is null", Bin(kOpDivide, Bcd(12342, 2), Bcd(2, 2)),
      [](const Result& r) { EXPECT_TRUE(r.null); });
  add("1.5 / 0.0 is null", Bin(kOpDivide, F64(1.5), F64(0.0)),
      [](const Result& r) { EXPECT_TRUE(r.null); });
  add("7 / 2 = 3.5", Bin(kOpDivide, I32(7), I16(2)),
      [](const Result& r) { EXPECT_EQ(r.f64, 3.5); });
  // 65536 * 65536 is 2 to the power 32, whose low 32 bits are 0. Integer products wrap instead of
  // widening or failing.
  add("i32 wraps", Bin(kOpMultiply, I32(65536), I32(65536)),
      [](const Result& r) { EXPECT_EQ(static_cast<std::int32_t>(r.i64), 0); });
  add("i32 add", Bin(kOpAdd, I16(-2), U16(65535)),
      [](const Result& r) { EXPECT_EQ(static_cast<std::int32_t>(r.i64), 65533); });
  // Adding 1 to 12.34 gives 13.34, stored as 1334 followed by the scale digit 2. Adding to the raw
  // number would spoil that digit.
  add("bcd + int", Bin(kOpAdd, Bcd(12342, 2), I32(1)),
      [](const Result& r) { EXPECT_EQ(r.i64, 13342); });
  // 1.5 * 2 = 3.0 keeps one decimal, so 30 is followed by 1.
  add("bcd * bcd", Bin(kOpMultiply, Bcd(151, 1), Bcd(20, 0)),
      [](const Result& r) { EXPECT_EQ(r.i64, 301); });
  // 3 / 1.50 = 2.00 takes the scale of the BCD side, even though that is the divisor.
  add("int / bcd", Bin(kOpDivide, I32(3), Bcd(1502, 2)),
      [](const Result& r) { EXPECT_EQ(r.i64, 2002); });
  // 0.05 - 12.34 = -12.29. The sign covers the whole stored number, scale digit included.
  add("bcd - bcd", Bin(kOpSubtract, Bcd(52, 2), Bcd(12342, 2)),
      [](const Result& r) { EXPECT_EQ(r.i64, -12292); });
  add("float + bcd", Bin(kOpAdd, F64(0.5), Bcd(12342, 2)),
      [](const Result& r) { EXPECT_DOUBLE_EQ(r.f64, 12.84); });
  add("negate bcd", Node(kExprUnary, kOpNegate, Bcd(12342, 2)),
      [](const Result& r) { EXPECT_EQ(r.i64, -12342); });
  add("negate i16", Node(kExprUnary, kOpNegate, I16(5)),
      [](const Result& r) { EXPECT_EQ(static_cast<std::int16_t>(r.u16), -5); });
  add("date + int", Bin(kOpAdd, I32(3), Date(10)), [](const Result& r) { EXPECT_EQ(r.i64, 13); });
  add("date - date", Bin(kOpSubtract, Date(10), Date(13)),
      [](const Result& r) { EXPECT_EQ(static_cast<std::int32_t>(r.i64), -3); });
  add("datetime + int", Bin(kOpAdd, Stamp(10.0 * 86400000 + 5), I16(2)),
      [](const Result& r) { EXPECT_EQ(r.f64, 12.0 * 86400000 + 5); });
  // Subtracting a date gives whole days: 10 - 4 = 6, and the 5 extra milliseconds are dropped.
  add("datetime - date", Bin(kOpSubtract, Stamp(10.0 * 86400000 + 5), Date(4)),
      [](const Result& r) { EXPECT_EQ(r.i64, 6); });
  // Subtracting a time uses only the time of day: 5000 - 1000 = 4000 milliseconds, without the ten
  // days.
  add("datetime - time", Bin(kOpSubtract, Stamp(10.0 * 86400000 + 5000), Time(1000)),
      [](const Result& r) { EXPECT_EQ(r.i64, 4000); });
  // Strings hold at most 254 bytes, so all 200 a's and only 54 of the b's remain.
  add("concatenation capped at 254", Bin(kOpAdd, Str(a200), Str(b200)),
      [&](const Result& r) { EXPECT_EQ(r.text, a200 + std::string(54, 'b')); });
  // There is room for one more byte, but the character needs two, so none of it is added.
  add("concatenation never splits a character",
      Bin(kOpAdd, Str(std::string(253, 'a')), Str("\xC3\xA9")),
      [](const Result& r) { EXPECT_EQ(r.text, std::string(253, 'a')); });
  // Only ASCII letters change case. The two bytes of the accented letter must come through
  // untouched.
  add("upper", Fn(kOpUpper, Str("abc\xC3\xA9")),
      [](const Result& r) { EXPECT_EQ(r.text, "ABC\xC3\xA9"); });
  add("lower", Fn(kOpLower, Str("ABC")), [](const Result& r) { EXPECT_EQ(r.text, "abc"); });
  add("value unchanged", Fn(25, I32(9)), [](const Result& r) { EXPECT_EQ(r.i64, 9); });
  // Start and length are chained on the right, and the start counts from 1.
  add("substring", Fn(kOpSubstring, Str("abcdef"), Chain(I32(2), I32(3))),
      [](const Result& r) { EXPECT_EQ(r.text, "bcd"); });
  // A start below 1 is taken as 1, and the length is not shortened for it.
  add("substring start 0", Fn(kOpSubstring, Str("abc"), Chain(I32(0), I32(2))),
      [](const Result& r) { EXPECT_EQ(r.text, "ab"); });
  add("substring past the end", Fn(kOpSubstring, Str("abc"), Chain(I32(9), I32(2))),
      [](const Result& r) { EXPECT_EQ(r.text, ""); });
  // Start plus length exceeds the 32-bit range here, so the end must be limited to the string
  // without overflowing.
  add("substring huge length", Fn(kOpSubstring, Str("abc"), Chain(I32(2), I32(0x7FFFFFFF))),
      [](const Result& r) { EXPECT_EQ(r.text, "bc"); });
  add("substring negative length", Fn(kOpSubstring, Str("abc"), Chain(I32(-5), I32(-1))),
      [](const Result& r) { EXPECT_EQ(r.text, ""); });
  // With no second element in the chain, the substring runs to the end.
  add("substring to the end", Fn(kOpSubstring, Str("abc"), I32(2)),
      [](const Result& r) { EXPECT_EQ(r.text, "bc"); });
  add("trim both", Fn(kOpTrim, Str("xxaxx"), Str("x")),
      [](const Result& r) { EXPECT_EQ(r.text, "a"); });
  add("trim leading", Fn(kOpTrimLeft, Str("  a "), Str(" ")),
      [](const Result& r) { EXPECT_EQ(r.text, "a "); });
  add("trim trailing all", Fn(kOpTrimRight, Str(std::string(254, ' ')), Str(" ")),
      [](const Result& r) { EXPECT_EQ(r.text, ""); });
  add("year", Fn(kOpYear, Date(730119)), [](const Result& r) { EXPECT_EQ(r.i64, 1999); });
  add("month of datetime", Fn(kOpMonth, Stamp(730119.0 * 86400000 + 5)),
      [](const Result& r) { EXPECT_EQ(r.i64, 12); });
  add("day", Fn(kOpDay, Date(730119)), [](const Result& r) { EXPECT_EQ(r.i64, 31); });
  add("day of a null date", Fn(kOpDay, Null(kFldDate)),
      [](const Result& r) { EXPECT_EQ(r.i64, 0); });
  // The number would be a valid day, but the operand's type decides, so the result is 0.
  add("year of an integer", Fn(kOpYear, I32(730119)), [](const Result& r) { EXPECT_EQ(r.i64, 0); });
  add("like a%", Pat(kOpLike, Str("abc"), Str("a%")), [](const Result& r) { EXPECT_EQ(r.u16, T); });
  add("like _bc", Pat(kOpLike, Str("abc"), Str("_bc")),
      [](const Result& r) { EXPECT_EQ(r.u16, T); });
  add("like A%", Pat(kOpLike, Str("abc"), Str("A%")), [](const Result& r) { EXPECT_EQ(r.u16, 0); });
  add("'' like %", Pat(kOpLike, Str(""), Str("%")), [](const Result& r) { EXPECT_EQ(r.u16, T); });
  add("null like %", Pat(kOpLike, Null(kFldString), Str("%")),
      [](const Result& r) { EXPECT_EQ(r.u16, 0); });
  // The negated patterns are the plain opposite of the positive ones, so a null operand makes them
  // true. The null not between case follows the same rule.
  add("null not like %", Pat(kOpNotLike, Null(kFldString), Str("%")),
      [](const Result& r) { EXPECT_EQ(r.u16, T); });
  add("not in", Pat(kOpNotIn, I32(4), Chain(I32(1), I32(2))),
      [](const Result& r) { EXPECT_EQ(r.u16, T); });
  add("between", Pat(kOpBetween, I32(4), Chain(I32(4), I32(5))),
      [](const Result& r) { EXPECT_EQ(r.u16, T); });
  add("not between", Pat(kOpNotBetween, I32(6), Chain(I32(4), I32(5))),
      [](const Result& r) { EXPECT_EQ(r.u16, T); });
  add("null not between", Pat(kOpNotBetween, Null(), Chain(I32(4), I32(5))),
      [](const Result& r) { EXPECT_EQ(r.u16, T); });
  add("missing operand is null", Node(kExprUnary, kOpIsNull),
      [](const Result& r) { EXPECT_EQ(r.u16, T); });
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(Eval(c.tree));
  }
}

TEST(ExprEvaluator, BooleanResultsAreNormalisedAndUnknownNodesKeepTheirValue) {
  Tree cmp = Bin(kOpEq, I32(1), I32(1));
  // The rows above leave the node's own type unset and get kBoolTrue. A node declared as Boolean
  // has to deliver 1.
  cmp->DataType = kFldBoolean;
  EXPECT_EQ(Eval(cmp).u16, 1);
  // A kind the evaluator does not recognise must pass on its stored value instead of failing.
  Tree odd = Node(77, 3);
  odd->SetI32(1234);
  EXPECT_EQ(Eval(odd).i64, 1234);
}

TEST(ExprEvaluator, TreesDeeperThan256LevelsAreRefusedNotWalked) {
  // 256 operators above the constant are still evaluated. The 5000 case must end in the error and
  // not in an exhausted stack.
  for (int n : {255, 256, 5000}) {
    Tree t = Bool(0);
    for (int i = 0; i < n; ++i) t = Node(kExprUnary, kOpNot, std::move(t));
    if (n <= 256) {
      // Each level inverts the false at the bottom, so an odd count gives true. This proves that
      // the whole chain was evaluated.
      EXPECT_EQ(Eval(t).u16, n % 2 ? T : 0);
    } else {
      TExprNode r;
      try {
        EvaluateNode(*t, r, 0, 0, nullptr);
        ADD_FAILURE() << "no error";
      } catch (const EKovrinEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), kErrInvalidFilterExpression);
      }
    }
    // Let a long chain go without deep recursion in the destructor.
    while (t && t->Left) t = std::move(t->Left);
  }
}

TEST(ExprEvaluator, CopyIsDeepAndIndexLevelPutsTheIndexedSideFirst) {
  class Finder : public TExprIndexFinder {
   public:
    // Only field 1 has an index. The two flags are ignored, so no case here depends on them.
    bool FindIndexForField(std::uint16_t field, bool, bool) override { return field == 1; }
    void SaveIndex() override { ++saves; }
    void RestoreIndex() override { ++restores; }
    int saves = 0, restores = 0;
  };
  // The indexed condition is deliberately placed second, so a correct result requires the two
  // sides to be swapped.
  Tree t = Bin(kOpAnd, Bin(kOpEq, Field(2), I32(1)), Bin(kOpEq, Field(1), I32(1)));
  Tree copy = CopyExprTree(t.get());
  Finder f;
  // 0 marks a condition the index covers and 2 one it does not. An and of both gives 1, since the
  // index can still narrow the rows.
  EXPECT_EQ(ExprIndexLevel(f, *t), 1);
  EXPECT_EQ(f.saves, 1);
  EXPECT_EQ(f.restores, 1);
  // After the swap the condition on field 1 is on the left, with level 0, and the one on field 2
  // has moved to the right.
  EXPECT_EQ(t->Left->Left->FieldNumber, 1);
  EXPECT_EQ(t->Left->Level, 0);
  EXPECT_EQ(t->Right->Level, 2);
  EXPECT_EQ(copy->Left->Left->FieldNumber, 2);  // the copy kept its own order
  struct LevelCase {
    Tree tree;
    std::uint8_t level;
  };
  std::vector<LevelCase> cases;
  // An or is different: a row may match through the uncovered side alone, so one 2 makes the whole
  // node 2.
  cases.push_back({Bin(kOpOr, Bin(kOpEq, Field(1), I32(1)), Bin(kOpEq, Field(2), I32(1))), 2});
  cases.push_back({Bin(kOpOr, Bin(kOpEq, Field(1), I32(1)), Bin(kOpLt, Field(1), I32(1))), 0});
  cases.push_back({Node(kExprUnary, kOpIsNull, Field(1)), 0});
  cases.push_back({Node(kExprUnary, kOpNot, Bin(kOpEq, Field(1), I32(1))), 0});
  cases.push_back({Bin(kOpEq, Fn(kOpUpper, Field(1)), Str("A")), 0});
  // The same comparison with the constant on the left gets 2, so the field has to be the left
  // operand.
  cases.push_back({Bin(kOpEq, I32(1), Field(1)), 2});
  cases.push_back({Pat(kOpBetween, Field(1), Chain(I32(1), I32(2))), 0});
  cases.push_back({Pat(kOpLike, Field(1), Str("a%")), 2});
  for (auto& c : cases) EXPECT_EQ(ExprIndexLevel(f, *c.tree), c.level);
  TExprTree none = CopyExprTree(nullptr);
  EXPECT_EQ(none, nullptr);
  // Freeing also resets the caller's pointer, which is what the next line relies on.
  FreeExprTree(copy);
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
}  // namespace vellora::engine
