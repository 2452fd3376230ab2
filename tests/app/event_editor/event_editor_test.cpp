// The event editor driven headless through its controls, on an event table
// made and opened as the main window does in a folder of its own, with
// scripted dialogs; the other user is a second process (the table utility).
#include "app/event_editor.h"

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
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/calendar_tables.h"
#include "app/globals.h"
#include "app/refresh_guard.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/date_edit_popup.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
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
    Globals().ProgramFolder = ProgramFolder();
    std::filesystem::create_directories(ProgramFolder());
    state_ = std::make_unique<TCalendarState>();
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
  TFormEdit& Open(int year, int month, int day) {
    state_->EventCache = LoadEvents(Table(), "Main").Events;
    Globals().CurYear = static_cast<std::uint16_t>(year);
    Globals().CurMonth = static_cast<std::uint16_t>(month);
    Globals().CurDay = static_cast<std::uint16_t>(day);
    editor_ = std::make_unique<TFormEdit>(EventEditorHostOf(*state_));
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

TEST_F(EventEditorTest, ClosingAfterLoadingAsksExitAnywayAndEscOnlyCancels) {
  Put(kAnniversary, EncodeDate(1990, 3, 12), "wedding", "Main", true);
  TFormEdit& e = Open(2024, 3, 12);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&e, &esc);
  EXPECT_TRUE(e.isVisible());
  e.BtnEditClick();
  ASSERT_TRUE(e.Editing());
  EXPECT_TRUE(e.CheckBox2->isChecked());
  EXPECT_EQ(e.LblPreview->text().toStdString(), "wedding #34");
  dialogs_.Answer(ui::mrNo);
  EXPECT_FALSE(e.close());
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Exit anyway?"});
  EXPECT_TRUE(e.Editing());
  QCoreApplication::sendEvent(&e, &esc);  // runs Cancel
  EXPECT_FALSE(e.Editing());
  EXPECT_FALSE(e.HoldsTableLock());
  EXPECT_TRUE(e.isVisible());
  e.BtnEditClick();
  dialogs_.Answer(ui::mrYes);
  EXPECT_TRUE(e.close());
  EXPECT_FALSE(e.HoldsTableLock());
  EXPECT_FALSE(Table().IsTableLocked());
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
