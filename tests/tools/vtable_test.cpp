// The table utility as a program: the CSV round trip through a table,
// searches, filters and ranges from the command line, and its failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"
#include "tools/csv_text.h"

namespace vellora::tools {
namespace {

// The status stays -1 when the program could not be started or did not exit by itself, so it
// matches none of the expected exit codes.
struct RunResult {
  int status = -1;
  std::string output;  // standard output, then standard error
};

// Runs the utility through the shell and waits for it to end. Tests that compare a dump byte for
// byte can pass false for with_stderr, which leaves standard error out of the captured output.
RunResult RunVtable(const std::vector<std::string>& args, bool with_stderr = true) {
  std::string cmd = VELLORA_VTABLE;
  for (const std::string& a : args) {
    std::string quoted = "'";
    // Within single quotes the shell takes every character literally except the quote itself, so
    // each one closes the string, adds an escaped quote and opens it again: O'Brien becomes
    // 'O'\''Brien'. Filters with quoted values depend on this.
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " " + quoted + "'";
  }
  if (with_stderr) cmd += " 2>&1";
  RunResult r;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[65536];
  // The pipe is read to its end before pclose waits for the program. A program with more output
  // than the pipe holds would otherwise block on writing and not finish normally.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.output.append(buf, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// Compares two CSV texts; on a difference names the first differing
// record of each, not the whole text.
::testing::AssertionResult SameCsv(const std::string& got, const std::string& want) {
  // Equal bytes settle it at once. Texts that differ only in form, such as LF for CR LF, hold
  // equal rows; the loop below then runs to the end of both and still reports a failure, with both
  // brackets empty.
  if (got == want) return ::testing::AssertionSuccess();
  std::istringstream a(got), b(want);
  TCsvReader ra(a), rb(b);
  TCsvRow x, y;
  for (;;) {
    // Both readers advance on each turn, even when the first has run out. Testing them in one &&
    // expression would skip the second read and lose the record that the message should show.
    const bool more_a = ra.ReadRow(x), more_b = rb.ReadRow(y);
    if (!more_a || !more_b || !(x == y)) {
      std::string tx, ty;
      // A row is printed only if it was read on this turn; after the end of a text its variable is
      // no record to show.
      if (more_a) AppendCsvRow(tx, x);
      if (more_b) AppendCsvRow(ty, y);
      return ::testing::AssertionFailure() << "first difference at line " << rb.RowLine()
                                           << ": got [" << tx << "] want [" << ty << "]";
    }
  }
}

// Gives each test an empty folder of its own and removes it afterwards. The process id and the
// test name in the folder's name keep test programs running side by side apart.
class VtableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("vtable_" + std::to_string(getpid()) + "_" + info->name());
    // Process ids come round again, so a folder left by a run that was cut short may already bear
    // this name; its tables would make create fail.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // Runs after a failed ASSERT as well, since that leaves only the test body.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before its path is handed to a command. Binary mode keeps CR LF as given, and an existing file
  // of that name is replaced.
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

 private:
  std::filesystem::path dir_;
};

// Field order matters to the tests: they read columns by position, with Category at 3, EventDate
// at 4 and title at 13, counted from 0. Only recnum, sortnum and Type are required, so short CSV
// files can fill the table.
constexpr const char* kEventSchema =
    "# the calendar's event table\n"
    "field recnum autoinc required\n"
    "field sortnum integer required\n"
    "field Type string 30 required\n"
    "field Category smallint\n"
    "field EventDate datetime\n"
    "field DateStr string 8\n"
    "field YearInt smallint\n"
    "field MonthInt smallint\n"
    "field DayStr string 2\n"
    "field UseYear boolean\n"
    "field ShowTime boolean\n"
    "field Remind boolean\n"
    "field SpecialMonthly boolean\n"
    "field title string 46\n"
    "field Evtfontstyle smallint\n"
    "field Evtfontsize smallint\n"
    "field Evtfontcolor integer\n"
    "field Evtfontname string 31\n"
    "primary recnum\n"
    "index \"By Date\" sortnum\n";

// Rows of awkward but canonical texts: what the table stores unchanged and
// the utility writes back in the same form.
std::string RandomCsv(int rows, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // Gives a number from 0 to m - 1, so m must not be 0; callers add the lower end of their range
  // themselves.
  auto u = [&rng](unsigned m) { return static_cast<unsigned>(rng() % m); };
  // Besides CSV's own special characters, these include the marks that mean something in filters
  // and schemas, and characters of two, three and four bytes. Each is added whole, so a text stays
  // valid UTF-8.
  const std::vector<std::string> pieces = {"a",
                                           "Zz",
                                           " ",
                                           ",",
                                           "\"",
                                           "\"\"",
                                           "\r\n",
                                           "\n",
                                           "\xC3\xA9",
                                           "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80",
                                           "\xD0\x96",
                                           "0",
                                           "'",
                                           ";",
                                           "#"};
  // Joins 1 to 8 pieces and stops before one that would pass max_bytes, which counts bytes and not
  // characters. Eight pieces of at most four bytes make 32, well inside the 60 of the Name field.
  auto text = [&](std::size_t max_bytes, bool allow_trailing_blank) {
    std::string s;
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      const std::string& p = pieces[rng() % pieces.size()];
      if (s.size() + p.size() > max_bytes) break;
      s += p;
    }
    if (s.empty()) s = "x";
    // Name is asked for without trailing blanks, while Note, a memo, may keep them. A text made
    // only of blanks would be stripped to nothing, so it becomes "y" and stays apart from both
    // empty and null.
    if (!allow_trailing_blank) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      if (s.empty()) s = "y";
    }
    return s;
  };
  // About one value in six is replaced by null. The value has been drawn by then, so the numbers
  // used for it are spent either way.
  auto maybe_null = [&](std::string value) {
    return rng() % 6 == 0 ? TCsvField::NullValue() : TCsvField::Value(std::move(value));
  };
  auto number = [](double v) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double, so
    // dump has to print that same form. It writes no terminating zero, hence the string is built
    // from the end pointer.
    const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, p);
  };
  std::string out;
  // The columns stand in the order of the --fields list that the dump is asked for. ID is left out
  // because the table numbers it and append refuses a CSV that supplies such a field.
  AppendCsvRow(out, {TCsvField::Value("Seq"), TCsvField::Value("Name"), TCsvField::Value("Note"),
                     TCsvField::Value("Amount"), TCsvField::Value("Price"), TCsvField::Value("Day"),
                     TCsvField::Value("At"), TCsvField::Value("Flag"), TCsvField::Value("Raw")});
  for (int r = 0; r < rows; ++r) {
    char day[16], at[32];
    // Days stop at 28, which exists in every month, so no date needs a check for month length or
    // leap year.
    std::snprintf(day, sizeof day, "%04u-%02u-%02u", 1900 + u(200), 1 + u(12), 1 + u(28));
    // About two thirds of the times have no fraction at all. A drawn 0 is also written without
    // one, because ".000" is not the form that dump gives back.
    const unsigned ms = u(3) == 0 ? u(1000) : 0;
    std::snprintf(at, sizeof at, "%04u-%02u-%02u %02u:%02u:%02u", 1 + u(9999), 1 + u(12), 1 + u(28),
                  u(24), u(60), u(60));
    std::string at_text = at;
    if (ms != 0) {
      char frac[8];
      // Always three digits, so 7 milliseconds become ".007" and not ".7", which would mean 700.
      std::snprintf(frac, sizeof frac, ".%03u", ms);
      at_text += frac;
    }
    std::string price = std::to_string(static_cast<int>(rng() % 200000) - 100000);
    // The one decimal runs from 1 to 9 and never 0: a price such as 12.0 would have a second
    // spelling, 12, and the dump could not match both.
    if (rng() % 2 == 0) price += "." + std::to_string(1 + u(9));
    std::string raw;
    // One to six bytes as two lower-case hex digits each, which fits the 8 bytes of the Raw field.
    for (unsigned i = 0, n = 1 + u(6); i < n; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", u(256));
      raw += b;
    }
    // Seq rises by 3 with each row: -5000, -4997, -4994 and so on. It is therefore unique, as
    // BySeq demands, and its sorted order equals the order of appending, with negative keys among
    // them.
    AppendCsvRow(out, {TCsvField::Value(std::to_string(r * 3 - 5000)), maybe_null(text(60, false)),
                       maybe_null(text(300, true)),
                       maybe_null(number((static_cast<double>(rng()) - 2e9) / 997.0)),
                       maybe_null(price), maybe_null(day), maybe_null(at_text),
                       maybe_null(rng() % 2 == 0 ? "true" : "false"), maybe_null(raw)});
  }
  return out;
}

// ID comes first and is numbered by the table, so the primary order is the order in which rows
// were appended. The dump without --index relies on that to equal the CSV.
constexpr const char* kRoundTripSchema =
    "field ID autoinc required\n"
    "field Seq integer required\n"
    "field Name string 60\n"
    "field Note memo\n"
    "field Amount float\n"
    "field Price bcd 2\n"
    "field Day date\n"
    "field At datetime\n"
    "field Flag boolean\n"
    "field Raw varbytes 8\n"
    "primary ID\n"
    "index BySeq Seq unique\n"
    "index ByName Name caseinsensitive\n";

TEST_F(VtableTest, DumpOfAFilledTableEqualsTheCsvItWasFilledFrom) {
  const std::string table = Path("rows.dat");
  ASSERT_EQ(RunVtable({"create", table, Write("rows.schema", kRoundTripSchema)}).status, 0);
  const std::string csv = RandomCsv(10000, 2026);
  const RunResult append = RunVtable({"append", table, Write("rows.csv", csv)});
  ASSERT_EQ(append.status, 0) << append.output;
  EXPECT_EQ(append.output, "appended 10000 rows\n");
  // Standard error is kept out, as a single extra line would break the comparison with the CSV.
  const RunResult dump =
      RunVtable({"dump", table, "--fields", "Seq;Name;Note;Amount;Price;Day;At;Flag;Raw"}, false);
  ASSERT_EQ(dump.status, 0);
  EXPECT_TRUE(SameCsv(dump.output, csv));
  // In the unique index's order the same rows come out, sorted by Seq.
  const RunResult by_seq = RunVtable(
      {"dump", table, "--index", "BySeq", "--fields", "Seq;Name;Note;Amount;Price;Day;At;Flag;Raw"},
      false);
  // Seq climbs in the order of appending, so one CSV is the right answer for both indexes. A
  // failed command would show here as a difference.
  EXPECT_TRUE(SameCsv(by_seq.output, csv));
}

TEST_F(VtableTest, CalendarEventsFilteredRangedAndFound) {
  const std::string table = Path("event.dat");
  ASSERT_EQ(RunVtable({"create", table, Write("event.schema", kEventSchema)}).status, 0);
  std::string csv = "sortnum,Type,title,EventDate\r\n";
  for (int i = 0; i < 40; ++i) {
    // Row i gets sortnum 139 - i, so the index order is the reverse of the order of appending and
    // the two cannot be confused. Even i gives an odd sortnum and Main, odd i an even sortnum and
    // O'Brien. The title holds a comma and so needs its quotes.
    csv += std::to_string(100 + (39 - i)) + "," + (i % 2 == 0 ? "Main" : "O'Brien") + ",\"event, " +
           std::to_string(i) + "\",2026-12-17 09:30:00\r\n";
  }
  ASSERT_EQ(RunVtable({"append", table, Write("e.csv", csv)}).status, 0);

  // A range with one value has only a lower end: from 136 it runs to the last key, 139, and
  // includes 136 itself.
  RunResult r = RunVtable(
      {"dump", table, "--index", "By Date", "--range", "136", "--fields", "sortnum;Type"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "sortnum,Type\r\n136,O'Brien\r\n137,Main\r\n138,O'Brien\r\n139,Main\r\n");

  // 117 is 139 - 22, so this is the row made with i = 22, titled "event, 22". It was the 23rd
  // appended, which gives recnum 23.
  r = RunVtable({"find", table, "--index", "By Date", "117"});
  ASSERT_EQ(r.status, 0) << r.output;
  std::istringstream in(r.output);
  TCsvReader reader(in);
  TCsvRow header, row;
  ASSERT_TRUE(reader.ReadRow(header));
  ASSERT_TRUE(reader.ReadRow(row));
  ASSERT_EQ(header.size(), 18u);
  EXPECT_EQ(header[13].Text, "title");
  EXPECT_EQ(row[0].Text, "23");  // recnum: the 23rd row appended
  EXPECT_EQ(row[13].Text, "event, 22");
  EXPECT_EQ(row[4].Text, "2026-12-17 09:30:00");
  // The CSV had no Category column; a field that is not supplied is stored as null, not as 0.
  EXPECT_TRUE(row[3].Null);
  // The smallest key is 100, so 99 finds nothing, and find reports that through its exit status.
  EXPECT_EQ(RunVtable({"find", table, "--index", "By Date", "99"}).status, 1);
  r = RunVtable({"find", table, "23"});  // on the primary index
  EXPECT_NE(r.output.find("event, 22"), std::string::npos) << r.output;

  r = RunVtable({"info", table});
  ASSERT_EQ(r.status, 0) << r.output;
  // The line end belongs to the pattern; without it a count of 400 would pass too.
  EXPECT_NE(r.output.find("records: 40\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("data change counter: "), std::string::npos);
  EXPECT_NE(r.output.find("index change counter: "), std::string::npos);
  EXPECT_NE(r.output.find("secondary indexes: 1\n"), std::string::npos);
  // The time of the last write, as a date and time of this year (the
  // clock's local time, give or take a turn of the year).
  {
    const std::size_t at = r.output.find("last update: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    // 13 is the length of "last update: ", so this takes what lies between the label and the end
    // of its line.
    const std::string stamp = r.output.substr(at + 13, r.output.find('\n', at) - at - 13);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // atoi stops at the first dash, which leaves the year. A year either way is allowed because
    // the clock may pass New Year between the write and this reading.
    const int year = std::atoi(stamp.c_str());
    EXPECT_GE(year, local.tm_year + 1900 - 1) << stamp;
    EXPECT_LE(year, local.tm_year + 1900 + 1) << stamp;
    EXPECT_EQ(stamp.size(), std::string("2026-12-17 09:30:00.000").size()) << stamp;
  }

  // With two values the range includes both ends. From 110 to 119 the odd numbers are the Main
  // rows, so 119 has to appear in the result.
  r = RunVtable({"dump", table, "--index", "By Date", "--filter", "(Type = 'Main')", "--range",
                 "110", "119", "--fields", "sortnum;Type"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "sortnum,Type\r\n111,Main\r\n113,Main\r\n115,Main\r\n117,Main\r\n119,Main\r\n");
  // Two layers of quoting meet here: the filter doubles the quote inside its text, and RunVtable
  // escapes each quote again for the shell. The name compared is O'Brien.
  r = RunVtable({"dump", table, "--index", "By Date", "--filter", "(Type = 'O''Brien')", "--range",
                 "136", "--fields", "sortnum"});
  EXPECT_EQ(r.output, "sortnum\r\n136\r\n138\r\n");
}

// Filters take dates and date-times in the form dump writes them, and a
// table name that ends in a dot (whose files would be "u..DAT") is refused.
TEST_F(VtableTest, FiltersTakeDatesAsDumpWritesThemAndNamesEndingInADotAreRefused) {
  const std::string table = Path("days");
  ASSERT_EQ(RunVtable({"create", table,
                       Write("days.schema",
                             "field N integer required\nfield D date\nfield T datetime\n"
                             "primary N\n")})
                .status,
            0);
  // The third row ends in a comma, so its T is null; the last filter below must leave it out.
  ASSERT_EQ(RunVtable({"append", table,
                       Write("d.csv",
                             "N,D,T\r\n1,2000-01-02,2000-01-02 08:00:00\r\n"
                             "2,2000-01-03,2000-01-03 09:30:00\r\n3,2000-01-04,\r\n")})
                .status,
            0);
  struct Case {
    const char* filter;
    const char* rows;
  };
  // A date alone stands for its midnight when compared with a date-time. T < '2000-01-03'
  // therefore leaves out 09:30 on that day and keeps row 1 only.
  const Case cases[] = {
      {"D = '2000-01-03'", "N\r\n2\r\n"},
      {"D >= '2000-01-03'", "N\r\n2\r\n3\r\n"},
      {"T = '2000-01-03 09:30:00'", "N\r\n2\r\n"},
      {"T < '2000-01-03'", "N\r\n1\r\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunVtable({"dump", table, "--filter", c.filter, "--fields", "N"});
    EXPECT_EQ(r.status, 0) << c.filter << ": " << r.output;
    EXPECT_EQ(r.output, c.rows) << c.filter;
  }
  // "days." is tried while the table "days" exists beside it. The exit status is 2, as for a wrong
  // command line, and not the 1 of a failed operation.
  for (const char* name : {"u.", "u..", "days."}) {
    const RunResult r = RunVtable({"create", Path(name), Path("days.schema")});
    EXPECT_EQ(r.status, 2) << name << ": " << r.output;
    EXPECT_NE(r.output.find("cannot end in a dot"), std::string::npos) << r.output;
  }
  // The iterator leaves out the folder's own "." and ".." entries, so a name with two dots could
  // only be a file that one of the refused commands made.
  for (const auto& e : std::filesystem::directory_iterator(Path(".")))
    EXPECT_EQ(e.path().filename().string().find(".."), std::string::npos) << e.path();
}

TEST_F(VtableTest, RepairPrintsTheLogAndKeepsTheRows) {
  const std::string table = Path("event.dat");
  ASSERT_EQ(RunVtable({"create", table, Write("event.schema", kEventSchema)}).status, 0);
  ASSERT_EQ(
      RunVtable({"append", table, Write("e.csv", "sortnum,Type\r\n1,Main\r\n2,Main\r\n")}).status,
      0);
  RunResult r = RunVtable({"repair", table});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "repaired, nothing to mend\n");
  // Half a record at the end of the data file: cut, and said so.
  std::filesystem::resize_file(table, std::filesystem::file_size(table) + 7);
  // verify reports the fault through its message and status 1 but mends nothing, so the repair
  // that follows still finds the seven extra bytes.
  r = RunVtable({"verify", table});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("not aligned"), std::string::npos) << r.output;
  r = RunVtable({"repair", table});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("error fixed"), std::string::npos) << r.output;
  EXPECT_EQ(RunVtable({"verify", table}).output, "no faults found\n");
  // Only the surplus was cut; both whole records are still there after the repair.
  EXPECT_EQ(RunVtable({"dump", table, "--fields", "sortnum"}).output, "sortnum\r\n1\r\n2\r\n");
}

// A table path is taken as the shell means it, relative to the working
// folder, with or without the extension: each form reaches the same table
// and no other.
TEST_F(VtableTest, TablePathsAreTheShellsPaths) {
  const std::filesystem::path work = Path("work");
  std::filesystem::create_directories(work / "sub");
  // "../x/t" leads out of the working folder into this one, which has to exist before the table is
  // made.
  std::filesystem::create_directories(Path("x"));
  const std::string schema = Write("t.schema", "field n integer\nprimary n\n");
  struct Case {
    std::string arg;       // as typed in the working folder
    std::string expected;  // the data file it must make, relative to the test folder
  };
  const std::vector<Case> cases = {
      {"t", "work/t.dat"},
      {"./t2.dat", "work/t2.dat"},
      {"sub/t", "work/sub/t.dat"},
      {"sub/t3.dat", "work/sub/t3.dat"},
      {"../x/t", "x/t.dat"},
      {Path("abs"), "abs.dat"},
      {Path("abs2.dat"), "abs2.dat"},
  };
  // The working folder belongs to the whole process and is inherited by each command run from
  // here. That makes the relative names mean what they would in a shell, and it is why the old
  // folder is saved.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(work);
  for (const Case& c : cases) {
    const RunResult made = RunVtable({"create", c.arg, schema});
    EXPECT_EQ(made.status, 0) << c.arg << ": " << made.output;
    const std::filesystem::path expected = std::filesystem::path(Path(c.expected));
    // A name given without an extension may get it in capitals, so either spelling counts. Taking
    // 4 characters off removes ".dat" before ".DAT" is added.
    EXPECT_TRUE(
        std::filesystem::exists(expected) ||
        std::filesystem::exists(expected.string().substr(0, expected.string().size() - 4) + ".DAT"))
        << c.arg << " should make " << c.expected;
    EXPECT_EQ(RunVtable({"append", c.arg, Write("n.csv", "n\r\n7\r\n")}).status, 0) << c.arg;
    // Exactly one row must come out. This shows that append and dump reached the table just made,
    // and that no other spelling in the list wrote to it.
    EXPECT_EQ(RunVtable({"dump", c.arg}).output, "n\r\n7\r\n") << c.arg;
    EXPECT_EQ(RunVtable({"verify", c.arg}).output, "no faults found\n") << c.arg;
  }
  // Nothing was made where a wrong reading would have put it.
  EXPECT_FALSE(std::filesystem::exists(work / "t3.dat"));
  EXPECT_FALSE(std::filesystem::exists(work / "t.DAT.BAK"));
  // Restored before TearDown deletes the folder; tests run later in this process would otherwise
  // start in a folder that is gone.
  std::filesystem::current_path(before);
}

// A repair that cannot settle the table says "not fixed", exits 1 and
// leaves the files as they were.
TEST_F(VtableTest, RepairThatCannotMendSaysNotFixed) {
  const std::string table = Path("event.dat");
  ASSERT_EQ(RunVtable({"create", table, Write("event.schema", kEventSchema)}).status, 0);
  ASSERT_EQ(
      RunVtable({"append", table, Write("e.csv", "sortnum,Type\r\n1,Main\r\n2,Main\r\n")}).status,
      0);
  // A string field one byte longer in its descriptor: the records no longer
  // fit it, while the header's record size still does.
  std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
  // The offset comes to 127 + 1536 + 86 = 1749. The byte put there is 31, one more than the 30
  // that the schema gives Type.
  f.seekp(127 + 2 * 768 + 86);
  f.put(static_cast<char>(31));
  // Closing writes the changed byte out, so both the copy taken next and the utility see it.
  f.close();
  std::ifstream in(table, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path(".")))
      names.push_back(e.path().filename().string());
    // A folder is listed in no fixed order, so the names are sorted before two listings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files = listing();
  // The calendar's lower-case file, by its name and by the name without
  // extension (which the engine spells "event.DAT"): the same file either
  // way, and nothing new beside it.
  for (const std::string& name : {table, Path("event")}) {
    const RunResult r = RunVtable({"repair", name});
    EXPECT_EQ(r.status, 1) << name << ": " << r.output;
    EXPECT_NE(r.output.find("not fixed: the table's files are as they were"), std::string::npos)
        << r.output;
    std::ifstream again(table, std::ios::binary);
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
        before)
        << name;
    EXPECT_EQ(listing(), files) << name;
    // The fault is still reported after the repair has given up, so the table is not passed off as
    // mended.
    EXPECT_EQ(RunVtable({"verify", name}).status, 1) << name;
  }
}

TEST_F(VtableTest, FailuresPrintTheMessageAndExitNonZero) {
  const std::string table = Path("event.dat");
  ASSERT_EQ(RunVtable({"create", table, Write("event.schema", kEventSchema)}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"append", Path("missing.dat"), Write("a.csv", "sortnum\r\n1\r\n")},
       1,
       "KOVRIN Engine Error # "},
      {{"append", table, Write("b.csv", "sortnum,Type\r\n1,\"Main\r\n")},
       1,
       "line 2: quoted field not closed"},
      {{"append", table, Write("c.csv", "sortnum,Type\r\n1,Main\r\nx,Main\r\n")},
       1,
       "line 3: field sortnum: not a whole number: \"x\"; 1 rows appended before it"},
      {{"append", table,
        Write("d.csv", "sortnum,Type,title\r\n1,Main," + std::string(47, 't') + "\r\n")},
       1,
       "longer than 46 bytes"},
      {{"append", table, Write("e.csv", "sortnum,Nope\r\n1,2\r\n")}, 1, "Field 'Nope' not found"},
      {{"append", table, Write("f.csv", "recnum,sortnum,Type\r\n5,1,Main\r\n")},
       1,
       "numbered by the table"},
      {{"append", table, Write("g.csv", "sortnum,Type\r\n1\r\n")}, 1, "1 fields, the header has 2"},
      {{"create", Path("bad.dat"), Write("bad.schema", "field a string 300\n")},
       1,
       "schema line 1: size of a must be 1 to 250"},
      {{"create", Path("bad2.dat"), Write("bad2.schema", "field 1a integer\n")},
       1,
       "KOVRIN Engine Error # "},
      {{"dump", table, "--index", "No Such"}, 1, "KOVRIN Engine Error # "},
      {{"create", table, Path("event.schema")}, 1, "the table exists already"},
      {{"append", table, Write("i.csv", "sortnum,Type,SORTNUM\r\n1,Main,2\r\n")},
       1,
       "names SORTNUM twice"},
      {{"dump", table, "--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"verify"}, 2, "usage: vtable"},
      {{"explode", table}, 2, "unknown command explode"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunVtable(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args[0] << ": " << r.output;
  }
  // The one good row before the bad one stays; required fields are checked.
  EXPECT_EQ(RunVtable({"dump", table, "--fields", "sortnum"}).output, "sortnum\r\n1\r\n");
  // This CSV lacks the Type column, and a required field that is left out fails just as one left
  // null would; the message has to name it.
  const RunResult r = RunVtable({"append", table, Write("h.csv", "sortnum\r\n2\r\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Type"), std::string::npos) << r.output;
}

TEST_F(VtableTest, CreateNamesWhatLiesAtAFileItRefuses) {
  // A table of all three files: data, index and blobs.
  std::string schema = kEventSchema;
  // The memo field goes in ahead of the first "primary" line, since an index may name only fields
  // defined above it. It is what gives the table its blob file.
  schema.insert(schema.find("primary"), "field Notes memo\n");
  Write("event.schema", schema);
  // Two cases link to this file, one by a symbolic and one by a hard link. Its text is checked at
  // the end to show that create did not write through either.
  const std::string victim = Write("victim.txt", "mine");
  // What another user may leave at a table file's name: the message keeps its
  // code's text and says what lies there, with the whole path.
  const struct {
    const char* table;
    const char* planted;  // at this name beside the table
    // Returns nothing because ASSERT_EQ, used in some of these, can only stand in a void function;
    // a failure there leaves the lambda, not the test. std::function is needed since some of them
    // capture victim.
    std::function<void(const std::string&)> plant;
    // An object at the data file's name gives "cannot create the table"; one at the index or blob
    // name gives the engine's text for its error code, with the finding added in brackets.
    const char* code_text;
    const char* named;
  } cases[] = {
      {"l.dat", "l.dat",
       [](const std::string& at) { std::filesystem::create_symlink("nowhere.dat", at); },
       "cannot create the table: ", "is a symbolic link, not a table file"},
      {"i.dat", "i.IDX",
       [&](const std::string& at) { std::filesystem::create_symlink(victim, at); },
       "Invalid path or file name for data file ", "is a symbolic link)"},
      {"d.dat", "d.dat", [](const std::string& at) { std::filesystem::create_directory(at); },
       "cannot create the table: ", "is a folder, not a table file"},
      {"f.dat", "f.dat", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "cannot create the table: ", "is a FIFO, not a table file"},
      {"db.dat", "db.BLB", [](const std::string& at) { std::filesystem::create_directory(at); },
       "An unknown operating system error #21", "is a folder)"},
      {"fi.dat", "fi.IDX", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "Access denied to logical operating system device", "is a FIFO)"},
      {"h.dat", "h.IDX",
       [&](const std::string& at) { std::filesystem::create_hard_link(victim, at); },
       "An unknown operating system error #31", "is a file with 2 names (hard links))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Planted before create runs. Each case has its own table name, so nothing left by one case
    // gets in the way of another.
    c.plant(Path(c.planted));
    const RunResult r = RunVtable({"create", Path(c.table), Path("event.schema")});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.code_text), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(Path(c.planted) + " " + c.named), std::string::npos) << r.output;
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
}

TEST_F(VtableTest, VerifySaysTheTableIsInUseWhileAnotherProgramHasItOpen) {
  const std::string table = Path("event.dat");
  ASSERT_EQ(RunVtable({"create", table, Write("event.schema", kEventSchema)}).status, 0);
  // Another program (a second vtable, as a copy of the calendar would) has
  // the table open and holds its table lock until told.
  int to_child[2], from_child[2];
  // One pipe carries the word to let go to the child, the other brings back what the child prints.
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // The child drops the ends it does not use. If it kept the writing end of its own input, it
    // would not see the end of input when the parent closes its side.
    close(to_child[1]);
    close(from_child[0]);
    execl(VELLORA_VTABLE, "vtable", "lock-table", table.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit ends the copy at once, without running the test
    // program's exit handlers or flushing output buffers that it shares by copy with the parent.
    _exit(127);
  }
  // The parent's copies of the child's ends must go too: with from_child[1] still open here, the
  // read loop would wait forever if the child died before printing.
  close(to_child[0]);
  close(from_child[1]);
  std::string said;
  char c = 0;
  while (said.find("locked\n") == std::string::npos && read(from_child[0], &c, 1) == 1) said += c;
  // The loop also ends when the child closes its output, so this tells a held lock from a child
  // that failed; said then shows what it printed.
  ASSERT_NE(said.find("locked"), std::string::npos) << said;

  const RunResult busy = RunVtable({"verify", table});
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.output.find("is in use by another program"), std::string::npos) << busy.output;
  // The engine's bare text for the refusal must not show through; the user gets the plainer
  // sentence instead.
  EXPECT_EQ(busy.output.find("Access denied"), std::string::npos) << busy.output;

  ASSERT_EQ(write(to_child[1], "\n", 1), 1);
  close(to_child[1]);
  int status = 0;
  // The child must have ended before the next verify, as until then the table could still be open
  // and locked. Waiting also clears the finished process away.
  waitpid(child, &status, 0);
  close(from_child[0]);
  const RunResult free = RunVtable({"verify", table});
  EXPECT_EQ(free.status, 0) << free.output;
  EXPECT_NE(free.output.find("no faults found"), std::string::npos) << free.output;
}

// A schema is a small regular file: a device that never ends or a FIFO is
// refused by name before anything is read, and no table is made.
TEST_F(VtableTest, ASchemaThatIsNotASmallRegularFileIsRefused) {
  const std::string fifo = Path("schema.fifo");
  // Nobody ever writes to this FIFO, so a plain open for reading would hang. That the command
  // returns at all is part of the check.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 1048577 bytes, one more than 1 << 20. All of it is a single comment, so its size is the only
  // thing out of bounds.
  const std::string big = Write("big.schema", std::string((1 << 20) + 1, '#'));
  for (const std::string& schema : {std::string("/dev/zero"), fifo, big}) {
    const RunResult r = RunVtable({"create", Path("x"), schema});
    EXPECT_NE(r.status, 0) << schema;
    EXPECT_NE(r.output.find(schema), std::string::npos) << schema << ": " << r.output;
    // "x" has no extension, so its data file would be named x.DAT.
    EXPECT_FALSE(std::filesystem::exists(Path("x.DAT"))) << schema;
  }
}

}  // namespace
}  // namespace vellora::tools
