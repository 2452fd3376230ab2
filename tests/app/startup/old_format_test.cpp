// Conversion of the older edition's files: fixtures built byte by byte from
// the old layouts, bad records skipped and counted, a second run that adds
// nothing, and two processes converting one folder at once.
#include "app/units/old_format.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/units/paths.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_encoding.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

using engine::TKovrinTable;
using testing::Bytes;
using testing::FolderTest;
using testing::OldEventBytes;
using testing::Rows;
using testing::WriteFile;
using O = TConversionResult::TOutcome;

class OldFormatTest : public FolderTest {
 protected:
  std::vector<std::string> OldDataFiles() {
    std::vector<std::string> names;
    const std::string folder = Folder() + kOldDataFolder;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
};

OldEventBytes GoodEvent(int category, int y, int m, int d, const std::string& title) {
  OldEventBytes e;
  e.Int32(4, category);
  e.Double(8, rtl::EncodeDate(y, m, d));
  e.Double(16, 0.75);
  char date_str[40];
  std::snprintf(date_str, sizeof date_str, "%04d%02d%02d", y, m, d);
  e.Short(24, date_str);
  e.Int32(36, y);
  e.Int32(40, m);
  e.Short(44, std::to_string(d).substr(0, 2));
  e.b[47] = 1;
  e.b[48] = 1;
  e.b[49] = 0;
  e.Short(50, title);
  e.b[108] = 3;
  e.Int32(112, 10);
  e.Int32(116, 0x0000FF);
  e.Short(120, "Arial");
  return e;
}

std::vector<std::uint8_t> Concat(const std::vector<OldEventBytes>& records) {
  std::vector<std::uint8_t> out;
  for (const auto& r : records) out.insert(out.end(), r.b.begin(), r.b.end());
  return out;
}

TEST(OldEventParse, EveryCategoryReadsAndCategorySevenSortsSevenLater) {
  std::vector<OldEventBytes> records;
  for (int c = 1; c <= 12; ++c)
    records.push_back(GoodEvent(c, 1999, 3, 14, "c" + std::to_string(c)));
  const TParsed<TOldEvent> p = ParseOldEvents(Concat(records));
  ASSERT_EQ(p.items.size(), 12u);
  EXPECT_EQ(p.skipped, 0);
  for (int c = 1; c <= 12; ++c) {
    const TOldEvent& e = p.items[static_cast<std::size_t>(c - 1)];
    EXPECT_EQ(e.Category, c);
    EXPECT_EQ(e.SortNum, 19990314 + (c == 7 ? 7 : 0)) << c;
    EXPECT_EQ(e.DateStr, "19990314");
    EXPECT_DOUBLE_EQ(e.EventDate, rtl::EncodeDate(1999, 3, 14) + 0.75);
    EXPECT_EQ(e.YearInt, 1999);
    EXPECT_EQ(e.MonthInt, 3);
    EXPECT_EQ(e.DayStr, "14");
    EXPECT_TRUE(e.UseYear);
    EXPECT_TRUE(e.ShowTime);
    EXPECT_FALSE(e.SpecialMonthly);
    EXPECT_EQ(e.Title, "c" + std::to_string(c));
    EXPECT_EQ(e.FontStyle, 3);
    EXPECT_EQ(e.FontSize, 10);
    EXPECT_EQ(e.FontColor, 0xFF);
    EXPECT_EQ(e.FontName, "Arial");
  }
}

// Each broken record is skipped and counted; its neighbours still read.
TEST(OldEventParse, BrokenRecordsAreSkippedAndCounted) {
  struct Case {
    const char* what;
    void (*spoil)(OldEventBytes&);
  };
  const Case cases[] = {
      {"category 0", [](OldEventBytes& e) { e.Int32(4, 0); }},
      {"category 13", [](OldEventBytes& e) { e.Int32(4, 13); }},
      {"date not finite", [](OldEventBytes& e) { e.Double(8, std::nan("")); }},
      {"date past year 9999", [](OldEventBytes& e) { e.Double(8, 3.0e6); }},
      {"time of day beyond a day", [](OldEventBytes& e) { e.Double(16, 1.5); }},
      {"date string with a letter", [](OldEventBytes& e) { e.Short(24, "1999031x"); }},
      {"date string of 7 digits", [](OldEventBytes& e) { e.Short(24, "1999031"); }},
      {"year beyond a small integer", [](OldEventBytes& e) { e.Int32(36, 70000); }},
      {"font size beyond a small integer", [](OldEventBytes& e) { e.Int32(112, -40000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OldEventBytes bad = GoodEvent(1, 2001, 5, 6, "bad");
    c.spoil(bad);
    const TParsed<TOldEvent> p =
        ParseOldEvents(Concat({GoodEvent(2, 2001, 5, 5, "a"), bad, GoodEvent(3, 2001, 5, 7, "b")}));
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].Title, "a");
    EXPECT_EQ(p.items[1].Title, "b");
    EXPECT_EQ(p.skipped, 1);
  }
  // A record cut short by the end of the file.
  std::vector<std::uint8_t> truncated = Concat({GoodEvent(1, 2001, 5, 5, "whole")});
  truncated.insert(truncated.end(), 100, 0x41);
  const TParsed<TOldEvent> p = ParseOldEvents(truncated);
  EXPECT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.skipped, 1);
}

// Length bytes claiming more than the layout holds are clamped; old
// Windows-1252 text becomes UTF-8 cut to the field at a character boundary.
TEST(OldEventParse, TextsAreClampedDecodedAndCutToTheirFields) {
  // 57 characters, every third one "é" (0xE9 in Windows-1252, 2 bytes in UTF-8).
  std::string title;
  for (int i = 0; i < 57; ++i) title += (i % 3 == 0) ? '\xE9' : static_cast<char>('a' + i % 26);
  OldEventBytes e = GoodEvent(5, 1998, 12, 25, title);
  e.b[50] = 255;  // claims far more than the 57 the layout has
  e.Short(44, "25", 200);
  e.Short(120, std::string(31, 'F'), 255);
  const TParsed<TOldEvent> p = ParseOldEvents(e.b);
  ASSERT_EQ(p.items.size(), 1u);
  const TOldEvent& x = p.items[0];
  EXPECT_TRUE(rtl::IsValidUtf8(x.Title));
  EXPECT_LE(x.Title.size(), 46u);
  EXPECT_EQ(x.Title, std::string(rtl::Utf8Prefix(rtl::DecodeUtf8OrWindows1252(title), 46)));
  EXPECT_EQ(x.Title.substr(0, 4),
            "\xC3\xA9"
            "bc");
  EXPECT_EQ(x.DayStr, "25");
  EXPECT_EQ(x.FontName, std::string(31, 'F'));
}

std::string Note(const std::string& date, const std::string& count,
                 const std::vector<std::string>& lines) {
  std::string s = "\x9B" + date + "\r\n" + count + "\r\n";
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

TEST(OldNotesParse, NotesReadWithReminderMarkEmptyLinesAndBadRecordsCounted) {
  const std::string text =
      Note("11/22/1998", "3\x03", {"first", "", "caf\xE9"}) +  // reminder, Windows-1252
      "stray line outside any note\r\n" +
      Note("02-30-1999", "1", {"no such day"}) +  // skipped: not a day
      Note("01/05/2000", "many", {"count"}) +     // skipped: count is no number
      Note("01.06.2000", "0", {}) +               // empty note, odd separators
      Note("12/31/1999", "2", {"one"}) +          // cut short by the next header
      Note("07/04/2001", "1", {"last"}) +
      Note("08/01/2001", "4", {"runs out"});  // the file ends first
  const TParsed<TOldNote> p = ParseOldNotes(Bytes(text), rtl::UsFormatSettings());
  ASSERT_EQ(p.items.size(), 3u);
  EXPECT_DOUBLE_EQ(p.items[0].NoteDate, rtl::EncodeDate(1998, 11, 22));
  EXPECT_EQ(p.items[0].Note, "first\r\ncaf\xC3\xA9");
  EXPECT_TRUE(p.items[0].Reminder);
  EXPECT_DOUBLE_EQ(p.items[1].NoteDate, rtl::EncodeDate(2000, 1, 6));
  EXPECT_EQ(p.items[1].Note, "");
  EXPECT_FALSE(p.items[1].Reminder);
  EXPECT_EQ(p.items[2].Note, "last");
  EXPECT_EQ(p.skipped, 4);
}

std::vector<std::uint8_t> GrayFile(int records) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(records) * kOldGrayRecordSize, 0);
}
void MarkCell(std::vector<std::uint8_t>& f, int month_number, int column, int row) {
  f[static_cast<std::size_t>(month_number) * kOldGrayRecordSize +
    static_cast<std::size_t>(column * 6 + row)] = 1;
}

TEST(OldGrayParse, CellsOfTheMonthBecomeDaysAndOthersAreIgnored) {
  std::vector<std::uint8_t> f = GrayFile(2401);
  // January 1900 begins on a Monday (column 1): cell (1,0) is the 1st.
  MarkCell(f, 1, 1, 0);
  MarkCell(f, 1, 0, 0);  // before day 1: nothing
  MarkCell(f, 1, 4, 4);  // day 4*7+4+1-1 = 32: after the month: nothing
  // December 2099 (record 2400) begins on a Tuesday (column 2).
  MarkCell(f, 2400, 3, 4);             // day 4*7+3+1-2 = 30
  f[2 * kOldGrayRecordSize + 10] = 2;  // a value other than 1 marks nothing
  const TParsed<rtl::TDateTime> p = ParseOldGray(f);
  EXPECT_EQ(p.items, (std::vector<rtl::TDateTime>{rtl::EncodeDate(1900, 1, 1),
                                                  rtl::EncodeDate(2099, 12, 30)}));
  EXPECT_EQ(p.skipped, 0);

  // A short file: the months it holds, and its cut record counted.
  std::vector<std::uint8_t> short_file = GrayFile(3);
  MarkCell(short_file, 2, 4, 0);  // February 1900 begins on Thursday (4): the 1st
  short_file.resize(short_file.size() + 20);
  const TParsed<rtl::TDateTime> s = ParseOldGray(short_file);
  EXPECT_EQ(s.items, std::vector<rtl::TDateTime>{rtl::EncodeDate(1900, 2, 1)});
  EXPECT_EQ(s.skipped, 1);
}

// The whole conversion into real tables: converted once from a copy moved
// into OldData, the second start finding nothing; the skipped count is
// reported with the kept file.
TEST_F(OldFormatTest, ConversionRunsOnceFromOldDataAndReportsSkippedRecords) {
  OldEventBytes bad = GoodEvent(3, 2000, 1, 1, "bad");
  bad.Int32(4, 99);
  WriteFile(Path(kOldEventFile),
            Concat({GoodEvent(7, 2002, 2, 3, "seven"), bad, GoodEvent(1, 2002, 2, 4, "one")}));
  WriteFile(Path(kOldNotesFile),
            Bytes(Note("03/04/2002", "1\x03", {"remember"}) + Note("13/45/2002", "1", {"x"})));
  std::vector<std::uint8_t> gray = GrayFile(2401);
  MarkCell(gray, 1, 1, 0);
  WriteFile(Path(kOldGrayFile), gray);

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "second start");
    TCalendarTables tables;
    MakeAndOpen(tables, Folder(), rtl::UsFormatSettings(), "Work");
    const TConversionResult ev = ConvertMaindatabase(Folder(), tables.Table1, "Work");
    const TConversionResult no =
        Convertnotesdatabase(Folder(), tables.Table2, rtl::UsFormatSettings());
    const TConversionResult gr = ConvertGray(Folder(), tables.Table3);
    if (run == 0) {
      EXPECT_EQ(ev.outcome, O::Converted);
      EXPECT_EQ(ev.converted, 2);
      EXPECT_EQ(ev.skipped, 1);
      EXPECT_EQ(no.converted, 1);
      EXPECT_EQ(no.skipped, 1);
      EXPECT_EQ(gr.converted, 1);
      EXPECT_EQ(gr.skipped, 0);
      EXPECT_TRUE(std::filesystem::exists(no.old_file)) << "the old file is kept";
      const std::string message = ConversionMessage(TOldFileKind::Notes, no);
      EXPECT_EQ(message.rfind("One or more notes not converted.", 0), 0u) << message;
      EXPECT_NE(message.find(no.old_file), std::string::npos);
      EXPECT_EQ(ConversionMessage(TOldFileKind::Gray, gr), "");
    } else {
      for (const TConversionResult* r : {&ev, &no, &gr}) EXPECT_EQ(r->outcome, O::NoFile);
    }
    EXPECT_FALSE(std::filesystem::exists(Path(kOldEventFile)));
    EXPECT_EQ(OldDataFiles().size(), 3u);

    // Old events join the current calendar; old notes and gray days "Main".
    for (TKovrinTable* t : {&tables.Table1, &tables.Table2, &tables.Table3}) {
      t->SetFilteredValue(false);
    }
    EXPECT_EQ(Rows(tables.Table1, {"Type", "sortnum", "title", "Remind"}),
              (std::vector<std::string>{"Work|20020204|one|False", "Work|20020210|seven|False"}));
    EXPECT_EQ(Rows(tables.Table2, {"Type", "Note", "Reminder"}),
              std::vector<std::string>{"Main|remember|True"});
    EXPECT_EQ(Rows(tables.Table3, {"Type"}), std::vector<std::string>{"Main"});
  }
}

// Read-only tables convert nothing and leave the old file where it is;
// an old file that cannot be moved is not converted.
TEST_F(OldFormatTest, NothingIsConvertedIntoReadOnlyTablesOrFromAnUnmovableFile) {
  {
    TCalendarTables tables;
    MakeAndOpen(tables, Folder());
  }
  WriteFile(Path(kOldEventFile), Concat({GoodEvent(1, 2002, 2, 4, "one")}));
  TKovrinTable events;
  TCalendarOpenOptions o;
  o.folder = Folder();
  o.read_only = true;
  OpenCalendarTable(events, TCalendarTable::Event, o);
  TConversionResult r = ConvertMaindatabase(Folder(), events, "Main");
  EXPECT_EQ(r.outcome, O::NotWritable);
  EXPECT_TRUE(std::filesystem::exists(Path(kOldEventFile)));

  // OldData exists as a file: nothing can be moved into it.
  WriteFile(Path(kOldDataFolder), Bytes("in the way"));
  events.Close();
  o.read_only = false;
  OpenCalendarTable(events, TCalendarTable::Event, o);
  r = ConvertMaindatabase(Folder(), events, "Main");
  EXPECT_EQ(r.outcome, O::NotMoved);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(std::filesystem::exists(Path(kOldEventFile)));
  EXPECT_EQ(events.RecordCount(), 0);
  EXPECT_NE(ConversionMessage(TOldFileKind::Events, r).find("not converted"), std::string::npos);
}

// Two processes start on one folder with the old files present: each old
// record ends up in the tables once.
TEST_F(OldFormatTest, TwoProcessesStartingAtOnceConvertEachFileOnce) {
  std::vector<OldEventBytes> events;
  for (int d = 1; d <= 28; ++d) events.push_back(GoodEvent(1 + d % 12, 2003, 2, d, "e"));
  WriteFile(Path(kOldEventFile), Concat(events));
  std::string notes;
  for (int d = 1; d <= 20; ++d) notes += Note("04/" + std::to_string(d) + "/2003", "1", {"n"});
  WriteFile(Path(kOldNotesFile), Bytes(notes));
  std::vector<std::uint8_t> gray = GrayFile(2401);
  for (int c = 0; c < 7; ++c) MarkCell(gray, 1300, c, 2);
  WriteFile(Path(kOldGrayFile), gray);

  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      dup2(go[0], 3);
      const std::string folder = Folder();
      execl(VELLORA_CONVERT_HELPER, VELLORA_CONVERT_HELPER, folder.c_str(), "3",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // both start now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  TCalendarTables tables;
  MakeAndOpen(tables, Folder());
  EXPECT_EQ(tables.Table1.RecordCount(), 28);
  EXPECT_EQ(tables.Table2.RecordCount(), 20);
  EXPECT_EQ(tables.Table3.RecordCount(), 7);
  EXPECT_EQ(OldDataFiles().size(), 3u);
}

}  // namespace
}  // namespace vellora::app
