// The three calendar tables: their definitions on disk, the read-only rule,
// the calendar filter, a month's notes filter in several locales, and the
// repair offer for a damaged table.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "app/units/calendar_tables.h"
#include "app/units/date_pattern.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/locale_settings.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

using db::TFieldType;
using engine::TKovrinTable;
using testing::FolderTest;
using testing::Rows;

class CalendarTablesTest : public FolderTest {};

// One expected field, in the terms of the table's own field definitions. The size is compared only
// for ftString fields, so the 0 beside the other types makes no claim about them.
struct FieldExpect {
  const char* name;
  TFieldType type;
  int size;
  bool required;
};

// What one table must look like on disk. Both lists are compared by position, so their order
// counts as much as their content.
struct TableExpect {
  TCalendarTable which;
  std::vector<FieldExpect> fields;
  std::vector<std::pair<std::string, std::string>> indexes;  // name, fields
};

// The first index of each table is the primary one. Its empty name is only a placeholder, since
// the test compares names from the second index on.
std::vector<TableExpect> ExpectedTables() {
  using T = TFieldType;
  return {
      {TCalendarTable::Event,
       {{"recnum", T::ftAutoInc, 0, true},
        {"sortnum", T::ftInteger, 0, true},
        {"Type", T::ftString, 30, true},
        {"Category", T::ftSmallint, 0, false},
        {"EventDate", T::ftDateTime, 0, false},
        {"DateStr", T::ftString, 8, false},
        {"YearInt", T::ftSmallint, 0, false},
        {"MonthInt", T::ftSmallint, 0, false},
        {"DayStr", T::ftString, 2, false},
        {"UseYear", T::ftBoolean, 0, false},
        {"ShowTime", T::ftBoolean, 0, false},
        {"Remind", T::ftBoolean, 0, false},
        {"SpecialMonthly", T::ftBoolean, 0, false},
        {"title", T::ftString, 46, false},
        {"Evtfontstyle", T::ftSmallint, 0, false},
        {"Evtfontsize", T::ftSmallint, 0, false},
        {"Evtfontcolor", T::ftInteger, 0, false},
        {"Evtfontname", T::ftString, 31, false}},
       {{"", "recnum"}, {"By Date", "sortnum"}}},
      {TCalendarTable::Notes,
       {{"RecNum", T::ftAutoInc, 0, true},
        {"Type", T::ftString, 30, true},
        {"NoteDate", T::ftDateTime, 0, true},
        {"Note", T::ftMemo, 0, false},
        {"Reminder", T::ftBoolean, 0, false}},
       {{"", "RecNum"}, {"By Date", "NoteDate"}}},
      {TCalendarTable::Gray,
       {{"RecNum", T::ftAutoInc, 0, true},
        {"GrayDate", T::ftDateTime, 0, true},
        {"Type", T::ftString, 30, true}},
       {{"", "RecNum"}, {"By Date", "GrayDate"}}},
  };
}

// The definitions read back from the files (a fresh component that was not
// told them) are those of the calendar, and the tool finds the new files
// clean.
TEST_F(CalendarTablesTest, MakeCreatesTheTablesOnceWithTheirFieldsAndIndexes) {
  for (const TableExpect& e : ExpectedTables()) {
    SCOPED_TRACE(CalendarTableName(e.which));
    TKovrinTable maker;
    EXPECT_TRUE(MakeCalendarTable(maker, e.which, Folder()));
    // The second call, with the same component and folder, must return false: the result tells
    // whether the call created the table, not whether the table is there.
    EXPECT_FALSE(MakeCalendarTable(maker, e.which, Folder())) << "an existing table is kept";

    TKovrinTable reader;
    reader.SetDatabaseName(Folder());
    reader.SetTableName(CalendarTableName(e.which));
    reader.Open();
    const db::TFieldDefs& f = reader.FieldDefs();
    // This stops the test instead of only noting the failure, because the loop below indexes the
    // expected fields by the table's own count and would run past their end if the table had more.
    // The index count further down is asserted for the same reason.
    ASSERT_EQ(f.Count(), static_cast<int>(e.fields.size()));
    for (int i = 0; i < f.Count(); ++i) {
      const FieldExpect& x = e.fields[static_cast<std::size_t>(i)];
      EXPECT_EQ(f[i].Name, x.name);
      EXPECT_EQ(f[i].DataType, x.type) << x.name;
      if (x.type == TFieldType::ftString) {
        EXPECT_EQ(f[i].Size, x.size) << x.name;
      }
      EXPECT_EQ(f[i].Required, x.required) << x.name;
    }
    reader.Close();
    reader.UpdateIndexDefs();
    const db::TIndexDefs& ix = reader.IndexDefs();
    ASSERT_EQ(ix.Count(), static_cast<int>(e.indexes.size()));
    for (int i = 0; i < ix.Count(); ++i) {
      EXPECT_EQ(ix[i].Fields, e.indexes[static_cast<std::size_t>(i)].second);
      // For the event table, position 0 is checked only as an index over recnum, while position 1
      // must be "By Date" over sortnum.
      if (i > 0) {
        EXPECT_EQ(ix[i].Name, e.indexes[static_cast<std::size_t>(i)].first);
      }
    }
    EXPECT_TRUE(ix[0].Options.Contains(db::TIndexOption::ixPrimary));

    // The tool runs through the shell, with the path in quotes so that a space in it does not
    // split it. Its output is dropped, so the exit status alone decides, and a failure prints the
    // command to run by hand.
    const std::string command = std::string(VELLORA_VTABLE) + " verify '" +
                                Path(CalendarTableName(e.which)) + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. WEXITSTATUS means something only after
    // a normal exit, so that is asserted first; a shell that cannot find the tool exits with 127
    // and fails the next check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
  }
}

TEST_F(CalendarTablesTest, ReadOnlyTablesRefuseWrites) {
  {
    // The inner scope destroys these writable tables before the loop opens the same files
    // read-only.
    TCalendarTables tables;
    MakeAndOpen(tables, Folder());
  }
  for (TCalendarTable which :
       {TCalendarTable::Event, TCalendarTable::Notes, TCalendarTable::Gray}) {
    SCOPED_TRACE(CalendarTableName(which));
    TKovrinTable table;
    TCalendarOpenOptions o;
    o.folder = Folder();
    o.read_only = true;
    OpenCalendarTable(table, which, o);
    EXPECT_FALSE(table.CanModify());
    EXPECT_ANY_THROW(table.Append());
    // The tables were made empty, so a count of 0 shows that the refused Append left nothing
    // behind.
    EXPECT_EQ(table.RecordCount(), 0);
  }
}

// The filter matches the calendar's name exactly: a doubled quote is a
// quote, and a trailing '*' is no prefix match.
TEST_F(CalendarTablesTest, CalendarFilterSelectsExactlyOneCalendar) {
  // The names are chosen to collide. If '*' worked as a wildcard, "Work*" would also bring the
  // events of "Work" and "Workshop". The last name is two quotes, which become six in the filter:
  // each one doubled, inside the enclosing pair.
  const std::vector<std::string> names = {"Main",     "O'Brien", "Work*", "Work",
                                          "Workshop", "It's*",   "It's",  "''"};
  {
    TCalendarTables tables;
    MakeAndOpen(tables, Folder());
    TKovrinTable& t = tables.Table1;
    // Filtering is off while the events go in, since they belong to eight different calendars.
    t.SetFilteredValue(false);
    int sort = 0;
    for (const std::string& n : names) {
      t.Append();
      t.FieldByName("sortnum").SetAsInteger(++sort);
      t.FieldByName("Type").SetAsString(n);
      t.FieldByName("title").SetAsString("event of " + n);
      t.Post();
    }
  }
  EXPECT_EQ(CalendarFilter("O'Brien"), "(Type = 'O''Brien')");
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    TKovrinTable t;
    ConfigureCalendarTable(t);
    TCalendarOpenOptions o;
    o.folder = Folder();
    o.calendar_name = n;
    OpenCalendarTable(t, TCalendarTable::Event, o);
    // Comparing the whole list catches both a missing event and an extra one from a similar name.
    EXPECT_EQ(Rows(t, {"title"}), std::vector<std::string>{"event of " + n});
  }
}

rtl::FormatSettings SettingsFor(const std::string& strftime_date) {
  rtl::LocaleDescription d;
  d.date_format = strftime_date;
  return rtl::FormatSettingsFromLocale(d);
}

// A month's notes selected by a filter whose dates GetDatePattern wrote, in
// the program's own settings, as the month view does it.
TEST_F(CalendarTablesTest, MonthNotesFilterWithTheDatePatternSelectsThatMonth) {
  // strftime_date is the locale's date format and pattern is what GetDatePattern must make of it.
  // The last case loses its leading word, and its month name becomes a number: only the order day,
  // month, year carries over.
  struct Case {
    const char* what;
    const char* strftime_date;
    const char* pattern;
  };
  const Case cases[] = {
      {"month first", "%m/%d/%Y", "mm/dd/yyyy"},
      {"day first", "%d.%m.%Y", "dd.mm.yyyy"},
      {"year first", "%Y-%m-%d", "yyyy-mm-dd"},
      {"native digits, year first", "%Oy/%Om/%Od", "yyyy/mm/dd"},
      {"leading text, day first", "Le %e %B %Y", "dd/mm/yyyy"},
  };
  // The days sit on and just outside both ends of February 2024, a leap year, plus one in February
  // 2023. A filter that swapped day and month would read 1 February as 2 January and let in 31
  // January.
  const std::vector<rtl::TDateTime> days = {
      rtl::EncodeDate(2024, 1, 31), rtl::EncodeDate(2024, 2, 1), rtl::EncodeDate(2024, 2, 12),
      rtl::EncodeDate(2024, 2, 29), rtl::EncodeDate(2024, 3, 1), rtl::EncodeDate(2023, 2, 15)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rtl::FormatSettings fs = SettingsFor(c.strftime_date);
    const std::string pattern = GetDatePattern(fs);
    EXPECT_EQ(pattern, c.pattern);

    // Each case starts from an empty folder, or the notes of the earlier cases would be selected
    // too.
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    TCalendarTables tables;
    // The tables get the same settings that write the filter's dates below, so both sides agree on
    // the order of day and month.
    MakeAndOpen(tables, Folder(), fs);
    TKovrinTable& notes = tables.Table2;
    for (rtl::TDateTime d : days) {
      // Two notes a day make the Type condition count: the dates alone would select six notes, not
      // three.
      for (const char* type : {"Main", "Other"}) {
        notes.Append();
        notes.FieldByName("Type").SetAsString(type);
        notes.FieldByName("NoteDate").SetAsDateTime(d);
        notes.FieldByName("Note").SetAsString(std::string(type) + " " +
                                              rtl::FormatDateTime("yyyy-mm-dd", d, fs));
        notes.Post();
      }
    }
    const std::string first = rtl::FormatDateTime(pattern, rtl::EncodeDate(2024, 2, 1), fs);
    // The notes carry no time of day, so "<=" with the last day includes those of 29 February.
    const std::string last = rtl::FormatDateTime(pattern, rtl::EncodeDate(2024, 2, 29), fs);
    notes.SetFilter("(NoteDate >= '" + first + "') and (NoteDate <= '" + last +
                    "') and (Type = 'Main')");
    // The expected vector is in parentheses because the macro would otherwise split it at its
    // commas.
    EXPECT_EQ(Rows(notes, {"Note"}),
              (std::vector<std::string>{"Main 2024-02-01", "Main 2024-02-12", "Main 2024-02-29"}))
        << first << " .. " << last;
  }
}

// A torn write left bytes beyond the last whole record: the open fails as
// damaged, the offer repairs, and the second open succeeds with the record.
TEST_F(CalendarTablesTest, DamagedTableIsOfferedForRepairAndThenOpens) {
  {
    TCalendarTables tables;
    MakeAndOpen(tables, Folder());
    tables.Table1.Append();
    tables.Table1.FieldByName("sortnum").SetAsInteger(20240101);
    tables.Table1.FieldByName("Type").SetAsString("Main");
    tables.Table1.FieldByName("title").SetAsString("kept");
    tables.Table1.Post();
  }
  {
    // Append mode leaves the posted record's bytes as they are and adds four after them.
    std::ofstream out(Path("event.dat"), std::ios::binary | std::ios::app);
    out << "torn";
  }
  TCalendarOpenOptions o;
  o.folder = Folder();

  TKovrinTable refused;
  int offers = 0;
  try {
    // The callback's result decides whether the open is tried again. With false, the engine's
    // error reaches the caller.
    OpenCalendarTable(refused, TCalendarTable::Event, o,
                      [&](TKovrinTable&, const engine::EKovrinEngineError&) {
                        ++offers;
                        return false;
                      });
    ADD_FAILURE() << "a damaged table opened";
  } catch (const engine::EKovrinEngineError& e) {
    EXPECT_TRUE(IsDamagedTableError(e)) << e.what();
  }
  EXPECT_EQ(offers, 1);

  TKovrinTable repaired;
  // Both callbacks count in the same variable, so it starts again from zero here.
  offers = 0;
  OpenCalendarTable(repaired, TCalendarTable::Event, o,
                    [&](TKovrinTable& t, const engine::EKovrinEngineError&) {
                      ++offers;
                      // Opened again only when the repair made it whole.
                      return t.RepairTable() != engine::TRepairResult::kNotFixed;
                    });
  EXPECT_EQ(offers, 1);
  EXPECT_TRUE(repaired.Active());
  // A single row shows that the record survived the repair and that the torn bytes did not become
  // a second one.
  EXPECT_EQ(Rows(repaired, {"title"}), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace vellora::app
