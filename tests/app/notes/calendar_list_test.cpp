// The calendar list file, the name rules, where the list lives, and the
// rename of a calendar in the three tables against another process.
#include "app/units/calendar_list.h"

#include <fstream>
#include <sstream>

#include "engine/kovrin_table.h"
#include "tests/app/notes/notes_test_support.h"

namespace vellora::app {
namespace {

// Read as binary so that the line ends can be compared byte for byte. A missing file gives an
// empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CalendarListFile, ReadingSkipsBlanksDuplicatesAndMainAndCutsLongNames) {
  // 45 bytes, well over the 30 a name may hold.
  const std::string long_name(45, 'x');
  // "Bob  " loses its trailing spaces, and the empty line and the line of spaces vanish. The two
  // long lines become the same 30 bytes and yield one name, so duplicates are looked for after the
  // cut. "anna" stays beside "Anna": reading compares with case, unlike the check of a newly
  // entered name. The last lines also show that a bare LF ends a line and that the final name
  // needs no line end.
  const std::vector<std::string> names = ParseCalendarList(
      "Anna\r\n\r\n  \r\nBob  \r\nAnna\r\nMain\r\n" + long_name + "\r\n" + long_name + "\nanna");
  EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Bob", std::string(30, 'x'), "anna"}));
  // A list from the original platform: Windows-1252 bytes.
  EXPECT_EQ(ParseCalendarList("Ren\xE9\r\n"), (std::vector<std::string>{"Ren\xC3\xA9"}));
  // 16 two-byte letters are 32 bytes: the cut keeps whole letters.
  std::string wide;
  for (int i = 0; i < 16; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(ParseCalendarList(wide), (std::vector<std::string>{wide.substr(0, 30)}));
}

TEST(CalendarListFile, WritesUtf8WithCrLfAndReadsBack) {
  const std::string path = ::testing::TempDir() + "calendar_list_write.lst";
  const std::vector<std::string> names = {"Ren\xC3\xA9", "O'Brien"};
  WriteCalendarList(path, names);
  // The exact match also rules out a byte order mark at the start and pins the line end after the
  // last name.
  EXPECT_EQ(FileText(path), "Ren\xC3\xA9\r\nO'Brien\r\n");
  EXPECT_EQ(ReadCalendarList(path), names);
  // Cleans up and at the same time sets the scene for the next check: a missing list reads as
  // empty, whereas a list that cannot be written throws.
  std::filesystem::remove(path);
  EXPECT_TRUE(ReadCalendarList(path).empty());
  EXPECT_THROW(WriteCalendarList("/nonexistent-folder/calendar.lst", names), std::runtime_error);
}

TEST(CalendarName, RulesOnLengthInBytesAndListedNamesIgnoringCase) {
  std::string thirty;  // 15 letters of 2 bytes
  for (int i = 0; i < 15; ++i) thirty += "\xC3\xA9";
  // The last name begins with a capital É, bytes C3 89, and is tested against é, bytes C3 A9, so
  // ignoring case has to work beyond A to Z.
  const std::vector<std::string> listed = {"Main", "Anna", "\xC3\x89mile"};
  struct Case {
    std::string name;
    // The name being renamed, which does not count as listed; empty when a name is added. With
    // "Anna" here "ANNA" passes, without it the same name is refused.
    std::string except;
    TNameCheck result;
  };
  const Case cases[] = {
      {thirty, "", TNameCheck::Ok},     {thirty + "x", "", TNameCheck::TooLong},
      {"", "", TNameCheck::Empty},      {"main", "", TNameCheck::Listed},
      {"ANNA", "", TNameCheck::Listed}, {"\xC3\xA9mile", "", TNameCheck::Listed},  // É and é
      {"ANNA", "Anna", TNameCheck::Ok},  // a rename may change the case
      {"Bob", "", TNameCheck::Ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckCalendarName(c.name, listed, c.except), c.result) << c.name;
  }
  // Tabs, spaces and line ends go from both ends, while the space inside the name stays.
  EXPECT_EQ(TrimCalendarName(" \tAnna Lee \r\n"), "Anna Lee");
}

TEST(CalendarListPlace, NetworkFileSystemTypes) {
  struct Case {
    long type;
    bool network;
    const char* what;
  };
  // The last entry is the cifs number 0xFF534D42 after being held as a signed 32-bit value and
  // widened to 64 bits, which fills the upper half with ones. It must be recognised like the plain
  // form. A fuse mount counts as local, whatever lies behind it.
  const Case cases[] = {
      {0x6969, true, "nfs"},        {0xFF534D42, true, "cifs"},
      {0xFE534D42, true, "smb2"},   {0x517B, true, "smb"},
      {0x73757245, true, "coda"},   {0x6B414653, true, "afs"},
      {0x01021997, true, "9p"},     {0x00C36400, true, "ceph"},
      {0xEF53, false, "ext4"},      {0x58465342, false, "xfs"},
      {0x9123683E, false, "btrfs"}, {0x01021994, false, "tmpfs"},
      {0x65735546, false, "fuse"},  {static_cast<long>(0xFFFFFFFFFF534D42), true, "cifs sign"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNetworkFileSystemType(c.type), c.network) << c.what;
}

TEST(CalendarListPlace, ProgramFolderUnlessNetworkAndBesideTablesWhenElsewhere) {
  const std::string tmp = ::testing::TempDir();
  // The arguments are the program folder, the folder of the tables and whether network mode is
  // forced. The second has no closing slash, and one is added when the path is built.
  const TCalendarListFiles local = CalendarListFiles("/p/", "/data", false);
  EXPECT_FALSE(local.Network);  // /data does not exist: not a network folder
  EXPECT_EQ(local.ReadPath(), "/p/calendar.lst");
  EXPECT_EQ(local.DataList, "/data/calendar.lst");
  EXPECT_FALSE(local.SameFolder);
  // The same folders with the mode forced: the list is now read from beside the tables.
  const TCalendarListFiles forced = CalendarListFiles("/p/", "/data", true);
  EXPECT_EQ(forced.ReadPath(), "/data/calendar.lst");
  // The second path spells the same folder differently, so the comparison must look at the folder
  // and not at the text.
  EXPECT_TRUE(CalendarListFiles(tmp, tmp + "/./", false).SameFolder);
}

// Calls the rename directly, without the window, so the outcome value and the table locks can be
// checked.
class RenameTest : public testing::NotesFolderTest {
 protected:
  // One event, note and gray day for each of two calendars.
  void SetUp() override {
    NotesFolderTest::SetUp();
    for (const char* calendar : {"Main", "Ann's"}) {
      const std::string c = calendar;
      ASSERT_EQ(testing::RunVtable({"append", QString::fromStdString(Table("event.dat"))},
                                   "sortnum,Type,Category,title\n1,\"" + c + "\",8,e\n"),
                0);
      testing::OtherUserAppendsNote(Table("notes.dat"), "\"" + c + "\"", "2024-02-01", "n");
      ASSERT_EQ(testing::RunVtable({"append", QString::fromStdString(Table("GrayDay.dat"))},
                                   "GrayDate,Type\n2024-02-02 00:00:00,\"" + c + "\"\n"),
                0);
    }
  }
  // Turns the filter off to see both calendars, then sets it for "Main", the current calendar in
  // these tests. Filter checks must therefore come before this call. The rows are not sorted here,
  // so callers sort them.
  std::vector<std::string> Types(engine::TKovrinTable& t) {
    t.SetFilteredValue(false);
    std::vector<std::string> types = testing::Rows(t, {"Type"});
    SetCalendarFilter(t, "Main");
    return types;
  }
};

TEST_F(RenameTest, MovesEventsNotesAndGrayDaysAndKeepsTheFilter) {
  // The last argument is the current calendar, whose filter has to be in force again after the
  // rename.
  ASSERT_EQ(RenameCalendarType(tables_, "Ann's", "Ann O'Neil", "Main"), TRenameOutcome::Renamed);
  for (engine::TKovrinTable* t : {&tables_.Table1, &tables_.Table2, &tables_.Table3}) {
    SCOPED_TRACE(t->TableName());
    EXPECT_TRUE(t->Filtered());
    EXPECT_EQ(t->Filter(), "(Type = 'Main')");
    // With the filter on, the renamed row stays hidden; the next step lifts the filter to see it.
    EXPECT_EQ(testing::Rows(*t, {"Type"}), (std::vector<std::string>{"Main"}));
    std::vector<std::string> types = Types(*t);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"Ann O'Neil", "Main"}));
    // A lock left behind would keep other processes from writing to the table.
    EXPECT_FALSE(t->IsTableLocked());
  }
}

TEST_F(RenameTest, ARecordLockOfTheOtherUserChangesNothing) {
  // Gives up after one retry, as the other user holds on for the whole call.
  tables_.Table2.SetLockRetryCount(1);
  {
    // Record 1 is the note of "Main", not the one to be renamed. A lock on any record of the table
    // is thus enough to stop the rename.
    testing::OtherUserEditing other(Table("notes.dat"), 1);
    EXPECT_EQ(RenameCalendarType(tables_, "Ann's", "Bob", "Main"), TRenameOutcome::InUse);
  }
  // The event and gray day tables had no lock on them, and they must be unchanged too: no calendar
  // may end up half renamed.
  for (engine::TKovrinTable* t : {&tables_.Table1, &tables_.Table2, &tables_.Table3}) {
    SCOPED_TRACE(t->TableName());
    EXPECT_EQ(t->Filter(), "(Type = 'Main')");
    EXPECT_TRUE(t->Filtered());
    std::vector<std::string> types = Types(*t);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"Ann's", "Main"}));
    // The failed attempt has to give back the table locks it had already taken.
    EXPECT_FALSE(t->IsTableLocked());
  }
}

}  // namespace
}  // namespace vellora::app
