/*
 * Checks the CSV reader and writer against fixed texts, against each other and against Python's
 * csv module. V and N build the expected fields, ReadAll drains a reader into rows, and RandomRows
 * makes the data that the round-trip and Python tests share. A null field and an empty text are
 * different values throughout: null is written as nothing, empty text as a pair of quotes.
 */
#include "tools/csv_text.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vellora::tools {
namespace {

TCsvField V(std::string s) {
  return TCsvField::Value(std::move(s));
}
TCsvField N() {
  return TCsvField::NullValue();
}

// ReadRow returns false once the input is used up, which ends the loop. An ECsvError passes
// through to the caller and the rows read before it are dropped, so the accepting and the refusing
// tests can both use this.
std::vector<TCsvRow> ReadAll(const std::string& text) {
  std::istringstream in(text);
  TCsvReader reader(in);
  std::vector<TCsvRow> rows;
  TCsvRow row;
  while (reader.ReadRow(row)) rows.push_back(row);
  return rows;
}

TEST(CsvTextTest, ReadsRecordsAsWritten) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<TCsvRow> rows;
  };
  // Quotes alone tell null from empty: a,,"" gives three fields, the middle one null because
  // nothing stands between its commas, the last one empty text because its quotes are there.
  const Case cases[] = {
      {"empty input", "", {}},
      {"null and empty differ", "a,,\"\"\r\n", {{V("a"), N(), V("")}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x\n", {{V("say \"hi\""), V("x")}}},
      {"line ends kept inside quotes",
       "\"l1\r\nl2\nl3\",2\r\nnext,3\r\n",
       {{V("l1\r\nl2\nl3"), V("2")}, {V("next"), V("3")}}},
      {"comma inside quotes", "\"a,b\"\n", {{V("a,b")}}},
      {"last record without line end", "x,y", {{V("x"), V("y")}}},
      {"trailing comma is a null field", "x,\n", {{V("x"), N()}}},
      {"empty line is one null field", "a\n\nb\n", {{V("a")}, {N()}, {V("b")}}},
      {"blanks belong to the field", " a , b \n", {{V(" a "), V(" b ")}}},
      {"byte order mark skipped", "\xEF\xBB\xBFh\n", {{V("h")}}},
      {"non-ASCII text",
       "\xC3\xA9t\xC3\xA9,\xE6\x97\xA5\n",
       {{V("\xC3\xA9t\xC3\xA9"), V("\xE6\x97\xA5")}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.text), c.rows) << c.name;
  }
}

TEST(CsvTextTest, RefusesMalformedInputWithItsLine) {
  struct Case {
    std::string text;
    std::int64_t line;
    const char* what;
  };
  const Case cases[] = {
      {"ok\nab\"c\n", 2, "quote inside an unquoted field"},
      {"\"abc\"x\n", 1, "text after a closing quote"},
      {"a\n\"open\nstill\n", 2, "quoted field not closed"},
      {"caf\xE9\n", 1, "text is not UTF-8"},
      {"a\rb\n", 1, "CR without LF outside quotes"},
  };
  for (const Case& c : cases) {
    try {
      ReadAll(c.text);
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const ECsvError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.what;
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

TEST(CsvTextTest, WritesOnlyTheQuotesNeeded) {
  std::string out;
  AppendCsvRow(out, {V("plain"), N(), V(""), V("a,b"), V("q\"q"), V("l\nl"), V(" s ")});
  EXPECT_EQ(out, "plain,,\"\",\"a,b\",\"q\"\"q\",\"l\nl\", s \r\n");
  out.clear();
  AppendCsvRow(out, {N()});
  EXPECT_EQ(out, "\r\n");
}

// Random rows of awkward texts: the writer's output reads back to the same
// rows, and writing those again gives the same bytes.
std::vector<TCsvRow> RandomRows(std::mt19937& rng, int count) {
  // Each multi-byte character is one whole piece, so pieces joined in any order still make valid
  // UTF-8, which the reader insists on. CR likewise comes only together with its LF.
  const std::vector<std::string> pieces = {
      "a",   "Z", ",", "\"", "\r\n", "\n", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "x y", "0"};
  std::vector<TCsvRow> rows;
  for (int r = 0; r < count; ++r) {
    TCsvRow row;
    const int fields = 1 + static_cast<int>(rng() % 5);
    for (int f = 0; f < fields; ++f) {
      const unsigned kind = rng() % 8;
      if (kind == 0) {
        row.push_back(N());
        continue;
      }
      std::string text;
      // Kind 1 forces an empty text; the later kinds draw 0 to 5 pieces and may come out empty
      // too.
      const int n = kind == 1 ? 0 : static_cast<int>(rng() % 6);
      for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
      row.push_back(V(text));
    }
    // A lone null field is an empty line, which other readers skip.
    if (row.size() == 1 && row[0].Null) row.push_back(V("x"));
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(CsvTextTest, RoundTripsItsOwnOutput) {
  std::mt19937 rng(7);
  const std::vector<TCsvRow> rows = RandomRows(rng, 2000);
  std::string text;
  for (const TCsvRow& row : rows) AppendCsvRow(text, row);
  const std::vector<TCsvRow> back = ReadAll(text);
  ASSERT_EQ(back, rows);
  std::string again;
  for (const TCsvRow& row : back) AppendCsvRow(again, row);
  // Equal rows alone would allow two spellings of one row; equal bytes show that the writer keeps
  // to one.
  EXPECT_EQ(again, text);
}

// Python's csv module reads our output to the same texts, and we read its
// output (minimal quoting, CR LF) to the same texts. Python has no null, so
// null compares as empty text.
TEST(CsvTextTest, AgreesWithPythonsCsvModule) {
  std::mt19937 rng(11);
  const std::vector<TCsvRow> rows = RandomRows(rng, 500);
  const auto dir = std::filesystem::path(testing::TempDir()) / "csv_text_python";
  std::filesystem::create_directories(dir);
  const auto ours = dir / "ours.csv";
  const auto theirs = dir / "theirs.csv";
  {
    // The braces around this stream flush and close it before Python opens the file. Binary mode
    // keeps the CR LF bytes as written.
    std::ofstream out(ours, std::ios::binary);
    for (const TCsvRow& row : rows) WriteCsvRow(out, row);
  }
  // Python reads ours and writes each field's text back through its own
  // writer: the same texts must come out of theirs.
  const std::string cmd = std::string(VELLORA_PYTHON) +
                          " -c \"import csv,sys\n"
                          "r=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
                          "w=csv.writer(open(sys.argv[2],'w',newline='',encoding='utf-8'),"
                          "lineterminator='\\r\\n')\n"
                          "w.writerows(r)\" " +
                          ours.string() + " " + theirs.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(theirs, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::vector<TCsvRow> back = ReadAll(buf.str());
  ASSERT_EQ(back.size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(back[r].size(), rows[r].size()) << "row " << r;
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      EXPECT_EQ(back[r][f].Text, rows[r][f].Text) << "row " << r << " field " << f;
    }
  }
  std::filesystem::remove_all(dir);
}

// Input that never ends a field (a device, a binary file) is refused once
// a record passes its bound, not read into memory without limit.
TEST(CsvTextTest, RefusesARecordPastItsBound) {
  // Hands out the same 4096 zero bytes on each refill, so the input never ends yet takes no
  // further memory. A zero byte is neither comma, quote nor line end, so the first field cannot
  // finish and only the record bound can stop the read.
  struct TZeros : std::streambuf {
    char block[4096] = {};
    int_type underflow() override {
      setg(block, block, block + sizeof block);
      return 0;
    }
  } zeros;
  std::istream in(&zeros);
  TCsvReader reader(in);
  TCsvRow row;
  try {
    reader.ReadRow(row);
    ADD_FAILURE() << "an endless record was read";
  } catch (const ECsvError& e) {
    EXPECT_NE(std::string(e.what()).find("record longer than"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vellora::tools
