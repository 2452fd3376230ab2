// The rules of the notes table: the stored form of a note, finding text,
// the one-note-per-day rule under the table lock against another process,
// notes tracked by RecNum, and the save's questions when another user
// deleted the note or took the day.
#include "app/units/notes_store.h"

#include "engine/kovrin_table.h"
#include "tests/app/notes/notes_test_support.h"

namespace vellora::app {
namespace {

TEST(NoteText, JoinDropsLeadingEmptyLinesAndKeepsInnerOnes) {
  struct Case {
    std::vector<std::string> lines;
    std::string stored;
  };
  // Empty lines are dropped up to the first line with text: two of them before "a" and "b" leave
  // "a\r\nb". A list of nothing but empty lines is therefore stored as an empty string. An empty
  // line at the end is kept as a final CR LF.
  const Case cases[] = {
      {{"a", "", "b"}, "a\r\n\r\nb"},
      {{"", "", "a", "b"}, "a\r\nb"},
      {{"a", ""}, "a\r\n"},
      {{"", ""}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinNoteLines(c.lines), c.stored);
    // Splitting gives the lines back just when nothing was dropped in front. For example "a\r\n"
    // returns as "a" and an empty line, but "a\r\nb" cannot tell that two empty lines once stood
    // before it.
    if (!c.lines.empty() && !c.lines.front().empty()) {
      EXPECT_EQ(SplitNoteLines(c.stored), c.lines);
    }
  }
  // A lone LF or CR ends a line as well, for notes not written with CR LF.
  EXPECT_EQ(SplitNoteLines("a\nb\rc"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(NoteText, ContainsComparesInUpperCaseUnlessCaseSensitive) {
  EXPECT_TRUE(NoteContains("MEETING at 10", "meet", false));
  EXPECT_FALSE(NoteContains("MEETING at 10", "meet", true));
  // Ü and ü must match too, so the upper-casing cannot be limited to A to Z.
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

  // The day was taken by another process, so the append has to look at the table as it is now. The
  // result carries the RecNum of the note in the way, which the check below uses to find it.
  const TNoteWriteResult taken = AppendNote(Notes(), "Main", day, "mine", false);
  EXPECT_EQ(taken.Outcome, TNoteWrite::DayTaken);
  ASSERT_EQ(ReadNotes(Notes(), true).size(), 1u);
  EXPECT_EQ(LocateNote(Notes(), taken.RecNum)->Note, "theirs");

  // The same day is taken in "Work", yet the append succeeds: the rule of one note a day holds
  // within a calendar. The added 0.75 is 18:00, as a TDateTime keeps the time in its fraction, and
  // it must not be stored.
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

  // The RecNum of the deleted note must find nothing. Falling back on the nearest record would
  // make the calls below change or delete note "b".
  EXPECT_FALSE(LocateNote(Notes(), a.RecNum));
  EXPECT_EQ(UpdateNote(Notes(), a.RecNum, rtl::EncodeDate(2024, 2, 1), "x", false).Outcome,
            TNoteWrite::Gone);
  // Changing the text, setting the reminder and deleting each have to notice the missing note on
  // their own.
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
    // Held until the end of the block, on the one note that exists.
    testing::OtherUserEditing other(Table("notes.dat"), a.RecNum);
    Notes().SetLockRetryCount(1);
    // This append is for another day and does not touch the locked note. It fails all the same,
    // because it needs the whole table locked, and a record lock of another user prevents that.
    EXPECT_ANY_THROW((void)AppendNote(Notes(), "Main", rtl::EncodeDate(2024, 2, 3), "c", false));
    EXPECT_ANY_THROW((void)UpdateNote(Notes(), a.RecNum, rtl::EncodeDate(2024, 2, 1), "x", false));
    // A failed write must not leave the table in the middle of an edit or insert.
    EXPECT_EQ(Notes().State(), db::TDataSetState::dsBrowse);
  }
  // The same append goes through once the other user is done, so the failed one left neither a
  // lock nor a half-written note.
  EXPECT_EQ(AppendNote(Notes(), "Main", rtl::EncodeDate(2024, 2, 3), "c", false).Outcome,
            TNoteWrite::Written);
}

// The user's answers to a save's questions, in order, and the questions
// asked; a question asked during a write fails the test.
class ScriptedSave {
 public:
  explicit ScriptedSave(std::vector<bool> answers) : answers_(std::move(answers)) {}
  // The callbacks refer to this object, so it must live until the save has returned. Ask plays the
  // user, and Busy wraps a write and marks the time in which no question may be asked.
  TNoteSaveSeams Seams() {
    TNoteSaveSeams seams;
    seams.Ask = [this](TNoteSaveQuestion q) {
      EXPECT_FALSE(writing_) << "asked under a write";
      asked_.push_back(q);
      // Running out of answers fails the test and answers no. Going on would read the front of an
      // empty vector.
      if (answers_.empty()) {
        ADD_FAILURE() << "more questions than answers";
        return false;
      }
      const bool yes = answers_.front();
      answers_.erase(answers_.begin());
      return yes;
    };
    seams.Busy = [this](const std::function<void()>& write) {
      // The flag is set around the call because the write runs at once, inside Busy. A question
      // asked from within it would keep the table locked while the user thinks.
      writing_ = true;
      ++writes_;
      write();
      writing_ = false;
    };
    return seams;
  }
  const std::vector<TNoteSaveQuestion>& Asked() const { return asked_; }
  int Writes() const { return writes_; }

 private:
  std::vector<bool> answers_;
  std::vector<TNoteSaveQuestion> asked_;
  bool writing_ = false;
  int writes_ = 0;
};

std::vector<std::string> TextsOf(const std::vector<TNote>& notes) {
  std::vector<std::string> texts;
  for (const TNote& n : notes) texts.push_back(n.Note);
  return texts;
}

TEST_F(NotesStoreTest, SaveWritesWithoutAQuestionWhenNobodyInterfered) {
  const rtl::TDateTime day = rtl::EncodeDate(2024, 2, 14);
  // An empty script: a single question would fail the test.
  ScriptedSave user({});
  // RecNum 0 means that no stored note is shown, so the save appends one.
  const TNoteSaveResult added = SaveNote(Notes(), "Main", 0, day, "new", true, user.Seams());
  EXPECT_TRUE(added.Saved);
  EXPECT_TRUE(added.Appended);
  // The day is held by the very note being saved, which must not count as taken by somebody else.
  const TNoteSaveResult changed =
      SaveNote(Notes(), "Main", added.RecNum, day, "changed", false, user.Seams());
  EXPECT_TRUE(changed.Saved);
  EXPECT_FALSE(changed.Appended);
  EXPECT_EQ(changed.RecNum, added.RecNum);
  EXPECT_TRUE(user.Asked().empty());
  // One write for each save, with no second attempt.
  EXPECT_EQ(user.Writes(), 2);
  EXPECT_EQ(TextsOf(ReadNotes(Notes(), true)), std::vector<std::string>{"changed"});
}

TEST_F(NotesStoreTest, SaveAsksAboutANoteTheOtherUserDeletedOrADayTheyTook) {
  using Q = TNoteSaveQuestion;
  struct Case {
    const char* what;
    bool deleted;   // the other user deleted the note being changed
    bool took_day;  // the other user saved a note of the day
    std::vector<bool> answers;
    std::vector<Q> asked;
    bool saved, appended;
    std::vector<std::string> stored;  // the calendar's notes afterwards
  };
  // A note the other user deleted leads to SaveAsNew, a day they took to ReplaceTheirs. Replacing
  // counts as saved but not as appended, since their record is overwritten. When both happened,
  // the yes to SaveAsNew runs into the taken day and brings the second question; a no there leaves
  // their note as it is.
  const Case cases[] = {
      {"gone, saved anew", true, false, {true}, {Q::SaveAsNew}, true, true, {"mine"}},
      {"gone, not saved", true, false, {false}, {Q::SaveAsNew}, false, false, {}},
      {"day taken, theirs replaced",
       false,
       true,
       {true},
       {Q::ReplaceTheirs},
       true,
       false,
       {"mine"}},
      {"day taken, theirs kept",
       false,
       true,
       {false},
       {Q::ReplaceTheirs},
       false,
       false,
       {"theirs"}},
      {"gone and the day taken: both asked",
       true,
       true,
       {true, true},
       {Q::SaveAsNew, Q::ReplaceTheirs},
       true,
       false,
       {"mine"}},
      {"gone and the day taken, theirs kept",
       true,
       true,
       {true, false},
       {Q::SaveAsNew, Q::ReplaceTheirs},
       false,
       false,
       {"theirs"}},
  };
  const rtl::TDateTime day = rtl::EncodeDate(2024, 2, 14);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty table. ReadNotes returns its own list, so deleting records
    // does not disturb the loop.
    for (const TNote& n : ReadNotes(Notes(), false)) ASSERT_TRUE(DeleteNote(Notes(), n.RecNum));
    // The window shows a stored note of the day, or an empty day (0).
    std::int32_t shown = 0;
    if (c.deleted) {
      // The note is stored first and then deleted by the other process, so shown holds a RecNum
      // that was valid once.
      shown = AppendNote(Notes(), "Main", day, "shown", false).RecNum;
      testing::OtherUserDeletesNote(Table("notes.dat"), shown);
    }
    if (c.took_day)
      testing::OtherUserAppendsNote(Table("notes.dat"), "Main", "2024-02-14", "theirs");
    // Picks up what the other process changed before the save begins.
    Notes().Refresh();

    ScriptedSave user(c.answers);
    const TNoteSaveResult r = SaveNote(Notes(), "Main", shown, day, "mine", true, user.Seams());
    // Compares the order as well: SaveAsNew has to come before ReplaceTheirs.
    EXPECT_EQ(user.Asked(), c.asked);
    EXPECT_EQ(r.Saved, c.saved);
    EXPECT_EQ(r.Appended, c.appended);
    const std::vector<TNote> notes = ReadNotes(Notes(), true);
    EXPECT_EQ(TextsOf(notes), c.stored);
    // A saved note must be the single one of the day. Its RecNum belongs to the new record or,
    // after a replace, to theirs, which also takes over the reminder.
    if (r.Saved) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(r.RecNum, notes[0].RecNum);
      EXPECT_TRUE(notes[0].Reminder);
    }
  }
}

TEST_F(NotesStoreTest, ASaveUnderTheOtherUsersRecordLockFailsWithoutAQuestion) {
  const rtl::TDateTime day = rtl::EncodeDate(2024, 2, 1);
  const TNoteWriteResult a = AppendNote(Notes(), "Main", day, "a", false);
  // Lives to the end of the test, so the lock is still held when the state is checked.
  testing::OtherUserEditing other(Table("notes.dat"), a.RecNum);
  Notes().SetLockRetryCount(1);
  ScriptedSave user({});
  // The note is still there and the day is its own, so there is nothing to ask the user. The lock
  // is reported as an exception, not as a question or an unsaved result.
  EXPECT_ANY_THROW((void)SaveNote(Notes(), "Main", a.RecNum, day, "x", false, user.Seams()));
  EXPECT_TRUE(user.Asked().empty());
  EXPECT_EQ(Notes().State(), db::TDataSetState::dsBrowse);
}

}  // namespace
}  // namespace vellora::app
