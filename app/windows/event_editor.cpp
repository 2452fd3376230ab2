/*
 * Runs the event list window, where the user adds, edits, copies and deletes the events of one
 * calendar. The grid mirrors the event cache row by row, so a click leads from a row to its cached
 * record, into the controls, and back through Input and BuildEventRecord to the table. Edit takes
 * the table lock and keeps it until a save, a cancel, a failure, a stale record or the closing of
 * the window. After a successful write the cache is loaded again and the grid refilled from it. A
 * one-second timer probes for locks and switches the changing commands on or off.
 */
#include "app/windows/event_editor.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/units/date_pattern.h"
#include "app/units/event_record.h"
#include "app/units/help_hook.h"
#include "app/units/message_dlg.h"
#include "app/units/month_layout.h"
#include "app/units/paths.h"
#include "engine/kovrin_table.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/text_encoding.h"
#include "platform/ui/buttons.h"
#include "platform/ui/colors.h"
#include "platform/ui/date_edit_popup.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/ui_guards.h"

namespace vellora::app {
namespace {

constexpr int kHelpContext = 60;
// Rows of the time list equal hours of the day, so row 12 is NOON and is where the list rests when
// no time was chosen.
constexpr int kNoonRow = 12;
constexpr int kTimeListScrollRow = 14;
// From this many events on, the list scrolls the added event to the top.
constexpr int kScrollFromEvents = 11;
constexpr int kGridIcons = 7;  // the category icons of the list: 0..6

// The time of day is dropped: an event at 14:30 gives the same QDate as one at midnight.
QDate ToQDate(rtl::TDateTime value) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(value, y, m, d);
  return QDate(y, m, d);
}

// The result is a whole day without a time part, which lets BtnAddClick add plain day numbers to
// it.
rtl::TDateTime FromQDate(const QDate& date) {
  return rtl::EncodeDate(date.year(), date.month(), date.day());
}

// The font dialog and the preview keep style as flag bits, while the record side uses four
// booleans. This and FlagsOf must cover the same four styles, or a style would be lost between
// reading an event and saving it.
TFontStyle StyleOf(ui::TFontStyles flags) {
  TFontStyle s;
  s.Bold = (flags & ui::fsBold) != 0;
  s.Italic = (flags & ui::fsItalic) != 0;
  s.Underline = (flags & ui::fsUnderline) != 0;
  s.StrikeOut = (flags & ui::fsStrikeOut) != 0;
  return s;
}

ui::TFontStyles FlagsOf(const TFontStyle& s) {
  return (s.Bold ? ui::fsBold : 0u) | (s.Italic ? ui::fsItalic : 0u) |
         (s.Underline ? ui::fsUnderline : 0u) | (s.StrikeOut ? ui::fsStrikeOut : 0u);
}

// The order is a contract: the row index is used directly as the hour. Row 0 is Midnight, rows 1
// to 11 are the morning, row 12 is NOON and row 13 is 1:00 PM, up to row 23. Inserting or removing
// an item would shift the hours that get stored.
QStringList TimeItems() {
  QStringList items{"Midnight"};
  for (int h = 1; h <= 11; ++h) items << QString("%1:00 AM").arg(h);
  items << "NOON";
  for (int h = 1; h <= 11; ++h) items << QString("%1:00 PM").arg(h);
  return items;
}

QCheckBox* Check(QWidget* parent, const char* caption, const char* hint, QRect where) {
  auto* c = new QCheckBox(caption, parent);
  c->setToolTip(hint);
  c->setGeometry(where);
  return c;
}

// The label starts hidden; SetLockShown and SetEditing show it when its state applies.
QLabel* RedLabel(QWidget* parent, const char* caption, QRect where) {
  auto* l = new QLabel(caption, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, Qt::red);
  l->setPalette(p);
  l->setGeometry(where);
  l->hide();
  return l;
}

// Makes row the list's current row without telling the window: for the
// rows the window itself chooses.
void SetRowQuietly(QListWidget& list, int row) {
  const QSignalBlocker quiet(&list);
  list.setCurrentRow(row);
}

void SayInvalidDate() {
  MessageDlgCaption("Invalid Date", "Please enter a new date.", ui::mtInformation, 0, ui::mbOK);
}

void SayCaptionNeeded() {
  MessageDlgCaption("Caption Needed", "Please enter a caption.", ui::mtInformation, 0, ui::mbOK);
}

// Drops a change of the table that was begun and not posted.
void CancelPendingChange(engine::TKovrinTable& table) {
  // Cancel is called only on an open table that is in some state other than browsing, so callers
  // may use this without knowing whether a change was begun.
  if (table.Active() && table.State() != db::TDataSetState::dsBrowse) table.Cancel();
}

}  // namespace

// The values are matched to the fields of TEventEditorHost by position, so a field added or moved
// there needs the same change here.
TEventEditorHost EventEditorHostOf(TCalendarState& state) {
  return TEventEditorHost{state.Tables.Table1,  state.EventCache,    state.EventTableStamp,
                          state.CurDay,         state.DatabasePath,  state.CalendarName,
                          state.FormatSettings, state.MondayStart(), state.ProgramFolder,
                          state.CurYear,        state.CurMonth};
}

// BuildForm must come first, because FormCreate fills and sizes the widgets it creates.
TFormEdit::TFormEdit(TEventEditorHost host, TEventEditorHooks hooks, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), hooks_(std::move(hooks)) {
  // ShowEventEditor keeps the window on the stack, so Qt must not delete it when it closes.
  setAttribute(Qt::WA_DeleteOnClose, false);
  BuildForm();
  FormCreate();
}

TFormEdit::~TFormEdit() {
  // A window freed some other way than closing still gives its lock back.
  ReleaseTableLock();
}

// Creates the widgets at fixed positions, then the menu and the timer, and makes the signal
// connections last, so the initial values set here run no handlers.
void TFormEdit::BuildForm() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(632, 549);

  StringGrid1 = new ui::TStringGrid(this);
  StringGrid1->setGeometry(8, 8, 616, 250);
  QFont grid_font("Arial");
  grid_font.setPointSize(8);
  StringGrid1->setFont(grid_font);
  StringGrid1->SetColCount(kEventGridColCount);
  StringGrid1->SetRowCount(2);
  StringGrid1->SetDefaultRowHeight(16);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StringGrid1->setShowGrid(true);
  StringGrid1->SetIconColumn(kColIcon);

  LblLock = RedLabel(this, "Database In Use", QRect(8, 262, 150, 18));
  LblEditCap = RedLabel(this, "Editing", QRect(300, 262, 80, 18));

  auto* category_label = new QLabel("Category", this);
  category_label->setGeometry(8, 282, 120, 16);
  ListCategory = new QListWidget(this);
  ListCategory->setGeometry(8, 298, 120, 194);

  GroupBox2 = new QGroupBox("Event Date", this);
  GroupBox2->setGeometry(136, 282, 152, 52);
  DateEdit1 = new ui::TDateEditPopup(GroupBox2);
  DateEdit1->setGeometry(8, 20, 136, 24);
  DateEdit1->Button()->setToolTip("Click to Change Date");

  GroupBox3 = new QGroupBox("Select Week and Day", this);
  GroupBox3->setGeometry(136, 340, 152, 162);
  // Pointers to the members let one loop create all four buttons. The loop index is also the week
  // digit, 0 for One up to 3 for Four.
  std::array<QRadioButton**, 4> weeks{&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4};
  const std::array<const char*, 4> week_names{"One", "Two", "Three", "Four"};
  for (int i = 0; i < 4; ++i) {
    *weeks[i] = new QRadioButton(week_names[i], GroupBox3);
    (*weeks[i])->setGeometry(8, 22 + 24 * i, 64, 20);
    // The clicked signal comes from the user's press and not from setChecked, so
    // ApplyCategoryRules can check a button without running WeekButtonClick.
    connect(*weeks[i], &QRadioButton::clicked, this, [this, i] { WeekButtonClick(i); });
  }
  RadioButton1->setChecked(true);
  ListDay = new QListWidget(GroupBox3);
  ListDay->setGeometry(76, 20, 68, 134);
  GroupBox3->hide();

  GroupBox1 = new QGroupBox("Time Select", this);
  GroupBox1->setGeometry(296, 282, 148, 220);
  ListTimes = new QListWidget(GroupBox1);
  ListTimes->setGeometry(8, 20, 132, 130);
  RadioGroup1 = new QGroupBox(GroupBox1);
  RadioGroup1->setGeometry(8, 154, 132, 58);
  RadioGroup1Buttons = new QButtonGroup(this);
  const std::array<const char*, 4> quarters{":00", ":15", ":30", ":45"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(quarters[i], RadioGroup1);
    // Fills column by column: :00 at (8, 6), :15 below it at (8, 30), :30 at (72, 6) and :45 at
    // (72, 30).
    b->setGeometry(8 + 64 * (i / 2), 6 + 24 * (i % 2), 56, 20);
    // The button id is the quarter of the hour, so the minute is 15 times the id: id 2 gives 30.
    RadioGroup1Buttons->addButton(b, i);
  }
  RadioGroup1Buttons->button(0)->setChecked(true);
  GroupBox1->hide();

  auto* caption_label = new QLabel("Event Caption Text Input", this);
  caption_label->setGeometry(452, 282, 172, 16);
  EditCaption = new QLineEdit(this);
  EditCaption->setGeometry(452, 298, 172, 24);
  auto* preview_panel = new QFrame(this);
  // A styled panel draws all four edges: a sunken panel's light right and
  // bottom edges vanish against the white and the box looks cut off.
  preview_panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  preview_panel->setGeometry(452, 328, 172, 30);
  preview_panel->setAutoFillBackground(true);
  QPalette white = preview_panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  preview_panel->setPalette(white);
  LblPreview = new QLabel("Displayed Caption", preview_panel);
  LblPreview->setGeometry(2, 2, 168, 26);
  LblPreview->setAlignment(Qt::AlignCenter);

  SBtnFont =
      ui::MakeButton<QPushButton>(this, "Fonts", "Select Caption Font", QRect(452, 364, 80, 26));
  Spin1 = new QSpinBox(this);
  Spin1->setGeometry(572, 364, 52, 26);
  // The lower bound of 1 matters to BtnAddClick, which takes the last of the records it built and
  // so needs at least one.
  Spin1->setRange(1, 30);
  Spin1->setValue(1);
  Spin1->setToolTip("Number Of Consecutive Days");
  CheckBox1 = Check(this, "Use Time", "Records Event Time", QRect(452, 396, 172, 20));
  CheckBox2 = Check(this, "Use Anniversary Year", "displays year", QRect(452, 418, 172, 20));
  CheckBox2->setEnabled(false);
  CheckBox3 =
      Check(this, "Remind Me", "Remind Me When This Event Occurs", QRect(452, 440, 172, 20));

  BtnAdd = ui::MakeButton<QPushButton>(this, "&Add", "Add New Event", QRect(452, 470, 80, 28));
  BtnDone = ui::MakeButton<QPushButton>(this, "&Done", "", QRect(544, 470, 80, 28));

  GroupBox4 = new QGroupBox("Edit Event", this);
  // Tall enough that the buttons sit below the group's title line.
  GroupBox4->setGeometry(8, 494, 616, 53);
  BtnEdit = ui::MakeButton<QPushButton>(GroupBox4, "&Edit", "Edit Events ", QRect(8, 21, 112, 24));
  BtnSave =
      ui::MakeButton<QPushButton>(GroupBox4, "&Save", "Save Changes", QRect(128, 21, 112, 24));
  BtnCancel =
      ui::MakeButton<QPushButton>(GroupBox4, "&Cancel", "Cancel Edit", QRect(248, 21, 112, 24));
  BtnDelete =
      ui::MakeButton<QPushButton>(GroupBox4, "De&lete", "Delete Event", QRect(368, 21, 112, 24));
  BtnCopy = ui::MakeButton<QPushButton>(GroupBox4, "C&opy", "Copy Selected Event",
                                        QRect(488, 21, 120, 24));
  for (QPushButton* b :
       {SBtnFont, BtnAdd, BtnDone, BtnEdit, BtnSave, BtnCancel, BtnDelete, BtnCopy}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, and the one with the focus
    // would then take Enter away from Done.
    b->setAutoDefault(false);
  }
  // Save and Cancel belong to an edit under way; SetEditing switches them on.
  BtnSave->setEnabled(false);
  BtnCancel->setEnabled(false);
  // Done is the window's OK button: Enter presses it.
  BtnDone->setDefault(true);

  // Tab walks the controls as they read: the list, then the columns below
  // it left to right (category, date, week and day, time, caption and its
  // options), the Add and Done buttons, and the edit row.
  std::vector<QWidget*> reading = {StringGrid1, ListCategory, DateEdit1};
  reading.insert(reading.end(),
                 {RadioButton1, RadioButton2, RadioButton3, RadioButton4, ListDay, ListTimes});
  for (QAbstractButton* b : RadioGroup1Buttons->buttons()) reading.push_back(b);
  reading.insert(reading.end(), {EditCaption, SBtnFont, Spin1, CheckBox1, CheckBox2, CheckBox3,
                                 BtnAdd, BtnDone, BtnEdit, BtnSave, BtnCancel, BtnDelete, BtnCopy});
  for (std::size_t i = 1; i < reading.size(); ++i) setTabOrder(reading[i - 1], reading[i]);

  PopupMenu1 = new QMenu(this);
  // The menu's commands follow the buttons' state: one action each.
  const auto add_item = [this](const char* caption, QPushButton* button, void (TFormEdit::*fn)()) {
    QAction* a = PopupMenu1->addAction(caption);
    // The action itself stays enabled, so the button is asked at the moment of the choice. While
    // an event is edited, for example, Add Event in the menu does nothing.
    connect(a, &QAction::triggered, this, [this, button, fn] {
      if (button->isEnabled()) (this->*fn)();
    });
  };
  add_item("Add Event ", BtnAdd, &TFormEdit::BtnAddClick);
  PopupMenu1->addSeparator();
  add_item("Edit", BtnEdit, &TFormEdit::BtnEditClick);
  add_item("Save", BtnSave, &TFormEdit::BtnSaveClick);
  add_item("Cancel", BtnCancel, &TFormEdit::BtnCancelClick);
  PopupMenu1->addSeparator();
  add_item("Done", BtnDone, &TFormEdit::BtnDoneClick);

  Timer1 = new QTimer(this);
  // FormActivate starts the timer and FormCloseQuery stops it.
  Timer1->setInterval(1000);

  connect(BtnAdd, &QPushButton::clicked, this, &TFormEdit::BtnAddClick);
  connect(BtnEdit, &QPushButton::clicked, this, &TFormEdit::BtnEditClick);
  connect(BtnSave, &QPushButton::clicked, this, &TFormEdit::BtnSaveClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TFormEdit::BtnCancelClick);
  connect(BtnDelete, &QPushButton::clicked, this, &TFormEdit::BtnDeleteClick);
  connect(BtnCopy, &QPushButton::clicked, this, &TFormEdit::BtnCopyClick);
  connect(BtnDone, &QPushButton::clicked, this, &TFormEdit::BtnDoneClick);
  connect(SBtnFont, &QPushButton::clicked, this, &TFormEdit::SBtnFontClick);
  // The row passed along is not needed: StringGrid1Click asks the grid for its current row, which
  // also lets BtnCopyClick call it directly.
  connect(StringGrid1, &ui::TStringGrid::Clicked, this, [this](int) { StringGrid1Click(); });
  // The lists act on the item that becomes current however it is chosen
  // (click, arrow keys, Home and End, typing its first letter). The window
  // sets their rows itself with the signals blocked (SetRowQuietly), so a
  // choice it makes never runs these a second time.
  connect(ListCategory, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) ListCategoryClick();
  });
  connect(ListTimes, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) ListTimesClick();
  });
  connect(ListDay, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) ListDayClick();
  });
  connect(RadioGroup1Buttons, &QButtonGroup::idClicked, this, [this](int) { RadioGroup1Click(); });
  // The clicked signal is not sent for setChecked. Code that sets this box itself, such as
  // ReadSelRec and BtnCancelClick, therefore has to show or hide GroupBox1 as well.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  // This signal is sent for changes made by code too. Clearing the caption after a save runs
  // EditCaptionChange, which sets modified_, so the commands reset modified_ after they clear the
  // field.
  connect(EditCaption, &QLineEdit::textChanged, this, [this] { EditCaptionChange(); });
  ui::OnMousePress(EditCaption, [this] { EditCaptionClick(); });
  connect(DateEdit1->LineEdit(), &QLineEdit::textChanged, this, [this] { DateEdit1Change(); });
  connect(DateEdit1, &ui::TDateEditPopup::DateCommitted, this,
          [this](const QDate& date) { event_day_ = FromQDate(date); });
  connect(Timer1, &QTimer::timeout, this, &TFormEdit::Timer1Timer);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [] {
    bool call_help = true;
    HelpHook(HELP_CONTEXT, kHelpContext, call_help);
  });
}

void TFormEdit::FormCreate() {
  const ui::TSettingsStore settings;
  // Negative positions are raised to 0, so a window stored partly off the left or top edge opens
  // with its corner on the screen.
  move(std::max(0, settings.ReadInteger("Editor Left", 0)),
       std::max(0, settings.ReadInteger("Editor Top", 0)));
  copy_mode_ = false;
  modified_ = false;
  // A screen exactly 800 pixels wide gets a 7 point preview font instead of 8, and at the end of
  // this method a taller window.
  const bool small_screen = ui::Screen().Width() == 800;
  preview_size_ = small_screen ? 7 : 8;
  preview_font_ = {"Arial", preview_size_, 0, 0};
  ApplyPreviewFont();

  icons_ = ui::LoadEventIcons(JoinPath(host_.ProgramFolder, ui::kIconFileName));

  // Categories count from 1 and list rows from 0, so category = row + 1 throughout the window.
  for (int c = 1; c <= kCategoryCount; ++c) ListCategory->addItem(ui::ToQ(CategoryName(c)));
  ListTimes->addItems(TimeItems());
  ListDay->addItems({"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"});
  // The list's signal is already connected, so the row is set quietly to keep ListDayClick from
  // running during setup.
  SetRowQuietly(*ListDay, 0);

  for (int col = 0; col < kEventGridColCount; ++col) {
    StringGrid1->SetColWidths(col, EventGridColWidth(col));
    StringGrid1->SetCells(col, 0, ui::ToQ(EventGridHeading(col)));
  }

  // GetDatePattern answers only patterns the edit takes.
  (void)DateEdit1->SetDisplayFormat(ui::ToQ(GetDatePattern(host_.FormatSettings)));
  const bool monday = host_.MondayStart;
  DateEdit1->SetFirstDayOfWeek(monday ? Qt::Monday : Qt::Sunday);

  setWindowTitle(ui::ToQ("Event List - " + GetLongPathName(host_.DatabasePath) + "/event.dat - " +
                         host_.CalendarName));
  if (small_screen) setFixedSize(632, 568);
}

// A window can receive more than one show event, for example when it is restored. The flag keeps
// FormActivate from resetting the user's input on later ones.
void TFormEdit::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!activated_) {
    activated_ = true;
    FormActivate();
  }
}

// Puts the window in its starting state: the calendar's current day, category one-time, no edit,
// and the grid filled with the row of that day selected if it has one. The lock state is probed
// before the timer starts, so the buttons are right from the first moment.
void TFormEdit::FormActivate() {
  rtl::TDateTime day = 0;
  // A current day of 0 counts as the first of the month. If year, month and day still make no
  // date, today is used.
  if (!rtl::TryEncodeDate(host_.CurYear, host_.CurMonth, std::max<int>(host_.CurDay, 1), day)) {
    day = rtl::DateOf(rtl::NowLocal());
  }
  event_day_ = day;
  DateEdit1->SetDate(ToQDate(day));
  ResetTimeList();
  editing_ = false;
  week_digit_ = 0;
  weekday_digit_ = 0;
  // Chosen quietly, so ApplyCategoryRules does not run; the week group and its flag are therefore
  // reset by hand below.
  SetRowQuietly(*ListCategory, kOneTime - 1);
  GroupBox3->hide();
  special_monthly_ = false;
  {
    ui::TUpdatesSuspended frozen(this);
    FillGrid();
    const auto rows = EventRows(host_.EventCache, host_.FormatSettings);
    // When the day has no event the grid keeps the row it had.
    if (const auto row = RowOfDay(rows, event_day_, host_.FormatSettings)) {
      StringGrid1->SetRow(*row);
    }
    CheckBox1->setChecked(false);
  }
  bool locked = true;
  try {
    locked = host_.Events.IsTableLocked();
  } catch (const std::exception&) {
    // A probe that fails shows the table as in use until the poll sees it.
  }
  SetLockShown(locked);
  Timer1->start();
}

// ---- controls

void TFormEdit::ListCategoryClick() {
  ApplyCategoryRules(loaded_ ? &*loaded_ : nullptr);
}

// Sets the controls that depend on the category: the year box, the number of days and the week and
// day group. It uses event_day_, so a caller that changes the day must do so first, as ReadSelRec
// does.
void TFormEdit::ApplyCategoryRules(const TEventCacheRec* loaded) {
  GroupBox3->hide();
  special_monthly_ = false;
  const TCategoryControls c = CategoryControls(ListCategory->currentRow() + 1, event_day_, loaded);
  CheckBox2->setEnabled(c.UseYear);
  // The box is ticked whenever the category takes a year. ReadSelRec calls this first and then
  // replaces the tick with the record's own value.
  CheckBox2->setChecked(c.UseYear);
  // A count left from another category is put back to 1 before the control is switched off.
  if (!c.SeveralDays) Spin1->setValue(1);
  Spin1->setEnabled(c.SeveralDays);
  // The " #XX" in the preview depends on the category, so the preview is built again. This goes
  // through EditCaptionChange and so also sets modified_.
  if (!EditCaption->text().isEmpty()) EditCaptionChange();

  const std::array<QRadioButton*, 4> weeks{RadioButton1, RadioButton2, RadioButton3, RadioButton4};
  switch (c.WeekChoice) {
    case TWeekChoice::WeekAndDay:
      GroupBox3->setTitle("Select Week and Day");
      GroupBox3->show();
      special_monthly_ = true;
      for (QRadioButton* b : weeks) b->setEnabled(true);
      week_digit_ = c.Week;
      weekday_digit_ = c.Weekday;
      // Week indexes the four buttons without a check and must lie in 0 to 3. Checking the button
      // by code does not report back, which is why week_digit_ is set separately above.
      weeks[static_cast<std::size_t>(week_digit_)]->setChecked(true);
      SetRowQuietly(*ListDay, weekday_digit_);
      break;
    // Only the weekday counts here: the week buttons are switched off and week_digit_ keeps its
    // earlier value.
    case TWeekChoice::DayOfWeek:
      GroupBox3->setTitle("Select Day of Week");
      GroupBox3->show();
      for (QRadioButton* b : weeks) b->setEnabled(false);
      weekday_digit_ = c.Weekday;
      SetRowQuietly(*ListDay, weekday_digit_);
      break;
    case TWeekChoice::None:
      break;
  }
}

void TFormEdit::CheckBox1Click() {
  // The group follows the box, whether it was clicked or toggled with Space.
  const bool use_time = CheckBox1->isChecked();
  GroupBox1->setVisible(use_time);
  if (use_time) {
    // Picks up what the lists show at the moment the box is ticked, since they may have been set
    // quietly. Row 14 with button 2 gives 14:30; no row or no button (-1) counts as 0.
    event_hour_ = std::max(0, ListTimes->currentRow());
    event_minute_ = 15 * std::max(0, RadioGroup1Buttons->checkedId());
  }
  UpdatePreviewText();
}

// The minute is read again together with the hour, so a minute between the quarters that came from
// a record becomes the quarter shown as soon as another hour is chosen.
void TFormEdit::ListTimesClick() {
  event_hour_ = std::max(0, ListTimes->currentRow());
  event_minute_ = 15 * std::max(0, RadioGroup1Buttons->checkedId());
  UpdatePreviewText();
}

void TFormEdit::RadioGroup1Click() {
  event_minute_ = 15 * std::max(0, RadioGroup1Buttons->checkedId());
  UpdatePreviewText();
}

void TFormEdit::WeekButtonClick(int week) {
  week_digit_ = week;
}

void TFormEdit::ListDayClick() {
  // The clamp turns a missing row (-1) into 0, Sunday, and keeps the digit in 0 to 6.
  weekday_digit_ = std::clamp(ListDay->currentRow(), 0, 6);
}

// A half-typed date gives no value and event_day_ keeps the last complete one. That is why Add and
// Save ask the field itself whether it holds a date before they use the input.
void TFormEdit::DateEdit1Change() {
  if (const auto date = DateEdit1->Date()) event_day_ = FromQDate(*date);
}

void TFormEdit::EditCaptionChange() {
  // The field holds 46 bytes of one line: what is shown is what is stored.
  const std::string typed = ui::FromQ(EditCaption->text());
  const std::string text = OneLineCaption(typed);
  // The size is counted in bytes, not characters, so a caption with accented letters can reach the
  // limit with fewer letters. Shortened text is set again and must pass this test on the second
  // call, or the two would call each other without end.
  if (text != typed || text.size() > static_cast<std::size_t>(kTitleFieldSize)) {
    EditCaption->setText(ui::ToQ(rtl::Utf8Prefix(text, kTitleFieldSize)));
    return;  // the change above comes back here
  }
  UpdatePreviewText();
  modified_ = true;
}

void TFormEdit::EditCaptionClick() {
  // An empty caption shows nothing: the preview may still hold the sample
  // text or the caption of a record shown before.
  if (EditCaption->text().isEmpty()) LblPreview->clear();
}

// Builds the preview from an optional time, the caption and, for categories that count years, the
// placeholder " #XX". ReadSelRec relies on that placeholder being the last four characters.
void TFormEdit::UpdatePreviewText() {
  QString text;
  if (CheckBox1->isChecked()) {
    text = ui::ToQ(rtl::FormatDateTime(
        "h:mmam/pm ", rtl::EncodeTime(event_hour_, event_minute_, 0, 0), host_.FormatSettings));
  }
  text += EditCaption->text();
  if (CountsYears(ListCategory->currentRow() + 1) && CheckBox2->isChecked()) {
    text += " #XX";
  }
  ui::ShowPlainText(*LblPreview, text);
}

void TFormEdit::ApplyPreviewFont() {
  QFont f(ui::ToQ(preview_font_.name));
  // Qt does not accept a point size of 0 or less, so a record without a usable size is shown at 1
  // point. preview_font_ keeps the original value.
  f.setPointSize(std::max(1, preview_font_.size));
  const TFontStyle style = StyleOf(preview_font_.style);
  f.setBold(style.Bold);
  f.setItalic(style.Italic);
  f.setUnderline(style.Underline);
  f.setStrikeOut(style.StrikeOut);
  LblPreview->setFont(f);
  QPalette p = LblPreview->palette();
  p.setColor(QPalette::WindowText, ui::ColorFromRef(preview_font_.color));
  LblPreview->setPalette(p);
}

// Cancel returns to the plain font this way, while Add and Save leave the chosen font in place for
// the next event.
void TFormEdit::ResetPreviewFont() {
  preview_font_ = {"ARIAL", preview_size_, 0, 0};
  ApplyPreviewFont();
}

// Scrolling to row 14 first brings the early afternoon into view, then noon becomes current. The
// row is set quietly, so event_hour_ is unchanged until the user picks a time or ticks Use Time.
void TFormEdit::ResetTimeList() {
  ListTimes->scrollToItem(ListTimes->item(kTimeListScrollRow));
  SetRowQuietly(*ListTimes, kNoonRow);
}

// Asks for a caption font of 4 to 12 points whose name fits the table's font name field. A
// cancelled dialog leaves the preview as it was.
void TFormEdit::SBtnFontClick() {
  ui::TFontRequest request;
  request.initial = preview_font_;
  request.min_size = 4;
  request.max_size = 12;
  request.max_name_bytes = kFontNameFieldSize;
  request.show_effects = true;
  const auto choice = ui::Dialogs().ChooseFont(request);
  if (!choice) return;
  preview_font_ = *choice;
  ApplyPreviewFont();
}

// ---- the list

const TEventCacheRec* TFormEdit::SelectedEvent() const {
  const int row = StringGrid1->Row();
  const TEventCache& cache = host_.EventCache;
  if (row < 1 || row > static_cast<int>(cache.size())) return nullptr;
  return &cache[static_cast<std::size_t>(row) - 1];
}

// Empties the old rows first and then writes one row per event in cache order, which SelectedEvent
// depends on.
void TFormEdit::FillGrid() {
  const std::vector<TEventRow> rows = EventRows(host_.EventCache, host_.FormatSettings);
  std::array<QPixmap, kGridIcons> icons;
  // An icon file with fewer pictures leaves the remaining entries as empty pixmaps.
  for (int i = 0; i < kGridIcons && i < icons_.Count(); ++i) {
    icons[static_cast<std::size_t>(i)] = QPixmap::fromImage(icons_.ImageOnBackground(i));
  }
  for (int r = 1; r < StringGrid1->RowCount(); ++r) {
    for (int c = 0; c < kEventGridColCount; ++c) StringGrid1->SetCells(c, r, {});
    StringGrid1->SetRowIcon(r, {});
  }
  // With no events the rows stay, empty; they belong to no event.
  if (!rows.empty()) StringGrid1->SetRowCount(static_cast<int>(rows.size()) + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    for (int c = 0; c < kEventGridColCount; ++c) {
      StringGrid1->SetCells(c, r, ui::ToQ(rows[i].Cells[static_cast<std::size_t>(c)]));
    }
    const int icon = rows[i].Icon;
    if (icon >= 0 && icon < kGridIcons) {
      StringGrid1->SetRowIcon(r, icons[static_cast<std::size_t>(icon)]);
    }
  }
}

// Replaces the cache and refills the grid; pointers from SelectedEvent are invalid afterwards.
// With a ReloadEvents hook the loading is left to the hook, otherwise the table is read here.
void TFormEdit::Reload() {
  if (hooks_.ReloadEvents) {
    hooks_.ReloadEvents();
  } else {
    TEventLoad load = LoadEvents(host_.Events, host_.CalendarName);
    host_.EventCache = std::move(load.Events);
    // The stamp changes only when the load delivered one; otherwise the earlier stamp stays.
    if (load.Stamp) host_.EventTableStamp = *load.Stamp;
  }
  FillGrid();
}

// Keeps the user's place after a reload. With five events and the last one deleted, the selected
// row 5 is limited to the new last row, 4.
void TFormEdit::RestoreRows(int top, int selected) {
  StringGrid1->SetTopRow(top);
  StringGrid1->SetRow(std::min(selected, StringGrid1->RowCount() - 1));
}

// A plain click just moves the selection. While editing, it makes the clicked event the one being
// edited; in copy mode it fills the controls from that event.
void TFormEdit::StringGrid1Click() {
  if (!editing_ && !copy_mode_) return;
  try {
    const TEventCacheRec* event = SelectedEvent();
    if (event == nullptr) return;
    // A copy is needed because ReportStale loads the cache again, which would leave the pointer
    // dangling.
    const TEventCacheRec seen = *event;
    if (editing_) {
      // The table lock is ours, but the list may be older than the record.
      const TEventWriteResult r = CheckEvent(host_.Events, seen);
      if (r != TEventWriteResult::Done) {
        ReportStale(r);
        return;
      }
      // Save writes over the record named here, so it has to follow the click once the record was
      // found unchanged.
      edited_ = seen;
    }
    ReadSelRec(seen);
    // One copy ends the mode. If no event was selected, the method has returned earlier and the
    // mode stays on, so the next click on an event makes the copy.
    copy_mode_ = false;
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

// Fills the controls from a record. The order matters: the category and the day come before
// ApplyCategoryRules, which reads both, and the record's own year setting comes after it, because
// the rules set a default there.
void TFormEdit::ReadSelRec(const TEventCacheRec& e) {
  loaded_ = e;
  // Set quietly because ApplyCategoryRules is called below with this record; the signal would run
  // it an extra time.
  SetRowQuietly(*ListCategory, e.Category - 1);
  event_day_ = rtl::DateOf(e.EventDate);
  ApplyCategoryRules(&e);
  DateEdit1->SetDate(ToQDate(event_day_));
  const bool yearly_count = CountsYears(e.Category);
  CheckBox2->setEnabled(yearly_count);
  CheckBox2->setChecked(yearly_count && e.UseYear);
  CheckBox3->setChecked(e.Remind);
  EditCaption->setText(ui::ToQ(e.Title));
  const TFontStyle style = FontStyleOf(e.Evtfontstyle);
  preview_font_ = {e.Evtfontname, e.Evtfontsize, FlagsOf(style),
                   static_cast<unsigned>(e.Evtfontcolor)};
  ApplyPreviewFont();
  CheckBox1->setChecked(e.ShowTime);
  GroupBox1->setVisible(e.ShowTime);
  if (e.ShowTime) {
    int hour = 0, minute = 0, second = 0, msec = 0;
    rtl::DecodeTime(e.EventDate, hour, minute, second, msec);
    // The exact minute is kept while the button shows the quarter below it: 50 checks :45. Input
    // still passes 50 unless the user touches the time controls.
    event_hour_ = hour;
    event_minute_ = minute;
    SetRowQuietly(*ListTimes, hour);
    if (QAbstractButton* b = RadioGroup1Buttons->button(std::min(minute / 15, 3))) {
      b->setChecked(true);
    }
  }
  UpdatePreviewText();
  // The same conditions made UpdatePreviewText add " #XX", so exactly those four characters are at
  // the end. With a first year of 1990 and 2020 on the calendar the text ends in " #30".
  if (yearly_count && e.UseYear) {
    QString text = LblPreview->text();
    text.chop(4);  // " #XX" becomes the count of years
    ui::ShowPlainText(*LblPreview, text + QString(" #%1").arg(host_.CurYear - e.YearInt));
  }
}

// ---- commands

bool TFormEdit::TableReadOnly() {
  if (host_.Events.CanModify()) return false;
  MessageDlgCaption("Read Only Database", "This database is set for read only.", ui::mtInformation,
                    0, ui::mbOK);
  return true;
}

// Collects all controls as they stand, including those that are hidden or do not apply to the
// category. Day is the last complete date, so callers check the date field first.
TEventInput TFormEdit::Input() const {
  TEventInput in;
  in.Category = ListCategory->currentRow() + 1;
  in.Day = event_day_;
  in.Hour = event_hour_;
  in.Minute = event_minute_;
  in.UseTime = CheckBox1->isChecked();
  in.UseYear = CheckBox2->isChecked();
  in.Remind = CheckBox3->isChecked();
  in.Week = week_digit_;
  in.Weekday = weekday_digit_;
  in.Title = ui::FromQ(EditCaption->text());
  in.FontName = preview_font_.name;
  in.FontSize = preview_font_.size;
  in.FontColor = static_cast<std::int32_t>(preview_font_.color);
  in.FontStyle = StyleOf(preview_font_.style);
  return in;
}

// Checks the table and the input, builds a record for every day, writes them together and reloads
// the list. Returning early on a check leaves the typed input in place.
void TFormEdit::BtnAddClick() {
  try {
    if (TableReadOnly()) return;
    engine::TKovrinTable& table = host_.Events;
    if (table.IsRecordLocked()) {
      SetLockShown(true);
      return;
    }
    if (EditCaption->text().isEmpty()) {
      SayCaptionNeeded();
      return;
    }
    const auto shown = DateEdit1->Date();
    if (!shown) {
      SayInvalidDate();
      return;
    }
    ui::TUpdatesSuspended frozen(this);
    // Every Add starts from the date shown; further days do not move it.
    TEventInput input = Input();
    input.Day = FromQDate(*shown);
    // The count applies only while the category allows several days; a disabled field means one.
    const int days = Spin1->isEnabled() ? Spin1->value() : 1;
    std::vector<TEventCacheRec> records;
    // All records are built before the first is written, so a day that cannot be built leaves the
    // table untouched. Day numbers run across month ends: three days from 30 January are 30
    // January, 31 January and 1 February.
    for (int k = 0; k < days; ++k) {
      TEventInput day_input = input;
      day_input.Day = input.Day + k;
      const auto record = BuildEventRecord(TEventWriter::Add, day_input);
      if (!record) {
        SayInvalidDate();
        return;
      }
      records.push_back(*record);
    }
    const TAddDaysResult added = AddEventOnDays(table, host_.CalendarName, records);
    // Some of the days may have been saved nonetheless; ReportAddNotDone sorts that out.
    if (!added.Done()) {
      ReportAddNotDone(added);  // what the user typed stays
      return;
    }
    last_sort_num_ = records.back().sortnum;
    Reload();
    LblPreview->clear();
    EditCaption->clear();
    if (static_cast<int>(host_.EventCache.size()) >= kScrollFromEvents) {
      // Looks the event up by its sort number, because after the reload its place in the list is
      // not known.
      if (const auto row = RowOfSortNum(host_.EventCache, last_sort_num_)) {
        StringGrid1->SetTopRow(*row);
        StringGrid1->SetRow(*row);
      }
    }
    modified_ = false;
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

// Locks the event before anything on screen changes. If the lock is not obtained, the window stays
// out of editing.
void TFormEdit::BtnEditClick() {
  try {
    if (TableReadOnly()) return;
    const TEventCacheRec* event = SelectedEvent();
    if (event == nullptr) return;
    const TEventCacheRec seen = *event;
    const TEventWriteResult r = LockEventForEdit(host_.Events, seen);
    if (r == TEventWriteResult::InUse) {
      // After the lock's retries the user must see why nothing happened:
      // a message that stays until dismissed (the label alone goes with
      // the next probe, which looks at the table lock and the list's row).
      ReportInUse();
      return;
    }
    if (r != TEventWriteResult::Done) {
      ReportStale(r);
      return;
    }
    // Noted directly after the lock is obtained, so that a failure in the lines below releases it
    // through ReportFailure.
    holds_lock_ = true;
    edited_ = seen;
    SetEditing(true);
    ReadSelRec(seen);
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

// Writes the edited event back. A missing date or caption, or a table in use, returns with the
// edit still open and the lock still held, so the user can correct the input and save again.
void TFormEdit::BtnSaveClick() {
  if (!editing_ || !edited_) return;
  try {
    if (!DateEdit1->Date()) {
      SayInvalidDate();
      return;
    }
    if (EditCaption->text().isEmpty()) {
      SayCaptionNeeded();
      return;
    }
    const auto record = BuildEventRecord(TEventWriter::Save, Input());
    if (!record) {
      SayInvalidDate();
      return;
    }
    ui::TWaitCursor wait;
    ui::TUpdatesSuspended frozen(this);
    // The row and the scroll position are remembered before the reload refills the grid.
    const int selected = StringGrid1->Row();
    const int top = StringGrid1->TopRow();
    // Passes both the record as the user first saw it and the new one; a result other than Done or
    // InUse is treated as a change made by someone else.
    const TEventWriteResult r = SaveEvent(host_.Events, host_.CalendarName, *edited_, *record);
    if (r == TEventWriteResult::InUse) {
      ReportInUse();
      return;
    }
    if (r != TEventWriteResult::Done) {
      ReportStale(r);
      return;
    }
    // The lock goes as soon as the record is written, so other users do not wait for the reload
    // and redraw.
    ReleaseTableLock();
    edited_.reset();
    editing_ = false;
    LblEditCap->hide();
    BtnSave->setEnabled(false);
    BtnAdd->setEnabled(true);
    BtnCopy->setEnabled(true);
    CheckBox1->setChecked(false);
    GroupBox1->hide();
    EditCaption->clear();
    LblPreview->clear();
    Reload();
    RestoreRows(top, selected);
    modified_ = false;
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

// Gives up the edit and returns the input controls to their resting state. The table is not
// written and the list is not reloaded.
void TFormEdit::BtnCancelClick() {
  CancelPendingChange(host_.Events);
  edited_.reset();
  SetEditing(false);
  EditCaption->clear();
  CheckBox1->setChecked(false);
  GroupBox1->hide();
  CheckBox3->setChecked(false);
  RadioGroup1Buttons->button(0)->setChecked(true);
  ResetTimeList();
  LblPreview->clear();
  // Must follow the clearing of the caption, which sets the flag again through EditCaptionChange.
  modified_ = false;
  LblLock->hide();
  ResetPreviewFont();
  ReleaseTableLock();
}

// Deletes the selected event after a confirmation. It needs no edit lock of this window; the
// outcome of DeleteEvent decides between a message, a reload and a redraw.
void TFormEdit::BtnDeleteClick() {
  try {
    if (TableReadOnly()) return;
    if (host_.EventCache.empty()) {
      MessageDlgCaption("Vellora", "No event to delete.", ui::mtInformation, 0, ui::mbOK);
      return;
    }
    const TEventCacheRec* event = SelectedEvent();
    if (event == nullptr) return;
    // The copy is what the user saw when asked, and it goes to DeleteEvent so that this event and
    // not a newer state of the row is meant.
    const TEventCacheRec seen = *event;
    if (MessageDlgCaption("Confirmation Request", "Deleting event, please confirm.",
                          ui::mtConfirmation, 0, ui::mbYes | ui::mbNo) != ui::mrYes) {
      return;
    }
    const int selected = StringGrid1->Row();
    const int top = StringGrid1->TopRow();
    TEventWriteResult r;
    {
      // The inner block ends the suspended painting before a message box can open over the window.
      ui::TUpdatesSuspended frozen(this);
      r = DeleteEvent(host_.Events, seen);
    }
    if (r == TEventWriteResult::RecordLocked) {
      MessageDlgCaption("Record Locked", "Record cannot be deleted, in use on the network.",
                        ui::mtError, 0, ui::mbOK);
      return;
    }
    if (r != TEventWriteResult::Done) {
      ReportStale(r);
      return;
    }
    ui::TUpdatesSuspended frozen(this);
    Reload();
    RestoreRows(top, selected);
    modified_ = false;
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
}

// Copies the selected row into the input controls at once. Nothing is written until the user
// presses Add.
void TFormEdit::BtnCopyClick() {
  copy_mode_ = true;
  StringGrid1Click();
}

void TFormEdit::BtnDoneClick() {
  // Closing redraws the month (closeEvent); a close the user refused at
  // "Exit anyway?" redraws it too.
  if (!close()) RedrawMonth();
}

void TFormEdit::RedrawMonth() {
  if (hooks_.RedisplayMonth) hooks_.RedisplayMonth();
}

void TFormEdit::Timer1Timer() {
  // During an edit the buttons belong to SetEditing. A probe that found no lock would switch Add,
  // Copy and Delete back on in the middle of it.
  if (editing_) return;
  bool locked = true;
  try {
    engine::TKovrinTable& table = host_.Events;
    locked = table.IsTableLocked() || table.IsRecordLocked();
  } catch (const std::exception&) {
    // A probe that fails leaves the changing commands off until one works.
  }
  SetLockShown(locked);
}

// ---- states

void TFormEdit::SetLockShown(bool locked) {
  for (QPushButton* b : {BtnDelete, BtnEdit, BtnCopy, BtnAdd}) b->setEnabled(!locked);
  if (!locked) GroupBox4->setEnabled(true);
  LblLock->setVisible(locked);
}

// Changes the flag, the label and the buttons, but not the lock or edited_; callers handle those
// themselves.
void TFormEdit::SetEditing(bool editing) {
  editing_ = editing;
  LblEditCap->setVisible(editing);
  BtnSave->setEnabled(editing);
  BtnCancel->setEnabled(editing);
  for (QPushButton* b : {BtnAdd, BtnCopy, BtnDelete}) b->setEnabled(!editing);
}

// May be called at any time, since it does nothing unless this window holds the lock. The
// destructor uses it too, so exceptions from the unlock must not leave it.
void TFormEdit::ReleaseTableLock() {
  if (!holds_lock_) return;
  // Cleared before the unlock, so that a failed attempt is not repeated by a later call.
  holds_lock_ = false;
  engine::TKovrinTable& table = host_.Events;
  try {
    if (table.Active()) table.UnlockTable();
  } catch (const std::exception&) {
    // Closing the table frees the lock in any case.
  }
}

// Ends the edit because the record it was based on no longer matches the table. The lock is
// released before the message opens, so other users are not held up while it waits for an answer.
void TFormEdit::ReportStale(TEventWriteResult result) {
  ReleaseTableLock();
  edited_.reset();
  if (editing_) SetEditing(false);
  MessageDlgCaption("Event Changed",
                    result == TEventWriteResult::Gone
                        ? "The event was deleted by another user. The list is shown again."
                        : "The event was changed by another user. The list is shown again.",
                    ui::mtInformation, 0, ui::mbOK);
  ui::TUpdatesSuspended frozen(this);
  Reload();
}

// Reports and changes nothing else, so an edit under way and the typed input remain.
void TFormEdit::ReportInUse() {
  LblLock->show();
  MessageDlgCaption("Database In Use",
                    "The event list is in use on the network. Please try again in a moment.",
                    ui::mtInformation, 0, ui::mbOK);
}

// Handles an Add that did not save all its days, in three cases: a failure with its text, a table
// in use with nothing saved, and a table in use after some days were saved. Afterwards the list
// and the month are brought up to date.
void TFormEdit::ReportAddNotDone(const TAddDaysResult& added) {
  const std::string stands = AddDaysMessage(added, host_.FormatSettings);
  if (added.Failure) {
    std::string what;
    try {
      // The failure was stored as an exception pointer; throwing it again is the way to reach its
      // text.
      std::rethrow_exception(added.Failure);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown failure";
    }
    MessageDlgCaption("Database Error",
                      "The event database could not be read or written:\n" + what + "\n\n" + stands,
                      ui::mtError, 0, ui::mbOK);
  } else if (added.Kept.empty()) {
    ReportInUse();
  } else {
    LblLock->show();
    MessageDlgCaption("Database In Use", "The event list is in use on the network.\n\n" + stands,
                      ui::mtInformation, 0, ui::mbOK);
  }
  // Moves the input on to the days still missing. If five days from 10 June were asked for and 10
  // and 11 June were kept, the date becomes 12 June and the count 3.
  if (!added.Kept.empty()) {
    // The next Add saves the days that are missing, as the message says.
    DateEdit1->SetDate(ToQDate(rtl::DateOf(added.Kept.back().EventDate) + 1));
    Spin1->setValue(added.Days - static_cast<int>(added.Kept.size()));
  }
  // The list and the month show at once what stands. While the table
  // cannot be read (a failed write-back waits for room to be settled), the
  // list is the one shown before with the days kept.
  TEventLoad load;
  try {
    load = LoadEvents(host_.Events, host_.CalendarName);
  } catch (const std::exception&) {
    // The value only marks the load as failed, so that a thrown error and a corrupt item take the
    // same branch below.
    load.CorruptItem = 0;
  }
  if (load.CorruptItem) {
    host_.EventCache = WithEvents(host_.EventCache, added.Kept);
  } else {
    host_.EventCache = std::move(load.Events);
    if (load.Stamp) host_.EventTableStamp = *load.Stamp;
  }
  FillGrid();
  if (hooks_.RedisplayMonth) hooks_.RedisplayMonth();
}

void TFormEdit::ReportFailure(const std::exception& error) {
  // A table that cannot be read or written (a full disk, a share gone) is
  // the user's to know of, and no reason to end the program: what was
  // saved stays, the edit under way is given up, and every command keeps
  // working. The list is not read again here: the table may not be
  // readable until there is room to settle what the failed write left, and
  // the next successful command or refresh reads it.
  MessageDlgCaption("Database Error",
                    "The event database could not be read or written:\n" +
                        std::string(error.what()) +
                        "\n\nEvents saved before stay saved; please try again.",
                    ui::mtError, 0, ui::mbOK);
  ReleaseTableLock();
  CancelPendingChange(host_.Events);
  edited_.reset();
  // Called only when an edit was open, because SetEditing(false) also switches on Add, Copy and
  // Delete, which a lock probe may have switched off.
  if (editing_) SetEditing(false);
  modified_ = false;
}

// ---- closing

bool TFormEdit::FormCloseQuery() {
  // Settings that cannot be written are reported but do not keep the window from closing.
  try {
    ui::TSettingsStore settings;
    settings.WriteInteger("Editor Left", std::max(0, x()));
    settings.WriteInteger("Editor Top", std::max(0, y()));
  } catch (const ui::ESettingsError& e) {
    ui::Dialogs().ShowMessage(e.what());
  }
  if (modified_ && MessageDlgCaption("Event Not Saved", "Exit anyway?", ui::mtConfirmation, 0,
                                     ui::mbYes | ui::mbNo) != ui::mrYes) {
    return false;
  }
  // A change begun in the table is dropped while the lock is still held, then the lock is given
  // back and the probing stops.
  CancelPendingChange(host_.Events);
  ReleaseTableLock();
  Timer1->stop();
  return true;
}

void TFormEdit::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  // However the window closes (Done, Esc, its close box), the month shows
  // the events as they now are: the cache was reloaded after every change.
  RedrawMonth();
}

// QDialog would answer Esc by rejecting the dialog; calling close instead lets FormCloseQuery ask
// and refuse.
void TFormEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Esc leaves the window as its close box does: an edit under way is
    // given up, after "Exit anyway?" when something was changed.
    event->accept();
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFormEdit::contextMenuEvent(QContextMenuEvent* event) {
  PopupMenu1->exec(event->globalPos());
}

void ShowEventEditor(TEventEditorHost host, TEventEditorHooks hooks, QWidget* parent) {
  // Day 0 means no day is chosen, and the window does not open.
  if (host.CurDay == 0) return;
  const int last_day = rtl::DaysInMonth(host.CurYear, host.CurMonth);
  // A day beyond the end of the month becomes its last day: 31 in April becomes 30. This must
  // happen before host is moved into the window.
  if (host.CurDay > last_day) host.CurDay = static_cast<std::uint16_t>(last_day);
  TFormEdit editor(std::move(host), std::move(hooks), parent);
  // Runs modally and returns once the window is closed; the destructor then releases a lock that
  // is still held.
  editor.exec();
}

}  // namespace vellora::app
