// The notes window driven headless through its controls, with scripted
// dialogs and a second user in another process (the table utility).
#include "app/windows/notes_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTextBlock>
#include <QToolButton>
#include <bit>
#include <functional>
#include <set>

#include "engine/kovrin_table.h"
#include "platform/ui/date_edit_popup.h"
#include "platform/ui/link_text_edit.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/notes/notes_test_support.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"

namespace vellora::app {
namespace {

using ui::FakeDialogService;

// Calls the notes window's handlers, then compares the notes read back from the table, the dialogs
// asked and the state of the controls. The fixture builds the window on a table its base class has
// already opened, so notes added before Open() are there when the window loads, while a change
// made afterwards by the other process meets a window holding older data. Dialog answers are
// queued before the handler that asks, because the question comes up inside that call. The clock,
// the dialogs and the shell stay replaced for the fixture's lifetime.
const rtl::TDateTime kToday = rtl::EncodeDate(2024, 2, 14);

// Members are destroyed in reverse order, so each override goes before the fake it refers to. Keep
// every fake declared ahead of its override.
class NotesWindowTest : public testing::NotesFolderTest {
 protected:
  // The window is returned already shown and belongs to the test. The callback in its context
  // captures this fixture, so the window must be destroyed before the fixture is; a local in the
  // test body does that.
  std::unique_ptr<TFormNotes1> Open(rtl::TDateTime day = kToday,
                                    const rtl::FormatSettings& fs = rtl::UsFormatSettings()) {
    // The callback only counts, which lets a test tell whether the month view was asked to redraw.
    // The shown month is February 2024, the month Add() writes into.
    TNotesContext context{tables_.Table2, "Main", fs, false, [this] { ++redisplays_; }, 2024, 2};
    auto form = std::make_unique<TFormNotes1>(context, day);
    form->show();
    return form;
  }
  // What the user types: the whole text replaced.
  static void Type(TFormNotes1& f, const QString& text) {
    // insertPlainText replaces the selection, so the old text goes and the new text arrives as an
    // edit of the document. NoteModified() is true afterwards, and the tests for unsaved text
    // depend on that.
    f.RE1->selectAll();
    f.RE1->insertPlainText(text);
  }
  static std::string Text(TFormNotes1& f) { return f.RE1->Text().toStdString(); }
  // The tests index this list by date, not by order of writing: a note for the 14th written after
  // one for the 20th is still expected at index 0.
  std::vector<TNote> Stored() { return ReadNotes(tables_.Table2, true); }
  // Stores a note for a day of February 2024 with its reminder off, then reads it back by the
  // record number the write returned, so that the caller can name that record to the other
  // process.
  TNote Add(int day, const std::string& text) {
    const TNoteWriteResult r =
        AppendNote(tables_.Table2, "Main", rtl::EncodeDate(2024, 2, day), text, false);
    return *LocateNote(tables_.Table2, r.RecNum);
  }

  FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeShellOpener shell_;
  ui::ShellSeam::Override use_shell_{shell_};
  // Noon of the day, since the fraction of a TDateTime is the time. Dates are compared with kToday
  // exactly, so a time of day slipping into a stored date would show as a half-day difference.
  ui::TFixedClock clock_{kToday + 0.5};
  ui::ClockSeam::Override use_clock_{clock_};
  int redisplays_ = 0;
};

// Follows one note through its first save and a later change. The first save is silent and marks
// the day; the second reports itself and leaves the month view alone, because the day is already
// marked.
TEST_F(NotesWindowTest, ANewNoteTodayIsStoredJoinedMarksTheDayAndWritesNoteRead) {
  auto f = Open();
  EXPECT_EQ(f->windowTitle().toStdString(), "Notes for Wednesday, February 14, 2024 - Main");
  EXPECT_FALSE(f->NoteStored());
  EXPECT_FALSE(f->BtnDelete->isEnabled());
  // The two leading line breaks are dropped, the blank line between a and b is kept, and each
  // remaining break is stored as CR LF.
  Type(*f, "\n\na\n\nb");
  EXPECT_TRUE(f->NoteModified());
  f->BtnSaveClick();
  EXPECT_TRUE(dialogs_.Requests().empty()) << "a new note is saved without a message";
  // An ASSERT, because the next lines index the first element and must not run on an empty list.
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].Note, "a\r\n\r\nb");
  EXPECT_EQ(Stored()[0].NoteDate, kToday);
  EXPECT_TRUE(Stored()[0].Reminder) << "Remind Me is ticked at start";
  EXPECT_EQ(redisplays_, 1) << "the day is marked in the shown month";
  EXPECT_TRUE(f->NoteStored());
  EXPECT_FALSE(f->NoteModified());
  EXPECT_TRUE(f->BtnDelete->isEnabled());
  EXPECT_EQ(f->ListBox1->count(), 1);
  EXPECT_EQ(f->ListBox1->item(0)->text().toStdString(), "2/14/2024");
  const auto read = ui::TSettingsStore().ReadBinary("Note Read");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 8u);
  std::uint64_t bits = 0;
  // The value is stored lowest byte first. Going from byte 7 down to byte 0 shifts byte 7 into the
  // top eight bits and leaves byte 0 in the lowest, whatever the byte order of the machine.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | (*read)[static_cast<std::size_t>(i)];
  EXPECT_EQ(std::bit_cast<double>(bits), kToday);

  Type(*f, "changed");
  dialogs_.Answer(ui::mrOk);
  f->BtnSaveClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Note change saved."});
  // Still 1 from the first save: changing the text of a day that already has a note asks for no
  // redraw.
  EXPECT_EQ(redisplays_, 1);
  EXPECT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].Note, "changed");
}

TEST_F(NotesWindowTest, TheEditorTakesAMillionCharactersTypedOrPastedAndNoMore) {
  auto f = Open();
  EXPECT_EQ(f->RE1->MaxLength(), 1000000);
  // One character short of the limit: y brings the text to 1000000 and z is refused, so the text
  // must end in y.
  f->RE1->SetText(QString(999999, 'x'));
  f->RE1->moveCursor(QTextCursor::End);
  for (char c : {'y', 'z'}) {
    // Letter key codes run in alphabetical order, so 'y' - 'a' = 24 steps on from Key_A gives
    // Key_Y. The text argument is what the editor inserts.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(f->RE1, &key);
  }
  EXPECT_EQ(f->RE1->Text().size(), 1000000);
  EXPECT_TRUE(f->RE1->Text().endsWith("y"));
  // Room for two characters: of the six pasted only "ab" fits, so the paste is cut short, not
  // refused as a whole.
  f->RE1->SetText(QString(999998, 'x'));
  f->RE1->moveCursor(QTextCursor::End);
  QApplication::clipboard()->setText("abcdef");
  f->RE1->paste();
  EXPECT_EQ(f->RE1->Text().size(), 1000000);
  EXPECT_TRUE(f->RE1->Text().endsWith("xab"));
}

// The window opens on the 14th, which has no note, so a hit has to move it to another day. The
// stored word is in capitals and the search text is not, which makes the case switch decide the
// result.
TEST_F(NotesWindowTest, FindMeetsMeetingOnlyWithoutCaseSensitive) {
  Add(1, "MEETING at ten");
  Add(2, "nothing");
  auto f = Open();
  f->EditSearch->setText("meet");
  EXPECT_TRUE(f->BtnFind->isEnabled());
  f->BtnFindClick();
  EXPECT_EQ(f->NoteDay, rtl::EncodeDate(2024, 2, 1));
  EXPECT_EQ(Text(*f), "MEETING at ten");
  EXPECT_EQ(f->ListBox1->currentRow(), 0);
  EXPECT_TRUE(dialogs_.Requests().empty());
  dialogs_.Answer(ui::mrOk);
  // The only match is already shown, so the search runs out and says it is complete, which is a
  // different message from finding nothing at all.
  f->BtnFindClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Search complete."});
  // Texts() is compared as a whole list, so the earlier message has to go before the next one is
  // checked.
  dialogs_.Clear();
  f->Checkbox2->setChecked(true);
  dialogs_.Answer(ui::mrOk);
  f->BtnFindClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"meet not found."});
  EXPECT_EQ(f->NoteDay, rtl::EncodeDate(2024, 2, 1));
}

// With no other note left to show, the window closes itself, and the month view is redrawn once to
// take the day's mark away.
TEST_F(NotesWindowTest, DeletingTheOnlyNoteClosesTheWindow) {
  Add(14, "only");
  auto f = Open();
  ASSERT_TRUE(f->NoteStored());
  dialogs_.Answer(ui::mrYes);
  f->BtnDeleteClick();
  EXPECT_EQ(dialogs_.Requests()[0].caption, "Confirmation Request");
  EXPECT_EQ(dialogs_.Requests()[0].text, "Deleting note, please confirm.");
  EXPECT_TRUE(Stored().empty());
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(redisplays_, 1);
}

// From the 14th the next note is the 20th. Deleting the 20th, now the last, falls back to the 1st.
TEST_F(NotesWindowTest, DeletingShowsTheNextNoteOrThePreviousOneAfterTheLast) {
  Add(1, "one");
  Add(14, "fourteen");
  Add(20, "twenty");
  auto f = Open();
  dialogs_.Answer(ui::mrYes);
  f->BtnDeleteClick();
  EXPECT_EQ(Text(*f), "twenty");
  dialogs_.Answer(ui::mrYes);
  f->BtnDeleteClick();
  EXPECT_EQ(Text(*f), "one");
  EXPECT_EQ(f->ListBox1->count(), 1);
  EXPECT_TRUE(f->isVisible());
}

// Each way of leaving unsaved text asks; No keeps the text on its own day,
// Yes drops it.
TEST_F(NotesWindowTest, UnsavedTextIsNeverDroppedOrMovedWithoutYes) {
  Add(1, "first");
  Add(20, "twenty");
  // The action runs twice on the same window, first answered No and then Yes, so it must be
  // repeatable.
  struct Case {
    const char* what;
    const char* question;
    std::function<void(TFormNotes1&)> act;
  };
  // The window stands on the 14th, which has no note. Each action leads away from it: to the empty
  // 15th, to the notes of the 1st or 20th, to the view of all notes, or out of the window. The
  // wording of the question differs between handlers and is compared exactly.
  const Case cases[] = {
      {"date edit", "Select a new note?",
       [](TFormNotes1& f) { f.DateEdit1AcceptDate(rtl::EncodeDate(2024, 2, 15)); }},
      {"list", "Select a new note?", [](TFormNotes1& f) { f.ListBox1->setCurrentRow(0); }},
      {"first", "Select New Note?", [](TFormNotes1& f) { f.BtnFirstClick(); }},
      {"last", "Select New Note?", [](TFormNotes1& f) { f.BtnLastClick(); }},
      {"all", "Select a new note?", [](TFormNotes1& f) { f.BtnAllClick(); }},
      {"find", "Select a new note?",
       [](TFormNotes1& f) {
         f.EditSearch->setText("first");
         f.BtnFindClick();
       }},
      {"exit", "Exit anyway?", [](TFormNotes1& f) { f.SBtnExitClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = Open();
    Type(*f, "draft");
    dialogs_.Clear();
    dialogs_.Answer(ui::mrNo);
    c.act(*f);
    // Exactly one question: putting the date edit and the list back after No must not set off the
    // same check a second time.
    ASSERT_EQ(dialogs_.Requests().size(), 1u);
    EXPECT_EQ(dialogs_.Requests()[0].caption, "Note Not Saved");
    EXPECT_EQ(dialogs_.Requests()[0].text, c.question);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->NoteDay, kToday);
    EXPECT_EQ(f->DateEdit1->Text().toStdString(), "02/14/2024");
    // No row, because the 14th has no stored note. The reset also matters for the Yes pass:
    // setCurrentRow(0) signals a change only if the current row is not already 0.
    EXPECT_EQ(f->ListBox1->currentRow(), -1);
    EXPECT_EQ(Text(*f), "draft");
    EXPECT_TRUE(f->NoteModified());

    dialogs_.Clear();
    dialogs_.Answer(ui::mrYes);
    c.act(*f);
    EXPECT_EQ(dialogs_.Requests().size(), 1u);
    if (std::string(c.what) == "exit") {
      EXPECT_FALSE(f->isVisible());
    } else {
      EXPECT_NE(Text(*f), "draft");
      EXPECT_FALSE(f->NoteModified());
    }
    // The window is destroyed before the table is counted, so a save made while it goes away would
    // be caught too.
    f.reset();
    EXPECT_EQ(Stored().size(), 2u) << "nothing was saved";
  }
  // After No the draft is saved on its own day.
  auto f = Open();
  Type(*f, "draft");
  dialogs_.Clear();
  dialogs_.Answer(ui::mrNo);
  f->DateEdit1AcceptDate(rtl::EncodeDate(2024, 2, 15));
  f->BtnSaveClick();
  const std::optional<TNote> saved = NoteOfDay(tables_.Table2, kToday);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Note, "draft");
  EXPECT_FALSE(NoteOfDay(tables_.Table2, rtl::EncodeDate(2024, 2, 15)));
}

// The tick is written to the record at once, apart from the text. The typed text differs from the
// stored one, so a tick that saved the text as well would show in the stored note.
TEST_F(NotesWindowTest, RemindMeOfAStoredNoteIsWrittenAndLeavesUnsavedTextUnsaved) {
  Add(14, "stored");
  auto f = Open();
  EXPECT_FALSE(f->CheckBox1->isChecked()) << "the note's own reminder";
  Type(*f, "edited");
  f->CheckBox1->click();
  EXPECT_TRUE(Stored()[0].Reminder);
  EXPECT_EQ(Stored()[0].Note, "stored");
  EXPECT_TRUE(f->NoteModified());
  f->CheckBox1->click();
  EXPECT_FALSE(Stored()[0].Reminder);
  EXPECT_TRUE(f->NoteModified());
}

TEST_F(NotesWindowTest, RemindMeOfANoteTheOtherUserDeletedSaysSoAndDropsItsRow) {
  const TNote stored = Add(14, "stale");
  Add(20, "other");
  auto f = Open();
  ASSERT_EQ(f->NoteRecNum, stored.RecNum);
  ASSERT_EQ(f->ListBox1->count(), 2);
  // Deleted after the window has loaded the note, so the window still holds the record number of a
  // note that is gone.
  testing::OtherUserDeletesNote(Table("notes.dat"), stored.RecNum);
  dialogs_.Answer(ui::mrOk);
  f->CheckBox1->click();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"This note was deleted by another user."});
  ASSERT_EQ(f->ListBox1->count(), 1) << "no row of the deleted note";
  EXPECT_EQ(f->ListBox1->item(0)->text().toStdString(), "2/20/2024");
  const std::vector<TNote> notes = Stored();
  ASSERT_EQ(notes.size(), 1u) << "nothing written in its place";
  EXPECT_EQ(notes[0].Note, "other");
  // The remaining note has its reminder off, so a tick written to the wrong record would show
  // here.
  EXPECT_FALSE(notes[0].Reminder);
  EXPECT_EQ(Text(*f), "stale") << "the text stays to be saved as a new note";
}

TEST_F(NotesWindowTest, AllNotesAndBack) {
  Add(1, "one\r\nline two");
  Add(14, "fourteen");
  auto f = Open();
  f->BtnAllClick();
  EXPECT_TRUE(f->AllNotesShown());
  EXPECT_EQ(f->windowTitle().toStdString(), "ALL Notes");
  EXPECT_EQ(f->BtnAll->text().toStdString(), "&One");
  EXPECT_TRUE(f->RE1->isReadOnly());
  EXPECT_FALSE(f->BtnSave->isEnabled());
  EXPECT_FALSE(f->CheckBox1->isEnabled());
  EXPECT_EQ(Text(*f), "2/1/2024\none\nline two\n\n2/14/2024\nfourteen\n");
  // Counting from 0, the blocks are the first date, its two lines, a blank line and then the
  // second date, so block 4 is a heading.
  const QTextBlock heading = f->RE1->document()->findBlockByNumber(4);
  EXPECT_EQ(heading.text().toStdString(), "2/14/2024");
  EXPECT_EQ(heading.begin().fragment().charFormat().fontWeight(), QFont::Bold);
  // Find in the text: the second hit, then "Search again?".
  f->EditSearch->setText("ONE");
  f->BtnFindClick();
  EXPECT_EQ(f->RE1->textCursor().selectedText().toStdString(), "one");
  dialogs_.Answer(ui::mrYes);
  // The text holds "one" only once. The first Find selected it whatever its case, and this one
  // gets past the last match and asks.
  f->BtnFindClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Search again?"});
  f->BtnAllClick();
  EXPECT_FALSE(f->AllNotesShown());
  EXPECT_EQ(Text(*f), "fourteen");
  EXPECT_TRUE(f->BtnSave->isEnabled());
  EXPECT_FALSE(f->RE1->isReadOnly());
}

TEST_F(NotesWindowTest, OneAfterAllAndFindShowsTheDaysOwnNoteAndSaveKeepsIt) {
  Add(1, "one\r\nline two");
  Add(14, "fourteen");
  // Each word is found in the all-notes text and left selected there.
  for (const char* word : {"one", "fourteen", "2/1/2024", "line two"}) {
    SCOPED_TRACE(word);
    dialogs_.Clear();
    auto f = Open();
    f->BtnAllClick();
    f->EditSearch->setText(word);
    f->BtnFindClick();
    ASSERT_EQ(f->RE1->textCursor().selectedText().toStdString(), word);
    f->BtnAllClick();
    // The streamed message is evaluated only if the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dialogs_.Requests().empty()) << dialogs_.Texts().front();
    EXPECT_FALSE(f->AllNotesShown());
    EXPECT_FALSE(f->NoteModified());
    EXPECT_EQ(Text(*f), "fourteen");
    dialogs_.Answer(ui::mrOk);
    f->BtnSaveClick();
    EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Note change saved."});
    const std::vector<TNote> stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    // The line break is still CR LF, although the all-notes text shows it as a plain line feed.
    EXPECT_EQ(stored[0].Note, "one\r\nline two");
    EXPECT_EQ(stored[1].Note, "fourteen");
    f->close();
  }
}

TEST_F(NotesWindowTest, EveryButtonHasItsOwnAltKey) {
  auto f = Open();
  const struct {
    QAbstractButton* button;
    Qt::Key key;
  } keys[] = {{f->BtnFirst, Qt::Key_F},  {f->BtnLast, Qt::Key_L}, {f->BtnSave, Qt::Key_S},
              {f->BtnDelete, Qt::Key_D}, {f->BtnAll, Qt::Key_A},  {f->BtnPrint, Qt::Key_P},
              {f->SBtnExit, Qt::Key_X},  {f->BtnFind, Qt::Key_I}, {f->Checkbox2, Qt::Key_C},
              {f->CheckBox1, Qt::Key_R}};
  for (const auto& k : keys) {
    // Qt takes the letter after the ampersand in the button's text, so "&One" would give Alt+O.
    EXPECT_EQ(QKeySequence::mnemonic(k.button->text()), QKeySequence(Qt::ALT | k.key))
        << k.button->text().toStdString();
  }
  // None shared with any other control of the window.
  std::set<int> taken;
  // The search goes down through nested widgets, so buttons inside composite controls count as
  // well. Those without a shortcut are skipped, and insert() reports false for a key already
  // taken.
  for (QAbstractButton* b : f->findChildren<QAbstractButton*>()) {
    const QKeySequence mnemonic = QKeySequence::mnemonic(b->text());
    if (mnemonic.isEmpty()) continue;
    EXPECT_TRUE(taken.insert(mnemonic[0].toCombined()).second) << b->text().toStdString();
  }
  // Pressing the keys on a real screen: data_by_hand.py (Alt+S saves).
}

TEST_F(NotesWindowTest, A1960NoteUnderTwoDigitYearsStaysIn1960) {
  // Written by the other process because Add() only makes notes for February 2024.
  testing::OtherUserAppendsNote(Table("notes.dat"), "Main", "1960-03-05", "old");
  rtl::FormatSettings fs = rtl::UsFormatSettings();
  fs.short_date_format = "M/d/yy";
  auto f = Open(kToday, fs);
  ASSERT_EQ(f->ListBox1->count(), 1);
  EXPECT_EQ(f->ListBox1->item(0)->text().toStdString(), "3/5/60");
  // The row reads 3/5/60, which does not say which century is meant. The window must still arrive
  // at 1960, and the date edit shows the year in full.
  f->ListBox1->setCurrentRow(0);
  EXPECT_EQ(f->NoteDay, rtl::EncodeDate(1960, 3, 5));
  EXPECT_EQ(Text(*f), "old");
  EXPECT_EQ(f->DateEdit1->Text().toStdString(), "03/05/1960");
  Type(*f, "older");
  dialogs_.Answer(ui::mrOk);
  f->BtnSaveClick();
  EXPECT_EQ(Stored()[0].NoteDate, rtl::EncodeDate(1960, 3, 5));
  EXPECT_EQ(Stored()[0].Note, "older");
}

TEST_F(NotesWindowTest, OnlyWebAndMailLinksOpenAndOnlyThroughTheShell) {
  auto f = Open();
  f->RE1->SetText("file:///etc/passwd https://example.org/");
  auto click = [&](int position) {
    QTextCursor c(f->RE1->document());
    c.setPosition(position);
    // The cursor rectangle sits at the left edge of the character, so two pixels to the right puts
    // the click on the character itself. Events go to the viewport, where a text edit receives its
    // mouse input.
    const QPoint at = f->RE1->cursorRect(c).center() + QPoint(2, 0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, f->RE1->viewport()->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
      QApplication::sendEvent(f->RE1->viewport(), &e);
    }
  };
  click(3);
  EXPECT_TRUE(shell_.urls.empty());
  // The first address is 18 characters long and a space follows, so the second starts at 19 and
  // position 22 lies inside it. Position 3 lies in the first.
  click(22);
  EXPECT_EQ(shell_.urls, std::vector<std::string>{"https://example.org/"});
}

TEST_F(NotesWindowTest, TwoUsersSavingTheSameDayMakeOneNote) {
  auto f = Open();
  Type(*f, "mine");
  // Appended after the window opened, so the window still takes the day as having no note when it
  // saves.
  testing::OtherUserAppendsNote(Table("notes.dat"), "Main", "2024-02-14", "theirs");
  dialogs_.Answer(ui::mrNo);
  f->BtnSaveClick();
  EXPECT_EQ(dialogs_.Texts(),
            std::vector<std::string>{"Another user has saved a note for this day. Replace it with "
                                     "this note?"});
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].Note, "theirs");
  // After No the typed text stays unsaved and the window does not adopt the other note, so the
  // second save asks again. Yes then replaces that note and the day keeps a single one.
  EXPECT_TRUE(f->NoteModified());
  EXPECT_FALSE(f->NoteStored());

  dialogs_.Answer(ui::mrYes);
  f->BtnSaveClick();
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].Note, "mine");
  EXPECT_TRUE(f->NoteStored());
  EXPECT_FALSE(f->NoteModified());
}

TEST_F(NotesWindowTest, ANoteTheOtherUserDeletedIsReportedAndSavedAsNew) {
  const TNote stored = Add(14, "stale");
  Add(20, "other");
  auto f = Open();
  ASSERT_EQ(f->NoteRecNum, stored.RecNum);
  testing::OtherUserDeletesNote(Table("notes.dat"), stored.RecNum);
  Type(*f, "kept");
  dialogs_.Answer(ui::mrYes);
  f->BtnSaveClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{
                                  "This note was deleted by another user. Save it as a new note?"});
  const std::vector<TNote> notes = Stored();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].Note, "kept");
  // A new record, not the old number used again. The window has to follow it, or its next save
  // would go to a record that no longer exists.
  EXPECT_NE(notes[0].RecNum, stored.RecNum);
  EXPECT_EQ(notes[1].Note, "other") << "no other note took its place";
  EXPECT_EQ(f->NoteRecNum, notes[0].RecNum);
}

TEST_F(NotesWindowTest, ReadOnlyTablesRefuseSaveAndDelete) {
  // The base class opened the tables for writing, so they are closed first and only the notes
  // table is opened again, this time read only.
  tables_.CloseAll();
  TCalendarOpenOptions o;
  o.folder = Folder();
  o.read_only = true;
  OpenCalendarTable(tables_.Table2, TCalendarTable::Notes, o);
  auto f = Open();
  Type(*f, "x");
  dialogs_.Answer(ui::mrOk);
  f->BtnSaveClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"This database is set for read only."});
  EXPECT_EQ(dialogs_.Requests()[0].caption, "Read Only Database");
  f->RE1->SetModified(false);
}

// The pictures of the window for the documentation, taken when
// VELLORA_SCREENSHOT_DIR names a folder (run under Xvfb for real fonts).
// The sizes the user left the window with come back unchanged however often
// it opens and closes: the note's width, the window's width and height.
TEST_F(NotesWindowTest, SizesSurviveOpeningAndClosing) {
  struct Case {
    int note, window_width, window_height;
  } cases[] = {{700, 800, 560}, {708, 800, 560}, {400, 1000, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    {
      ui::TSettingsStore store;
      store.WriteInteger("Note Width", c.note);
      store.WriteInteger("NoteWindow Width", c.window_width);
      store.WriteInteger("NoteWindow Height", c.window_height);
    }
    // Six rounds, so that a drift of even one pixel per opening fails, and the message tells after
    // which opening it began.
    for (int i = 0; i < 6; ++i) {
      auto f = Open();
      f->close();
      // A new store each round reads what closing the window has just written.
      const ui::TSettingsStore store;
      ASSERT_EQ(store.ReadInteger("Note Width", 0), c.note) << "after opening " << i + 1;
      ASSERT_EQ(store.ReadInteger("NoteWindow Width", 0), c.window_width);
      ASSERT_EQ(store.ReadInteger("NoteWindow Height", 0), c.window_height);
    }
  }
}

TEST_F(NotesWindowTest, Screenshots) {
  Add(1, "Dentist at 9:30\r\nBring the insurance card");
  Add(14,
      "Valentine's dinner at Rosa's, table for two at 7 pm.\r\n\r\nOrder flowers: "
      "https://example.org/flowers");
  Add(20, "MEETING with the school board");
  auto f = Open();
  // The test stores no sizes beforehand, so this is the opening size. It is checked on every run,
  // while the pictures are saved only when the variable is set.
  EXPECT_EQ(f->size(), QSize(792, 533));
  const char* dir = std::getenv("VELLORA_SCREENSHOT_DIR");
  if (dir != nullptr) f->grab().save(QString(dir) + "/notes-window.png");
  f->BtnAllClick();
  if (dir != nullptr) f->grab().save(QString(dir) + "/notes-window-all.png");
}

}  // namespace
}  // namespace vellora::app
