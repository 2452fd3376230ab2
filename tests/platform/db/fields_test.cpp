// Field lookup, the As... conversions and memo text through blob streams.
#include <gtest/gtest.h>

#include "platform/db/db_messages.h"
#include "tests/platform/db/fake_rows.h"

namespace vellora::db::testing {
namespace {

TEST(FieldByNameTest, IgnoresCaseAndNamesTheMissingField) {
  FakeDataSet ds(StandardColumns(), nullptr);
  ds.Open();
  for (const char* name : {"Name", "name", "NAME", "nAmE"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(&ds.FieldByName(name), &ds.Fields(2));
  }
  // A prefix of an existing name is no match, and FindField reports a miss with null where
  // FieldByName throws.
  EXPECT_EQ(ds.FindField("Nam"), nullptr);
  try {
    ds.FieldByName("Nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Nope' not found");
  }
  // Field numbers count from 1 while Fields() counts from 0, so the second column has number 2
  // here but would be Fields(1).
  EXPECT_EQ(ds.FieldDefs().Find("parent").FieldNo, 2);
  EXPECT_EQ(ds.FieldByName("parent").FieldNo(), 2);
}

TEST(IndexDefsTest, FindsIndexesByNameAndByLeadingFields) {
  TIndexDefs defs;
  defs.Add("", "recnum", {TIndexOption::ixPrimary});
  defs.Add("By Date", "Type;SortNum", {});
  defs.Add("ByTitle", "Title", {TIndexOption::ixCaseInsensitive});
  EXPECT_EQ(defs.Find("by date").Fields, "Type;SortNum");
  // GetIndexForFields accepts the first part of an index's field list. FindIndexForFields below
  // wants the whole list, so the same request throws there.
  EXPECT_EQ(defs.GetIndexForFields("type", false), &defs[1]);
  // Neither letter case nor blanks around the separator affect the match.
  EXPECT_EQ(defs.GetIndexForFields(" TYPE ; sortnum", false), &defs[1]);
  EXPECT_EQ(defs.GetIndexForFields("SortNum", false), nullptr);  // not leading
  EXPECT_EQ(defs.GetIndexForFields("title", false), nullptr);    // case option differs
  EXPECT_EQ(defs.GetIndexForFields("title", true), &defs[2]);
  EXPECT_EQ(defs.GetIndexForFields("", false), nullptr);
  EXPECT_EQ(&defs.FindIndexForFields("RECNUM"), &defs[0]);
  EXPECT_THROW(defs.FindIndexForFields("Type"), EDatabaseError);  // not all fields
  EXPECT_THROW(defs.Find("missing"), EDatabaseError);
}

TEST(FieldDefsTest, RefusesADuplicateNameInAnyCase) {
  TFieldDefs defs;
  defs.Add("Type", TFieldType::ftString, 30, true);
  try {
    defs.Add("TYPE", TFieldType::ftInteger);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Duplicate field name 'TYPE'");
  }
  // The refused definition must not stay behind half added.
  EXPECT_EQ(defs.Count(), 1);
  EXPECT_EQ(defs[0].FieldNo, 1);
}

// A dataset with one field of each converted kind.
std::vector<FakeColumn> TypedColumns() {
  // Sizes are given just for the kinds that need one; the others fall back to 0.
  return {{"S", TFieldType::ftString, 6}, {"I", TFieldType::ftInteger},
          {"W", TFieldType::ftSmallint},  {"B", TFieldType::ftBoolean},
          {"F", TFieldType::ftFloat},     {"C", TFieldType::ftBCD, 4},
          {"D", TFieldType::ftDate},      {"T", TFieldType::ftDateTime},
          {"L", TFieldType::ftLargeint},  {"V", TFieldType::ftVarBytes, 4}};
}

struct ConversionCase {
  const char* field;
  const char* text_in;
  const char* text_out;
};

TEST(FieldConversionTest, TextRoundTripsThroughEachNativeForm) {
  FakeDataSet ds(TypedColumns(), nullptr);
  ds.Open();
  // The new record puts the dataset into a state in which SetFieldData accepts values; no stored
  // rows are needed.
  ds.Append();
  // The second case has four two-byte characters, 8 bytes for a field of size 6, so three whole
  // characters remain. The variable bytes field likewise cuts 6 bytes to 4.
  const ConversionCase cases[] = {
      {"S", "abc", "abc"},
      {"S", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9"},  // cut, not split
      {"I", "-42", "-42"},
      {"W", "32767", "32767"},
      {"B", "true", "True"},
      {"B", "N", "False"},
      {"F", "2.5", "2.5"},
      {"C", "12.3456", "12.3456"},
      {"D", "12/31/2026", "12/31/2026"},
      {"T", "2/29/2024 13:45:10", "2/29/2024 1:45:10 PM"},
      {"L", "9000000000", "9000000000"},
      {"V", "abcdef", "abcd"},
      {"I", "", ""},  // empty text is Null
  };
  for (const ConversionCase& c : cases) {
    // Names the failing case, since all of them share the same assertions.
    SCOPED_TRACE(std::string(c.field) + " <- " + c.text_in);
    TField& f = ds.FieldByName(c.field);
    f.SetAsString(c.text_in);
    EXPECT_EQ(f.AsString(), c.text_out);
    // The cases run on one record, so the last one also shows that a field holding -42 can go back
    // to Null.
    EXPECT_EQ(f.IsNull(), std::string(c.text_out).empty());
  }
}

TEST(FieldConversionTest, ValuesOutOfRangeOrOfTheWrongKindAreRefused) {
  FakeDataSet ds(TypedColumns(), nullptr);
  ds.Open();
  ds.Append();
  // Gives the field a known value, to be checked again after the refusals.
  ds.FieldByName("W").SetAsInteger(7);
  // The limits crossed are 32767 for the small integer and 2^31 - 1 for the integer, which 2^40
  // exceeds. The others pass text that is no boolean, a date to an integer field and an amount too
  // large for the currency type.
  const std::function<void()> bad[] = {
      [&] { ds.FieldByName("W").SetAsInteger(40000); },
      [&] { ds.FieldByName("I").SetAsLargeInt(std::int64_t{1} << 40); },
      [&] { ds.FieldByName("B").SetAsString("maybe"); },
      [&] { ds.FieldByName("I").SetAsDateTime(1.0); },
      [&] { ds.FieldByName("C").SetAsFloat(1e300); },
  };
  // The refusals may come from different layers, so just the common base class is expected.
  for (const auto& call : bad) EXPECT_THROW(call(), std::exception);
  EXPECT_EQ(ds.FieldByName("W").AsInteger(), 7);  // a refused value changes nothing
  // Digits followed by other text are refused as a whole, not read as 12.
  EXPECT_THROW(ds.FieldByName("I").SetAsString("12x"), std::exception);
}

TEST(FieldConversionTest, TypedAccessorsAgreeWithEachOther) {
  FakeDataSet ds(TypedColumns(), nullptr);
  ds.Open();
  ds.Append();
  // The scaled form carries four decimals, so 123456 stands for 12.3456.
  ds.FieldByName("C").SetAsCurrency(rtl::Currency::FromScaled(123456));
  EXPECT_DOUBLE_EQ(ds.FieldByName("C").AsFloat(), 12.3456);
  EXPECT_EQ(ds.FieldByName("C").AsCurrency().scaled, 123456);
  ds.FieldByName("T").SetAsDateTime(45000.5);
  EXPECT_DOUBLE_EQ(ds.FieldByName("T").AsDateTime(), 45000.5);
  // The fraction .75 is the time of day, 18:00, which a date field drops.
  ds.FieldByName("D").SetAsDateTime(45000.75);
  EXPECT_DOUBLE_EQ(ds.FieldByName("D").AsDateTime(), 45000.0);  // the date part only
  ds.FieldByName("I").SetAsVariant(std::string("17"));
  // The text was converted on assignment, so the variant comes back as an integer and not as a
  // string.
  EXPECT_EQ(ds.FieldByName("I").AsVariant(), TVarValue(std::int64_t{17}));
  ds.FieldByName("S").SetAsInteger(5);
  EXPECT_EQ(ds.FieldByName("S").AsInteger(), 5);
  ds.FieldByName("I").Clear();
  // The variant keeps Null apart from zero, while AsInteger below turns Null into 0.
  EXPECT_TRUE(VarIsNull(ds.FieldByName("I").AsVariant()));
  EXPECT_EQ(ds.FieldByName("I").AsInteger(), 0);
}

class MemoTest : public ::testing::Test {
 protected:
  MemoTest() : ds(StandardColumns(), &trace) {
    // The rows go in before opening, so they are there when the dataset first reads records.
    AddStandardRows(ds);
    ds.Open();
  }
  TBlobField& Note() { return dynamic_cast<TBlobField&>(ds.FieldByName("note")); }
  // Declared before the dataset so that it is destroyed after it; the dataset still logs while
  // closing.
  std::vector<std::string> trace;
  FakeDataSet ds;
};

TEST_F(MemoTest, MemoTextIsWrittenThroughAStreamAndClosedAfterPost) {
  EXPECT_EQ(Note().AsString(), "memo a");
  EXPECT_TRUE(ds.OpenBlobs().empty());  // a read stream closes what it opened
  ds.Edit();
  Note().SetAsString("line 1\r\nline 2");
  EXPECT_TRUE(Note().Modified());
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(Note().AsString(), "line 1\r\nline 2");  // read back from the open blob
  // Leaves just the hooks run by Post in the trace.
  trace.clear();
  ds.Post();
  // The order matters: InternalPost takes the text from the open copy, which CloseBlob then
  // erases.
  EXPECT_EQ(trace, (std::vector<std::string>{"InternalPost", "CloseBlob", "GetRecord(current)"}));
  EXPECT_FALSE(Note().Modified());
  EXPECT_TRUE(ds.OpenBlobs().empty());
  // Index 3 is the Note column of the first stored row, looked at directly and not through a
  // field.
  EXPECT_EQ(*ds.Rows()[0].values[3], "line 1\r\nline 2");
  EXPECT_EQ(Note().AsString(), "line 1\r\nline 2");
}

TEST_F(MemoTest, CancelClosesTheModifiedBlobAndKeepsTheStoredText) {
  ds.Edit();
  Note().SetAsString("discard me");
  trace.clear();
  ds.Cancel();
  EXPECT_EQ(trace, (std::vector<std::string>{"InternalCancel", "CloseBlob", "GetRecord(current)"}));
  EXPECT_FALSE(Note().Modified());
  // The edit lived in the open copy alone, so once that is closed the field reads the stored row
  // again.
  EXPECT_EQ(Note().AsString(), "memo a");
}

TEST_F(MemoTest, StreamsReadInPiecesAndSeekFromEachOrigin) {
  ds.Edit();
  auto w = ds.CreateBlobStream(Note(), TBlobStreamMode::bmReadWrite);
  EXPECT_EQ(w->Seek(0, TStream::soEnd), 6);  // keeps the contents
  EXPECT_EQ(w->Seek(0, TStream::soBeginning), 0);
  char buf[16];
  EXPECT_EQ(w->Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "memo");
  EXPECT_EQ(w->Read(buf, 16), 2);  // only the rest
  EXPECT_EQ(w->Read(buf, 16), 0);
  // Both reads together reached position 6, so this goes back to 5. The two bytes written there
  // replace the "a" and add one more, making 7 in all.
  w->Seek(-1, TStream::soCurrent);
  EXPECT_EQ(w->Write("A!", 2), 2);
  // The stream marks the field as modified when it is destroyed, so it has to go before the text
  // is read back.
  w.reset();
  EXPECT_EQ(Note().AsString(), "memo A!");
  // A write stream empties the memo at once.
  auto e = ds.CreateBlobStream(Note(), TBlobStreamMode::bmWrite);
  // Nothing was written, yet opening in bmWrite already counts as a change, so the emptied copy
  // survives the close.
  e.reset();
  EXPECT_TRUE(Note().IsNull());
  // Returns the dataset to browsing, where the stream constructor refuses every mode but bmRead.
  ds.Cancel();
  // Writing outside editing is refused.
  EXPECT_THROW(ds.CreateBlobStream(Note(), TBlobStreamMode::bmWrite), EDatabaseError);
}

}  // namespace
}  // namespace vellora::db::testing
