/*
 * Lets the user choose which calendar the program shows, keep the list of calendar names and set
 * the font for alternate captions. The list box is the working copy of the list: the handlers
 * change it first, and StoreList then writes its names without the main calendar. Choosing a name
 * runs SwitchTo, which reads the new calendar separately before it filters the open tables and
 * hands the events, their stamp and the name to the shared context. Renaming changes the tables
 * before the list. In network mode the names can be selected but not edited.
 */
#include "app/windows/alt_calendars_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>

#include "app/units/event_record.h"
#include "app/units/help_hook.h"
#include "app/units/message_dlg.h"
#include "engine/kovrin_table.h"
#include "platform/ui/buttons.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/ui_guards.h"

namespace vellora::app {

namespace {

constexpr int kClientWidth = 529;
constexpr int kClientHeight = 263;
constexpr int kHelpContext = 140;
// Counts characters in the entry field, whereas CheckCalendarName also holds a name to a size in
// bytes. A text that fits the field can therefore still be refused as too long.
constexpr int kEntryMaxLength = 60;
constexpr int kAltFontMaxSize = 20;

QLabel* Label(QWidget* parent, const char* name, const char* caption, const QRect& geometry) {
  auto* l = new QLabel(caption, parent);
  l->setObjectName(name);
  l->setGeometry(geometry);
  return l;
}

}  // namespace

// Blocks until the window closes; changes reach the caller through the context and its callbacks,
// not through a result.
void ShowAltCalendars(const TAltCalendarsContext& context, QWidget* parent) {
  TFormCalSel form(context, parent);
  form.exec();
}

TFormCalSel::TFormCalSel(TAltCalendarsContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
  // The widgets must exist before the mode is shown in them, and files_ must be set before
  // LoadList, which takes its path from there.
  BuildForm();
  // FormCreate.
  const bool force_network = ui::TSettingsStore().ReadBool(kNetworkListSetting, false);
  files_ = CalendarListFiles(context_.ProgramFolder, context_.DatabasePath, force_network);
  NetworkMode = files_.Network;
  if (NetworkMode) {
    ui::ShowPlainText(*Panel1, context_.CalendarName + " (Network)");
    // Disabling the group disables the entry field and the three edit buttons in it. The handlers
    // test NetworkMode as well, so a direct call changes nothing either.
    GroupBox1->setEnabled(false);
  } else {
    ui::ShowPlainText(*Panel1, context_.CalendarName);
  }
  LoadList();
}

TFormCalSel::~TFormCalSel() = default;

void TFormCalSel::BuildForm() {
  setObjectName("FormCalSel");
  setWindowTitle("Alternate Calendars");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setFixedSize(kClientWidth, kClientHeight);

  GroupBox2 = new QGroupBox("Select Calendar", this);
  GroupBox2->setObjectName("GroupBox2");
  GroupBox2->setGeometry(8, 8, 252, 247);
  Label3 = Label(GroupBox2, "Label3", "Current Calendar", QRect(12, 22, 228, 16));
  Panel1 = Label(GroupBox2, "Panel1", "", QRect(12, 40, 228, 24));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setAlignment(Qt::AlignCenter);
  Label1 = Label(GroupBox2, "Label1", "Calendar Names", QRect(12, 72, 228, 16));
  CalListBox = new QListWidget(GroupBox2);
  CalListBox->setObjectName("CalListBox");
  CalListBox->setGeometry(12, 90, 228, 112);
  // With sorting on, the main calendar need not be the first row, and a row number can change when
  // a name is added. The code therefore goes by names or by the current item, never by a fixed
  // row.
  CalListBox->setSortingEnabled(true);
  BtnSelect = ui::MakeButton<QPushButton>(GroupBox2, "Se&lect", "Select Alternate Calendar",
                                          QRect(12, 210, 108, 28), "BtnSelect");
  SBtnFont =
      ui::MakeButton<QPushButton>(GroupBox2, "Fonts", "Select Alternate Calendar Caption Font",
                                  QRect(132, 210, 108, 28), "SBtnFont");

  GroupBox1 = new QGroupBox("Add/Edit Alternate Calendar Names", this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(268, 8, 253, 128);
  Label2 = Label(GroupBox1, "Label2", "Name Entry", QRect(12, 24, 229, 16));
  EditCalType = new QLineEdit(GroupBox1);
  EditCalType->setObjectName("EditCalType");
  EditCalType->setGeometry(12, 42, 229, 24);
  EditCalType->setMaxLength(kEntryMaxLength);
  EditCalType->setToolTip("Enter Family Member Names");
  BtnAdd = ui::MakeButton<QPushButton>(GroupBox1, "&Add", "Add New Calendar", QRect(12, 84, 71, 28),
                                       "BtnAdd");
  BtnDelete = ui::MakeButton<QPushButton>(GroupBox1, "&Delete", "Delete Selected Calendar",
                                          QRect(91, 84, 71, 28), "BtnDelete");
  BtnSave = ui::MakeButton<QPushButton>(GroupBox1, "&Save", "Edit Selected Calendar Name",
                                        QRect(170, 84, 71, 28), "BtnSave");
  // With no text and no selection there is nothing to act on; EditCalTypeChange enables the
  // buttons from then on.
  for (QPushButton* b : {BtnAdd, BtnDelete, BtnSave}) b->setEnabled(false);

  Panel2 = Label(this, "Panel2", "Click F1 for Alternate Calendar Help", QRect(268, 146, 253, 30));
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel2->setAlignment(Qt::AlignCenter);
  BtnClose = ui::MakeButton<QPushButton>(this, "&Close", "", QRect(349, 219, 91, 28), "BtnClose");

  // The signals are connected after all widgets exist, as the handlers reach across several of
  // them: a new row changes EditCalType, whose change in turn sets the buttons.
  connect(CalListBox, &QListWidget::currentRowChanged, this, &TFormCalSel::CalListBoxClick);
  connect(EditCalType, &QLineEdit::textChanged, this, &TFormCalSel::EditCalTypeChange);
  connect(BtnAdd, &QPushButton::clicked, this, &TFormCalSel::ButtonAddClick);
  connect(BtnDelete, &QPushButton::clicked, this, &TFormCalSel::ButtonDeleteClick);
  connect(BtnSave, &QPushButton::clicked, this, &TFormCalSel::ButtonSaveClick);
  connect(BtnSelect, &QPushButton::clicked, this, &TFormCalSel::BtnSelectClick);
  connect(SBtnFont, &QPushButton::clicked, this, &TFormCalSel::SBtnFontClick);
  connect(BtnClose, &QPushButton::clicked, this, &TFormCalSel::BtnCloseClick);
  const auto show_help = [] {
    bool call_help = true;
    HelpHook(HELP_CONTEXT, kHelpContext, call_help);
  };
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, show_help);
  // The strip looks like a button, and works like one.
  Panel2->setCursor(Qt::PointingHandCursor);
  ui::OnMousePress(Panel2, show_help);
}

void TFormCalSel::LoadList() {
  // Added outside the try, so the main calendar can be chosen even if the file cannot be read.
  // ReadCalendarList returns the complete list before the loop adds a name, so a failure in
  // reading leaves no partial list.
  CalListBox->addItem(kMainCalendar);
  try {
    for (const std::string& name : ReadCalendarList(files_.ReadPath())) {
      CalListBox->addItem(QString::fromStdString(name));
    }
  } catch (const std::exception& e) {
    ui::Dialogs().ShowMessage(e.what());
  }
}

std::vector<std::string> TFormCalSel::ListedNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < CalListBox->count(); ++i) {
    names.push_back(CalListBox->item(i)->text().toStdString());
  }
  return names;
}

// The main calendar is in the box for choosing only; LoadList adds it each time, so writing it to
// the file would list it twice.
std::vector<std::string> TFormCalSel::StoredNames() const {
  std::vector<std::string> names;
  for (std::string& name : ListedNames()) {
    if (name != kMainCalendar) names.push_back(std::move(name));
  }
  return names;
}

bool TFormCalSel::SelectName(const std::string& name) {
  const QList<QListWidgetItem*> found = CalListBox->findItems(
      QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found.isEmpty()) return false;
  CalListBox->setCurrentItem(found.front());
  return true;
}

// An empty result means that no row is current; the handlers use it as their sign to do nothing.
std::string TFormCalSel::SelectedName() const {
  const QListWidgetItem* item = CalListBox->currentItem();
  return item != nullptr ? item->text().toStdString() : std::string();
}

// Writes what the list box holds at this moment, so callers change the box first. On false, adding
// and deleting undo that change, while renaming keeps it because the tables have already been
// changed.
bool TFormCalSel::StoreList() {
  try {
    StoreCalendarList(files_, StoredNames());
    return true;
  } catch (const std::exception& e) {
    MessageDlgCaption("Calendar List Not Saved", e.what(), ui::mtError, 0, ui::mbOK);
    return false;
  }
}

// Returns the trimmed name, or an empty one when the caller must stop. Adding passes "" for
// renamed, renaming passes the old name. A name found empty ends without a message; one that is
// too long or listed already is explained first.
std::string TFormCalSel::CheckedEntry(const std::string& renamed) {
  const std::string name = TrimCalendarName(EditCalType->text().toStdString());
  switch (CheckCalendarName(name, ListedNames(), renamed)) {
    case TNameCheck::Ok:
      return name;
    case TNameCheck::Empty:
      return {};
    case TNameCheck::TooLong:
      MessageDlgCaption("Calendar Name",
                        "The calendar name is too long: a name holds at most " +
                            std::to_string(kTypeFieldSize) +
                            " bytes (a letter outside A to Z takes two or more).",
                        ui::mtInformation, kHelpContext, ui::mbOK);
      return {};
    case TNameCheck::Listed:
      MessageDlgCaption("Calendar Name", "A calendar named \"" + name + "\" is listed already.",
                        ui::mtInformation, kHelpContext, ui::mbOK);
      return {};
  }
  return {};
}

// ---- handlers

void TFormCalSel::CalListBoxClick() {
  const std::string name = SelectedName();
  // The main calendar cannot be renamed or deleted, so its row empties the field instead of
  // offering its name. The change of text then makes EditCalTypeChange disable the edit buttons.
  EditCalType->setText(name == kMainCalendar ? QString() : QString::fromStdString(name));
}

void TFormCalSel::EditCalTypeChange() {
  if (NetworkMode) return;
  // Looks at the raw text, so a few spaces enable Add, and CheckedEntry judges the trimmed name
  // later. With the main calendar selected, typing "Work" enables Add alone; with another calendar
  // selected, Save and Delete are enabled too.
  const bool text = !EditCalType->text().isEmpty();
  const std::string selected = SelectedName();
  const bool other = !selected.empty() && selected != kMainCalendar;
  BtnAdd->setEnabled(text);
  BtnSave->setEnabled(text && other);
  BtnDelete->setEnabled(text && other);
}

void TFormCalSel::ButtonAddClick() {
  if (NetworkMode || EditCalType->text().isEmpty()) return;
  const std::string name = CheckedEntry("");
  if (name.empty()) return;
  CalListBox->addItem(QString::fromStdString(name));
  // The name must already be in the box, since StoreList takes the names from there. If writing
  // fails, the item is deleted, which also takes it out of the box, so that the window does not
  // show a name the file lacks.
  if (!StoreList()) {
    delete CalListBox->findItems(QString::fromStdString(name), Qt::MatchExactly).front();
    return;
  }
  EditCalType->clear();
}

void TFormCalSel::ButtonDeleteClick() {
  const std::string name = SelectedName();
  if (NetworkMode || name.empty() || name == kMainCalendar) return;
  if (MessageDlgCaption("Deleting Name", "Deleting calendar type, please confirm.",
                        ui::mtConfirmation, 0, ui::mbOK | ui::mbCancel) != ui::mrOk) {
    return;
  }
  // The calendar's records stay in the tables: adding the name again
  // brings them back.
  std::unique_ptr<QListWidgetItem> removed(CalListBox->takeItem(CalListBox->currentRow()));
  // takeItem has passed the item to removed. On failure release hands it back to the list box,
  // which owns it again and sorts it into place; on success the pointer frees it at the end of the
  // function.
  if (!StoreList()) {
    CalListBox->addItem(removed.release());
    return;
  }
  EditCalType->clear();
}

void TFormCalSel::ButtonSaveClick() {
  const std::string old_name = SelectedName();
  if (NetworkMode || EditCalType->text().isEmpty() || old_name.empty() ||
      old_name == kMainCalendar) {
    return;
  }
  const std::string new_name = CheckedEntry(old_name);
  if (new_name.empty()) return;
  if (MessageDlgCaption("Editing Calendar Name", "Save changes to alternate calendar name?",
                        ui::mtConfirmation, kHelpContext, ui::mbYes | ui::mbNo) != ui::mrYes) {
    return;
  }
  // Asked before the tables are touched, so a read-only database ends here with neither the tables
  // nor the list changed.
  if (context_.ReadOnly) {
    MessageDlgCaption("Read Only Database", "This database is set for read only.",
                      ui::mtInformation, 0, ui::mbOK);
    return;
  }
  TRenameOutcome outcome = TRenameOutcome::InUse;
  try {
    ui::TWaitCursor wait;
    outcome = RenameCalendarType(context_.Tables, old_name, new_name, context_.CalendarName);
  } catch (const std::exception& e) {
    // Whatever state the tables were left in, the events are read again afterwards, so that the
    // month shown matches them. The list box still has the old name.
    MessageDlgCaption("Calendar Not Renamed",
                      std::string("The calendar could not be renamed.\n\n") + e.what(), ui::mtError,
                      0, ui::mbOK);
    (void)ReloadEventCache();  // a failed reload was reported
    return;
  }
  if (outcome == TRenameOutcome::InUse) {
    MessageDlgCaption("Database In Use",
                      "Another user is working with this calendar's events, notes or gray days. "
                      "Nothing was renamed; please try again later.",
                      ui::mtWarning, 0, ui::mbOK);
    // A refusal leaves tables, list and cache as they were, and the text stays in the field for
    // another try.
    return;
  }
  // The list is written last: it never names a calendar the tables do not
  // hold yet.
  CalListBox->currentItem()->setText(QString::fromStdString(new_name));
  CalListBox->sortItems();
  // The tables hold the new name already: a list that could not be
  // written was reported, and the window goes on with the new name.
  (void)StoreList();
  EditCalType->clear();
  // If the calendar shown is the renamed one, its filters still look for the old name, so it is
  // selected anew: renaming "Work" to "Office" while "Work" is shown switches to "Office" and
  // closes the window. Renaming another calendar just reloads the events and leaves the window
  // open.
  if (old_name == context_.CalendarName) {
    SelectName(new_name);
    BtnSelectClick();
  } else {
    (void)ReloadEventCache();  // a failed reload was reported
  }
}

void TFormCalSel::BtnSelectClick() {
  const std::string name = SelectedName();
  if (name.empty()) return;
  // A failed switch has shown its message, and the window stays open for another choice; only a
  // complete switch closes it.
  if (!SwitchTo(name)) return;
  ui::ShowPlainText(*Panel1, name);
  accept();
}

bool TFormCalSel::SwitchTo(const std::string& name) {
  TCalendarOpenOptions options;
  options.folder = context_.DatabasePath;
  options.calendar_name = name;
  options.read_only = true;
  options.format_settings = context_.FormatSettings;
  // Read the new calendar beside the open tables first: the tables and
  // the cache the month is drawn from change only once it could be read.
  TEventLoad load;
  try {
    ui::TWaitCursor wait;
    // A table of its own, closed off from those in context_: if the open or the load fails, the
    // calendar on the screen is not affected.
    engine::TKovrinTable events;
    ConfigureCalendarTable(events);
    OpenCalendarTable(events, TCalendarTable::Event, options);
    load = LoadEvents(events, name);
  } catch (const std::exception&) {
    // Marks the load as failed, so an exception ends in the same test and message as a corrupt
    // item. The wait cursor has gone by then, because it belongs to the try block.
    load.CorruptItem = 0;
  }
  if (load.CorruptItem || !load.Stamp) {
    ui::Dialogs().ShowMessage("Database read failure");
    return false;
  }
  try {
    ui::TWaitCursor wait;
    // Opened only to find out whether it can be; nothing is read from it, and it goes at the end
    // of the block. A failure here still comes before the shared tables are changed.
    engine::TKovrinTable gray;
    ConfigureCalendarTable(gray);
    OpenCalendarTable(gray, TCalendarTable::Gray, options);
  } catch (const std::exception&) {
    ui::Dialogs().ShowMessage("Gray Data read failure");
    return false;
  }
  // Kept for the way back: if the second of three filters fails, the first already shows the new
  // calendar. All three are then put back, each in its own try, so that one broken table does not
  // keep the others from returning.
  const std::string previous = context_.CalendarName;
  try {
    for (TCalendarTable which :
         {TCalendarTable::Event, TCalendarTable::Notes, TCalendarTable::Gray}) {
      SetCalendarFilter(context_.Tables.Table(which), name);
    }
  } catch (const std::exception&) {
    for (TCalendarTable which :
         {TCalendarTable::Event, TCalendarTable::Notes, TCalendarTable::Gray}) {
      try {
        SetCalendarFilter(context_.Tables.Table(which), previous);
      } catch (const std::exception&) {
        // The table broke under us; the refresh reports it.
      }
    }
    ui::Dialogs().ShowMessage("Database read failure");
    return false;
  }
  // From here on nothing returns false. Name, events and stamp are set together before
  // RedisplayMonth runs, since the month is drawn from the cache; calling it earlier would draw
  // the previous calendar's events.
  context_.CalendarName = name;
  context_.EventCache = std::move(load.Events);
  context_.EventTableStamp = *load.Stamp;
  if (context_.RedisplayMonth) context_.RedisplayMonth();
  if (context_.CalendarSwitched) context_.CalendarSwitched(name);
  return true;
}

// Reads through the open event table with the current calendar name, unlike SwitchTo, which opens
// a table of its own. When the read fails, the old cache and stamp stay and the month is not
// redrawn.
bool TFormCalSel::ReloadEventCache() {
  TEventLoad load;
  try {
    ui::TWaitCursor wait;
    load = LoadEvents(context_.Tables.Table1, context_.CalendarName);
  } catch (const std::exception&) {
    load.CorruptItem = 0;
  }
  if (load.CorruptItem || !load.Stamp) {
    ui::Dialogs().ShowMessage("Database read failure");
    return false;
  }
  context_.EventCache = std::move(load.Events);
  context_.EventTableStamp = *load.Stamp;
  if (context_.RedisplayMonth) context_.RedisplayMonth();
  return true;
}

void TFormCalSel::SBtnFontClick() {
  // The settings are changed only after a choice; a cancelled dialog leaves them alone. Colour and
  // style go through conversions in both directions, so both must stay in step. The font is
  // applied at once, whether or not a calendar is selected afterwards.
  TAppSettings& s = context_.Settings;
  ui::TFontRequest request;
  request.initial.name = s.AltFontName;
  request.initial.size = s.AltFontSize;
  request.initial.color = static_cast<unsigned>(s.AltFontColor);
  request.initial.style = FontStylesOfCode(s.AltFontStyle);
  request.max_size = kAltFontMaxSize;
  request.show_effects = true;
  request.help_context = kHelpContext;
  const std::optional<ui::TFontChoice> choice = ui::Dialogs().ChooseFont(request);
  if (!choice) return;
  s.AltFontSize = choice->size;
  s.AltFontName = choice->name;
  s.AltFontColor = static_cast<int>(choice->color);
  s.AltFontStyle = FontStyleCode(choice->style);
  if (context_.ApplyAltFont) context_.ApplyAltFont();
}

void TFormCalSel::BtnCloseClick() {
  // There is nothing left to save or undo: names are written as they are changed, and the calendar
  // shown stays as it is.
  close();
}

}  // namespace vellora::app
