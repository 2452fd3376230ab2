/*
 * Checks the parser that turns a schema text into a TTableSchema of fields, an optional primary
 * index and secondary indexes. One test reads a full schema, one looks at quoting alone, and one
 * feeds faulty texts and looks for a telling part of each ESchemaError message. The last maps type
 * words to field types and back.
 */
#include "tools/vtable_schema.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora::tools {
namespace {

using db::TFieldType;

TEST(VtableSchemaTest, ReadsTheEventTable) {
  // The text mixes LF with CR LF, has a blank line, a comment after an index and the type word
  // "String" with a capital; none of these may change the result.
  const TTableSchema s = ParseSchema(
      "# events\n"
      "field recnum autoinc required\r\n"
      "field sortnum integer required\n"
      "field Type string 30 required default=\"Main\"\n"
      "field Category smallint min=1 max=12\n"
      "field EventDate datetime\n"
      "field title String 46\n"
      "field Price bcd 2\n"
      "\n"
      "primary recnum\n"
      "index \"By Date\" sortnum   # the calendar's order\n"
      "index \"Two\" \"Type;Category\" descending caseinsensitive unique\n");
  ASSERT_EQ(s.Fields.size(), 7u);
  EXPECT_EQ(s.Fields[0].Name, "recnum");
  EXPECT_EQ(s.Fields[0].Type, TFieldType::ftAutoInc);
  EXPECT_TRUE(s.Fields[0].Required);
  EXPECT_EQ(s.Fields[2].Type, TFieldType::ftString);
  EXPECT_EQ(s.Fields[2].Size, 30);
  EXPECT_EQ(s.Fields[2].DefaultValue, "Main");
  // Bounds are kept as the text written in the schema, not as numbers.
  EXPECT_EQ(s.Fields[3].MinValue, "1");
  EXPECT_EQ(s.Fields[3].MaxValue, "12");
  EXPECT_FALSE(s.Fields[3].Required);
  EXPECT_EQ(s.Fields[5].Size, 46);
  EXPECT_EQ(s.Fields[6].Type, TFieldType::ftBCD);
  EXPECT_EQ(s.Fields[6].Size, 2);
  ASSERT_TRUE(s.Primary);
  EXPECT_EQ(s.Primary->Fields, std::vector<std::string>{"recnum"});
  ASSERT_EQ(s.Secondary.size(), 2u);
  EXPECT_EQ(s.Secondary[0].Name, "By Date");
  EXPECT_FALSE(s.Secondary[0].Unique);
  // One quoted word names both fields; the semicolon inside it parts them, and their order is
  // kept.
  EXPECT_EQ(s.Secondary[1].Fields, (std::vector<std::string>{"Type", "Category"}));
  EXPECT_TRUE(s.Secondary[1].Descending && s.Secondary[1].CaseInsensitive && s.Secondary[1].Unique);
}

TEST(VtableSchemaTest, QuotesHoldBlanksEqualsAndQuotes) {
  // Inside quotes a doubled quote stands for one, and neither = nor # has its usual meaning, so "x
  // ""="" #y" is read as x "=" #y. Outside quotes the # would start a comment and cut the value
  // short.
  const TTableSchema s = ParseSchema("field \"A b\" string 5 default=\"x \"\"=\"\" #y\"\n");
  EXPECT_EQ(s.Fields[0].Name, "A b");
  EXPECT_EQ(s.Fields[0].DefaultValue, "x \"=\" #y");
  EXPECT_FALSE(s.Primary);
}

TEST(VtableSchemaTest, RefusesWhatItCannotReadWithTheLine) {
  struct Case {
    std::string text;
    const char* what;
  };
  // Limits are tried just past their ends: sizes 0 and 251 against 1 to 250, a bcd size of 5
  // against 0 to 4, an index name of 31 characters against 30. Field a followed by A, and index i
  // followed by I, count as duplicates, so names are compared without regard to case.
  const Case cases[] = {
      {"field a string\n", "line 1: field a needs a size"},
      {"field a string 0\n", "must be 1 to 250"},
      {"field a string 251\n", "must be 1 to 250"},
      {"field a bcd 5\n", "must be 0 to 4"},
      {"field a integer 4\n", "takes no size"},
      {"field a text\n", "unknown field type: text"},
      {"field a integer\nfield A string 3\n", "line 2: field defined twice: A"},
      {"field a integer\nprimary b\n", "index field not defined above: b"},
      {"field a integer\nprimary a\nprimary a\n", "a second primary index"},
      {"field a integer\nindex i a\nindex I a\n", "index defined twice: I"},
      {"field a integer\nindex i a sorted\n", "unknown index option: sorted"},
      {"field a integer\nindex i\n", "index fields missing"},
      {"field a integer\nindex \"1234567890123456789012345678901\" a\n", "longer than 30"},
      {"field a integer\nindex i a;a;a;a;a;a;a;a;a;a;a;a;a;a;a;a;a\n", "1 to 16 fields"},
      {"field a integer nullable\n", "unknown field option: nullable"},
      {"field a integer size=4\n", "unknown field option: size="},
      {"field \"a integer\n", "quote not closed"},
      {"table x\n", "not table"},
      {"# nothing\n", "no fields"},
      {"field a string 3 default=\xE9\n", "not UTF-8"},
  };
  for (const Case& c : cases) {
    try {
      ParseSchema(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ESchemaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos)
          << c.text << " -> " << e.what();
    }
  }
}

TEST(VtableSchemaTest, TypeWordsRoundTrip) {
  for (const char* word : {"string", "smallint", "integer", "word", "boolean", "float", "currency",
                           "bcd", "date", "time", "datetime", "bytes", "varbytes", "autoinc",
                           "blob", "memo", "graphic", "fmtmemo", "typedbinary"}) {
    const auto type = SchemaFieldType(word);
    ASSERT_TRUE(type) << word;
    // The way back must give the very word that went in, so two of these words mapped to one type
    // would fail here.
    EXPECT_EQ(SchemaTypeName(*type), word);
  }
  EXPECT_FALSE(SchemaFieldType("ftString"));
}

}  // namespace
}  // namespace vellora::tools
