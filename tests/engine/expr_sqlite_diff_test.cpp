// Differential check of the filter path (parser, image, reader, evaluator)
// against SQLite: random records with nulls, random filters from the
// grammar, each compared with a WHERE clause written to mean what the
// engine's filter means (nulls compare as the engine compares them).
// Each filter also runs as a filter of the index file on three copies of
// the records: one with an index on every field, one with the primary
// index alone and one without primary key. All must select the same
// records, and a condition answered by indexes must read none.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/expr_image.h"
#include "engine/expr_node.h"
#include "engine/filter.h"
#include "engine/filter_parser.h"
#include "engine/index_file.h"
#include "platform/db/database_error.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_encoding.h"
#include "tests/engine/filter_test_support.h"

namespace vellora::engine {
namespace {

using db::TFieldType;

enum Kind { kStr, kI16, kI32, kW, kB, kF, kC, kD, kT, kDT };

// One column as both sides see it: type is what the parser is given, etype and esize are what the
// image reader and the engine tables use. The name serves in filter text and in SQL alike.
struct Col {
  const char* name;
  Kind kind;
  TFieldType type;
  std::uint8_t etype, esize;
};

// The position in this table is the column's identity: position + 1 is its field number, and the
// cells of a row, the SQL columns and the pairs in Comparison follow the same order. Append new
// columns at the end, or the pairs will name other fields. A string takes 9 bytes, 8 of text and a
// zero.
const Col kCols[] = {
    {"S", kStr, TFieldType::ftString, 1, 9},    {"I16", kI16, TFieldType::ftSmallint, 5, 2},
    {"I32", kI32, TFieldType::ftInteger, 6, 4}, {"W", kW, TFieldType::ftWord, 12, 2},
    {"B", kB, TFieldType::ftBoolean, 4, 2},     {"F", kF, TFieldType::ftFloat, 7, 8},
    {"C", kC, TFieldType::ftBCD, 8, 8},         {"D", kD, TFieldType::ftDate, 2, 4},
    {"T", kT, TFieldType::ftTime, 10, 4},       {"DT", kDT, TFieldType::ftDateTime, 11, 8},
    {"S2", kStr, TFieldType::ftString, 1, 9},   {"I2", kI32, TFieldType::ftInteger, 6, 4},
};
constexpr int kColCount = sizeof kCols / sizeof kCols[0];

// Offers the same columns through two interfaces. The parser looks fields up with FieldByName,
// which throws on an unknown name, and the image reader with FindField, which returns false. Both
// must give the same field number for a name, whatever its ASCII case.
class Schema : public TFilterDataSet, public TExprFieldLookup {
 public:
  TFilterField FieldByName(std::string_view name) const override {
    for (int i = 0; i < kColCount; ++i) {
      if (rtl::AsciiCompareText(kCols[i].name, name) != 0) continue;
      TFilterField f;
      f.Name = kCols[i].name;
      f.FieldNo = static_cast<std::uint16_t>(i + 1);
      f.DataType = kCols[i].type;
      // Size means decimals for the currency column, text length without the zero byte for
      // strings, and is 0 for the others.
      f.Size = kCols[i].kind == kC ? 2 : (kCols[i].kind == kStr ? 8 : 0);
      return f;
    }
    throw db::EDatabaseError("Field '" + std::string(name) + "' not found");
  }
  const rtl::FormatSettings& FormatSettings() const override { return rtl::UsFormatSettings(); }
  bool FindField(std::string_view name, TExprFieldInfo& info) const override {
    for (int i = 0; i < kColCount; ++i) {
      if (rtl::AsciiCompareText(kCols[i].name, name) != 0) continue;
      info = {static_cast<std::uint16_t>(i + 1), kCols[i].etype, kCols[i].esize,
              static_cast<std::uint8_t>(kCols[i].kind == kC ? 2 : 0)};
      return true;
    }
    return false;
  }
};

// Day number of a civil date, 1 = 0001-01-01 (independent of the run-time
// library's calendar code).
std::int64_t DayNumber(int y, int m, int d) {
  // Years are counted from March, so that a leap day is the last day of its year. January 2000
  // thus belongs to 1999. The division by 400 below needs a year that is not negative after this
  // step, which holds from year 1 on.
  y -= m <= 2;
  const std::int64_t era = y / 400;
  const std::int64_t yoe = y - era * 400;
  // March is month 0 here, and the 153 / 5 term gives the days before a month. For 2000-01-01 it
  // yields 306, and the function returns 730120; for 0001-01-01 it returns 1.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 719163;  // 1970-01-01 is day 719163
}

struct Date {
  int y, m, d;
};
const Date kDates[] = {{1999, 12, 28}, {1999, 12, 31}, {2000, 1, 1}, {2000, 2, 29}, {1, 1, 1}};
// Milliseconds since midnight, in whole seconds because Clock writes no fraction: 61000 is written
// as 0:01:01.
const std::int32_t kTimes[] = {0, 3600000, 43200000, 86399000, 61000};
const char* const kFloats[] = {"-1.5", "0", "0.25", "2", "3.75"};
const char* const kMoney[] = {"-1.25", "0", "0.05", "1.5", "12.34", "3"};
// Runs parallel to kMoney, entry by entry: "0.05" is 5 cents. Value draws one index for both.
const std::int64_t kMoneyCents[] = {-125, 0, 5, 150, 1234, 300};
// The number lists mix the limits of each type with small values they share, so that two fields
// are sometimes equal. Value repeats the length of each list in its Pick call, so a longer list
// needs a change there too.
const std::int64_t kSmall[] = {-32768, -2, -1, 0, 1, 3, 32767};
const std::int64_t kInt[] = {-2147483648LL, -5, -1, 0, 2, 5, 2147483647LL};
const std::int64_t kWord[] = {0, 1, 3, 5, 65535};
// The last entry is a two-byte UTF-8 letter. RandomText leaves it out for ASCII text by drawing
// from the first six, so it has to stay last.
const char* const kAlphabet[] = {"a", "A", "b", "B", "*", "'", "\xC3\xA9"};

// A value of one column: the filter text, the SQL value and the stored
// bytes of the engine record.
struct Val {
  bool null = false;
  std::string text, sql;
  std::vector<std::uint8_t> stored;
};

// Gives the low n bytes of v, lowest first: LE of the 64-bit value -2 with n = 2 gives FE FF. T
// may have at most 8 bytes and n may be at most 8. A T narrower than 8 bytes relies on a
// little-endian host to land in the low end of u.
template <typename T>
std::vector<std::uint8_t> LE(T v, std::size_t n) {
  std::vector<std::uint8_t> b(n);
  std::uint64_t u = 0;
  std::memcpy(&u, &v, sizeof v);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return b;
}

// Doubles each apostrophe, so a'b becomes 'a''b'.
std::string SqlText(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Writes each filter twice in step, as engine text and as SQL. All choices come from one seeded
// generator and a plain remainder, so a seed repeats its records and filters. An added or removed
// draw changes everything generated after it.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Makes min_len to 4 letters. Four two-byte letters are 8 bytes, which with the zero byte just
  // fills the 9 bytes of a string column.
  std::string RandomText(int min_len, bool ascii_only) {
    std::string s;
    const int n = min_len + Pick(4 - min_len + 1);
    for (int i = 0; i < n; ++i) s += kAlphabet[Pick(ascii_only ? 6 : 7)];
    return s;
  }

  Val Value(Kind k) {
    Val v;
    switch (k) {
      case kStr: {
        v.text = RandomText(1, false);
        v.sql = SqlText(v.text);
        // The SQL text and the stored bytes are taken from the raw string, before v.text is
        // replaced by the quoted filter literal. The resize pads with zeros to the column's 9
        // bytes.
        v.stored.assign(v.text.begin(), v.text.end());
        v.stored.resize(9, 0);
        std::string lit = "'";
        for (char c : v.text) lit += c == '\'' ? std::string("''") : std::string(1, c);
        v.text = lit + "'";
        break;
      }
      case kI16:
      case kI32:
      case kW: {
        const std::int64_t n = k == kI16   ? kSmall[Pick(7)]
                               : k == kI32 ? kInt[Pick(7)]
                                           : kWord[Pick(5)];
        v.text = v.sql = std::to_string(n);
        v.stored = LE(n, k == kI32 ? 4 : 2);
        break;
      }
      case kB: {
        const bool b = Chance(50);
        // The filter may spell a Boolean constant as a word, a digit or a quoted word; SQL sees
        // just 1 or 0.
        static const char* kTrue[] = {"True", "TRUE", "1", "'true'"};
        static const char* kFalse[] = {"False", "false", "0", "'FALSE'"};
        v.text = b ? kTrue[Pick(4)] : kFalse[Pick(4)];
        v.sql = b ? "1" : "0";
        v.stored = LE<std::uint16_t>(b ? 1 : 0, 2);
        break;
      }
      case kF: {
        v.text = v.sql = kFloats[Pick(5)];
        v.stored = LE(std::strtod(v.text.c_str(), nullptr), 8);
        break;
      }
      case kC: {
        const int i = Pick(6);
        v.text = kMoney[i];
        const std::int64_t cents = kMoneyCents[i];
        v.sql = std::to_string(cents * 100);  // currency: value x 10,000
        // The engine keeps cents times 10 with a last digit of 2 that carries the sign of the
        // value: -1.25 is stored as -1252, while its SQL value is -12500.
        v.stored = LE<std::int64_t>(cents * 10 + (cents < 0 ? -2 : 2), 8);
        break;
      }
      case kD: {
        const Date d = kDates[Pick(5)];
        v.text = "'" + DateText(d) + "'";
        v.sql = std::to_string(DayNumber(d.y, d.m, d.d));
        v.stored = LE<std::int32_t>(static_cast<std::int32_t>(DayNumber(d.y, d.m, d.d)), 4);
        break;
      }
      case kT: {
        const std::int32_t ms = kTimes[Pick(5)];
        v.text = "'" + Clock(ms) + "'";
        v.sql = std::to_string(ms);
        v.stored = LE(ms, 4);
        break;
      }
      case kDT: {
        const Date d = kDates[Pick(5)];
        const std::int32_t ms = kTimes[Pick(5)];
        // Milliseconds counted with the day number of DayNumber. The result is far below 2^53, so
        // the double stored for the engine holds it exactly.
        const std::int64_t stamp = DayNumber(d.y, d.m, d.d) * 86400000 + ms;
        v.text = "'" + DateText(d) + " " + Clock(ms) + "'";
        v.sql = std::to_string(stamp);
        v.stored = LE(static_cast<double>(stamp), 8);
        break;
      }
    }
    return v;
  }

  // Four-digit years: a shorter year text is taken as this century's.
  static std::string DateText(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d/%04d", d.m, d.d, d.y);
    return buf;
  }

  static std::string Clock(std::int32_t ms) {
    const int s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buf;
  }

  std::string Word(const char* w) {
    std::string s = w;
    for (char& c : s)
      if (Chance(50)) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // One filter: its text and the matching SQL condition.
  void Filter(bool ci, bool no_partial, std::string& text, std::string& sql) {
    // The options must be set before the text is generated, because they decide which SQL a string
    // comparison turns into.
    ci_ = ci;
    no_partial_ = no_partial;
    Expr(0, text, sql);
  }

 private:
  // Expr, Conj and Primary follow the precedence of the grammar: OR over AND over NOT. The SQL
  // side puts parentheses around each term while the filter text has none, so a parser that binds
  // AND and OR wrongly selects other records than SQLite does.
  void Expr(int depth, std::string& text, std::string& sql) {
    const int terms = 1 + Pick(depth == 0 ? 3 : 2);
    for (int i = 0; i < terms; ++i) {
      std::string t, s;
      Conj(depth, t, s);
      text += (i ? " " + Word("OR") + " " : "") + t;
      sql += (i ? " OR " : "") + ("(" + s + ")");
    }
  }
  void Conj(int depth, std::string& text, std::string& sql) {
    const int terms = 1 + Pick(3);
    for (int i = 0; i < terms; ++i) {
      std::string t, s;
      if (Chance(20)) {
        std::string it, is;
        Primary(depth, it, is);
        t = Word("NOT") + " " + it;
        // This works only if the inner condition is 0 or 1. In SQL, NOT of NULL is NULL and would
        // drop the record, so each condition built below settles null fields by IS NULL or IS NOT
        // NULL first.
        s = "NOT (" + is + ")";
      } else {
        Primary(depth, t, s);
      }
      text += (i ? " " + Word("AND") + " " : "") + t;
      sql += (i ? " AND " : "") + ("(" + s + ")");
    }
  }
  void Primary(int depth, std::string& text, std::string& sql) {
    // Parentheses nest at most three deep, which together with the 15 percent chance keeps the
    // recursion finite.
    if (depth < 3 && Chance(15)) {
      std::string t, s;
      Expr(depth + 1, t, s);
      text = "(" + t + ")";
      sql = s;
      return;
    }
    Comparison(text, sql);
  }

  // Gives the operator to write when the operands change sides: I32 > 5 becomes 5 < I32. Equality
  // and inequality stay as they are.
  static const char* Mirror(const std::string& op) {
    if (op == "<") return ">";
    if (op == ">") return "<";
    if (op == "<=") return ">=";
    if (op == ">=") return "<=";
    return op == "=" ? "=" : "<>";
  }

  void Comparison(std::string& text, std::string& sql) {
    static const char* kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    const std::string op = kOps[Pick(6)];
    const bool ordering = op != "=" && op != "<>";
    const int ci = Pick(kColCount);
    const Col& col = kCols[ci];
    const std::string f = col.name;
    const int shape = Pick(100);
    if (shape < 8) {  // bare Boolean field
      text = "B";
      // IS gives 0 for a null B, where B = 1 would give NULL and go wrong under a NOT.
      sql = "B IS 1";
      return;
    }
    if (shape < 16) {  // NULL forms
      const bool eq = Chance(50);
      text = Chance(50) ? f + (eq ? " = " : " <> ") + Word("NULL")
                        : Word("NULL") + (eq ? " = " : " <> ") + f;
      sql = f + (eq ? " IS NULL" : " IS NOT NULL");
      return;
    }
    if (shape < 30) {  // two fields
      // Indexes into kCols. Most pairs can be compared, three cannot (string with integer, date
      // with integer, time with date-time), and three compare a field with itself. Pick(14) has to
      // match the number of pairs.
      static const int kPairs[][2] = {{0, 10}, {2, 11}, {1, 2}, {7, 9}, {5, 6}, {2, 6}, {3, 1},
                                      {0, 2},  {7, 2},  {8, 9}, {4, 4}, {8, 8}, {9, 9}, {5, 3}};
      const auto& p = kPairs[Pick(14)];
      const Col& a = kCols[p[0]];
      const Col& b = kCols[p[1]];
      text = std::string(a.name) + " " + op + " " + b.name;
      const std::string sa = SqlOf(a), sb = SqlOf(b);
      const bool comparable = Comparable(a.kind, b.kind);
      const std::string present =
          std::string("(") + a.name + " IS NOT NULL AND " + b.name + " IS NOT NULL)";
      const std::string an = std::string(a.name) + " IS NULL",
                        bn = std::string(b.name) + " IS NULL";
      // Two nulls are equal, and a null differs from any value. Present values that cannot be
      // compared are neither equal nor unequal: S = I32 selects just the records where both are
      // null, S <> I32 those where exactly one is. An ordering is false as soon as one side is
      // null, and also between Booleans.
      if (op == "=")
        sql = "(" + an + " AND " + bn + ") OR (" + present + " AND " +
              (comparable ? sa + " = " + sb : "0") + ")";
      else if (op == "<>")
        sql = "((" + an + ") <> (" + bn + ")) OR (" + present + " AND " +
              (comparable ? sa + " <> " + sb : "0") + ")";
      else if (a.kind == kB || !comparable)
        sql = "0";
      else
        sql = present + " AND " + sa + " " + op + " " + sb;
      return;
    }
    // Field against a constant, sometimes written the other way round.
    if (col.kind == kStr && Chance(30)) {
      StringComparison(f, op, text, sql);
      return;
    }
    const Val v = Value(col.kind);
    const bool swap = Chance(30);
    // Only the filter text changes sides. The SQL built below keeps the field on the left and the
    // operator as drawn.
    text = swap ? v.text + " " + Mirror(op) + " " + f : f + " " + op + " " + v.text;
    // A string equality goes to StringSql when case is ignored or a final star asks for a prefix
    // match. Without either it is an exact comparison, and the SQL below covers it.
    if (col.kind == kStr && !ordering && (ci_ || (!no_partial_ && EndsWithStar(v.text)))) {
      std::string t;
      Unquote(v.text, t);
      StringSql(f, op, t, sql);
      return;
    }
    // An ordering of a Boolean against a constant selects nothing, not even for values that
    // differ.
    if (col.kind == kB && ordering) {
      sql = "0";
      return;
    }
    // A null field is unlike every constant, so <> accepts it, while = and the orderings leave it
    // out.
    const std::string lhs = f;
    if (op == "=")
      sql = f + " IS NOT NULL AND " + lhs + " = " + v.sql;
    else if (op == "<>")
      sql = f + " IS NULL OR " + lhs + " <> " + v.sql;
    else
      sql = f + " IS NOT NULL AND " + lhs + " " + op + " " + v.sql;
  }

  static bool EndsWithStar(const std::string& quoted) {
    std::string t;
    Unquote(quoted, t);
    // A star alone is an ordinary character; at least one character must come before it to make a
    // prefix.
    return t.size() >= 2 && t.back() == '*';
  }
  static void Unquote(const std::string& quoted, std::string& out) {
    out.clear();
    // Skips the outer quotes, and after each apostrophe also the second one of its pair: 'a''b'
    // gives a'b.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
      out += quoted[i];
      if (quoted[i] == '\'') ++i;
    }
  }

  // A string constant, empty or ending in '*' now and then.
  void StringComparison(const std::string& f, const std::string& op, std::string& text,
                        std::string& sql) {
    std::string t;
    const int form = Pick(4);
    if (form == 0)
      t = "";
    else if (form == 1)
      t = RandomText(1, true) + "*";
    else if (form == 2)
      t = "*";
    else
      t = RandomText(1, false);
    std::string lit = "'";
    for (char c : t) lit += c == '\'' ? std::string("''") : std::string(1, c);
    lit += "'";
    text = f + " " + op + " " + lit;
    const bool ordering = op != "=" && op != "<>";
    // An empty string constant stands for null in the engine, so = selects the null records, <>
    // the others, and an ordering none.
    if (t.empty()) {
      sql = op == "=" ? f + " IS NULL" : op == "<>" ? f + " IS NOT NULL" : "0";
      return;
    }
    // Orderings compare the text as it stands, star included, even when case is ignored. Equality
    // does so only with neither the case option nor a prefix in play.
    if (ordering || (!ci_ && (no_partial_ || !(t.size() >= 2 && t.back() == '*')))) {
      if (op == "=")
        sql = f + " IS NOT NULL AND " + f + " = " + SqlText(t);
      else if (op == "<>")
        sql = f + " IS NULL OR " + f + " <> " + SqlText(t);
      else
        sql = f + " IS NOT NULL AND " + f + " " + op + " " + SqlText(t);
      return;
    }
    StringSql(f, op, t, sql);
  }

  // The string-comparison node: case option and prefix, compared by bytes.
  void StringSql(const std::string& f, const std::string& op, std::string t,
                 std::string& sql) const {
    // Length of the prefix in bytes, counted after the star is dropped: ab* gives 2. It stays 0
    // when the whole string is compared.
    std::size_t partial = 0;
    if (!no_partial_ && t.size() >= 2 && t.back() == '*') {
      t.pop_back();
      partial = t.size();
    }
    std::string lhs = f, rhs = SqlText(t);
    // substr counts characters in a text but bytes in a blob, hence the inner cast. The outer cast
    // turns the result back into text, because SQLite never finds a blob equal to a text.
    if (partial)
      lhs = "CAST(substr(CAST(" + f + " AS BLOB), 1, " + std::to_string(partial) + ") AS TEXT)";
    // The built-in upper() of SQLite changes ASCII letters only, so the accented letter keeps its
    // bytes on both sides.
    if (ci_) {
      lhs = "upper(" + lhs + ")";
      rhs = "upper(" + rhs + ")";
    }
    const std::string eq = lhs + " = " + rhs;
    sql = op == "=" ? f + " IS NOT NULL AND " + eq : f + " IS NULL OR NOT (" + eq + ")";
  }

  // Any two numbers can be compared, and so can a date and a date-time. Otherwise both columns
  // must be of the same kind.
  static bool Comparable(Kind a, Kind b) {
    auto num = [](Kind k) { return k == kI16 || k == kI32 || k == kW || k == kF || k == kC; };
    if (num(a) && num(b)) return true;
    if (a == kStr && b == kStr) return true;
    if ((a == kD || a == kDT) && (b == kD || b == kDT)) return true;
    return a == b;  // time with time, Boolean with Boolean
  }
  // A column in the unit two columns are compared in: numbers as
  // currency, dates in milliseconds.
  static std::string SqlOf(const Col& c) {
    // Brings both columns to one unit: a date becomes the milliseconds of its midnight to meet a
    // date-time, and the number 3 becomes 30000 to meet currency, which the table already holds
    // times 10,000. The listed floats are binary fractions, so their products are exact.
    if (c.kind == kD) return std::string("(") + c.name + " * 86400000)";
    if (c.kind == kI16 || c.kind == kI32 || c.kind == kW)
      return std::string("(") + c.name + " * 10000)";
    if (c.kind == kF) return std::string("(") + c.name + " * 10000)";
    return c.name;
  }

  std::mt19937_64 rng_;
  bool ci_ = false, no_partial_ = false;
};

// Reads field values of one record from its stored bytes.
class RecordReader : public TExprFieldReader {
 public:
  const std::vector<Val>* row = nullptr;
  void ReadField(TExprNode& node) override {
    const Val& v = (*row)[node.FieldNumber - 1];
    // The value is cleared first because most stored values are shorter than the buffer, and bytes
    // of the record read before would remain behind them. Field numbers start at 1, cells at 0,
    // and row must be set before the tree is evaluated.
    node.Value.fill(0);
    node.Null = v.null ? 1 : 0;
    if (!v.null) std::memcpy(node.Value.data(), v.stored.data(), v.stored.size());
  }
};

class Sqlite {
 public:
  Sqlite() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~Sqlite() { sqlite3_close(db_); }
  // A failed statement ends only this method. The caller runs on, with the test marked as failed.
  void Exec(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << (err ? err : "") << "\n"
        << sql;
  }
  // Sets ok to false when the condition does not compile, which tells a broken WHERE clause from
  // one that selects nothing.
  std::set<int> Ids(const std::string& where, bool& ok) {
    std::set<int> ids;
    sqlite3_stmt* st = nullptr;
    ok = sqlite3_prepare_v2(db_, ("SELECT id FROM t WHERE " + where).c_str(), -1, &st, nullptr) ==
         SQLITE_OK;
    while (ok && sqlite3_step(st) == SQLITE_ROW) ids.insert(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    return ids;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string RowText(const std::vector<Val>& row) {
  std::string out;
  for (int i = 0; i < kColCount; ++i)
    out += std::string(" ") + kCols[i].name + "=" + row[static_cast<std::size_t>(i)].sql;
  return out;
}

// The records as tables of the engine. The field numbers follow kCols,
// with a last field "Id" for the primary key.
class EngineCopies {
 public:
  explicit EngineCopies(const std::vector<std::vector<Val>>& rows)
      : indexed_(Columns(), {kColCount + 1}, Indexes()),
        plain_(Columns(), {kColCount + 1}),
        no_key_(Columns(), {}) {
    // Each table gets the same cells in the same order, so row r becomes record r + 1 in all of
    // them, with r itself in the Id field. Check relies on this when it turns record numbers back
    // into rows.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<testing::TCell> cells;
      for (const Val& v : rows[r]) {
        if (v.null)
          cells.emplace_back();
        else
          cells.emplace_back(v.stored);
      }
      cells.emplace_back(testing::Stored(static_cast<std::int32_t>(r)));
      for (testing::TFilterTable* t : Tables()) t->Append(cells);
    }
    // Records are deleted only after all have been appended, so the numbers of the others still
    // follow the row order.
    for (std::uint32_t n : kDeleted)
      for (testing::TFilterTable* t : Tables()) t->Delete(n);
  }

  static bool Deleted(int row) {
    return std::find(std::begin(kDeleted), std::end(kDeleted),
                     static_cast<std::uint32_t>(row + 1)) != std::end(kDeleted);
  }

  // Runs the image as a filter on every copy; false with a message when
  // a copy disagrees with expected or an indexed condition read records.
  bool Check(const std::vector<std::uint8_t>& image, const std::set<int>& expected,
             std::string& why) {
    const char* const names[] = {"indexed", "primary index only", "no primary key"};
    int i = 0;
    for (testing::TFilterTable* t : Tables()) {
      TIndexFile& f = *t->File;
      // The counter runs on from filter to filter, so it is reset to count only the reads of this
      // one.
      t->Table.Fetches = 0;
      TFilter* filter = f.CreateFilter(image);
      EXPECT_EQ(f.ActivateFilter(filter), 0);
      // The filter is created and activated, then refreshed, and only then combined into the
      // bitmap that the loop below walks. Next moves n to the next selected record; since records
      // count from 1, n - 1 is the row.
      f.RefreshFilter(filter);
      f.CombineFilters();
      std::set<int> got;
      for (std::int64_t n = 0; f.CombinedBitmap()->Next(n);) got.insert(static_cast<int>(n - 1));
      const std::uint8_t level = filter->Level();
      // The level is read before this call, as the filter is not touched once removed. Removal
      // comes before the comparison, so that a disagreement does not leave the filter active for
      // the next condition.
      EXPECT_EQ(f.RemoveFilter(filter), 0);
      if (got != expected) {
        why = std::string(names[i]) + " copy selects " + std::to_string(got.size()) +
              " records, expected " + std::to_string(expected.size());
        return false;
      }
      // Level 0 marks a condition that the indexes answered in full, so it must not have fetched a
      // record. This is checked on the first copy alone, the one with an index on every field.
      if (i == 0 && level == 0 && t->Table.Fetches != 0) {
        why = "an indexed condition read " + std::to_string(t->Table.Fetches) + " records";
        return false;
      }
      if (i == 0 && level == 0) ++indexed_only_;
      ++i;
    }
    return true;
  }
  int IndexedOnly() const { return indexed_only_; }

 private:
  // Record numbers, counted from 1: rows 3, 10 and 50.
  static constexpr std::uint32_t kDeleted[] = {4, 11, 51};

  static std::vector<testing::TColumn> Columns() {
    std::vector<testing::TColumn> cols;
    for (const Col& c : kCols)
      cols.push_back({c.name, c.etype, c.esize, static_cast<std::uint8_t>(c.kind == kC ? 2 : 0)});
    cols.push_back({"Id", kFldInteger, 4, 0});
    return cols;
  }
  // One index for each field, and a second one for the string fields S and S2, which makes 14.
  static std::vector<testing::TIndexSpec> Indexes() {
    std::vector<testing::TIndexSpec> specs;
    for (int i = 0; i < kColCount; ++i) {
      const auto field = static_cast<std::uint16_t>(i + 1);
      specs.push_back({std::string("X") + kCols[i].name, {field}});
      if (kCols[i].kind == kStr)
        specs.push_back({std::string("Ci") + kCols[i].name, {field}, false, true});
    }
    return specs;
  }
  // Check depends on this order: its names follow it, and position 0 must be the fully indexed
  // copy.
  std::vector<testing::TFilterTable*> Tables() { return {&indexed_, &plain_, &no_key_}; }

  testing::TFilterTable indexed_, plain_, no_key_;
  int indexed_only_ = 0;
};

// Fills SQLite and the engine copies with the same 80 random records, then tests each filter in
// two stages. First the tree is evaluated on every record and compared with SQLite; then the index
// file runs the same image on the three copies and must select the same records, less the deleted
// ones.
void RunDifferential(int filters, std::uint64_t seed) {
  Gen gen(seed);
  Schema schema;
  Sqlite sql;
  // Numbers are kept as exact integers on the SQL side: currency and
  // scaled numbers times 10,000, dates as day numbers, times in ms.
  std::string create = "CREATE TABLE t(id INTEGER PRIMARY KEY";
  for (const Col& c : kCols)
    create += std::string(", ") + c.name +
              (c.kind == kStr ? " TEXT"
               : c.kind == kF ? " REAL"
                              : " INTEGER");
  sql.Exec(create + ")");
  std::vector<std::vector<Val>> rows(80);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string ins = "INSERT INTO t VALUES(" + std::to_string(r);
    for (const Col& c : kCols) {
      // A null cell has no stored bytes, so its null flag has to be looked at before the bytes are
      // used, as RecordReader and EngineCopies do.
      Val v = gen.Chance(20) ? Val{true, "", "NULL", {}} : gen.Value(c.kind);
      ins += ", " + v.sql;
      rows[r].push_back(v);
    }
    sql.Exec(ins + ")");
  }
  RecordReader reader;
  EngineCopies copies(rows);
  int refused = 0, disagreements = 0, some = 0;
  // Five disagreements end the run, since one fault tends to show in many filters.
  for (int i = 0; i < filters && disagreements < 5; ++i) {
    const bool ci = gen.Chance(30), no_partial = gen.Chance(30);
    std::string text, where;
    gen.Filter(ci, no_partial, text, where);
    db::TFilterOptions options;
    if (ci) options = options | db::TFilterOption::foCaseInsensitive;
    if (no_partial) options = options | db::TFilterOption::foNoPartialCompare;
    std::set<int> mine;
    std::vector<std::uint8_t> image;
    try {
      TExprParser parser(schema, text, options);
      image = parser.FilterData();
      // The tree to evaluate is read back from the image, so a fault in the writer or the reader
      // shows up here as well as one in the evaluator.
      TExprTree tree = ReadExprImage(image, schema);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        reader.row = &rows[r];
        TExprNode result;
        EvaluateNode(*tree, result, 0, 0, &reader);
        if (result.U16() != 0) mine.insert(static_cast<int>(r));
      }
    } catch (const std::exception& e) {
      // The generator writes only filters that the grammar allows, so an exception is a failure
      // and not a case to skip quietly.
      ++refused;
      ADD_FAILURE() << "refused: " << text << "\n" << e.what();
      continue;
    }
    bool ok = false;
    const std::set<int> theirs = sql.Ids(where, ok);
    // Counts the filters that select some records but not all, for the check at the end that the
    // comparison is not an empty one.
    if (!theirs.empty() && theirs.size() < rows.size()) ++some;
    ASSERT_TRUE(ok) << where;
    if (mine != theirs) {
      ++disagreements;
      // Each list gets a space before every id. The message drops the first space and reads the
      // number after it, so " 17 42" shows row 17. The sets differ here, so at least one list is
      // not empty.
      std::string a, b;
      for (int id : mine)
        if (!theirs.count(id)) a += " " + std::to_string(id);
      for (int id : theirs)
        if (!mine.count(id)) b += " " + std::to_string(id);
      ADD_FAILURE()
          << "filter: " << text << (ci ? " [ci]" : "") << (no_partial ? " [nopartial]" : "")
          << "\nwhere: " << where << "\nonly engine:" << a << "\nonly sqlite:" << b
          << "\nfirst such row:"
          << RowText(rows[static_cast<std::size_t>(std::stoi((a.empty() ? b : a).substr(1)))]);
    }
    // The evaluator and SQLite see all 80 rows, but the engine tables have lost three, so those
    // are taken out before the copies are compared.
    std::set<int> live;
    for (int id : mine)
      if (!EngineCopies::Deleted(id)) live.insert(id);
    std::string why;
    if (!copies.Check(image, live, why)) {
      ++disagreements;
      ADD_FAILURE() << "filter: " << text << (ci ? " [ci]" : "")
                    << (no_partial ? " [nopartial]" : "") << "\n"
                    << why;
    }
  }
  // Most filters the generator makes lean on indexes somewhere.
  EXPECT_GT(copies.IndexedOnly(), filters / 20);
  EXPECT_EQ(refused, 0);
  // The filters must select: most of them neither nothing nor everything.
  EXPECT_GT(some, filters / 2);
}

#ifndef VELLORA_DIFF_LONG
TEST(ExprSqliteDiff, FiveThousandRandomFiltersAgreeWithSqlite) {
  const char* seed = std::getenv("VELLORA_DIFF_SEED");
  // The run can be repeated with other data by setting the variable; without it the seed is 1.
  // With 5000 filters, more than 250 must be answered by indexes alone and more than 2500 must
  // select some but not all records.
  RunDifferential(5000, seed ? std::strtoull(seed, nullptr, 10) : 1);
}
#else
TEST(ExprSqliteDiffLong, HundredThousandFiltersOverTwentySeeds) {
  // Each seed brings new records as well as new filters, and every run applies its own limits.
  for (std::uint64_t seed = 100; seed < 120; ++seed) RunDifferential(5000, seed);
}
#endif

}  // namespace
}  // namespace vellora::engine
