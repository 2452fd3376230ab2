// The rules of the notes table: the stored form of a note, finding text,
// the one-note-per-day rule under the table lock against another process,
// and notes tracked by RecNum.
#include "app/notes_store.h"

#include "engine/kovrin_table.h"
#include "tests/app/notes/notes_test_support.h"

namespace vellora::app {
namespace {

TEST(NoteText, JoinDropsLeadingEmptyLinesAndKeepsInnerOnes) {
  struct Case {
    std::vector<std::string> lines;
    std::string stored;
  };
  const Case cases[] = {
      {{"a", "", "b"}, "a\r\n\r\nb"},
      {{"", "", "a", "b"}, "a\r\nb"},
      {{"a", ""}, "a\r\n"},
      {{"", ""}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinNoteLines(c.lines), c.stored);
    if (!c.lines.empty() && !c.lines.front().empty()) {
      EXPECT_EQ(SplitNoteLines(c.stored), c.lines);
    }
  }
  EXPECT_EQ(SplitNoteLines("a\nb\rc"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(NoteText, ContainsComparesInUpperCaseUnlessCaseSensitive) {
  EXPECT_TRUE(NoteContains("MEETING at 10", "meet", false));
  EXPECT_FALSE(NoteContains("MEETING at 10", "meet", true));
  EXPECT_TRUE(NoteContains("Straße zur Übung", "übung", false));
  EXPECT_FALSE(NoteContains("abc", "abd", false));
}

class NotesStoreTest : public testing::NotesFolderTest {
 protected:
  engine::TKovrinTable& Notes() { return tables_.Table2; }
};

TEST_F(NotesStoreTest, AppendRefusesADayTheOtherUserTookAndOneNoteResults) {
  const rtl::TDateTime day = rtl::EncodeDate(2024, 2, 14);
  testing::OtherUserAppendsNote(Table("notes.dat"), "Main", "2024-02-14", "theirs");
  // Another calendar's note of the day does not count.
  testing::OtherUserAppendsNote(Table("notes.dat"), "Work", "2024-02-20", "work");

  const TNoteWriteResult taken = AppendNote(Notes(), "Main", day, "mine", false);
  EXPECT_EQ(taken.Outcome, TNoteWrite::DayTaken);
  ASSERT_EQ(ReadNotes(Notes(), true).size(), 1u);
  EXPECT_EQ(LocateNote(Notes(), taken.RecNum)->Note, "theirs");

  const TNoteWriteResult other_day =
      AppendNote(Notes(), "Main", rtl::EncodeDate(2024, 2, 20) + 0.75, "a\r\nb", true);
  ASSERT_EQ(other_day.Outcome, TNoteWrite::Written);
  const std::optional<TNote> stored = LocateNote(Notes(), other_day.RecNum);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->NoteDate, rtl::EncodeDate(2024, 2, 20));  // the whole day
  EXPECT_EQ(stored->Note, "a\r\nb");
  EXPECT_TRUE(stored->Reminder);
  EXPECT_FALSE(Notes().IsTableLocked()) << "the lock is released";
}

TEST_F(NotesStoreTest, ANoteDeletedByTheOtherUserIsGoneNotAnotherNote) {
  const TNoteWriteResult a = AppendNote(Notes(), "Main", rtl::EncodeDate(2024, 2, 1), "a", false);
  const TNoteWriteResult b = AppendNote(Notes(), "Main", rtl::EncodeDate(2024, 2, 2), "b", false);
  testing::OtherUserDeletesNote(Table("notes.dat"), a.RecNum);

  EXPECT_FALSE(LocateNote(Notes(), a.RecNum));
  EXPECT_EQ(UpdateNote(Notes(), a.RecNum, rtl::EncodeDate(2024, 2, 1), "x", false).Outcome,
            TNoteWrite::Gone);
  EXPECT_EQ(SetNoteReminder(Notes(), a.RecNum, true).Outcome, TNoteWrite::Gone);
  EXPECT_FALSE(DeleteNote(Notes(), a.RecNum));
  const std::vector<TNote> left = ReadNotes(Notes(), true);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].RecNum, b.RecNum);
  EXPECT_EQ(left[0].Note, "b");
}

TEST_F(NotesStoreTest, AnAppendWhileTheOtherUserHoldsARecordLockFailsAndReleases) {
  const TNoteWriteResult a = AppendNote(Notes(), "Main", rtl::EncodeDate(2024, 2, 1), "a", false);
  {
    testing::OtherUserEditing other(Table("notes.dat"), a.RecNum);
    Notes().SetLockRetryCount(1);
    EXPECT_ANY_THROW(AppendNote(Notes(), "Main", rtl::EncodeDate(2024, 2, 3), "c", false));
    EXPECT_ANY_THROW(UpdateNote(Notes(), a.RecNum, rtl::EncodeDate(2024, 2, 1), "x", false));
    EXPECT_EQ(Notes().State(), db::TDataSetState::dsBrowse);
  }
  EXPECT_EQ(AppendNote(Notes(), "Main", rtl::EncodeDate(2024, 2, 3), "c", false).Outcome,
            TNoteWrite::Written);
}

}  // namespace
}  // namespace vellora::app
