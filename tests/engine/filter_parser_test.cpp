/*
 * Checks filter parsing and the locate builder by comparing printed images with strings written by
 * hand. A filter text goes through TExprParser over a fresh FakeDataSet, and DumpImage turns the
 * resulting bytes into an S-expression; errors become strings that start with an exclamation mark,
 * so one table can hold good and bad input. Two further tests probe the limits on nesting and on
 * image size. The locate test starts from field names and values instead of text but compares the
 * same kind of dump. The field numbers in the expected strings depend on the order in which
 * FakeDataSet adds its fields.
 */
#include "engine/filter_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/convert_error.h"
#include "tests/engine/expr_test_support.h"

namespace vellora::engine {
namespace {

using db::TFilterOption;
using db::TFilterOptions;
using testing::DumpImage;
using testing::FakeDataSet;

constexpr TFilterOptions kNone{};
constexpr TFilterOptions kCI{TFilterOption::foCaseInsensitive};
constexpr TFilterOptions kNoPartial{TFilterOption::foNoPartialCompare};
const TFilterOptions kBoth = TFilterOption::foCaseInsensitive | TFilterOption::foNoPartialCompare;

// "!text" expects a database error with that text, "!convert" a conversion
// error of the run-time library; anything else is the dump of the image.
std::string Parse(const std::string& text, TFilterOptions options) {
  // A new data set for each call keeps the rows independent of each other.
  FakeDataSet ds;
  try {
    TExprParser parser(ds, text, options);
    // Checked on each successful parse, so the reported size is tested against the real image in
    // all the tests that use Parse.
    EXPECT_EQ(parser.DataSize(), parser.FilterData().size());
    return DumpImage(parser.FilterData());
  } catch (const db::EDatabaseError& e) {
    return std::string("!") + e.what();
  } catch (const rtl::EConvertError&) {
    // The text of a conversion error is dropped, so rows only state that one occurred. Database
    // errors keep theirs and are compared word for word.
    return "!convert";
  }
}

struct Case {
  // A std::string rather than a C string, because one row has a zero byte inside the text. That
  // row passes its length, 15, explicitly; the parser must stop at the zero and ignore the garbage
  // behind it.
  std::string text;
  TFilterOptions options;
  std::string expect;
};

TEST(FilterParser, TableOfTextsAndTheirImagesOrMessages) {
  // The parser keeps 256 bytes of a literal and the image 254, so 300 x shrink to 254. An asterisk
  // after 300 y lies beyond the first cut and is lost, giving a plain equality, while after 254 y
  // it is seen and gives p254. With 253 x and a two-byte é, the cut at 254 would split the
  // character, so all of it is dropped.
  const std::string x300(300, 'x'), x254(254, 'x');
  // BCD values are scaled integers with the number of decimals as an extra last digit: 12.345 in
  // Price rounds to 12.35, and 1235 * 10 + 2 gives 12352. Dates count days with 1/1/0001 as 1, and
  // times count milliseconds, so 1 AM is 3600000. A timestamp combines both: 730119 * 86400000 is
  // 63082281600000, and noon adds 43200000.
  const std::vector<Case> cases = {
      // Tokens, keywords in any case, bracketed names.
      {"Int = 5", kNone, "(= Int#3 i32:5)"},
      {"  int=5  ", kNone, "(= Int#3 i32:5)"},
      {"\tInt\r\n<>\x01-5", kNone, "(<> Int#3 i32:-5)"},
      {"Active", kNone, "(= Active#5 b:1)"},
      {"active AND not ACTIVE", kNone, "(and (= Active#5 b:1) (not (= Active#5 b:1)))"},
      {"Active oR Active", kNone, "(or (= Active#5 b:1) (= Active#5 b:1))"},
      {"[Order Date] >= '12/31/1999'", kNone, "(>= Order Date#17 d:730119)"},
      {"[And] or [Null] or [True]", kNone,
       "(or (or (= And#18 b:1) (= Null#19 b:1)) (= True#20 b:1))"},
      {"Größe = 3", kNone, "(= Größe#21 i32:3)"},
      {std::string("Active\0 garbage", 15), kNone, "(= Active#5 b:1)"},
      {"Name = 'it''s'", kNone, "(= Name#1 s'it's')"},
      {"Name = ''''", kNone, "(= Name#1 s''')"},
      {"Amount > -2.5E3", kNone, "(> Amount#6 f:-2500)"},
      {"Amount > 1e+2", kNone, "(> Amount#6 f:100)"},
      // Precedence: NOT binds to one comparison, AND before OR, left to right.
      {"Active or Active and not Active", kNone,
       "(or (= Active#5 b:1) (and (= Active#5 b:1) (not (= Active#5 b:1))))"},
      {"(Active or Active) and Active", kNone,
       "(and (or (= Active#5 b:1) (= Active#5 b:1)) (= Active#5 b:1))"},
      {"Int = 1 and Small < 2 or Word >= 3 or Active", kNone,
       "(or (or (and (= Int#3 i32:1) (< Small#2 i16:2)) (>= Word#4 u16:3)) (= Active#5 b:1))"},
      {"not (Int = 1 or Int = 2)", kNone, "(not (or (= Int#3 i32:1) (= Int#3 i32:2)))"},
      {"(Int) = 1", kNone, "(= Int#3 i32:1)"},
      // Swapped operands and mirrored operators.
      {"5 < Int", kNone, "(> Int#3 i32:5)"},
      {"5 > Int", kNone, "(< Int#3 i32:5)"},
      {"5 <= Int", kNone, "(>= Int#3 i32:5)"},
      {"5 >= Int", kNone, "(<= Int#3 i32:5)"},
      {"5 = Int", kNone, "(= Int#3 i32:5)"},
      {"5 <> Int", kNone, "(<> Int#3 i32:5)"},
      {"Int < Small", kNone, "(< Int#3 Small#2)"},
      // NULL forms.
      {"Name = NULL", kNone, "(isnull Name#1)"},
      {"Int <> null", kNone, "(notnull Int#3)"},
      {"NULL = Day", kNone, "(isnull Day#9)"},
      {"Name > NULL", kNone, "!NULL only allowed with '=' and '<>'"},
      {"NULL <= Int", kNone, "!NULL only allowed with '=' and '<>'"},
      {"Name = ''", kNone, "(= Name#1 null)"},
      {"Name <> ''", kCI, "(<> Name#1 null)"},
      // Trailing asterisk, case option, no-partial option.
      {"Name = 'Smith*'", kNone, "(str= ci0 p5 Name#1 s'Smith')"},
      {"Name <> 'ab*'", kNone, "(str<> ci0 p2 Name#1 s'ab')"},
      {"Name = 'Smith*'", kNoPartial, "(= Name#1 s'Smith*')"},
      {"Name = '*'", kNone, "(= Name#1 s'*')"},
      {"Name = '**'", kNone, "(str= ci0 p1 Name#1 s'*')"},
      {"Name > 'Sm*'", kNone, "(> Name#1 s'Sm*')"},
      {"Name = 'smith'", kCI, "(str= ci1 p0 Name#1 s'smith')"},
      {"Name = 'sm*'", kCI, "(str= ci1 p2 Name#1 s'sm')"},
      {"Name = 'sm*'", kBoth, "(str= ci1 p0 Name#1 s'sm*')"},
      {"Name < 'smith'", kCI, "(< Name#1 s'smith')"},
      {"Name = 12", kNone, "(= Name#1 s'12')"},
      {"Name = True", kNone, "(= Name#1 s'1')"},
      {"'Smith*' = Name", kNone, "(str= ci0 p5 Name#1 s'Smith')"},
      // Typed conversions and range checks.
      {"Small = -32768", kNone, "(= Small#2 i16:-32768)"},
      {"Small = 32767", kNone, "(= Small#2 i16:32767)"},
      {"Small = 32768", kNone, "!Constant out of range"},
      {"Small = -32769", kNone, "!Constant out of range"},
      {"Word = 65535", kNone, "(= Word#4 u16:65535)"},
      {"Word = 0", kNone, "(= Word#4 u16:0)"},
      {"Word = 65536", kNone, "!Constant out of range"},
      {"Word = -1", kNone, "!Constant out of range"},
      {"Int = 2147483647", kNone, "(= Int#3 i32:2147483647)"},
      {"Int = 2147483648", kNone, "!convert"},
      {"Int = 'abc'", kNone, "!convert"},
      {"Int = 1.5", kNone, "!convert"},
      {"Auto >= 7", kNone, "(>= Auto#12 i32:7)"},
      {"Inner = 4", kNone, "(= Inner#15 i32:4)"},
      {"Active = True", kNone, "(= Active#5 b:1)"},
      {"Active = false", kNone, "(= Active#5 b:0)"},
      {"Active <> 'TRUE'", kNone, "(<> Active#5 b:1)"},
      {"Active = 0", kNone, "(= Active#5 b:0)"},
      {"Active = 'maybe'", kNone, "!convert"},
      {"Amount = 1.5", kNone, "(= Amount#6 f:1.5)"},
      {"Money <= 2.25", kNone, "(<= Money#7 f:2.25)"},
      {"Amount = 'x'", kNone, "!convert"},
      {"Price = 12.345", kNone, "(= Price#8 bcd:12352)"},
      {"Price < -0.05", kNone, "(< Price#8 bcd:-52)"},
      {"Price > 7", kNone, "(> Price#8 bcd:7002)"},
      {"Rate = 0.00005", kNone, "(= Rate#23 bcd:14)"},
      {"Rate = 100000000000000", kNone, "!Constant out of range"},
      {"Price = 1e20", kNone, "!convert"},
      {"Day = '1/1/0001'", kNone, "(= Day#9 d:1)"},
      {"Day < '2/29/2000'", kNone, "(< Day#9 d:730179)"},
      {"Day = '2/30/2000'", kNone, "!convert"},
      {"At = '1:00:00 AM'", kNone, "(= At#10 t:3600000)"},
      {"At > '13:30'", kNone, "(> At#10 t:48600000)"},
      {"Stamp >= '12/31/1999 12:00:00 PM'", kNone, "(>= Stamp#11 dt:63082324800000)"},
      {"Stamp = '12/31/1999'", kNone, "(= Stamp#11 dt:63082281600000)"},
      // Every message.
      {"Int = 5 b", kNone, "!Filter expression incorrectly terminated"},
      {"Int = 5)", kNone, "!Filter expression incorrectly terminated"},
      {"NOT NOT Active", kNone, "!Filter expression incorrectly terminated"},
      {"Name = 'abc", kNone, "!Unterminated string constant"},
      {"Name = 'abc''", kNone, "!Unterminated string constant"},
      {"[Name = 'a'", kNone, "!Unterminated field name"},
      {"Int = 5 # 3", kNone, "!Invalid filter expression character: '#'"},
      {"Int = \"5\"", kNone, "!Invalid filter expression character: '\"'"},
      {"(Int = 1", kNone, "!')' expected but nothing found"},
      {"(Int = 1 Active", kNone, "!')' expected but 'Active' found"},
      {"Int =", kNone, "!Expression expected but nothing found"},
      {"", kNone, "!Expression expected but nothing found"},
      {"= 5", kNone, "!Expression expected but '=' found"},
      {"Int = )", kNone, "!Expression expected but ')' found"},
      {"Memo = 'x'", kNone, "!Field 'Memo' cannot be used in a filter expression"},
      {"Raw = 'x'", kNone, "!Field 'Raw' cannot be used in a filter expression"},
      {"calc = 1", kNone, "!Field 'Calc' cannot be used in a filter expression"},
      {"Int", kNone, "!Field 'Int' is not of type Boolean"},
      {"Active and Name", kNone, "!Field 'Name' is not of type Boolean"},
      {"'abc'", kNone, "!Incorrectly formed filter expression"},
      {"True", kNone, "!Incorrectly formed filter expression"},
      {"Active or NULL", kNone, "!Incorrectly formed filter expression"},
      {"not 5", kNone, "!Incorrectly formed filter expression"},
      {"Int = (Small = 1)", kNone, "!Incorrectly formed filter expression"},
      {"(Int = 1) = Active", kNone, "!Incorrectly formed filter expression"},
      {"Nope = 1", kNone, "!Field 'Nope' not found"},
      {"1 = 2", kNone, "!Field '1' not found"},
      // Texts are kept to 256 bytes when read and 254 in the image.
      {"Name = '" + x300 + "'", kNone, "(= Name#1 s'" + x254 + "')"},
      {"Name = '" + std::string(255, 'x') + "'", kNone, "(= Name#1 s'" + x254 + "')"},
      {"Name = '" + std::string(253, 'x') + "é'", kNone,
       "(= Name#1 s'" + std::string(253, 'x') + "')"},
      {"Name = '" + std::string(300, 'y') + "*'", kNone,
       "(= Name#1 s'" + std::string(254, 'y') + "')"},
      {"Name = '" + std::string(254, 'y') + "*'", kNone,
       "(str= ci0 p254 Name#1 s'" + std::string(254, 'y') + "')"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the filter text is
  // printed to identify the row.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text, c.options), c.expect) << c.text;
}

std::string Repeat(const std::string& part, const std::string& joint, int n) {
  std::string out;
  // The joint goes between parts and not before the first one, so two parts "Active" joined by "
  // and " give "Active and Active".
  for (int i = 0; i < n; ++i) out += (i ? joint : "") + part;
  return out;
}

TEST(FilterParser, NestingAndChainsAreCappedAt256Levels) {
  const std::string deep = "!Filter expression nested too deeply";
  struct Limit {
    std::string text;
    bool ok;
  };
  // Chains group to the left, so 256 comparisons put 255 AND nodes above the deepest one, 256
  // levels in all. Each "not (Active and " adds two levels: 127 of them make 254 plus the last
  // comparison, 255, while 128 make 257. Parentheses count as well, although they leave no node in
  // the image.
  const std::vector<Limit> cases = {
      {std::string(256, '(') + "Int = 1" + std::string(256, ')'), true},
      {std::string(257, '(') + "Int = 1" + std::string(257, ')'), false},
      {std::string(100000, '('), false},
      {Repeat("Int = 1", " and ", 256), true},
      {Repeat("Int = 1", " and ", 257), false},
      {Repeat("Int = 1", " or ", 257), false},
      // A bare Boolean field is written as a comparison at the same level.
      {Repeat("Active", " and ", 256), true},
      {Repeat("Active", " and ", 257), false},
      {Repeat("not (", "", 255) + "Int = 1" + std::string(255, ')'), true},
      {Repeat("not (", "", 256) + "Int = 1" + std::string(256, ')'), false},
      {Repeat("not (Active and ", "", 127) + "Active" + std::string(127, ')'), true},
      {Repeat("not (Active and ", "", 128) + "Active" + std::string(128, ')'), false},
  };
  // Accepted rows are only checked for not being an error, since their dumps would be too long to
  // write out. The 100000 open parentheses must give the nesting message, so the parser has to
  // stop at the cap before it notices that an operand is missing.
  for (const Limit& c : cases) {
    const std::string got = Parse(c.text, kNone);
    if (c.ok)
      EXPECT_NE(got[0], '!') << got.substr(0, 80);
    else
      EXPECT_EQ(got, deep) << c.text.substr(0, 60);
  }
}

TEST(FilterParser, ImagesOverThe16BitSizeAreRefused) {
  // At about 300 bytes each, 200 comparisons need some 60000 bytes and 230 some 69000, while the
  // 16-bit size in the header ends at 65535. Both counts stay below 256, so the nesting limit
  // cannot trigger first.
  const std::string long_text = "'" + std::string(250, 'q') + "'";
  // Each comparison adds about 300 bytes: 200 fit, 230 do not.
  EXPECT_NE(Parse(Repeat("Code = " + long_text, " or ", 200), kNone)[0], '!');
  EXPECT_EQ(Parse(Repeat("Code = " + long_text, " or ", 230), kNone),
            "!Filter expression too large");
}

// Values arrive typed here, so an asterisk in a string is plain data; partial matching is
// requested by a flag instead.
TEST(FilterParser, LocateBuildsEqualitiesJoinedByAndWithALiteralAsterisk) {
  FakeDataSet ds;
  using V = TFilterValue;
  struct LocateCase {
    std::vector<std::string> fields;
    std::vector<TFilterValue> values;
    bool ci, partial;
    std::string expect;
  };
  // With partial set, a lone Name compares by prefix, but Name followed by Int is compared whole.
  // Null becomes an isnull test. Currency 25000 stands for 2.5, as it counts ten-thousandths, and
  // the date 36525.75 loses its fraction to become day 730119. The double nearest to 1.005 lies
  // slightly below it, yet the value must round to 1.01, hence 1012.
  const std::vector<LocateCase> cases = {
      {{"Name"}, {V::String("Sm*")}, false, false, "(= Name#1 s'Sm*')"},
      {{"Name"}, {V::String("sm")}, true, false, "(str= ci1 p0 Name#1 s'sm')"},
      {{"Name"}, {V::String("Sm")}, false, true, "(str= ci0 p2 Name#1 s'Sm')"},
      {{"Name", "Int"},
       {V::String("a"), V::Integer(4)},
       false,
       true,
       "(and (= Name#1 s'a') (= Int#3 i32:4))"},
      {{"Int", "Name", "Active"},
       {V::Float(2.0), V::Null(), V::Boolean(true)},
       false,
       false,
       "(and (and (= Int#3 i32:2) (isnull Name#1)) (= Active#5 b:1))"},
      {{"Amount", "Day"},
       {V::Currency(rtl::Currency{25000}), V::DateTime(36525.75)},
       false,
       false,
       "(and (= Amount#6 f:2.5) (= Day#9 d:730119))"},
      {{"Small"}, {V::Integer(40000)}, false, false, "!Constant out of range"},
      {{"Price"}, {V::Float(1.005)}, false, false, "(= Price#8 bcd:1012)"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // Dumping within the same full expression keeps a returned temporary alive while the dumper
      // reads it.
      got = DumpImage(BuildLocateFilter(ds, c.fields, c.values, c.ci, c.partial));
    } catch (const db::EDatabaseError& e) {
      // Only database errors are turned into text; a conversion error would escape and fail the
      // test, as no row expects one.
      got = std::string("!") + e.what();
    }
    EXPECT_EQ(got, c.expect) << c.fields[0];
  }
}

}  // namespace
}  // namespace vellora::engine
