// The event editor driven headless through its controls, on an event table
// made and opened as the main window does in a folder of its own, with
// scripted dialogs; the other user is a second process (the table utility).
#include "app/windows/event_editor.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/units/calendar_tables.h"
#include "app/units/refresh_guard.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/date_edit_popup.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
#include "tests/platform/ui/dialogs/dialog_driver.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

using rtl::EncodeDate;
using ui::FakeDialogService;

class EventEditorTest : public testing::HomeFolderTest {
 protected:
  void SetUp() override {
    HomeFolderTest::SetUp();
    std::filesystem::create_directories(ProgramFolder());
    state_ = std::make_unique<TCalendarState>();
    state_->ProgramFolder = ProgramFolder();
    state_->DatabasePath = ProgramFolder();
    MakeCalendarTable(Table(), TCalendarTable::Event, state_->DatabasePath);
    TCalendarOpenOptions options;
    options.folder = state_->DatabasePath;
    OpenCalendarTable(Table(), TCalendarTable::Event, options);
    // Lock waits of the other user's kind stay short in tests.
    Table().SetLockRetryCount(2);
    Table().SetLockWaitTime(20);
  }
  void TearDown() override {
    editor_.reset();
    state_.reset();
    HomeFolderTest::TearDown();
  }

  engine::TKovrinTable& Table() { return state_->Tables.Table1; }
  std::string EventPath() { return state_->DatabasePath + "event.dat"; }

  // Writes an event as the editor's Add would, into any calendar.
  void Put(int category, TDateTime day, const std::string& title,
           const std::string& calendar = "Main", bool use_year = false) {
    TEventInput in;
    in.UseYear = use_year;
    in.Category = category;
    in.Day = day;
    in.Title = title;
    const auto e = BuildEventRecord(TEventWriter::Add, in);
    ASSERT_TRUE(e);
    ASSERT_EQ(AppendEvent(Table(), calendar, *e), TEventWriteResult::Done);
  }
  void PutDays(int count, const std::string& calendar = "Main") {
    for (int i = 0; i < count; ++i) {
      Put(kOneTime, EncodeDate(2024, 1, 1) + i, "Event " + std::to_string(i), calendar);
    }
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const auto& e : LoadEvents(Table(), "Main").Events) titles.push_back(e.Title);
    return titles;
  }
  // Opens the editor on a day as the main window would.
  TFormEdit& Open(int year, int month, int day, TEventEditorHooks hooks = {}) {
    state_->EventCache = LoadEvents(Table(), "Main").Events;
    state_->CurYear = static_cast<std::uint16_t>(year);
    state_->CurMonth = static_cast<std::uint16_t>(month);
    state_->CurDay = static_cast<std::uint16_t>(day);
    editor_ = std::make_unique<TFormEdit>(EventEditorHostOf(*state_), std::move(hooks));
    editor_->show();
    return *editor_;
  }
  std::string Cell(int col, int row) { return editor_->StringGrid1->Cells(col, row).toStdString(); }

  FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeHelpService help_;
  ui::HelpSeam::Override use_help_{help_};
  ui::TFixedClock clock_{EncodeDate(2024, 2, 14) + 0.5};
  ui::ClockSeam::Override use_clock_{clock_};
  std::unique_ptr<TCalendarState> state_;
  std::unique_ptr<TFormEdit> editor_;
};

TEST_F(EventEditorTest, OpensOnTheDaysAnnualEventWithOneRowPerEvent) {
  Put(kOneTime, EncodeDate(2024, 2, 1), "first");
  Put(kAnnualA, EncodeDate(2020, 2, 14), "valentine");
  Put(kOneTime, EncodeDate(2024, 3, 1), "march");
  TFormEdit& e = Open(2024, 2, 14);
  EXPECT_EQ(e.windowTitle().toStdString(),
            "Event List - " + Folder() + "data/vellora/event.dat - Main");
  EXPECT_EQ(e.StringGrid1->RowCount(), 4);
  EXPECT_EQ(Cell(4, e.StringGrid1->Row()), "  valentine");
  EXPECT_EQ(Cell(0, 2), "  Feb 14, 2020");
  EXPECT_EQ(e.ListCategory->currentItem()->text().toStdString(), "One Time");
  EXPECT_EQ(e.DateEdit1->Text().toStdString(), "02/14/2024");
  EXPECT_FALSE(e.LblLock->isVisible());
  EXPECT_TRUE(RefreshPaused());
  // A grid click outside editing and copying only selects.
  e.StringGrid1->SetRow(1);
  e.StringGrid1Click();
  EXPECT_TRUE(e.EditCaption->text().isEmpty());
  // Sp. Monthly and Weekly take week and weekday from the chosen date
  // (14 February 2024 is the second Wednesday) when no such event is loaded.
  e.ListCategory->setCurrentRow(kSpecialMonthly - 1);
  e.ListCategoryClick();
  EXPECT_EQ(e.WeekDigit(), 1);
  EXPECT_EQ(e.WeekdayDigit(), 3);
  EXPECT_TRUE(e.GroupBox3->isVisible());
  EXPECT_EQ(e.GroupBox3->title().toStdString(), "Select Week and Day");
  e.ListCategory->setCurrentRow(kWeekly - 1);
  e.ListCategoryClick();
  EXPECT_EQ(e.GroupBox3->title().toStdString(), "Select Day of Week");
  EXPECT_EQ(e.WeekdayDigit(), 3);
  editor_.reset();
  EXPECT_FALSE(RefreshPaused());
}

// The main window's Edit command opens on the day last pointed at; a day
// past the end of the displayed month (the month changed under it) opens
// on the month's last day and stays there.
TEST_F(EventEditorTest, TheEditCommandOpensOnADayOfTheDisplayedMonth) {
  state_->CurYear = 2024;
  state_->CurMonth = 2;
  state_->CurDay = 31;
  std::string shown;
  {
    ui::TDialogDriver driver({[&](QDialog& d) {
      auto* e = qobject_cast<TFormEdit*>(&d);
      ASSERT_NE(e, nullptr);
      shown = e->DateEdit1->Text().toStdString();
      e->close();
    }});
    ShowEventEditor(EventEditorHostOf(*state_));
  }
  EXPECT_EQ(shown, "02/29/2024");
  EXPECT_EQ(state_->CurDay, 29);
}

TEST_F(EventEditorTest, AddRefusesAnEmptyCaptionAndStartsEachAddFromTheShownDate) {
  TFormEdit& e = Open(2024, 2, 14);
  dialogs_.Answer(ui::mrOk);
  e.BtnAddClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Please enter a caption."});
  EXPECT_TRUE(Titles().empty());

  e.DateEdit1->SetText("02/20/2024");
  e.EditCaption->setText("Trip");
  e.Spin1->setValue(3);
  e.BtnAddClick();
  EXPECT_EQ(e.DateEdit1->Text().toStdString(), "02/20/2024");
  e.Spin1->setValue(1);
  e.EditCaption->setText("Next");
  e.BtnAddClick();
  std::vector<std::string> days;
  for (const auto& ev : state_->EventCache) days.push_back(ev.DayStr + " " + ev.Title);
  EXPECT_EQ(days, (std::vector<std::string>{"20 Trip", "20 Next", "21 Trip", "22 Trip"}));
  EXPECT_EQ(e.StringGrid1->RowCount(), 5);
  EXPECT_FALSE(e.Modified());
  EXPECT_EQ(dialogs_.Requests().size(), 1u);
}

// A pasted caption with tabs, a bell, an escape and line breaks is one line
// in the edit, the preview and the stored record.
TEST_F(EventEditorTest, ControlCharactersAreDroppedFromACaptionOnEntry) {
  TFormEdit& e = Open(2024, 2, 14);
  e.EditCaption->setText("Dentist\tDr\x07 Lee\x1B\r\nat two");
  EXPECT_EQ(e.EditCaption->text().toStdString(), "DentistDr Leeat two");
  EXPECT_EQ(e.LblPreview->text().toStdString(), "DentistDr Leeat two");
  e.BtnAddClick();
  EXPECT_EQ(Titles(), std::vector<std::string>{"DentistDr Leeat two"});
}

TEST_F(EventEditorTest, AddScrollsToTheNewEventFromElevenEventsOfThisCalendarOn) {
  PutDays(9);
  PutDays(20, "Other");
  TFormEdit& e = Open(2024, 2, 14);
  e.StringGrid1->SetRow(3);
  e.DateEdit1->SetText("12/31/2024");  // sorts last
  e.EditCaption->setText("tenth");
  e.BtnAddClick();
  EXPECT_EQ(state_->EventCache.size(), 10u);
  EXPECT_EQ(e.StringGrid1->Row(), 3);  // left as filled
  e.EditCaption->setText("eleventh");
  e.DateEdit1->SetText("06/15/2024");
  e.BtnAddClick();
  ASSERT_EQ(state_->EventCache.size(), 11u);
  EXPECT_EQ(e.StringGrid1->Row(), 10);
  EXPECT_EQ(Cell(4, 10), "  eleventh");
}

TEST_F(EventEditorTest, SaveChangesTheChosenRecordAndKeepsTopAndSelectedRows) {
  PutDays(40);
  TFormEdit& e = Open(2024, 2, 14);
  e.StringGrid1->SetTopRow(15);
  e.StringGrid1->SetRow(20);
  const int top = e.StringGrid1->TopRow();
  e.BtnEditClick();
  ASSERT_TRUE(e.Editing());
  EXPECT_TRUE(e.HoldsTableLock());
  EXPECT_EQ(e.EditCaption->text().toStdString(), "Event 19");
  EXPECT_TRUE(e.LblEditCap->isVisible());
  EXPECT_FALSE(e.BtnAdd->isEnabled());
  e.EditCaption->setText("Changed");
  e.BtnSaveClick();
  EXPECT_FALSE(e.Editing());
  EXPECT_FALSE(e.HoldsTableLock());
  EXPECT_EQ(e.StringGrid1->TopRow(), top);
  EXPECT_EQ(e.StringGrid1->Row(), 20);
  EXPECT_EQ(Titles()[19], "Changed");
  EXPECT_EQ(Titles().size(), 40u);
  // Save outside editing does nothing; so do Edit and Delete without an event.
  e.BtnSaveClick();
  EXPECT_TRUE(dialogs_.Requests().empty());
}

// Esc leaves the window as its close box does: "Exit anyway?" after a
// change (No keeps the edit and its lock), at once without one; every close
// redraws the month.
TEST_F(EventEditorTest, EscClosesAsTheCloseBoxDoesAfterExitAnyway) {
  Put(kAnniversary, EncodeDate(1990, 3, 12), "wedding", "Main", true);
  int redrawn = 0;
  TEventEditorHooks hooks;
  hooks.RedisplayMonth = [&] { ++redrawn; };
  TFormEdit& e = Open(2024, 3, 12, hooks);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  e.BtnEditClick();
  ASSERT_TRUE(e.Editing());
  EXPECT_TRUE(e.CheckBox2->isChecked());
  EXPECT_EQ(e.LblPreview->text().toStdString(), "wedding #34");
  dialogs_.Answer(ui::mrNo);
  EXPECT_FALSE(e.close());
  dialogs_.Answer(ui::mrNo);
  QCoreApplication::sendEvent(&e, &esc);
  EXPECT_EQ(dialogs_.Texts(), (std::vector<std::string>{"Exit anyway?", "Exit anyway?"}));
  EXPECT_TRUE(e.isVisible());
  EXPECT_TRUE(e.Editing());
  EXPECT_TRUE(e.HoldsTableLock());
  EXPECT_EQ(redrawn, 0);
  dialogs_.Answer(ui::mrYes);
  QCoreApplication::sendEvent(&e, &esc);
  EXPECT_FALSE(e.isVisible());
  EXPECT_FALSE(e.HoldsTableLock());
  EXPECT_FALSE(Table().IsTableLocked());
  EXPECT_EQ(redrawn, 1);

  // Nothing changed: Esc from a list closes without a question.
  TFormEdit& again = Open(2024, 3, 12, hooks);
  again.ListCategory->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(again.ListCategory, Qt::Key_Escape);
  EXPECT_FALSE(again.isVisible());
  EXPECT_EQ(dialogs_.Requests().size(), 3u);
  EXPECT_EQ(redrawn, 2);
  // Done redraws once, as before.
  TFormEdit& done = Open(2024, 3, 12, hooks);
  done.BtnDoneClick();
  EXPECT_FALSE(done.isVisible());
  EXPECT_EQ(redrawn, 3);
}

// ---- every choice from the keyboard, as with the mouse

std::string Describe(const TEventCacheRec& e) {
  std::ostringstream out;
  out << "sortnum " << e.sortnum << " category " << e.Category << " date " << e.EventDate
      << " DateStr " << e.DateStr << " year " << e.YearInt << " month " << e.MonthInt << " day "
      << e.DayStr << " use year " << e.UseYear << " time " << e.ShowTime << " remind " << e.Remind
      << " sp.monthly " << e.SpecialMonthly << " font " << e.Evtfontname << " " << e.Evtfontsize
      << " " << int{e.Evtfontstyle} << " " << e.Evtfontcolor;
  return out.str();
}

// What one event is made of, in the editor's words.
struct TEventChoice {
  int category;
  // How the keyboard reaches the category in its list.
  std::vector<std::variant<Qt::Key, char>> keys;
  bool use_year;  // kept ticked (anniversary and birthday only)
};

// The category list is one item a category; categories 7 and 9 ask for a
// week and a weekday, 1 and 2 for the use-year box. The keys pass over
// other categories as a mouse would click them; only Weekly and Sp. Monthly
// leave a weekday behind (which Bi-Weekly would store), so no path passes
// over them.
const TEventChoice kChoices[] = {
    {kAnniversary, {Qt::Key_Home}, true},
    {kBirthday, {Qt::Key_Home, Qt::Key_Down}, false},
    {kAnnualA, {Qt::Key_Home, Qt::Key_Down, Qt::Key_Down}, false},
    {kAnnualB, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, false},
    {kAnnualC, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, false},
    {kMonthly, {Qt::Key_Up, Qt::Key_Up}, false},
    {kSpecialMonthly, {'S'}, false},
    {kOneTime, {Qt::Key_Down, Qt::Key_Up}, false},
    {kWeekly, {'W'}, false},
    {kBiWeekly, {Qt::Key_End, Qt::Key_Up, Qt::Key_Up}, false},
    {kEvery4Weeks, {'E'}, false},
    {kMonthlyNoIcon, {Qt::Key_End}, false},
};

class EditorByKeyboardTest : public EventEditorTest {
 protected:
  // Presses Tab (or Shift+Tab) until w has the focus.
  void TabTo(QWidget* w, bool back = false) {
    for (int i = 0; i < 60 && editor_->focusWidget() != w; ++i) {
      QTest::keyClick(editor_->focusWidget(), Qt::Key_Tab,
                      back ? Qt::ShiftModifier : Qt::NoModifier);
    }
    ASSERT_EQ(editor_->focusWidget(), w) << w->metaObject()->className() << " never reached";
  }
  QAbstractButton* FocusedButton() {
    return qobject_cast<QAbstractButton*>(editor_->focusWidget());
  }
  void Press(Qt::Key key, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::keyClick(editor_->focusWidget(), key);
  }
  // A click on a box's indicator: a check box or radio button takes only
  // clicks on its indicator and caption, not on the rest of its width.
  static void Click(QAbstractButton* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
  static void Click(QListWidget* list, int row) {
    list->scrollToItem(list->item(row));  // as the wheel would
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  // Fills the editor from the keyboard only and adds: 13 March 2024, the
  // third Thursday (Sp. Monthly) or Thursdays (Weekly), 2:30 PM, reminded.
  void AddByKeyboard(const TEventChoice& c, const std::string& title) {
    TFormEdit& e = Open(2024, 2, 14);
    e.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
    e.StringGrid1->setFocus(Qt::OtherFocusReason);
    TabTo(e.ListCategory);
    for (const auto& key : c.keys) {
      if (const Qt::Key* k = std::get_if<Qt::Key>(&key)) {
        Press(*k);
      } else {
        QTest::keyClicks(e.ListCategory, QString(std::get<char>(key)));
      }
    }
    ASSERT_EQ(e.ListCategory->currentRow() + 1, c.category);
    TabTo(e.DateEdit1->LineEdit());
    QTest::keyClick(e.DateEdit1->LineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(e.DateEdit1->LineEdit(), "03/13/2024");
    if (c.category == kSpecialMonthly) {
      // Tab enters the weeks on one of them; the arrows go on to "Three"
      // and Space ticks it.
      const std::vector<QAbstractButton*> weeks = {e.RadioButton1, e.RadioButton2, e.RadioButton3,
                                                   e.RadioButton4};
      const auto week = [&] {
        return std::find(weeks.begin(), weeks.end(), FocusedButton()) - weeks.begin();
      };
      for (int i = 0; i < 60 && week() == 4; ++i) Press(Qt::Key_Tab);
      for (int i = 0; i < 4 && week() != 2; ++i) Press(week() < 2 ? Qt::Key_Down : Qt::Key_Up);
      ASSERT_EQ(week(), 2);
      if (!e.RadioButton3->isChecked()) Press(Qt::Key_Space);
      EXPECT_TRUE(e.RadioButton3->isChecked());
    }
    if (c.category == kSpecialMonthly || c.category == kWeekly) {
      TabTo(e.ListDay);
      Press(Qt::Key_Home);
      Press(Qt::Key_Down, 4);
    }
    TabTo(e.EditCaption);
    QTest::keyClicks(e.EditCaption, QString::fromStdString(title));
    TabTo(e.CheckBox1);
    Press(Qt::Key_Space);
    ASSERT_TRUE(e.ListTimes->isVisible());
    TabTo(e.ListTimes, true);
    Press(Qt::Key_End);
    Press(Qt::Key_Up, 9);  // 2:00 PM
    // Tab enters the quarters on one of them; the arrows go on to ":30"
    // (":00" and ":15" left, ":30" and ":45" right) and Space ticks it.
    for (int i = 0; i < 60 && e.RadioGroup1Buttons->id(FocusedButton()) < 0; ++i)
      Press(Qt::Key_Tab);
    for (int i = 0; i < 4 && e.RadioGroup1Buttons->id(FocusedButton()) != 2; ++i) {
      Press(e.RadioGroup1Buttons->id(FocusedButton()) == 0 ? Qt::Key_Right : Qt::Key_Up);
    }
    ASSERT_EQ(e.RadioGroup1Buttons->id(FocusedButton()), 2);
    if (e.RadioGroup1Buttons->checkedId() != 2) Press(Qt::Key_Space);
    EXPECT_EQ(e.RadioGroup1Buttons->checkedId(), 2);
    if ((c.category == kAnniversary || c.category == kBirthday) && !c.use_year) {
      TabTo(e.CheckBox2);
      Press(Qt::Key_Space);
    }
    TabTo(e.CheckBox3);
    Press(Qt::Key_Space);
    // VELLORA_SCREENSHOT_DIR set: the window as the keys left it.
    if (const char* shots = std::getenv("VELLORA_SCREENSHOT_DIR");
        shots != nullptr &&
        (c.category == kWeekly || c.category == kSpecialMonthly || c.category == kAnniversary)) {
      e.grab().save(QString::fromStdString(std::string(shots) + "/event-editor-keys-" +
                                           std::to_string(c.category) + ".png"));
    }
    TabTo(e.BtnAdd);
    Press(Qt::Key_Space);
  }

  // The same choices made with the mouse; the date is typed.
  void AddByMouse(const TEventChoice& c, const std::string& title) {
    TFormEdit& e = Open(2024, 2, 14);
    Click(e.ListCategory, c.category - 1);
    e.DateEdit1->SetText("03/13/2024");
    if (c.category == kSpecialMonthly) Click(e.RadioButton3);
    if (c.category == kSpecialMonthly || c.category == kWeekly) Click(e.ListDay, 4);
    e.EditCaption->setText(QString::fromStdString(title));
    Click(e.CheckBox1);
    Click(e.ListTimes, 14);
    Click(e.RadioGroup1Buttons->button(2));
    if ((c.category == kAnniversary || c.category == kBirthday) && !c.use_year) {
      Click(e.CheckBox2);
    }
    Click(e.CheckBox3);
    QTest::mouseClick(e.BtnAdd, Qt::LeftButton);
  }

  std::optional<TEventCacheRec> Stored(const std::string& title) {
    for (const auto& e : LoadEvents(Table(), "Main").Events) {
      if (e.Title == title) return e;
    }
    return std::nullopt;
  }
};

TEST_F(EditorByKeyboardTest, EveryCategoryFilledFromTheKeyboardStoresWhatTheMouseStores) {
  for (const TEventChoice& c : kChoices) {
    SCOPED_TRACE(std::string(CategoryName(c.category)));
    AddByMouse(c, "mouse");
    AddByKeyboard(c, "keys");
    if (HasFatalFailure()) return;
    const auto by_mouse = Stored("mouse");
    auto by_keys = Stored("keys");
    ASSERT_TRUE(by_mouse);
    ASSERT_TRUE(by_keys);
    by_keys->recnum = by_mouse->recnum;
    by_keys->Title = by_mouse->Title;
    EXPECT_TRUE(SameEvent(*by_keys, *by_mouse))
        << "keys: " << Describe(*by_keys) << "\nmouse: " << Describe(*by_mouse);
    // What both must have stored.
    EXPECT_EQ(by_keys->Category, c.category);
    EXPECT_DOUBLE_EQ(by_keys->EventDate, EncodeDate(2024, 3, 13) + rtl::EncodeTime(14, 30, 0, 0));
    EXPECT_TRUE(by_keys->ShowTime);
    EXPECT_TRUE(by_keys->Remind);
    EXPECT_EQ(by_keys->UseYear, c.use_year);
    if (c.category == kWeekly) {
      EXPECT_EQ(by_keys->DateStr, "00000004");
    }
    if (c.category == kSpecialMonthly) {
      EXPECT_EQ(by_keys->DateStr, "00000024");
    }
    // Both go again, for the next category.
    for (const auto& e : LoadEvents(Table(), "Main").Events) {
      ASSERT_EQ(DeleteEvent(Table(), e), TEventWriteResult::Done);
    }
  }
}

// The boxes a category opens follow the keys, once each: the week group of
// Sp. Monthly and Weekly, the use-year box of anniversaries; rows the
// window sets itself (loading an event for editing) choose nothing.
TEST_F(EditorByKeyboardTest, ArrowKeysOpenTheBoxesTheCategoryAsks) {
  TEventInput fridays;
  fridays.Category = kWeekly;
  fridays.Day = EncodeDate(2024, 2, 16);
  fridays.Weekday = 5;
  fridays.Title = "fridays";
  ASSERT_EQ(AppendEvent(Table(), "Main", *BuildEventRecord(TEventWriter::Add, fridays)),
            TEventWriteResult::Done);
  TFormEdit& e = Open(2024, 2, 14);
  e.ListCategory->setFocus(Qt::OtherFocusReason);
  const struct Step {
    Qt::Key key;
    int category;
    const char* week_group;  // nullptr: hidden
    bool use_year;
  } steps[] = {
      {Qt::Key_Down, kWeekly, "Select Day of Week", false},
      {Qt::Key_Up, kOneTime, nullptr, false},
      {Qt::Key_Up, kSpecialMonthly, "Select Week and Day", false},
      {Qt::Key_Home, kAnniversary, nullptr, true},
      {Qt::Key_Down, kBirthday, nullptr, true},
      {Qt::Key_End, kMonthlyNoIcon, nullptr, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(CategoryName(s.category)));
    Press(s.key);
    EXPECT_EQ(e.ListCategory->currentRow() + 1, s.category);
    EXPECT_EQ(e.GroupBox3->isVisible(), s.week_group != nullptr);
    if (s.week_group != nullptr) {
      EXPECT_EQ(e.GroupBox3->title().toStdString(), s.week_group);
    }
    EXPECT_EQ(e.CheckBox2->isEnabled(), s.use_year);
    EXPECT_EQ(e.CheckBox2->isChecked(), s.use_year);
    EXPECT_EQ(e.Spin1->isEnabled(), s.category == kOneTime);
  }
  // 14 February 2024 is the second Wednesday: Sp. Monthly chose it.
  Press(Qt::Key_Home);
  QTest::keyClicks(e.ListCategory, "S");
  EXPECT_EQ(e.WeekDigit(), 1);
  EXPECT_EQ(e.WeekdayDigit(), 3);
  // Loading the weekly event for editing sets the lists without running
  // their handlers again: the weekday stays the event's own.
  e.StringGrid1->SetRow(1);
  e.BtnEditClick();
  ASSERT_TRUE(e.Editing());
  EXPECT_EQ(e.ListCategory->currentRow() + 1, kWeekly);
  EXPECT_EQ(e.WeekdayDigit(), 5);
  EXPECT_EQ(e.ListDay->currentRow(), 5);
  EXPECT_FALSE(e.GroupBox1->isVisible());
  e.ListDay->setFocus(Qt::OtherFocusReason);
  Press(Qt::Key_Up);
  EXPECT_EQ(e.WeekdayDigit(), 4);
  EXPECT_TRUE(dialogs_.Requests().empty());
  e.BtnCancelClick();
}

// The window from the keyboard: Tab walks the controls in reading order,
// leaves the list for Category and Event Date and comes round to the
// caption again; Enter from a list or the caption presses Done, the OK
// button.
TEST_F(EventEditorTest, TabReachesEveryColumnAndEnterPressesDone) {
  TFormEdit& e = Open(2024, 2, 14);
  e.EditCaption->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(e.focusWidget(), e.EditCaption);
  std::vector<QWidget*> walk;
  for (int i = 0; i < 40 && (walk.empty() || walk.back() != e.EditCaption); ++i) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(e.focusWidget(), &tab);
    walk.push_back(e.focusWidget());
  }
  ASSERT_EQ(walk.back(), e.EditCaption) << "Tab does not come round to the caption";
  const auto at = [&](QWidget* w) { return std::find(walk.begin(), walk.end(), w) - walk.begin(); };
  const std::vector<QWidget*> reading = {
      e.SBtnFont,   e.Spin1,       e.CheckBox1,    e.BtnAdd,
      e.BtnDone,    e.StringGrid1, e.ListCategory, e.DateEdit1->LineEdit(),
      e.EditCaption};
  for (std::size_t i = 0; i < reading.size(); ++i) {
    SCOPED_TRACE(reading[i]->metaObject()->className());
    ASSERT_LT(at(reading[i]), static_cast<std::ptrdiff_t>(walk.size())) << "never reached";
    if (i > 0) {
      EXPECT_LT(at(reading[i - 1]), at(reading[i]));
    }
  }
  EXPECT_EQ(at(e.ListCategory), at(e.StringGrid1) + 1) << "Tab stays in the list";

  EXPECT_TRUE(e.BtnDone->isDefault());
  for (const bool from_list : {true, false}) {
    SCOPED_TRACE(from_list ? "from the category list" : "from the caption");
    TFormEdit& again = Open(2024, 2, 14);
    QWidget* from = from_list ? static_cast<QWidget*>(again.ListCategory) : again.EditCaption;
    from->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(again.focusWidget(), from);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &enter);
    EXPECT_FALSE(again.isVisible()) << "Enter did not press Done";
  }
  EXPECT_TRUE(dialogs_.Requests().empty());
}

// A click into an empty caption clears the preview of what was shown before.
TEST_F(EventEditorTest, AClickIntoAnEmptyCaptionClearsThePreview) {
  TFormEdit& e = Open(2024, 2, 14);
  e.LblPreview->setText("wedding #34");
  e.EditCaption->setText("x");
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(e.EditCaption, &click);
  EXPECT_EQ(e.LblPreview->text().toStdString(), "x") << "a caption keeps its preview";
  e.EditCaption->clear();
  e.LblPreview->setText("wedding #34");
  QCoreApplication::sendEvent(e.EditCaption, &click);
  EXPECT_TRUE(e.LblPreview->text().isEmpty());
}

// Captions are other users' text: the preview shows them as written, never
// as markup (an <img> there would read any file on the window thread).
TEST_F(EventEditorTest, AnotherUsersCaptionIsPreviewedAsPlainText) {
  const char* const titles[] = {"<img src=/dev/zero>", "<b>bold</b> caption",
                                "<a href=\"file:///etc/passwd\">x</a>"};
  int day = 1;
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    Put(kOneTime, EncodeDate(2024, 3, day), title);
    TFormEdit& e = Open(2024, 3, day++);
    e.BtnEditClick();
    ASSERT_TRUE(e.Editing());
    EXPECT_EQ(e.LblPreview->textFormat(), Qt::PlainText);
    EXPECT_EQ(e.LblPreview->text().toStdString(), title);
    dialogs_.Answer(ui::mrYes);
    e.close();
  }
}

// ---- two users: the other is the table utility in a process of its own

class OtherUser {
 public:
  // Runs a command that holds a lock until told to let go.
  void Hold(const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    process_.start(VELLORA_VTABLE, list);
    ASSERT_TRUE(process_.waitForStarted());
    ASSERT_TRUE(process_.waitForReadyRead(10000));
    ASSERT_EQ(process_.readLine().trimmed().toStdString(), "locked");
  }
  void Release() {
    process_.write("\n");
    process_.closeWriteChannel();
    ASSERT_TRUE(process_.waitForFinished(10000));
  }
  void Kill() {
    process_.kill();  // SIGKILL
    ASSERT_TRUE(process_.waitForFinished(10000));
  }
  // Runs a command to its end; its exit status.
  static int Run(const std::vector<std::string>& args, const std::string& input = "") {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start(VELLORA_VTABLE, list);
    p.write(input.c_str());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

 private:
  QProcess process_;
};

std::string EventCsv(const std::string& title, const std::string& date_str, int day) {
  return "Type,Category,EventDate,DateStr,sortnum,YearInt,MonthInt,DayStr,title\n"
         "Main,8,2024-01-" +
         std::string(day < 10 ? "0" : "") + std::to_string(day) + " 00:00:00," + date_str + "," +
         std::to_string(std::stoi(date_str)) + ",2024,1," + std::to_string(day) + "," + title +
         "\n";
}

TEST_F(EventEditorTest, AnotherUsersTableLockShowsDatabaseInUseUntilReleasedOrKilled) {
  Put(kOneTime, EncodeDate(2024, 2, 14), "one");
  OtherUser other;
  other.Hold({"lock-table", EventPath()});
  TFormEdit& e = Open(2024, 2, 14);
  EXPECT_TRUE(e.LblLock->isVisible());
  EXPECT_FALSE(e.BtnAdd->isEnabled());
  EXPECT_FALSE(e.BtnEdit->isEnabled());
  other.Release();
  e.Timer1Timer();
  EXPECT_FALSE(e.LblLock->isVisible());
  EXPECT_TRUE(e.BtnDelete->isEnabled());
  // A holder that dies without letting go: its lock ends with it.
  other.Hold({"lock-table", EventPath()});
  e.Timer1Timer();
  EXPECT_TRUE(e.LblLock->isVisible());
  other.Kill();
  e.Timer1Timer();
  EXPECT_FALSE(e.LblLock->isVisible());
  EXPECT_TRUE(e.BtnAdd->isEnabled());
}

TEST_F(EventEditorTest, AddIntoAnEmptyCalendarUnderAnotherUsersLockGivesAMessage) {
  TFormEdit& e = Open(2024, 2, 14);
  OtherUser other;
  other.Hold({"lock-table", EventPath()});
  e.EditCaption->setText("kept");
  dialogs_.Answer(ui::mrOk);
  e.BtnAddClick();
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].caption, "Database In Use");
  EXPECT_EQ(e.EditCaption->text().toStdString(), "kept");
  EXPECT_TRUE(e.LblLock->isVisible());
  other.Release();
  e.BtnAddClick();
  EXPECT_EQ(Titles(), std::vector<std::string>{"kept"});
}

TEST_F(EventEditorTest, EditOfAnEventAnotherUserIsEditingGivesAMessageThatStays) {
  Put(kOneTime, EncodeDate(2024, 2, 14), "one");
  TFormEdit& e = Open(2024, 2, 14);
  OtherUser other;
  other.Hold({"lock-record", EventPath(), "1"});
  e.StringGrid1->SetRow(1);
  dialogs_.Answer(ui::mrOk);
  e.BtnEditClick();
  // A message box, not only a label the next probe takes away again.
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].caption, "Database In Use");
  EXPECT_FALSE(e.Editing());
  other.Release();
  e.BtnEditClick();
  EXPECT_TRUE(e.Editing());
  e.BtnCancelClick();
}

TEST_F(EventEditorTest, DeleteRemovesTheSelectedEventAfterAnotherUserInsertedBeforeIt) {
  Put(kOneTime, EncodeDate(2024, 5, 1), "may");
  Put(kOneTime, EncodeDate(2024, 7, 1), "july");
  TFormEdit& e = Open(2024, 2, 14);
  e.StringGrid1->SetRow(2);  // "july"
  ASSERT_EQ(OtherUser::Run({"append", EventPath()}, EventCsv("january", "01010000", 1)), 0);
  EXPECT_TRUE(RefreshPaused());
  dialogs_.Answer(ui::mrYes);
  e.BtnDeleteClick();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"january", "may"}));
  EXPECT_EQ(e.StringGrid1->RowCount(), 3);
  // Edit of an event the other user deleted meanwhile says so and writes
  // nothing.
  e.StringGrid1->SetRow(1);
  const std::int32_t january = state_->EventCache[0].recnum;
  ASSERT_EQ(OtherUser::Run({"delete", EventPath(), std::to_string(january)}), 0);
  dialogs_.Answer(ui::mrOk);
  e.BtnEditClick();
  EXPECT_FALSE(e.Editing());
  EXPECT_EQ(dialogs_.Requests().back().caption, "Event Changed");
  EXPECT_EQ(Titles(), std::vector<std::string>{"may"});
  EXPECT_EQ(e.StringGrid1->RowCount(), 2);
}

TEST_F(EventEditorTest, AnotherUsersRecordLockRefusesDelete) {
  Put(kOneTime, EncodeDate(2024, 5, 1), "may");
  TFormEdit& e = Open(2024, 2, 14);
  OtherUser other;
  other.Hold({"lock-record", EventPath(), std::to_string(state_->EventCache[0].recnum)});
  dialogs_.Answer(ui::mrYes);
  dialogs_.Answer(ui::mrOk);
  e.BtnDeleteClick();
  EXPECT_EQ(dialogs_.Texts().back(), "Record cannot be deleted, in use on the network.");
  other.Release();
  EXPECT_EQ(Titles(), std::vector<std::string>{"may"});
}

TEST_F(EventEditorTest, EditingWhileAnotherUserWritesRunsNoRefreshAndSavesTheChosenRecord) {
  Put(kOneTime, EncodeDate(2024, 5, 1), "may");
  Put(kOneTime, EncodeDate(2024, 7, 1), "july");
  TFormEdit& e = Open(2024, 2, 14);
  e.StringGrid1->SetRow(2);
  ASSERT_EQ(OtherUser::Run({"append", EventPath()}, EventCsv("january", "01010000", 1)), 0);
  const auto cache_before = state_->EventCache.size();
  EXPECT_TRUE(RefreshPaused());
  e.BtnEditClick();
  ASSERT_TRUE(e.Editing());
  // The other user's writes wait for the edit's lock.
  EXPECT_NE(OtherUser::Run({"append", EventPath()}, EventCsv("refused", "01020000", 2)), 0);
  EXPECT_EQ(state_->EventCache.size(), cache_before);
  e.EditCaption->setText("august");
  e.BtnSaveClick();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"january", "may", "august"}));
}

}  // namespace
}  // namespace vellora::app
