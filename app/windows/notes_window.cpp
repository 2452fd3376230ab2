/*
 * Runs a modal window that shows, edits, finds, saves and deletes the day notes of one calendar.
 * The constructor only builds the widgets and restores sizes; the notes table is first read when
 * the window is shown. Moving to another day goes through NewNote, which asks about unsaved text,
 * rereads the table and hands the record to ShowNote. NoteDay, NoteRecNum and the editor's
 * modified flag together say what is shown and whether it may be replaced. In all-notes mode the
 * same editor holds a read-only text of every note, and SetOneNoteMode must run before a single
 * note is loaded again.
 */
#include "app/windows/notes_window.h"

#include "app/windows/print_text.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <bit>
#include <string>
#include <string_view>

#include "app/units/date_pattern.h"
#include "app/units/help_hook.h"
#include "app/units/message_dlg.h"
#include "engine/kovrin_table.h"
#include "platform/rtl/format_date_time.h"
#include "platform/ui/buttons.h"
#include "platform/ui/colors.h"
#include "platform/ui/date_edit_popup.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/link_text_edit.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/ui_guards.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {

namespace {

// The client area as laid out, and what the stored window size adds to it
// (the frame the sizes were first measured with).
constexpr int kClientWidth = 792;
constexpr int kClientHeight = 533;
// The constructor subtracts these two from the stored sizes and WriteSizes adds them back, so a
// size survives a round trip unchanged: a default width of 792 + 8 = 800 is read, and 800 - 8 =
// 792 is laid out.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;
constexpr int kDefaultNoteWidth = 708;
constexpr int kHelpContext = 180;
constexpr ui::TColorRef kListColor = 16776176;  // light blue
constexpr std::string_view kNoteDeleted = "This note was deleted by another user.";

QDate ToQDate(rtl::TDateTime day) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(day, y, m, d);
  return QDate(y, m, d);
}

rtl::TDateTime FromQDate(const QDate& date) {
  return rtl::EncodeDate(date.year(), date.month(), date.day());
}

// Turns a stored note into editor text, its lines joined by a single newline; EditorNoteText goes
// the other way before a save.
QString EditorText(const std::string& note) {
  QStringList lines;
  for (const std::string& line : SplitNoteLines(note)) lines << QString::fromStdString(line);
  return lines.join('\n');
}

}  // namespace

// The form lives on the stack for the length of exec(), so its refresh pause ends with it when
// this function returns.
void ShowNotesWindow(const TNotesContext& context, rtl::TDateTime day, QWidget* parent) {
  TFormNotes1 form(context, day, parent);
  form.exec();
}

// The time of day is cut from NoteDay at once, as the rest of the form treats it as a whole day.
// No note is read here: FormActivate does that, when a failure can be shown and the window closed.
TFormNotes1::TFormNotes1(TNotesContext context, rtl::TDateTime day, QWidget* parent)
    : QDialog(parent), NoteDay(rtl::DateOf(day)), context_(std::move(context)) {
  BuildForm();
  // FormCreate: the sizes the user left the window with.
  const ui::TSettingsStore store;
  const int note_width = store.ReadInteger("Note Width", kDefaultNoteWidth);
  const QRect work = ui::Screen().WorkArea();
  int w = store.ReadInteger("NoteWindow Width", kClientWidth + kFrameWidth) - kFrameWidth;
  int h = store.ReadInteger("NoteWindow Height", kClientHeight + kFrameHeight) - kFrameHeight;
  // A size stored on a larger screen is cut to fit this one, with room left for the frame. Without
  // a valid work area the stored size is taken as it is.
  if (work.isValid()) {
    w = std::min(w, work.width() - kFrameWidth);
    h = std::min(h, work.height() - kFrameHeight);
  }
  // The minimum is applied last, so it wins over both a small stored size and a small screen.
  resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  // The list takes what the note and the splitter's handle leave: sizes that
  // do not add up are made up from the stretching note, which would lose the
  // handle's width at every opening.
  const int panes = width() - Splitter1->handleWidth();
  // With a window 792 wide and a handle of, say, 5, the panes share 787: the note gets 708 and the
  // list 79. The floor of 50 keeps either pane from being given nothing or a negative width when
  // the stored note width is larger than the window.
  Splitter1->setSizes({std::max(note_width, 50), std::max(panes - note_width, 50)});
  DateEdit1->SetFirstDayOfWeek(context_.StartWeekOnMonday ? Qt::Monday : Qt::Sunday);
  // GetDatePattern answers only patterns the edit takes.
  (void)DateEdit1->SetDisplayFormat(
      QString::fromStdString(GetDatePattern(context_.FormatSettings)));
}

TFormNotes1::~TFormNotes1() = default;

// Creates the widgets, each owned by its Qt parent, and connects the signals last, so that setting
// up the initial states runs no handler while other widgets are still missing.
void TFormNotes1::BuildForm() {
  setObjectName("FormNotes1");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setMinimumSize(560, 240);
  resize(kClientWidth, kClientHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(40);
  layout->addWidget(Panel1);

  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(0, 0, 352, 40);
  BtnFirst =
      ui::MakeButton<QToolButton>(Panel2, "&First", "First Note", QRect(4, 6, 48, 28), "BtnFirst");
  BtnLast =
      ui::MakeButton<QToolButton>(Panel2, "&Last", "Last Note", QRect(54, 6, 48, 28), "BtnLast");
  BtnSave =
      ui::MakeButton<QToolButton>(Panel2, "&Save", "Save Note", QRect(104, 6, 48, 28), "BtnSave");
  BtnDelete = ui::MakeButton<QToolButton>(Panel2, "&Delete", "Delete Note", QRect(154, 6, 52, 28),
                                          "BtnDelete");
  // There is nothing to delete until ShowNote has a stored record; it sets this button anew for
  // each note.
  BtnDelete->setEnabled(false);
  DateEdit1 = new ui::TDateEditPopup(Panel2);
  DateEdit1->setObjectName("DateEdit1");
  DateEdit1->setGeometry(214, 8, 132, 24);
  DateEdit1->Button()->setToolTip("Click to Change Date");

  BtnAll = ui::MakeButton<QToolButton>(Panel1, "&All", "View All Notes/One Note",
                                       QRect(360, 6, 48, 28), "BtnAll");
  BtnPrint = ui::MakeButton<QToolButton>(Panel1, "&Print", "Print Notes", QRect(410, 6, 48, 28),
                                         "BtnPrint");
  SBtnExit = ui::MakeButton<QToolButton>(Panel1, "E&xit", "Close Notes", QRect(460, 6, 48, 28),
                                         "SBtnExit");

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  RE1 = new ui::TLinkTextEdit(Splitter1);
  RE1->setObjectName("RE1");
  RE1->SetMaxLength(kNoteMaxLength);
  QFont arial("Arial");
  arial.setPointSize(9);
  RE1->setFont(arial);
  ListBox1 = new QListWidget(Splitter1);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setToolTip("Select Note");
  QPalette list_colors = ListBox1->palette();
  list_colors.setColor(QPalette::Base, ui::ColorFromRef(kListColor));
  list_colors.setColor(QPalette::Text, ui::ColorFromRef(ui::clNavy));
  ListBox1->setPalette(list_colors);
  Splitter1->addWidget(RE1);
  Splitter1->addWidget(ListBox1);
  // Extra width from resizing the window goes to the note, while the list keeps its own.
  Splitter1->setStretchFactor(0, 1);
  layout->addWidget(Splitter1, 1);

  Panel3 = new QWidget(this);
  Panel3->setObjectName("Panel3");
  Panel3->setFixedHeight(60);
  layout->addWidget(Panel3);
  GroupBox1 = new QGroupBox("Find Text", Panel3);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 2, 420, 54);
  BtnFind = new QToolButton(GroupBox1);
  BtnFind->setObjectName("BtnFind");
  BtnFind->setText("F&ind");
  BtnFind->setToolTip("Search All Notes");
  BtnFind->setGeometry(8, 22, 52, 24);
  BtnFind->setEnabled(false);
  EditSearch = new QLineEdit(GroupBox1);
  EditSearch->setObjectName("EditSearch");
  EditSearch->setGeometry(66, 22, 220, 24);
  Checkbox2 = new QCheckBox("&Case Sensitive", GroupBox1);
  Checkbox2->setObjectName("Checkbox2");
  Checkbox2->setGeometry(296, 24, 118, 20);
  CheckBox1 = new QCheckBox("&Remind Me", Panel3);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(448, 26, 120, 20);
  // This is the starting choice for a new note. ShowNote changes the box only when it has a
  // record, so on a day without a note the box keeps its last state.
  CheckBox1->setChecked(true);

  connect(BtnFirst, &QToolButton::clicked, this, &TFormNotes1::BtnFirstClick);
  connect(BtnLast, &QToolButton::clicked, this, &TFormNotes1::BtnLastClick);
  connect(BtnSave, &QToolButton::clicked, this, &TFormNotes1::BtnSaveClick);
  connect(BtnDelete, &QToolButton::clicked, this, &TFormNotes1::BtnDeleteClick);
  connect(BtnAll, &QToolButton::clicked, this, &TFormNotes1::BtnAllClick);
  connect(BtnPrint, &QToolButton::clicked, this, &TFormNotes1::BtnPrintClick);
  connect(SBtnExit, &QToolButton::clicked, this, &TFormNotes1::SBtnExitClick);
  connect(BtnFind, &QToolButton::clicked, this, &TFormNotes1::BtnFindClick);
  connect(EditSearch, &QLineEdit::textChanged, this, &TFormNotes1::EditSearchChange);
  // A search under way was matched with the old case rule; dropping it makes the next Find start
  // again from the first note.
  connect(Checkbox2, &QCheckBox::toggled, this, [this] { SearchActive = false; });
  // The clicked signal comes from the user only. With toggled, the setChecked in ShowNote would
  // write a reminder to the table whenever a note is loaded.
  connect(CheckBox1, &QCheckBox::clicked, this, &TFormNotes1::CheckBox1Click);
  connect(DateEdit1, &ui::TDateEditPopup::DateCommitted, this,
          [this](const QDate& date) { DateEdit1AcceptDate(FromQDate(date)); });
  // The current row also changes when the code fills the list or selects a day. The flag keeps
  // those changes from loading a note, which would call back into NewNote from inside ShowNote.
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_list_) ListBox1Click();
  });
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [] {
    bool call_help = true;
    HelpHook(HELP_CONTEXT, kHelpContext, call_help);
  });
}

// ---- state

bool TFormNotes1::NoteModified() const {
  // The all-notes text is a composed view and never counts as an unsaved note, whatever the
  // editor's flag says.
  return !all_shown_ && RE1->Modified();
}

// A Yes clears the modified flag, so a handler may ask here and then call NewNote, which asks
// through this method again, without a second question reaching the user.
bool TFormNotes1::MayDropText(const char* question) {
  if (!NoteModified()) return true;
  if (MessageDlgCaption("Note Not Saved", question, ui::mtConfirmation, 0, ui::mbYes | ui::mbNo) !=
      ui::mrYes) {
    return false;
  }
  RE1->SetModified(false);
  return true;
}

// Shows a message when the table cannot be modified, so callers test it last, after the conditions
// that should end the command silently. CheckBox1Click asks the table directly to stay silent.
bool TFormNotes1::ReadOnly() {
  if (context_.Notes.CanModify()) return false;
  MessageDlgCaption("Read Only Database", "This database is set for read only.", ui::mtInformation,
                    0, ui::mbOK);
  return true;
}

std::string TFormNotes1::EditorNoteText() const {
  std::vector<std::string> lines;
  for (const QString& line : RE1->Text().split('\n')) lines.push_back(line.toStdString());
  return JoinNoteLines(lines);
}

void TFormNotes1::SetCaption() {
  if (all_shown_) {
    setWindowTitle("ALL Notes");
    return;
  }
  setWindowTitle(QString::fromStdString(
      "Notes for " + rtl::FormatDateTime("dddddd", NoteDay, context_.FormatSettings) + " - " +
      context_.CalendarName));
}

// The reading loop's dates go into the list with the dates beside them, so
// nothing ever reads a shown date back.
void TFormNotes1::FillList() {
  // The notes are read before the list is touched: if the read throws, the old rows and their
  // dates still match.
  const std::vector<TNote> notes = ReadNotes(context_.Notes, false);
  filling_list_ = true;
  ListBox1->clear();
  list_dates_.clear();
  for (const TNote& n : notes) {
    auto* item = new QListWidgetItem(
        QString::fromStdString(rtl::DateToStr(n.NoteDate, context_.FormatSettings)), ListBox1);
    item->setData(Qt::UserRole, n.NoteDate);
    // Row i of the list and list_dates_[i] must stand for the same note, as ListBox1Click and
    // SelectListDay go by the index alone.
    list_dates_.push_back(n.NoteDate);
  }
  filling_list_ = false;
}

// Marks the row of day without loading its note. When several notes share the day the last one
// wins, the same choice NewNote makes; with no match the row stays -1 and the selection is
// cleared.
void TFormNotes1::SelectListDay(rtl::TDateTime day) {
  int row = -1;
  for (std::size_t i = 0; i < list_dates_.size(); ++i) {
    if (SameDay(list_dates_[i], day)) row = static_cast<int>(i);
  }
  filling_list_ = true;
  ListBox1->setCurrentRow(row);
  if (row < 0) ListBox1->clearSelection();
  filling_list_ = false;
}

// Expects notes in date order, the earliest at the front. With notes on the 3rd and the 10th, the
// 7th leaves both buttons on, while the 12th turns Last off and keeps First on. In all-notes mode
// both are off.
void TFormNotes1::UpdateFirstLast(const std::vector<TNote>& notes) {
  BtnFirst->setEnabled(!notes.empty() && !all_shown_);
  BtnLast->setEnabled(!notes.empty() && !all_shown_);
  if (notes.empty()) return;
  if (rtl::DateOf(NoteDay) >= rtl::DateOf(notes.back().NoteDate)) BtnLast->setEnabled(false);
  if (rtl::DateOf(NoteDay) <= rtl::DateOf(notes.front().NoteDate)) BtnFirst->setEnabled(false);
}

// Puts a record, or an empty page for a day without one, into the window. NoteDay and NoteRecNum
// are set before the steps that read them: the Delete button, the date edit, the list and the
// caption.
void TFormNotes1::ShowNote(const std::optional<TNote>& note, rtl::TDateTime day) {
  NoteDay = rtl::DateOf(day);
  RE1->SetText(note ? EditorText(note->Note) : QString());
  if (note) CheckBox1->setChecked(note->Reminder);
  // An empty record number is what makes the next Save treat the text as a new note.
  NoteRecNum = note ? std::optional<std::int32_t>(note->RecNum) : std::nullopt;
  BtnDelete->setEnabled(NoteStored());
  DateEdit1->SetDate(ToQDate(NoteDay));
  SelectListDay(NoteDay);
  SetCaption();
  RE1->setFocus();
}

// Leaves the all-notes mode but loads nothing. First, Last and Delete stay disabled here, because
// their state depends on the note; the NewNote that follows sets them through ShowNote and
// UpdateFirstLast.
void TFormNotes1::SetOneNoteMode() {
  // The all-notes text goes with its mode; the program's own changes to it
  // (the plain format below lands on a found word's selection) are not the
  // user's, and no note may be saved from them.
  RE1->SetText(QString());
  all_shown_ = false;
  CheckBox1->setEnabled(true);
  BtnAll->setText("&All");
  for (QWidget* w : {static_cast<QWidget*>(BtnSave), static_cast<QWidget*>(DateEdit1)}) {
    w->setEnabled(true);
  }
  RE1->setReadOnly(false);
  RE1->setCurrentCharFormat(QTextCharFormat());
  RE1->SetModified(false);
}

// Redraws the calendar only when day lies in the displayed month. The callback is tested as well,
// since calling an empty std::function throws.
void TFormNotes1::MonthChanged(rtl::TDateTime day) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(day, y, m, d);
  if (y == context_.CurYear && m == context_.CurMonth && context_.RedisplayMonth) {
    context_.RedisplayMonth();
  }
}

// Stores today's date as the eight bytes of its value, lowest byte first whatever the machine's
// own order: bits ending in 0x0102 begin with the bytes 02, 01.
void TFormNotes1::WriteNoteRead() {
  const auto bits = std::bit_cast<std::uint64_t>(rtl::DateOf(ui::WallClock().Now()));
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // A settings failure is only reported. The note is already saved by then, and BtnSaveClick still
  // has its last steps to do.
  try {
    ui::TSettingsStore().WriteBinary("Note Read", bytes);
  } catch (const ui::ESettingsError& e) {
    ui::Dialogs().ShowMessage(e.what());
  }
}

void TFormNotes1::WriteSizes() {
  try {
    ui::TSettingsStore store;
    store.WriteInteger("Note Width", RE1->width());
    store.WriteInteger("NoteWindow Width", width() + kFrameWidth);
    store.WriteInteger("NoteWindow Height", height() + kFrameHeight);
  } catch (const ui::ESettingsError& e) {
    ui::Dialogs().ShowMessage(e.what());
  }
}

// ---- opening and closing

void TFormNotes1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TFormNotes1::FormActivate() {
  // Show events come again, for instance after the window was hidden; loading a second time would
  // replace what the user is working on.
  if (activated_) return;
  activated_ = true;
  RE1->setCurrentCharFormat(QTextCharFormat());
  try {
    FillList();
    const rtl::TDateTime day = NoteDay;
    NewNote(day);
  } catch (const std::exception& e) {
    // A notes table that cannot be read must not leave a window without
    // notes over the calendar (a modal one keeps the main window from
    // every click, its refresh and Exit): say so and close it.
    MessageDlgCaption("Notes Not Read", std::string("The notes could not be read.\n\n") + e.what(),
                      ui::mtError, 0, ui::mbOK);
    // Clearing the flag keeps done() from asking about unsaved text. The reject is queued because
    // this runs inside the show event: it must wait until that event is finished and the dialog's
    // event loop handles it.
    RE1->SetModified(false);
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
  }
}

// Returning without calling QDialog::done leaves the window open. The sizes are written only once
// the closing is certain, while the widgets still have them.
void TFormNotes1::done(int result) {
  if (NoteModified() && MessageDlgCaption("Note Not Saved", "Exit anyway?", ui::mtConfirmation, 0,
                                          ui::mbYes | ui::mbNo) != ui::mrYes) {
    return;
  }
  WriteSizes();
  QDialog::done(result);
}

void TFormNotes1::SBtnExitClick() {
  // QDialog turns a close into reject(), which calls done(), so the question about unsaved text is
  // asked there and not here.
  close();
}

// ---- loading

bool TFormNotes1::NewNote(rtl::TDateTime day) {
  if (!MayDropText("Select a new note?")) {
    // The shown note stays, and so does the day it belongs to.
    DateEdit1->SetDate(ToQDate(NoteDay));
    // The user's click has already moved the list to the other day; this takes it back without
    // loading anything.
    SelectListDay(NoteDay);
    return false;
  }
  // The mode must end before ShowNote and UpdateFirstLast run, since the caption and the First and
  // Last buttons depend on it.
  if (all_shown_) SetOneNoteMode();
  const std::vector<TNote> notes = ReadNotes(context_.Notes, false);
  // Zero stands for "no note on this day", as it does in the call of SaveNote.
  std::int32_t found = 0;
  for (const TNote& n : notes) {
    if (SameDay(n.NoteDate, day)) found = n.RecNum;
  }
  // The record is looked up afresh by its number. If it has gone since the list was read, the day
  // is shown as one without a note.
  ShowNote(found != 0 ? LocateNote(context_.Notes, found) : std::nullopt, day);
  UpdateFirstLast(notes);
  return true;
}

void TFormNotes1::DateEdit1AcceptDate(rtl::TDateTime date) {
  NewNote(date);
}

void TFormNotes1::ListBox1Click() {
  const int row = ListBox1->currentRow();
  // The current row is -1 when nothing is selected, and that must not become an index.
  if (row < 0 || row >= static_cast<int>(list_dates_.size())) return;
  NewNote(list_dates_[static_cast<std::size_t>(row)]);
}

void TFormNotes1::BtnFirstClick() {
  if (!MayDropText("Select New Note?")) return;
  // The table is read again at each click, so notes added or deleted by other users since the
  // window opened count too.
  const std::vector<TNote> notes = ReadNotes(context_.Notes, false);
  if (!notes.empty()) NewNote(notes.front().NoteDate);
}

void TFormNotes1::BtnLastClick() {
  if (!MayDropText("Select New Note?")) return;
  const std::vector<TNote> notes = ReadNotes(context_.Notes, false);
  if (!notes.empty()) NewNote(notes.back().NoteDate);
}

// ---- writing

void TFormNotes1::BtnSaveClick() {
  if (all_shown_ || ReadOnly()) return;
  const std::string text = EditorNoteText();
  const bool reminder = CheckBox1->isChecked();
  // Taken before NoteRecNum is overwritten below; the closing message depends on whether the note
  // had a record when Save was pressed.
  const bool was_stored = NoteStored();
  TNoteSaveSeams seams;
  // SaveNote decides when a question is needed and this callback words it. Any answer but Yes,
  // closing the box included, counts as No.
  seams.Ask = [](TNoteSaveQuestion question) {
    return MessageDlgCaption("Note Not Saved",
                             question == TNoteSaveQuestion::SaveAsNew
                                 ? std::string(kNoteDeleted) + " Save it as a new note?"
                                 : "Another user has saved a note for this day. Replace it with "
                                   "this note?",
                             ui::mtConfirmation, 0, ui::mbYes | ui::mbNo) == ui::mrYes;
  };
  // The wait cursor lasts just for the write it wraps.
  seams.Busy = [](const std::function<void()>& write) {
    ui::TWaitCursor wait;
    write();
  };
  TNoteSaveResult result;
  try {
    result = SaveNote(context_.Notes, context_.CalendarName, NoteRecNum.value_or(0), NoteDay, text,
                      reminder, seams);
  } catch (const std::exception& e) {
    MessageDlgCaption("Note Not Saved", std::string("The note could not be saved.\n\n") + e.what(),
                      ui::mtError, 0, ui::mbOK);
    // The text stays in the editor and still counts as unsaved, so the user can try again.
    return;
  }
  if (!result.Saved) return;
  const bool appended = result.Appended;
  // An appended note has a record number of its own; without taking it over, the next Save would
  // not go to the record just written.
  NoteRecNum = result.RecNum;
  RE1->SetModified(false);
  // Changing the text of an existing note leaves the marked days as they were, so only an added
  // one redraws the month.
  if (appended) MonthChanged(NoteDay);
  // Refilling the list loses its selection, so the day has to be selected again afterwards.
  FillList();
  SelectListDay(NoteDay);
  UpdateFirstLast(ReadNotes(context_.Notes, false));
  if (SameDay(NoteDay, ui::WallClock().Now())) WriteNoteRead();
  if (was_stored && !appended) ui::Dialogs().ShowMessage("Note change saved.");
  BtnDelete->setEnabled(true);
}

void TFormNotes1::BtnDeleteClick() {
  if (all_shown_ || !NoteRecNum || ReadOnly()) return;
  if (MessageDlgCaption("Confirmation Request", "Deleting note, please confirm.",
                        ui::mtConfirmation, 0, ui::mbYes | ui::mbNo) != ui::mrYes) {
    return;
  }
  // ShowNote moves NoteDay on, so the day of the deleted note is kept apart.
  const rtl::TDateTime deleted_day = NoteDay;
  std::vector<TNote> notes;
  try {
    // The cursor object goes when the try block is left, so the error message below appears with
    // the normal cursor.
    ui::TWaitCursor wait;
    // A note another user deleted first is gone all the same.
    (void)DeleteNote(context_.Notes, *NoteRecNum);
    notes = ReadNotes(context_.Notes, false);
  } catch (const std::exception& e) {
    MessageDlgCaption("Note Not Deleted",
                      std::string("The note could not be deleted.\n\n") + e.what(), ui::mtError, 0,
                      ui::mbOK);
    return;
  }
  // Both are cleared before anything else happens: the close() below would otherwise ask about
  // text whose note is gone.
  NoteRecNum.reset();
  RE1->SetModified(false);
  MonthChanged(deleted_day);
  if (notes.empty()) {
    close();
    return;
  }
  // The note after the deleted one, or the one before it when it was last.
  const TNote* next = &notes.back();
  // Takes the first note later than the deleted day. With the 3rd and the 20th left, deleting the
  // 10th shows the 20th; if the deleted note was the latest, the loop finds nothing and the preset
  // last note stays.
  for (const TNote& n : notes) {
    if (rtl::DateOf(n.NoteDate) > rtl::DateOf(deleted_day)) {
      next = &n;
      break;
    }
  }
  FillList();
  // ShowNote is called directly, as there is no unsaved text left to ask about.
  ShowNote(LocateNote(context_.Notes, next->RecNum), next->NoteDate);
  UpdateFirstLast(notes);
}

void TFormNotes1::CheckBox1Click() {
  // Only a stored note gets its reminder at once; otherwise the box is
  // what the next Save writes. Unsaved text stays unsaved either way.
  if (!NoteRecNum || RE1->Text().isEmpty() || !context_.Notes.CanModify()) return;
  TNoteWriteResult result;
  try {
    result = SetNoteReminder(context_.Notes, *NoteRecNum, CheckBox1->isChecked());
  } catch (const std::exception& e) {
    MessageDlgCaption("Note Not Saved",
                      std::string("The reminder could not be saved.\n\n") + e.what(), ui::mtError,
                      0, ui::mbOK);
    return;
  }
  // When the record is gone NoteRecNum is kept on purpose: passed to SaveNote, it lets Save see
  // that the note was deleted and ask about saving it as new.
  if (result.Outcome != TNoteWrite::Gone) return;
  // The text stays in the editor: Save still offers to keep it as a new
  // note.
  MessageDlgCaption("Note Not Saved", std::string(kNoteDeleted), ui::mtInformation, 0, ui::mbOK);
  // Another user's deletion has also made the month's marks, the list and the First and Last
  // buttons stale, so all are brought up to date.
  MonthChanged(NoteDay);
  FillList();
  SelectListDay(NoteDay);
  UpdateFirstLast(ReadNotes(context_.Notes, false));
}

// ---- all notes, find and print

void TFormNotes1::BtnAllClick() {
  // The button works both ways. NoteDay is untouched while all notes are shown, so going back
  // lands on the same day.
  if (all_shown_) {
    SetOneNoteMode();
    NewNote(NoteDay);
    return;
  }
  if (!MayDropText("Select a new note?")) return;
  // Here the notes' texts are needed, not only dates and record numbers as in the other reads,
  // hence the true.
  const std::vector<TNote> notes = ReadNotes(context_.Notes, true);
  if (notes.empty()) return;
  {
    ui::TUpdatesSuspended frozen(RE1);
    QStringList lines;
    std::vector<int> headings;
    for (const TNote& n : notes) {
      // Each note adds three items, its date, its text and a blank one, so the headings are at
      // items 0, 3, 6 and so on. These are item indexes, not line numbers.
      headings.push_back(static_cast<int>(lines.size()));
      lines << QString::fromStdString(rtl::DateToStr(n.NoteDate, context_.FormatSettings));
      lines << EditorText(n.Note) << QString();
    }
    RE1->SetText(lines.join('\n'));
    QTextCharFormat heading;
    heading.setFontWeight(QFont::Bold);
    heading.setForeground(ui::ColorFromRef(ui::clNavy));
    QTextDocument* doc = RE1->document();
    // A note of several lines makes several blocks: count blocks, not items.
    int block_of_item = 0;
    int item = 0;
    // Turns item indexes into block numbers in one pass. If the first note has two lines, its
    // items fill 1 + 2 + 1 blocks, so the second heading, item 3, is block 4. An empty text still
    // counts as one block.
    for (int h : headings) {
      while (item < h) {
        block_of_item += static_cast<int>(lines[item].count('\n')) + 1;
        ++item;
      }
      QTextCursor c(doc->findBlockByNumber(block_of_item));
      c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      c.mergeCharFormat(heading);
    }
  }
  all_shown_ = true;
  // Formatting the headings changes the document as typing would, so the flag is cleared after it.
  RE1->SetModified(false);
  RE1->setReadOnly(true);
  CheckBox1->setEnabled(false);
  BtnAll->setText("&One");
  // Disables First, Last, Save, Delete and the date edit; All, Print and Exit sit on Panel1 and
  // stay usable. Only direct children are touched, because a widget inside the date edit that was
  // disabled by itself would stay so when SetOneNoteMode enables the date edit.
  for (QWidget* w : Panel2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    w->setEnabled(false);
  }
  SetCaption();
}

void TFormNotes1::EditSearchChange() {
  BtnFind->setEnabled(!EditSearch->text().isEmpty());
  // Another text starts another search, from the first note.
  SearchActive = false;
}

void TFormNotes1::BtnFindClick() {
  const std::string needle = EditSearch->text().toStdString();
  if (needle.empty()) return;
  if (all_shown_) {
    NewFindIt();
    return;
  }
  if (!MayDropText("Select a new note?")) return;
  const bool case_sensitive = Checkbox2->isChecked();
  // A new search keeps a list of record numbers, so later presses go on through the same notes. A
  // note deleted meanwhile is skipped when it cannot be located, and one added later is not
  // searched.
  if (!SearchActive) {
    search_notes_.clear();
    for (const TNote& n : ReadNotes(context_.Notes, false)) search_notes_.push_back(n.RecNum);
    search_next_ = 0;
    SearchFound = false;
  }
  SearchActive = true;
  std::optional<TNote> found;
  {
    ui::TWaitCursor wait;
    // The position moves past a note as it is read, so the next Find starts after the hit. With
    // three notes and hits in the first and third, it stands at 1 after the first press and at 3
    // after the second, which ends the search at once.
    while (!found && search_next_ < search_notes_.size()) {
      std::optional<TNote> note = LocateNote(context_.Notes, search_notes_[search_next_++]);
      if (note && NoteContains(note->Note, needle, case_sensitive)) found = std::move(note);
    }
  }
  if (found) {
    SearchFound = true;
    ShowNote(found, found->NoteDate);
    UpdateFirstLast(ReadNotes(context_.Notes, false));
    if (search_next_ >= search_notes_.size()) {
      SearchActive = false;
      ui::Dialogs().ShowMessage("Search complete.");
    }
    return;
  }
  // SearchFound remembers hits from earlier presses, so running out of notes after a hit reads as
  // the end of the search and not as "not found".
  if (SearchFound) {
    ui::Dialogs().ShowMessage("Search complete.");
    RE1->moveCursor(QTextCursor::Start);
  } else {
    ui::Dialogs().ShowMessage(needle + " not found.");
  }
  SearchActive = false;
}

void TFormNotes1::NewFindIt() {
  const QString needle = EditSearch->text();
  const QTextCursor from = RE1->textCursor();
  // Starting at the end of the selection keeps the last hit from being found again. Without a
  // selection the search begins at the top, wherever the cursor stands.
  const int start = from.hasSelection() ? from.selectionEnd() : 0;
  QTextDocument::FindFlags flags;
  if (Checkbox2->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  const QTextCursor hit = RE1->document()->find(needle, start, flags);
  if (!hit.isNull()) {
    RE1->setTextCursor(hit);
    return;
  }
  if (MessageDlgCaption("Search Complete", "Search again?", ui::mtConfirmation, 0,
                        ui::mbYes | ui::mbNo) == ui::mrYes) {
    // Moving the cursor drops the selection, so the next press of Find starts from the beginning.
    RE1->moveCursor(QTextCursor::Start);
  }
}

void TFormNotes1::BtnPrintClick() {
  // Prints what the editor holds at the moment, unsaved changes included: one note, or all of them
  // in all-notes mode.
  PrintTextDocument(*RE1->document(), RE1->font(), this);
}

}  // namespace vellora::app
