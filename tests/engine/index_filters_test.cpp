// Filters of the index file: conditions answered through indexes agree
// with record evaluation, indexed conditions read no record, the live,
// range and visible bitmaps, records changed and deleted by this handle,
// and cursor moves through the visible records in index and physical
// order.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "engine/index_file.h"
#include "engine/key_forms.h"
#include "engine/stored_bcd.h"
#include "tests/engine/filter_test_support.h"

namespace vellora::engine {
namespace {

using testing::ConstNode;
using testing::FieldNode;
using testing::Node;
using testing::Stored;
using testing::StoredText;
using testing::TCell;
using testing::TFilterTable;
using testing::TIndexSpec;

// Field numbers are one-based and must follow the order of Columns(), because Cmp finds a column's
// type at field - 1. For example kS = 3 reads Columns[2], the string column.
enum : std::uint16_t { kId = 1, kN = 2, kS = 3, kB = 4, kC = 5 };

// The byte widths fix how Cells stores a value: the boolean takes two bytes, so it is stored as
// uint16_t, and the nine bytes of S hold the longest sample text "abcdefgh" plus its terminator.
std::vector<testing::TColumn> Columns() {
  return {{"Id", kFldInteger, 4, 0},
          {"N", kFldInteger, 4, 0},
          {"S", kFldString, 9, 0},
          {"B", kFldBoolean, 2, 0},
          {"C", kFldBcd, 8, 2}};
}

// The plain values a record was made from. An empty optional becomes a null field, so the expected
// results can be worked out from these rows without reading the stored records.
struct Row {
  std::optional<std::int32_t> n;
  std::optional<std::string> s;
  std::optional<bool> b;
  std::optional<std::int64_t> cents;
};

// Currency counts ten-thousandths, so cents are scaled by 100 first: 1234 cents become 123400,
// which is 12.34, and are then stored with the two decimals of column C. Cells and the filter
// constants both go through here, so equal amounts get equal stored bytes.
std::int64_t StoredCents(std::int64_t cents) {
  return CurrencyToStoredBCD(2, rtl::Currency{cents * 100});
}

// Turns a row into one cell per column, in column order. Cells start out empty and are filled only
// for values that are present, so a missing value reaches the table as null and not as zero or an
// empty text.
std::vector<TCell> Cells(std::int32_t id, const Row& r) {
  std::vector<TCell> c(5);
  c[0] = Stored(id);
  if (r.n) c[1] = Stored(*r.n);
  if (r.s) c[2] = StoredText(*r.s, 9);
  if (r.b) c[3] = Stored<std::uint16_t>(*r.b ? 1 : 0);
  if (r.cents) c[4] = Stored(StoredCents(*r.cents));
  return c;
}

// Texts picked to part the comparison rules: prefixes of each other, pairs that differ only in
// case, a two-byte character outside ASCII, and one that fills the field.
const char* const kTexts[] = {"a", "ab", "abc", "b", "B", "AB", "zz", "\xC3\xA9", "abcdefgh"};
// Both ends of the integer range are here to test bounds that could wrap, and 5 appears twice so
// that equal keys lie next to each other in the index.
const std::int32_t kNumbers[] = {INT_MIN, -3, 0, 2, 5, 5, 6, 9, INT_MAX};

// Each field is null on its own cycle (7, 5, 6 and 4 rows), so nulls meet many combinations of
// values. Row i = 4 has N = 5 and, as 28 % 9 is 1, S = "ab"; row i = 3 has a null N since 3 % 7 is
// 3. The data is the same on every run.
std::vector<Row> SampleRows() {
  std::vector<Row> rows;
  for (int i = 0; i < 60; ++i) {
    Row r;
    if (i % 7 != 3) r.n = kNumbers[i % 9];
    if (i % 5 != 1) r.s = kTexts[(i * 7) % 9];
    if (i % 6 != 2) r.b = (i % 3) == 0;
    if (i % 4 != 0) r.cents = (i % 5) * 617 - 1200;
    rows.push_back(r);
  }
  return rows;
}

// The same rows in a table with an index on every field and in one with
// the primary index alone; a few records deleted in both.
struct Twins {
  // Index numbers follow this list after the primary index at 0, so ByN is number 1; the range
  // test selects it by that number. S has two indexes, as some conditions compare it exactly and
  // others ignore case.
  TFilterTable indexed{
      Columns(),
      {kId},
      {{"ByN", {kN}}, {"ByS", {kS}}, {"BySci", {kS}, false, true}, {"ByB", {kB}}, {"ByC", {kC}}}};
  TFilterTable plain{Columns(), {kId}};
  std::vector<Row> rows = SampleRows();
  // Each of these would pass some condition if it were still live: record 4 has a null N, record
  // 17 has N = 9 and record 33 has N = 5. A filter that forgot deleted records would therefore
  // show them.
  std::set<std::uint32_t> deleted{4, 17, 33};

  Twins() {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The row at i becomes record i + 1, and the same number serves as Id and as logical id. The
      // tests count on this when they turn a row index into the record number they expect.
      const auto id = static_cast<std::int32_t>(i + 1);
      indexed.Append(Cells(id, rows[i]), id);
      plain.Append(Cells(id, rows[i]), id);
    }
    for (std::uint32_t n : deleted) {
      indexed.Delete(n);
      plain.Delete(n);
    }
  }
};

// Collects the record numbers set in the combined bitmap. Records count from 1, so the walk starts
// at 0, before the first, and Next itself moves n on. Having no bitmap also gives an empty set, so
// a caller that must tell the two apart has to check CombinedBitmap.
std::set<std::uint32_t> Visible(TIndexFile& f) {
  std::set<std::uint32_t> out;
  const TRecordBitmap* b = f.CombinedBitmap();
  if (b == nullptr) return out;
  for (std::int64_t n = 0; b->Next(n);) out.insert(static_cast<std::uint32_t>(n));
  return out;
}

// Activates a filter as the data file does: activate, build, combine.
void Show(TIndexFile& f, TFilter* filter) {
  EXPECT_EQ(f.ActivateFilter(filter), 0);
  f.RefreshFilter(filter);
  f.CombineFilters();
}

// Runs one condition from creation to removal and returns the records it shows. The count is
// checked against the bitmap, so the two can't drift apart unseen. The set is copied before
// RemoveFilter, since the bitmaps go once nothing filters, and the removal lets the next case
// start with no filter left over.
std::set<std::uint32_t> Apply(TFilterTable& t, TExprTree tree) {
  TIndexFile& f = *t.File;
  TFilter* filter = f.CreateFilter(std::move(tree));
  Show(f, filter);
  std::set<std::uint32_t> out = Visible(f);
  EXPECT_EQ(f.GetRecordCount(), out.size());
  EXPECT_EQ(f.RemoveFilter(filter), 0);
  return out;
}

// Builds "field op constant". The constant takes the type of the column, so the value passed in
// must already be in that column's stored form. An empty cell makes a null constant.
TExprTree Cmp(const TFilterTable& t, std::uint32_t op, std::uint16_t field, TCell value) {
  const std::uint8_t type = t.Table.Columns[field - 1u].Type;
  return Node(kExprBinary, op, FieldNode(t.Table, field), ConstNode(type, value));
}
TCell Int(std::int32_t v) {
  return Stored(v);
}
TCell Text(const char* s) {
  return StoredText(s, std::strlen(s) + 1);
}
TCell Null() {
  return std::nullopt;
}
// Builds a compare node, the kind that carries a case flag and a prefix length. A partial of 0
// compares the whole text; 2 with "ab" also accepts "abc" and "abcdefgh".
TExprTree Text3(const TFilterTable& t, std::uint32_t op, const char* s, bool ci,
                std::uint8_t partial) {
  auto n = Node(kExprCompare, op, FieldNode(t.Table, kS), ConstNode(kFldString, Text(s)));
  n->CaseInsensitive = ci ? 1 : 0;
  n->PartialLength = partial;
  return n;
}
TExprTree Upper(const TFilterTable& t, std::uint32_t op, const char* s) {
  return Node(kExprBinary, op, Node(kExprFunction, kOpUpper, FieldNode(t.Table, kS)),
              ConstNode(kFldString, Text(s)));
}
// A list hangs on the right of the pattern node as constants chained through Right. It is built
// from the back so that the chain keeps the given order: for (0, 9, null) the null node is made
// first, then 9 points to it, then 0 points to 9 and becomes the head.
TExprTree List(const TFilterTable& t, std::uint32_t op, std::vector<TCell> values) {
  TExprTree head;
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    auto c = ConstNode(kFldInteger, *it);
    c->Right = std::move(head);
    head = std::move(c);
  }
  return Node(kExprPattern, op, FieldNode(t.Table, kN), std::move(head));
}
// The two bounds are chained like a list of two: the low constant is the operand and the high one
// hangs on its Right, so swapping them would change the condition.
TExprTree Between(const TFilterTable& t, std::uint32_t op, std::int32_t lo, std::int32_t hi) {
  auto low = ConstNode(kFldInteger, Int(lo));
  low->Right = ConstNode(kFldInteger, Int(hi));
  return Node(kExprPattern, op, FieldNode(t.Table, kN), std::move(low));
}
// Compares two fields of the same record. There is no constant to look up in an index, so this is
// the operand the tests use to force record evaluation. In the sample rows it holds for record 5
// alone, where N is 5.
TExprTree FieldsEqual(const TFilterTable& t) {
  return Node(kExprBinary, kOpEq, FieldNode(t.Table, kN), FieldNode(t.Table, kId));
}

// Changes ASCII letters only. The bytes of the accented sample text stay as they are, and the
// expected results for conditions that ignore case rest on that.
std::string Upcase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// One condition in two independent forms: the expression tree given to the engine and a plain
// predicate on the source row. The predicate also gets the id, for conditions that compare N with
// Id.
struct Case {
  const char* name;
  std::function<TExprTree(const TFilterTable&)> tree;
  std::function<bool(const Row&, std::int32_t id)> keep;
  bool indexed;  // answered by indexes alone on the indexed table
};

std::vector<Case> Cases() {
  using R = const Row&;
  // Tests a value only when it is present, so a null N fails every comparison written with this
  // helper.
  auto n_is = [](R r, auto p) { return r.n && p(*r.n); };
  // The predicates spell out the rules for null. An ordered comparison is false when either side
  // is null; "= null" and "<> null" test for null itself; "<> 5" keeps records with a null N. NOT
  // simply inverts, so NOT N = 5 keeps them too. The ends of the integer range check that "> max"
  // and "< min" come out empty and don't wrap round.
  return {
      {"N = 5", [](auto& t) { return Cmp(t, kOpEq, kN, Int(5)); },
       [=](R r, int) { return n_is(r, [](int v) { return v == 5; }); }, true},
      {"N <> 5", [](auto& t) { return Cmp(t, kOpNe, kN, Int(5)); },
       [](R r, int) { return !r.n || *r.n != 5; }, true},
      {"N > 5", [](auto& t) { return Cmp(t, kOpGt, kN, Int(5)); },
       [=](R r, int) { return n_is(r, [](int v) { return v > 5; }); }, true},
      {"N >= 5", [](auto& t) { return Cmp(t, kOpGe, kN, Int(5)); },
       [=](R r, int) { return n_is(r, [](int v) { return v >= 5; }); }, true},
      {"N < 5", [](auto& t) { return Cmp(t, kOpLt, kN, Int(5)); },
       [=](R r, int) { return n_is(r, [](int v) { return v < 5; }); }, true},
      {"N <= 5", [](auto& t) { return Cmp(t, kOpLe, kN, Int(5)); },
       [=](R r, int) { return n_is(r, [](int v) { return v <= 5; }); }, true},
      {"N > max", [](auto& t) { return Cmp(t, kOpGt, kN, Int(INT_MAX)); },
       [](R, int) { return false; }, true},
      {"N < min", [](auto& t) { return Cmp(t, kOpLt, kN, Int(INT_MIN)); },
       [](R, int) { return false; }, true},
      {"N >= min (more than half: outer parts)",
       [](auto& t) { return Cmp(t, kOpGe, kN, Int(INT_MIN)); },
       [](R r, int) { return r.n.has_value(); }, true},
      {"N <= max", [](auto& t) { return Cmp(t, kOpLe, kN, Int(INT_MAX)); },
       [](R r, int) { return r.n.has_value(); }, true},
      {"N > -3 (more than half)", [](auto& t) { return Cmp(t, kOpGt, kN, Int(-3)); },
       [=](R r, int) { return n_is(r, [](int v) { return v > -3; }); }, true},
      {"N = null", [](auto& t) { return Cmp(t, kOpEq, kN, Null()); }, [](R r, int) { return !r.n; },
       true},
      {"N <> null", [](auto& t) { return Cmp(t, kOpNe, kN, Null()); },
       [](R r, int) { return r.n.has_value(); }, true},
      {"N > null", [](auto& t) { return Cmp(t, kOpGt, kN, Null()); }, [](R, int) { return false; },
       true},
      {"N <= null", [](auto& t) { return Cmp(t, kOpLe, kN, Null()); }, [](R, int) { return false; },
       true},
      {"N is null", [](auto& t) { return Node(kExprUnary, kOpIsNull, FieldNode(t.Table, kN)); },
       [](R r, int) { return !r.n; }, true},
      {"S is not null",
       [](auto& t) { return Node(kExprUnary, kOpIsNotNull, FieldNode(t.Table, kS)); },
       [](R r, int) { return r.s.has_value(); }, true},
      {"S = 'ab'", [](auto& t) { return Cmp(t, kOpEq, kS, Text("ab")); },
       [](R r, int) { return r.s && *r.s == "ab"; }, true},
      {"S > 'ab'", [](auto& t) { return Cmp(t, kOpGt, kS, Text("ab")); },
       [](R r, int) { return r.s && *r.s > std::string("ab"); }, true},
      {"S <= 'b'", [](auto& t) { return Cmp(t, kOpLe, kS, Text("b")); },
       [](R r, int) { return r.s && *r.s <= std::string("b"); }, true},
      {"S < 'abcdefghi' (longer than the field)",
       [](auto& t) { return Cmp(t, kOpLt, kS, Text("abcdefghi")); },
       [](R r, int) { return r.s && *r.s < std::string("abcdefghi"); }, false},
      {"S = 'AB' ignoring case", [](auto& t) { return Text3(t, kOpEq, "AB", true, 0); },
       [](R r, int) { return r.s && Upcase(*r.s) == "AB"; }, true},
      {"S <> 'ab' ignoring case", [](auto& t) { return Text3(t, kOpNe, "ab", true, 0); },
       [](R r, int) { return !r.s || Upcase(*r.s) != "AB"; }, true},
      {"S = 'ab*' (first 2)", [](auto& t) { return Text3(t, kOpEq, "ab", false, 2); },
       [](R r, int) { return r.s && r.s->compare(0, 2, "ab") == 0; }, true},
      {"S = 'A*' ignoring case (first 1)", [](auto& t) { return Text3(t, kOpEq, "A", true, 1); },
       [](R r, int) { return r.s && Upcase(r.s->substr(0, 1)) == "A"; }, true},
      {"upper(S) = 'AB'", [](auto& t) { return Upper(t, kOpEq, "AB"); },
       [](R r, int) { return r.s && Upcase(*r.s) == "AB"; }, true},
      {"upper(S) = 'ab' never matches", [](auto& t) { return Upper(t, kOpEq, "ab"); },
       [](R, int) { return false; }, false},
      {"B = true", [](auto& t) { return Cmp(t, kOpEq, kB, Stored<std::uint16_t>(1)); },
       [](R r, int) { return r.b && *r.b; }, true},
      {"B > false has no order",
       [](auto& t) { return Cmp(t, kOpGt, kB, Stored<std::uint16_t>(0)); },
       [](R, int) { return false; }, false},
      {"C = 12.34", [](auto& t) { return Cmp(t, kOpEq, kC, Stored(StoredCents(1234))); },
       [](R r, int) { return r.cents && *r.cents == 1234; }, true},
      {"C > -5.83", [](auto& t) { return Cmp(t, kOpGt, kC, Stored(StoredCents(-583))); },
       [](R r, int) { return r.cents && *r.cents > -583; }, true},
      {"NOT N = 5", [](auto& t) { return Node(kExprUnary, kOpNot, Cmp(t, kOpEq, kN, Int(5))); },
       [](R r, int) { return !(r.n && *r.n == 5); }, true},
      {"N > 2 AND S = 'ab'",
       [](auto& t) {
         // Both operands have an index, so no record may be read. Record 5 passes, with N = 5 and
         // S = "ab".
         return Node(kExprBinary, kOpAnd, Cmp(t, kOpGt, kN, Int(2)), Cmp(t, kOpEq, kS, Text("ab")));
       },
       [](R r, int) { return r.n && *r.n > 2 && r.s && *r.s == "ab"; }, true},
      {"N = Id AND N >= 0 (partly)",
       [](auto& t) { return Node(kExprBinary, kOpAnd, FieldsEqual(t), Cmp(t, kOpGe, kN, Int(0))); },
       [](R r, int id) { return r.n && *r.n == id && *r.n >= 0; }, false},
      {"N = 5 OR S = 'b'",
       [](auto& t) {
         // An OR can do without records only if both sides have an index, as they do here. Record
         // 13 has N = 2 and S = "b", so it gets in through the second side alone.
         return Node(kExprBinary, kOpOr, Cmp(t, kOpEq, kN, Int(5)), Cmp(t, kOpEq, kS, Text("b")));
       },
       [](R r, int) { return (r.n && *r.n == 5) || (r.s && *r.s == "b"); }, true},
      {"N = 5 OR N = Id (evaluates every record)",
       [](auto& t) { return Node(kExprBinary, kOpOr, Cmp(t, kOpEq, kN, Int(5)), FieldsEqual(t)); },
       [](R r, int id) { return r.n && (*r.n == 5 || *r.n == id); }, false},
      {"NOT (N = 5 OR N = Id)",
       [](auto& t) {
         // For a null N both comparisons are false, so the OR is false and the NOT keeps the
         // record.
         return Node(kExprUnary, kOpNot,
                     Node(kExprBinary, kOpOr, Cmp(t, kOpEq, kN, Int(5)), FieldsEqual(t)));
       },
       [](R r, int id) { return !(r.n && (*r.n == 5 || *r.n == id)); }, false},
      {"N in (0, 9, null)",
       [](auto& t) {
         // A null in the list matches records whose N is null, so it acts as "= null" for that one
         // entry.
         return List(t, kOpIn, {Int(0), Int(9), Null()});
       },
       [](R r, int) { return !r.n || *r.n == 0 || *r.n == 9; }, true},
      {"N not in (0, 9)",
       [](auto& t) {
         // With no null in the list, a record with a null N matches none of the entries and so
         // passes NOT IN.
         return List(t, kOpNotIn, {Int(0), Int(9)});
       },
       [](R r, int) { return !r.n || (*r.n != 0 && *r.n != 9); }, true},
      {"N between 0 and 5", [](auto& t) { return Between(t, kOpBetween, 0, 5); },
       [](R r, int) { return r.n && *r.n >= 0 && *r.n <= 5; }, true},
      {"N not between 0 and 5", [](auto& t) { return Between(t, kOpNotBetween, 0, 5); },
       [](R r, int) { return !(r.n && *r.n >= 0 && *r.n <= 5); }, true},
  };
}

// Checks each condition three ways: the plain predicate gives the expected set, and the engine
// must reach it both on the table with indexes and on the one without. A mistake shared by both
// engine paths would still show against the predicate.
TEST(IndexFilters, ConditionsAgreeWithAndWithoutIndexes) {
  Twins t;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::set<std::uint32_t> expected;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      const auto n = static_cast<std::uint32_t>(i + 1);
      if (!t.deleted.count(n) && c.keep(t.rows[i], static_cast<std::int32_t>(n)))
        expected.insert(n);
    }
    // The counter runs on across cases, so it is set back just before each run to count that
    // condition's reads alone.
    t.indexed.Table.Fetches = 0;
    EXPECT_EQ(Apply(t.indexed, c.tree(t.indexed)), expected) << "through indexes";
    // Only fully indexed conditions must leave the counter at 0. The others still have to give the
    // right set but may read records.
    if (c.indexed) {
      EXPECT_EQ(t.indexed.Table.Fetches, 0u) << "an indexed condition reads no record";
    }
    t.plain.Table.Fetches = 0;
    EXPECT_EQ(Apply(t.plain, c.tree(t.plain)), expected) << "record by record";
    EXPECT_GT(t.plain.Table.Fetches, 0u);
  }
}

// The level is fixed when the filter is created, before any activation: 0 needs indexes alone, 1
// uses them for part of the condition, 2 evaluates every record. An AND with one indexed side
// reaches 1, as that side already narrows the candidates; an OR with one such side stays at 2,
// because records outside it may still pass.
TEST(IndexFilters, LevelsAtCreation) {
  Twins t;
  struct L {
    std::function<TExprTree(const TFilterTable&)> tree;
    std::uint8_t indexed, plain;
  };
  const L levels[] = {
      {[](auto& t) { return Cmp(t, kOpEq, kN, Int(5)); }, 0, 2},
      {[](auto& t) { return Node(kExprBinary, kOpAnd, FieldsEqual(t), Cmp(t, kOpEq, kN, Int(5))); },
       1, 2},
      {[](auto& t) { return Node(kExprBinary, kOpOr, FieldsEqual(t), Cmp(t, kOpEq, kN, Int(5))); },
       2, 2},
  };
  for (const L& l : levels) {
    EXPECT_EQ(t.indexed.File->CreateFilter(l.tree(t.indexed))->Level(), l.indexed);
    EXPECT_EQ(t.plain.File->CreateFilter(l.tree(t.plain))->Level(), l.plain);
  }
  // The AND put its indexed operand first.
  TFilter* f = t.indexed.File->FilterByIndex(1);
  ASSERT_NE(f, nullptr);
  // The tree was written with N = Id on the left, whose right child is a field. A constant in that
  // place shows that N = 5 has moved to the front.
  EXPECT_EQ(f->Tree()->Left->Right->Kind, kExprConst);
  EXPECT_EQ(t.indexed.File->FilterCount(), 3u);
  EXPECT_EQ(t.indexed.File->FilterByIndex(3), nullptr);
}

// In a descending index the larger values come first, so the bounds of each ordered comparison
// swap ends. Every operator is compared with the result of a table that has no index on N.
TEST(IndexFilters, DescendingIndexAnswersLikeRecords) {
  TFilterTable desc(Columns(), {kId}, {{"ByNd", {kN}, false, false, true}});
  TFilterTable plain(Columns(), {kId});
  const auto rows = SampleRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    desc.Append(Cells(static_cast<std::int32_t>(i + 1), rows[i]));
    plain.Append(Cells(static_cast<std::int32_t>(i + 1), rows[i]));
  }
  for (std::uint32_t op : {kOpEq, kOpNe, kOpGt, kOpGe, kOpLt, kOpLe}) {
    // The value 4 is not in the sample data, so the search has to stop between two keys; 5 has
    // several equal keys, and the two extremes leave one side of the index empty.
    for (std::int32_t v : {INT_MIN, -3, 4, 5, INT_MAX}) {
      SCOPED_TRACE(::testing::Message() << "op " << op << " value " << v);
      desc.Table.Fetches = 0;
      EXPECT_EQ(Apply(desc, Cmp(desc, op, kN, Int(v))), Apply(plain, Cmp(plain, op, kN, Int(v))));
      EXPECT_EQ(desc.Table.Fetches, 0u);
    }
  }
}

// A callback can only judge a record it is given, so its filter is at level 2 although the table
// has indexes. The number passed at creation, 77, must come back with each call, and 60 records
// less 3 deleted make 57 calls.
TEST(IndexFilters, CallbackFilterSeesEachCandidateOnce) {
  Twins t;
  std::vector<std::uint32_t> asked;
  TIndexFile& f = *t.indexed.File;
  TFilter* filter = f.CreateFilter(
      [&](std::uint32_t data, std::span<const std::uint8_t> record, std::uint32_t n) {
        EXPECT_EQ(data, 77u);
        EXPECT_EQ(RecordLogicalId(record), static_cast<std::int32_t>(n));
        asked.push_back(n);
        return n % 2 == 0;
      },
      77);
  EXPECT_TRUE(filter->IsCallbackFilter());
  EXPECT_EQ(filter->Level(), 2);
  Show(f, filter);
  EXPECT_EQ(asked.size(), t.rows.size() - t.deleted.size()) << "deleted records are not asked";
  EXPECT_EQ(f.GetRecordCount(), 29u);  // even numbers 2..60 but 4
}

// A filter handle is valid only with the index file that created it; another file answers with an
// error code. An empty tree, an empty callback and an empty byte span raise the same error at
// creation, so no filter comes of them.
TEST(IndexFilters, FilterHandlesAndErrors) {
  Twins t;
  TIndexFile& f = *t.indexed.File;
  TIndexFile& other = *t.plain.File;
  TFilter* foreign = other.CreateFilter(Cmp(t.plain, kOpEq, kN, Int(5)));
  EXPECT_EQ(f.ActivateFilter(foreign), kErrInvalidFilterHandle);
  EXPECT_EQ(f.DeactivateFilter(foreign), kErrInvalidFilterHandle);
  EXPECT_EQ(f.RemoveFilter(foreign), kErrInvalidFilterHandle);
  EXPECT_EQ(testing::EngineCode([&] { f.CreateFilter(TExprTree{}); }), kErrInvalidFilterExpression);
  EXPECT_EQ(testing::EngineCode([&] { f.CreateFilter(TFilterCallback{}, 0); }),
            kErrInvalidFilterExpression);
  EXPECT_EQ(testing::EngineCode([&] { f.CreateFilter(std::span<const std::uint8_t>{}); }),
            kErrInvalidFilterExpression);

  TFilter* a = f.CreateFilter(Cmp(t.indexed, kOpEq, kN, Int(5)));
  EXPECT_FALSE(a->Active());
  EXPECT_FALSE(f.FilterOn());
  // A null handle stands for every filter of this index file. It does so for activation here and
  // for removal further down, where the count drops to 0.
  EXPECT_EQ(f.ActivateFilter(nullptr), 0);
  EXPECT_TRUE(a->Active());
  EXPECT_TRUE(f.FilterOn());
  EXPECT_EQ(f.DeactivateFilter(a), 0);
  EXPECT_FALSE(f.FilterOn());
  EXPECT_EQ(f.CombinedBitmap(), nullptr) << "the bitmaps go when nothing filters";
  // Passing the tree by reference lends it, while passing it by value hands it over. The lender
  // must keep a borrowed tree alive as long as the filter uses it.
  TExprTree borrowed = Cmp(t.indexed, kOpEq, kN, Int(6));
  TFilter* b = f.CreateFilter(*borrowed);
  EXPECT_FALSE(b->OwnsTree());
  EXPECT_EQ(f.RemoveFilter(nullptr), 0);
  EXPECT_EQ(f.FilterCount(), 0u);
  EXPECT_EQ(borrowed->Kind, kExprBinary) << "a borrowed tree stays with its owner";
}

// Two active filters and a range, combined.
TEST(IndexFilters, CombinesRangeAndEveryActiveFilter) {
  Twins t;
  TIndexFile& f = *t.indexed.File;
  f.SelectIndexNumber(1);  // ByN
  const std::size_t k = f.Descriptor(1).KeySize;
  std::vector<std::uint8_t> lo(k, 0), hi(k, 0xFF);
  // The first key byte is 1 when a value is present, while a null key is all zeros. Starting both
  // bounds at 1 leaves out the records with a null N. After the value the low key goes on with
  // zeros and the high key with 0xFF, so every key holding 0 or 6 lies inside, whatever bytes
  // follow.
  lo[0] = hi[0] = 1;
  const auto zero = IntegerToKey(0), six = IntegerToKey(6);
  std::copy(zero.begin(), zero.end(), lo.begin() + 1);
  std::copy(six.begin(), six.end(), hi.begin() + 1);
  hi[5] = hi[6] = hi[7] = hi[8] = 0xFF;
  f.SetRangeStart(lo);
  f.SetRangeEnd(hi);
  f.ActivateRange();
  // On its own this filter would keep records with a null N; only the range removes them. The
  // expected set below therefore tests for a present N as well.
  TFilter* a = f.CreateFilter(Cmp(t.indexed, kOpNe, kN, Int(5)));
  TFilter* b = f.CreateFilter(Cmp(t.indexed, kOpEq, kB, Stored<std::uint16_t>(1)));
  EXPECT_EQ(f.ActivateFilter(nullptr), 0);
  // Builds the bitmaps of all active filters at once, where RefreshFilter builds one.
  // CombineFilters must come after it, as it joins what has been built.
  f.RebuildFilters();
  f.CombineFilters();
  std::set<std::uint32_t> expected;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const Row& r = t.rows[i];
    const auto n = static_cast<std::uint32_t>(i + 1);
    if (!t.deleted.count(n) && r.n && *r.n >= 0 && *r.n <= 6 && *r.n != 5 && r.b && *r.b)
      expected.insert(n);
  }
  // Without a match the checks below could pass on an empty bitmap and prove nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Visible(f), expected);
  EXPECT_EQ(f.GetRecordCount(), expected.size());
  // With the condition on B gone, the range and the first filter remain, so more records must
  // show. The bitmaps are combined again before counting.
  EXPECT_EQ(f.DeactivateFilter(b), 0);
  f.CombineFilters();
  EXPECT_GT(f.GetRecordCount(), expected.size());
  EXPECT_EQ(f.RemoveFilter(a), 0);
}

// A range that starts at the lowest key and holds more than half of the
// index is marked through its complement; the record whose key is all
// zeros (a null text) must stay inside.
TEST(IndexFilters, RangeFromTheLowestKeyKeepsTheAllZeroKey) {
  // S is the primary key here, giving ten key bytes: one for null or present and nine for the
  // text. Seven of the nine records lie in the range, so its complement is just "x" and "y".
  TFilterTable t(Columns(), {kS});
  const char* texts[] = {"a", "b", "c", "d", "e", "f", "x", "y"};
  t.Append({Stored(1), {}, {}, {}, {}});  // S null: key all zeros
  for (int i = 0; i < 8; ++i) t.Append({Stored(i + 2), {}, StoredText(texts[i], 9), {}, {}});
  TIndexFile& f = *t.File;
  f.SelectIndexNumber(0);
  std::vector<std::uint8_t> lo(10, 0), hi(10, 0);
  hi[0] = 1;
  hi[1] = 'f';
  // Fills the key from byte 2 on with high bytes, so the upper bound takes in "f" and any text
  // that starts with it.
  TIndexFile::FillKeyHigh(hi, 2);
  f.SetRangeStart(lo);
  f.SetRangeEnd(hi);
  f.ActivateRange();
  // A callback that accepts everything hides nothing, so the combined bitmap shows the effect of
  // the range alone.
  EXPECT_EQ(
      f.ActivateFilter(f.CreateFilter([](std::uint32_t, auto, std::uint32_t) { return true; }, 0)),
      0);
  f.RebuildFilters();
  f.CombineFilters();
  EXPECT_EQ(Visible(f), (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(f.GetRecordCount(), 7u);
}

// Record 2 gets the largest possible logical id. A walk over the live half that stopped short of
// that id would lose it. No filter is created, because physical order filters by itself to hide
// deleted records.
TEST(IndexFilters, LiveBitmapKeepsTheHighestLogicalId) {
  // More deleted records than live ones: the live half is walked.
  TFilterTable t(Columns(), {kId});
  t.Append({Stored(1)}, 1);
  t.Append({Stored(2)}, INT_MAX);
  for (int i = 3; i <= 5; ++i) t.Append({Stored(i)}, i);
  for (std::uint32_t n : {3u, 4u, 5u}) t.Delete(n);
  TIndexFile& f = *t.File;
  f.SelectIndexNumber(kPhysicalOrder);
  EXPECT_EQ(f.GetRecordCount(), 2u);
  EXPECT_EQ(Visible(f), (std::set<std::uint32_t>{1, 2}));
  EXPECT_EQ(t.Table.Fetches, 0u) << "live records come from the system index";
}

// Without a primary key the live records can't be taken from an index, so each record has to be
// read for its deleted flag. The bitmap is built on demand: GetRecordCount starts the pass, which
// reads all 10 records, the 2 deleted ones included.
TEST(IndexFilters, NoPrimaryKeyTakesLiveRecordsFromDeletedFlags) {
  TFilterTable t(Columns(), {});
  for (int i = 1; i <= 10; ++i) t.Append({Stored(i)});
  t.Delete(3);
  t.Delete(10);
  TIndexFile& f = *t.File;
  EXPECT_TRUE(f.PhysicalOrder()) << "slot 0 without primary key is physical order";
  EXPECT_TRUE(f.FilterOn());
  t.Table.Fetches = 0;
  EXPECT_EQ(f.GetRecordCount(), 8u);
  EXPECT_EQ(t.Table.Fetches, 10u) << "one pass over the records";
  EXPECT_EQ(Visible(f), (std::set<std::uint32_t>{1, 2, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(f.FindIndexForField(kId, false, true).has_value());
}

// Even with no records a bitmap holds one byte. NOT turns its zero bits into ones, and if those
// were not cleared, the cursor moves below would land on records that don't exist.
TEST(IndexFilters, EmptyTableHasOneByteBitmapsAndNoRecord) {
  for (bool primary : {true, false}) {
    SCOPED_TRACE(primary);
    TFilterTable t(Columns(),
                   primary ? std::vector<std::uint16_t>{kId} : std::vector<std::uint16_t>{});
    TIndexFile& f = *t.File;
    f.SelectIndexNumber(kPhysicalOrder);
    TFilter* all = f.CreateFilter(Node(kExprUnary, kOpNot, Cmp(t, kOpEq, kN, Int(1))));
    Show(f, all);
    ASSERT_NE(f.CombinedBitmap(), nullptr);
    EXPECT_EQ(f.CombinedBitmap()->Bytes().size(), 1u);
    EXPECT_EQ(f.CombinedBitmap()->Bytes()[0], 0) << "no padding bit after NOT";
    EXPECT_EQ(f.GetRecordCount(), 0u);
    // The plus signs turn the lambdas into plain function pointers, since a braced list needs
    // elements of one type. Each move must leave both ends flagged and no current record.
    for (auto move :
         {+[](TIndexFile& x) { x.Last(); }, +[](TIndexFile& x) { x.MoveBy(-1); },
          +[](TIndexFile& x) { x.First(); }, +[](TIndexFile& x) { x.GotoPhysical(1); }}) {
      move(f);
      EXPECT_FALSE(f.HasCurrent());
      EXPECT_EQ(f.CurrentRecord(), 0u) << "no phantom record";
      EXPECT_TRUE(f.Bof() && f.Eof());
    }
  }
}

// Nine records need two bytes, and seven bits of the second have no record behind them. If NOT
// left those set, Last would go to record 16 and not to 9.
TEST(IndexFilters, NineRecordsAfterNotStopAtThePhysicalCount) {
  TFilterTable t(Columns(), {kId});
  for (int i = 1; i <= 9; ++i) t.Append({Stored(i), Stored(i % 2)});
  TIndexFile& f = *t.File;
  f.SelectIndexNumber(kPhysicalOrder);
  TFilter* odd = f.CreateFilter(Node(kExprUnary, kOpNot, Cmp(t, kOpEq, kN, Int(0))));
  Show(f, odd);
  EXPECT_EQ(f.CombinedBitmap()->Bytes().size(), 2u);
  EXPECT_EQ(f.CombinedBitmap()->Bytes()[0], 0x55) << "records 1, 3, 5, 7: bits 0, 2, 4, 6";
  EXPECT_EQ(f.CombinedBitmap()->Bytes()[1], 0x01) << "record 9 is bit 0 of byte 1, nothing after";
  f.Last();
  EXPECT_EQ(f.CurrentRecord(), 9u);
  EXPECT_EQ(f.GetPosition(), 5u);
}

// Follows one filter through added, changed and deleted records. The table is altered first and
// the index file told afterwards. After a change CombineFilters brings the visible bitmap up to
// date, while a deletion shows at once.
TEST(IndexFilters, RecordChangedAndDeletedKeepBitmapsCurrent) {
  Twins t;
  TIndexFile& f = *t.indexed.File;
  TFilter* five = f.CreateFilter(Cmp(t.indexed, kOpEq, kN, Int(5)));
  Show(f, five);
  const std::uint32_t before = f.GetRecordCount();
  const std::set<std::uint32_t> shown = Visible(f);
  ASSERT_FALSE(shown.empty());

  // A new record that passes, one that does not.
  const std::uint32_t yes = t.indexed.Append(Cells(1000, Row{5, "q", true, 1}), 1000);
  f.FilterRecordChanged(yes, t.indexed.Table.Records[yes - 1]);
  const std::uint32_t no = t.indexed.Append(Cells(1001, Row{6, "q", true, 1}), 1001);
  f.FilterRecordChanged(no, t.indexed.Table.Records[no - 1]);
  f.CombineFilters();
  EXPECT_EQ(f.GetRecordCount(), before + 1);
  EXPECT_TRUE(f.IsVisible(yes));
  EXPECT_FALSE(f.IsVisible(no));
  // The bitmap grows to the last record even though that record is hidden, so its size follows the
  // table and not the number of records shown.
  EXPECT_EQ(f.CombinedBitmap()->RecordCount(), static_cast<std::int64_t>(no));

  // A change that makes a shown record fail.
  const std::uint32_t changed = *shown.begin();
  // N goes from 5 to 7, so this record drops out. The count was one up after the new match and is
  // now back at its starting value.
  t.indexed.Modify(changed, Cells(static_cast<std::int32_t>(changed), Row{7, {}, {}, {}}));
  f.FilterRecordChanged(changed, t.indexed.Table.Records[changed - 1]);
  f.CombineFilters();
  EXPECT_FALSE(f.IsVisible(changed));
  EXPECT_EQ(f.GetRecordCount(), before);

  // Deleting a hidden record changes nothing visible; a shown one drops.
  t.indexed.Delete(no);
  f.FilterRecordDeleted(no);
  EXPECT_EQ(f.VisibleCount(), before) << "a hidden record leaves the count alone";
  t.indexed.Delete(yes);
  f.FilterRecordDeleted(yes);
  EXPECT_EQ(f.VisibleCount(), before - 1);
  EXPECT_FALSE(f.IsVisible(yes)) << "the visible bitmap drops it at once";
  f.FilterRecordDeleted(yes);
  EXPECT_EQ(f.VisibleCount(), before - 1) << "a second report of the same deletion changes nothing";
  // Combining afresh must give the same count that the two deletion reports kept up step by step.
  f.CombineFilters();
  EXPECT_EQ(f.VisibleCount(), before - 1);
}

// A fetch that finds another process's change restarts the build; a
// rebuild asked for from inside the build (the data file's refresh) does
// nothing.
TEST(IndexFilters, ChangeFoundDuringBuildRestartsIt) {
  Twins t;
  TIndexFile& f = *t.plain.File;
  int restarts = 0, nested = 0;
  // The hook returns true to report a change while record 20 is being read. It does so only the
  // first time; otherwise every restarted build would meet the change again and never end. The
  // table without an index on N is used because its filter has to read records.
  t.plain.Table.OnFetch = [&](std::uint32_t n) {
    if (n != 20 || restarts > 0) return false;
    ++restarts;
    f.RebuildFilters();
    f.CombineFilters();
    // Reached only if the two calls above return. A rebuild that really ran from inside the build
    // would start over within itself.
    ++nested;
    return true;
  };
  TFilter* five = f.CreateFilter(Cmp(t.plain, kOpGe, kN, Int(5)));
  Show(f, five);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(nested, 1);
  std::set<std::uint32_t> expected;
  for (std::size_t i = 0; i < t.rows.size(); ++i)
    if (!t.deleted.count(static_cast<std::uint32_t>(i + 1)) && t.rows[i].n && *t.rows[i].n >= 5)
      expected.insert(static_cast<std::uint32_t>(i + 1));
  EXPECT_EQ(Visible(f), expected);
}

// Cursor moves in index order skip records the filter hides.
TEST(IndexFilters, IndexOrderSkipsHiddenRecords) {
  // N is i % 3, so the filter shows ten records, each three apart. Positions count visible records
  // only: record 9 is at position 3.
  TFilterTable t(Columns(), {kId});
  for (int i = 1; i <= 30; ++i) t.Append({Stored(i), Stored(i % 3)});
  TIndexFile& f = *t.File;
  f.SelectIndexNumber(0);
  TFilter* third = f.CreateFilter(Cmp(t, kOpEq, kN, Int(0)));  // ids 3, 6, ..., 30
  Show(f, third);
  EXPECT_EQ(f.GetRecordCount(), 10u);
  f.First();
  EXPECT_EQ(f.CurrentRecord(), 3u);
  EXPECT_EQ(f.GetPosition(), 1u);
  f.MoveBy(2);
  EXPECT_EQ(f.CurrentRecord(), 9u);
  EXPECT_EQ(f.GetPosition(), 3u);
  f.MoveBy(-1);
  EXPECT_EQ(f.CurrentRecord(), 6u);
  f.MoveBy(100);
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.CurrentRecord(), 30u) << "off the end: back on the last visible record";
  f.MoveBy(-1);
  EXPECT_EQ(f.CurrentRecord(), 30u) << "from the end flag a step back lands on the last";
  f.Last();
  EXPECT_EQ(f.CurrentRecord(), 30u);
  EXPECT_EQ(f.GetPosition(), 10u);
  f.MoveBy(-100);
  EXPECT_TRUE(f.Bof());
  EXPECT_EQ(f.CurrentRecord(), 3u);
  f.GotoPosition(4);
  EXPECT_EQ(f.CurrentRecord(), 12u);
  // Only ten records are visible, so position 11 lies past the end and raises the end flag.
  f.GotoPosition(11);
  EXPECT_TRUE(f.Eof());
  // FindKey of a hidden entry moves on to the next visible one.
  const auto key7 = f.BuildKey(0, t.Table.Records[6]);
  // Record 7 exists but is hidden, so the search reports no match even though its key is in the
  // index. With true as the last argument the cursor still moves to the nearest visible entry
  // after it.
  EXPECT_FALSE(f.FindKey(key7, key7.size(), true));
  EXPECT_EQ(f.CurrentRecord(), 9u);
  const auto key29 = f.BuildKey(0, t.Table.Records[28]);
  EXPECT_FALSE(f.FindKey(key29, key29.size(), true));
  EXPECT_EQ(f.CurrentRecord(), 30u);
  const auto key12 = f.BuildKey(0, t.Table.Records[11]);
  EXPECT_TRUE(f.FindKey(key12, key12.size(), false));
  EXPECT_EQ(f.CurrentRecord(), 12u);
  EXPECT_EQ(f.DeactivateFilter(third), 0);
  // In index order with no active filter nothing needs combining, so the full count is there at
  // once.
  EXPECT_EQ(f.GetRecordCount(), 30u);
  f.First();
  EXPECT_EQ(f.CurrentRecord(), 1u);
}

TEST(IndexFilters, PhysicalOrderStepsThroughVisibleRecords) {
  TFilterTable t(Columns(), {kId});
  // Ids run against the record numbers: record 1 has Id 20 and record 20 has Id 1. Following the
  // key by mistake would start at the wrong end. The filter shows records 11 to 20.
  for (int i = 1; i <= 20; ++i) t.Append({Stored(21 - i), Stored(i)});
  t.Delete(2);
  TIndexFile& f = *t.File;
  f.SelectIndexNumber(kPhysicalOrder);
  TFilter* big = f.CreateFilter(Cmp(t, kOpGt, kN, Int(10)));
  Show(f, big);
  f.First();
  EXPECT_EQ(f.CurrentRecord(), 11u) << "physical order, not key order";
  f.MoveBy(3);
  EXPECT_EQ(f.CurrentRecord(), 14u);
  EXPECT_EQ(f.GetPosition(), 4u);
  // Only three visible records lie before 14, so the move stops at the first one and raises the
  // start flag.
  f.MoveBy(-10);
  EXPECT_TRUE(f.Bof());
  EXPECT_EQ(f.CurrentRecord(), 11u);
  f.GotoPhysical(5);
  EXPECT_EQ(f.CurrentRecord(), 11u) << "the first visible at or after 5";
  f.GotoPhysical(25);
  EXPECT_EQ(f.CurrentRecord(), 20u) << "none after 25: the last before it";
  EXPECT_EQ(f.GetPosition(), 10u);
  // Counts adjacent visible records from the cursor, here backwards from record 20. The run goes
  // down to 11, but the limit of 5 ends it at 16.
  EXPECT_EQ(f.GetContiguousCount(5, false), 5u);
  EXPECT_EQ(f.DeactivateFilter(big), 0);
  EXPECT_TRUE(f.FilterOn()) << "physical order always filters";
  // Physical order still hides deleted records after the last filter goes, so unlike in index
  // order the bitmaps are combined again. All 20 records but the deleted one then show.
  f.CombineFilters();
  EXPECT_EQ(f.GetRecordCount(), 19u);
  f.First();
  EXPECT_EQ(f.CurrentRecord(), 1u);
  f.MoveBy(1);
  EXPECT_EQ(f.CurrentRecord(), 3u) << "the deleted record is skipped";
  // Going forward from record 3 the run reaches record 20, 18 records in all, and is cut at the
  // limit of 10.
  EXPECT_EQ(f.GetContiguousCount(10, true), 10u);
}

}  // namespace
}  // namespace vellora::engine
