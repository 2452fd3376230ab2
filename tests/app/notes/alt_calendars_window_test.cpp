// The alternate calendars window driven headless: the list, the name
// rules, rename and select against another process, and the label font.
#include "app/windows/alt_calendars_window.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <fstream>
#include <sstream>

#include "app/units/paths.h"
#include "engine/kovrin_table.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/help_window.h"
#include "platform/ui/settings_store.h"
#include "tests/app/notes/notes_test_support.h"
#include "tests/platform/ui/dialogs/dialog_driver.h"
#include "tests/platform/ui/support/fake_dialog_service.h"

namespace vellora::app {
namespace {

using ui::FakeDialogService;

// Binary mode hands CR LF pairs to the comparisons untouched. A file that cannot be opened gives
// an empty string, so a missing list shows up as a text mismatch and not as an error.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture that owns the state the window works on: the current calendar, the event cache, the
// settings and the counters. The window writes its results back into these members, so a test acts
// on the form and then reads the members.
class AltCalendarsTest : public testing::NotesFolderTest {
 protected:
  // The base SetUp comes first because the folder and the tables it prepares are used by the lines
  // that follow. Both calendars get one record in each of the three tables, so a rename or a
  // filter that touches the wrong calendar shows up in the rows.
  void SetUp() override {
    NotesFolderTest::SetUp();
    database_path_ = Folder();
    program_folder_ = ProgramFolder();
    main_ = std::make_unique<QMainWindow>();
    // One event, note and gray day of "Main" and of "Ann's".
    for (const std::string c : {"Main", "Ann's"}) {
      ASSERT_EQ(testing::RunVtable({"append", QString::fromStdString(Table("event.dat"))},
                                   "sortnum,Type,Category,EventDate,title\n1,\"" + c +
                                       "\",8,2024-02-03 00:00:00,event of " + c + "\n"),
                0);
      testing::OtherUserAppendsNote(Table("notes.dat"), "\"" + c + "\"", "2024-02-01", "n");
      ASSERT_EQ(testing::RunVtable({"append", QString::fromStdString(Table("GrayDay.dat"))},
                                   "GrayDate,Type\n2024-02-02 00:00:00,\"" + c + "\"\n"),
                0);
    }
    // "Main" is left out of the file on purpose of the checks: the window lists it all the same.
    // "Bob" is listed but has no records.
    WriteCalendarList(program_folder_ + "calendar.lst", {"Ann's", "Bob"});
    // The cache starts with the single event of "Main", which lets a test tell a replaced cache
    // from one left alone.
    cache_ = LoadEvents(tables_.Table1, "Main").Events;
  }
  // Shows the form over the fixture's members and returns it. The callbacks capture this, so the
  // form must be destroyed before the fixture. The context is filled by position: a value added or
  // moved here has to match the order of the fields in TAltCalendarsContext.
  std::unique_ptr<TFormCalSel> Open() {
    TAltCalendarsContext context{tables_,
                                 calendar_,
                                 database_path_,
                                 program_folder_,
                                 cache_,
                                 stamp_,
                                 settings_,
                                 rtl::UsFormatSettings(),
                                 false,
                                 [this] { ++redisplays_; },
                                 [this](const std::string& name) {
                                   // Reported once the month shows the calendar.
                                   EXPECT_EQ(name, calendar_);
                                   // At least 1 and not exactly 1, because the counter runs on
                                   // through a whole test. A second switch finds it at 1 or more
                                   // already, so the order of the two callbacks is really proved
                                   // by the first switch.
                                   EXPECT_GE(redisplays_, 1);
                                   switches_.push_back(name);
                                 },
                                 [this] { ++fonts_applied_; }};
    auto form = std::make_unique<TFormCalSel>(context);
    form->show();
    return form;
  }
  std::string ProgramList() { return FileText(program_folder_ + "calendar.lst"); }
  // Reads the Type of the records of all calendars by turning the filter off, then sets the filter
  // for calendar_ again. Because of that last step a test must check the table's own filter before
  // it calls this. The sort makes the result independent of the row order.
  std::vector<std::string> AllTypes(engine::TKovrinTable& t) {
    t.SetFilteredValue(false);
    std::vector<std::string> types = testing::Rows(t, {"Type"});
    SetCalendarFilter(t, calendar_);
    std::sort(types.begin(), types.end());
    return types;
  }

  FakeDialogService dialogs_;
  // Declared after dialogs_, so it is set up once the fake exists and is destroyed before it.
  // Swapping the two members would break that.
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  std::string calendar_ = "Main";
  std::string database_path_;
  TEventCache cache_;
  rtl::TDateTime stamp_ = 0;
  // Shared with the window, which stores the chosen label font here; the font test reads it back.
  TAppSettings settings_;
  std::string program_folder_;
  // Made in SetUp, once the application exists.
  std::unique_ptr<QMainWindow> main_;
  // The calendars the window reported switching to.
  std::vector<std::string> switches_;
  // Neither counter is reset within a test, so the checks compare totals since SetUp.
  int redisplays_ = 0;
  int fonts_applied_ = 0;
};

TEST_F(AltCalendarsTest, ListsMainAndTheFileAndAddsNamesByTheRules) {
  auto f = Open();
  EXPECT_FALSE(f->NetworkMode);
  EXPECT_EQ(f->Panel1->text().toStdString(), "Main");
  // The list is ordered by name: "Main" stands last here, while the network test finds it before
  // "Shared".
  EXPECT_EQ(f->ListedNames(), (std::vector<std::string>{"Ann's", "Bob", "Main"}));
  EXPECT_FALSE(f->BtnAdd->isEnabled());

  // The letter é takes two bytes in UTF-8, so 15 of them make exactly the 30 bytes a name may
  // hold.
  std::string thirty;
  for (int i = 0; i < 15; ++i) thirty += "\xC3\xA9";
  struct Case {
    std::string entry;
    const char* refusal;  // nullptr: added
  };
  // The order matters: the first entry is added and brings the list to four names, and the
  // refusals after it must leave it at four. That entry is 33 bytes with its spaces and still
  // passes, so the spaces are cut before the length is measured.
  const Case cases[] = {
      {"  " + thirty + " ", nullptr},
      {thirty + "x",
       "The calendar name is too long: a name holds at most 30 bytes (a letter "
       "outside A to Z takes two or more)."},
      {"bob", "A calendar named \"bob\" is listed already."},
      {"MAIN", "A calendar named \"MAIN\" is listed already."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    dialogs_.Clear();
    // The fake needs an answer ready for the refusal's message box. None is queued for a name that
    // is added, as no dialog may appear then.
    if (c.refusal != nullptr) dialogs_.Answer(ui::mrOk);
    f->EditCalType->setText(QString::fromStdString(c.entry));
    EXPECT_TRUE(f->BtnAdd->isEnabled());
    f->ButtonAddClick();
    if (c.refusal != nullptr) {
      EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{c.refusal});
      // Four names are "Ann's", "Bob", "Main" and the 30-byte one added by the first case.
      EXPECT_EQ(f->ListedNames().size(), 4u);
    } else {
      EXPECT_TRUE(dialogs_.Requests().empty());
      EXPECT_EQ(f->ListedNames().size(), 4u);
      // The entry field is emptied after a successful add, ready for the next name.
      EXPECT_TRUE(f->EditCalType->text().isEmpty());
    }
  }
  // "Main" is shown in the window but not written to the file, and the added name is stored
  // without its surrounding spaces.
  const std::string expected = "Ann's\r\nBob\r\n" + thirty + "\r\n";
  EXPECT_EQ(ProgramList(), expected);
  EXPECT_EQ(FileText(Folder() + "calendar.lst"), expected) << "a copy beside the tables";

  // Delete: "Main" cannot be; another name leaves its records in the tables.
  ASSERT_TRUE(f->SelectName("Main"));
  // Selecting "Main" puts nothing in the entry field, whereas another name is copied there for
  // editing.
  EXPECT_TRUE(f->EditCalType->text().isEmpty());
  ASSERT_TRUE(f->SelectName("Ann's"));
  EXPECT_EQ(f->EditCalType->text().toStdString(), "Ann's");
  EXPECT_TRUE(f->BtnDelete->isEnabled());
  dialogs_.Clear();
  dialogs_.Answer(ui::mrOk);
  f->ButtonDeleteClick();
  // Index 0 is the deletion's own message because the requests were cleared just before.
  EXPECT_EQ(dialogs_.Requests()[0].caption, "Deleting Name");
  EXPECT_EQ(ProgramList(), "Bob\r\n" + thirty + "\r\n");
  // The records of "Ann's" outlive the deleted name; deleting takes the name off the list and
  // nothing more.
  EXPECT_EQ(AllTypes(tables_.Table1), (std::vector<std::string>{"Ann's", "Main"}));
}

TEST_F(AltCalendarsTest, RenameMovesEveryRecordThenSelectingItShowsItsEvents) {
  auto f = Open();
  ASSERT_TRUE(f->SelectName("Ann's"));
  // The new name has an apostrophe so that the filter built from it later has to escape one.
  f->EditCalType->setText("Ann O'Neil");
  dialogs_.Answer(ui::mrYes);
  f->ButtonSaveClick();
  EXPECT_EQ(dialogs_.Requests()[0].text, "Save changes to alternate calendar name?");
  EXPECT_EQ(dialogs_.Requests()[0].help_context, 140);
  // The tables hold events, notes and gray days in this order, and the rename has to reach all
  // three.
  for (engine::TKovrinTable* t : {&tables_.Table1, &tables_.Table2, &tables_.Table3}) {
    EXPECT_EQ(AllTypes(*t), (std::vector<std::string>{"Ann O'Neil", "Main"})) << t->TableName();
  }
  EXPECT_EQ(ProgramList(), "Ann O'Neil\r\nBob\r\n");
  // The renamed calendar is not the current one, so the current calendar stays and the window
  // remains open.
  EXPECT_EQ(calendar_, "Main");
  EXPECT_TRUE(f->isVisible());

  ASSERT_TRUE(f->SelectName("Ann O'Neil"));
  f->BtnSelectClick();
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(calendar_, "Ann O'Neil");
  ASSERT_EQ(cache_.size(), 1u);
  // SetUp wrote the old name into the title. Finding it under the new calendar shows that the same
  // record was moved and that the rename changed its Type, not its other text.
  EXPECT_EQ(cache_[0].Title, "event of Ann's");
  for (engine::TKovrinTable* t : {&tables_.Table1, &tables_.Table2, &tables_.Table3}) {
    // Inside the quoted filter value an apostrophe is doubled: Ann O'Neil becomes 'Ann O''Neil'. A
    // single one would end the string early.
    EXPECT_EQ(t->Filter(), "(Type = 'Ann O''Neil')");
    // Read with the filter on, so the row of "Main" must not appear.
    EXPECT_EQ(testing::Rows(*t, {"Type"}), std::vector<std::string>{"Ann O'Neil"});
  }
  EXPECT_EQ(switches_, std::vector<std::string>{"Ann O'Neil"});

  // Renaming the current calendar switches to the new name at once.
  auto g = Open();
  ASSERT_TRUE(g->SelectName("Ann O'Neil"));
  g->EditCalType->setText("Anna");
  dialogs_.Answer(ui::mrYes);
  // Saving is enough here: the select button is not pressed, yet the current calendar, the cache
  // and the filter all follow the new name.
  g->ButtonSaveClick();
  EXPECT_EQ(calendar_, "Anna");
  EXPECT_EQ(switches_, (std::vector<std::string>{"Ann O'Neil", "Anna"}));
  ASSERT_EQ(cache_.size(), 1u);
  EXPECT_EQ(testing::Rows(tables_.Table2, {"Type"}), std::vector<std::string>{"Anna"});
}

// Calendar names come from a list other users can write: the panel and the
// main window's label show them as written, never as markup.
TEST_F(AltCalendarsTest, CalendarNamesOfOtherUsersAreShownAsPlainText) {
  const std::vector<std::string> names = {"<img src=/dev/zero>", "<b>Bold</b>",
                                          "<a href=\"x\">link</a>"};
  // Replaces the list from SetUp. No record carries these names, so selecting them also covers
  // calendars without events.
  WriteCalendarList(program_folder_ + "calendar.lst", names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto f = Open();
    ASSERT_TRUE(f->SelectName(name));
    f->BtnSelectClick();
    EXPECT_EQ(calendar_, name);
    EXPECT_EQ(switches_.back(), name);
    // Opened again on that calendar: the panel names it literally.
    auto g = Open();
    // A QLabel starts out as Qt::AutoText, which renders a string that looks like HTML. With a
    // name such as <b>Bold</b> the text alone would compare equal either way, so the format is
    // checked as well.
    EXPECT_EQ(g->Panel1->textFormat(), Qt::PlainText);
    EXPECT_EQ(g->Panel1->text().toStdString(), name);
  }
}

// A rename covers three tables, and a lock in one of them must stop it for all, with the list file
// and the shown names left as they were.
TEST_F(AltCalendarsTest, RenameWhileTheOtherUserEditsANoteChangesNothing) {
  auto f = Open();
  // One retry keeps the test short, since the lock is not going to be released while the rename
  // waits.
  tables_.Table2.SetLockRetryCount(1);
  ASSERT_TRUE(f->SelectName("Ann's"));
  f->EditCalType->setText("Bea");
  {
    // Record 2 is the note of "Ann's", the second one SetUp appended. The lock lasts until the end
    // of this block.
    testing::OtherUserEditing other(Table("notes.dat"), 2);
    // Two answers in the order they are used: yes to saving the change, then OK to the message
    // that the database is in use.
    dialogs_.Answer(ui::mrYes);
    dialogs_.Answer(ui::mrOk);
    f->ButtonSaveClick();
  }
  ASSERT_EQ(dialogs_.Requests().size(), 2u);
  EXPECT_EQ(dialogs_.Requests()[1].caption, "Database In Use");
  for (engine::TKovrinTable* t : {&tables_.Table1, &tables_.Table2, &tables_.Table3}) {
    // Checked ahead of AllTypes, which would set this filter itself and hide a failure to restore
    // it.
    EXPECT_EQ(t->Filter(), "(Type = 'Main')");
    EXPECT_TRUE(t->Filtered());
    EXPECT_EQ(AllTypes(*t), (std::vector<std::string>{"Ann's", "Main"})) << t->TableName();
  }
  EXPECT_EQ(ProgramList(), "Ann's\r\nBob\r\n");
  EXPECT_EQ(f->ListedNames(), (std::vector<std::string>{"Ann's", "Bob", "Main"}));
  // Renaming onto a listed name is refused.
  dialogs_.Clear();
  // One answer is enough: the refusal comes instead of the save question, as the single text below
  // confirms. "BOB" clashes with "Bob" because case is ignored.
  dialogs_.Answer(ui::mrOk);
  f->EditCalType->setText("BOB");
  f->ButtonSaveClick();
  EXPECT_EQ(dialogs_.Texts(),
            std::vector<std::string>{"A calendar named \"BOB\" is listed already."});
}

TEST_F(AltCalendarsTest, ADamagedEventTableAtSelectKeepsThePreviousCalendar) {
  // A copy, because the window works on cache_ itself.
  const TEventCache before = cache_;
  ASSERT_EQ(before.size(), 1u);
  auto f = Open();
  // Another process overwrites the event table's header.
  QProcess dd;
  // Writes one block of 64 zero bytes over the start of the file. Without conv=notrunc dd would
  // cut the file to those 64 bytes, and the test would meet a short table, not a damaged header.
  dd.start("dd", {"if=/dev/zero", "of=" + QString::fromStdString(Table("event.dat")), "bs=64",
                  "count=1", "conv=notrunc"});
  ASSERT_TRUE(dd.waitForFinished(10000));
  ASSERT_EQ(dd.exitCode(), 0);
  ASSERT_TRUE(f->SelectName("Ann's"));
  dialogs_.Answer(ui::mrOk);
  // The events of the new calendar cannot be loaded, so the select has to end with the old
  // calendar, cache and filters in force and the window still open for another choice.
  f->BtnSelectClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Database read failure"});
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(calendar_, "Main");
  ASSERT_EQ(cache_.size(), 1u);
  EXPECT_EQ(cache_[0].Title, before[0].Title);
  // Neither callback may run after a failed select: the month has nothing new to show.
  EXPECT_EQ(redisplays_, 0);
  EXPECT_TRUE(switches_.empty());
  EXPECT_EQ(tables_.Table2.Filter(), "(Type = 'Main')");
  EXPECT_EQ(f->Panel1->text().toStdString(), "Main");
}

TEST_F(AltCalendarsTest, TheLabelFontStoresCodeFourForAnyOtherStyle) {
  // Starts on bold, code 3, so the first case has to change the stored value to pass.
  settings_.AltFontStyle = 3;
  auto f = Open();
  struct Case {
    ui::TFontStyles style;
    int code;
  };
  // Codes 1 to 3 stand for an exact style, not for a flag being present: italic with strikeout
  // contains italic and still gives 4.
  const Case cases[] = {{0, 1},
                        {ui::fsItalic, 2},
                        {ui::fsBold, 3},
                        {ui::fsBold | ui::fsItalic, 4},
                        {ui::fsUnderline, 4},
                        {ui::fsItalic | ui::fsStrikeOut, 4}};
  for (const Case& c : cases) {
    dialogs_.Clear();
    dialogs_.AnswerFont({"Liberation Serif", 14, c.style, 0x0000FF});
    f->SBtnFontClick();
    EXPECT_EQ(settings_.AltFontStyle, c.code) << c.style;
  }
  EXPECT_EQ(settings_.AltFontName, "Liberation Serif");
  EXPECT_EQ(settings_.AltFontSize, 14);
  EXPECT_EQ(settings_.AltFontColor, 0x0000FF);
  // One for each of the six accepted choices above.
  EXPECT_EQ(fonts_applied_, 6);
  // The requests were cleared before the last case, so this is the sixth dialog. The fifth case
  // had stored underline as code 4, and the dialog now opens with bold italic: the code does not
  // remember which other style was chosen. Read it before the next Clear, which empties the list.
  const ui::TFontRequest& asked = dialogs_.Requests()[0].font;
  EXPECT_EQ(asked.initial.style, ui::fsBold | ui::fsItalic) << "code 4 opens as bold italic";
  EXPECT_EQ(asked.max_size, 20);
  dialogs_.Clear();
  dialogs_.AnswerCancel();
  f->SBtnFontClick();
  // A cancelled dialog leaves the count at six, so the font is not applied again.
  EXPECT_EQ(fonts_applied_, 6);
}

TEST_F(AltCalendarsTest, NetworkModeReadsTheListBesideTheTablesAndCannotEdit) {
  // The list in the program folder still holds "Ann's" and "Bob" from SetUp. Their absence below
  // proves that the file beside the tables was read.
  WriteCalendarList(Folder() + "calendar.lst", {"Shared"});
  // Has to be stored before the window opens, which takes its mode from it.
  ui::TSettingsStore().WriteBool(kNetworkListSetting, true);
  auto f = Open();
  EXPECT_TRUE(f->NetworkMode);
  EXPECT_EQ(f->Panel1->text().toStdString(), "Main (Network)");
  // Disabling a group box disables the widgets inside it too.
  EXPECT_FALSE(f->GroupBox1->isEnabled());
  EXPECT_EQ(f->ListedNames(), (std::vector<std::string>{"Main", "Shared"}));
}

// The window stays on top of the others while it is open: its questions
// and its help must be its own windows, above it, not the main window's
// behind it. The real dialogs and help; the strip that says "Click F1"
// opens the help when clicked, as F1 does.
TEST_F(AltCalendarsTest, ItsQuestionsAndItsHelpOpenAboveIt) {
  // Takes the place of the fixture's fake until the end of this test, so real message boxes
  // appear.
  ui::DialogSeam::Override real_dialogs(ui::QtDialogService());
  // Declared before the override that refers to it, so that the override is gone first.
  ui::TQtHelpService help;
  ui::HelpSeam::Override use_help(help);
  // Makes the main window the usual parent of dialogs. A question that ignored the open window
  // would then get this parent and fail the checks below.
  ui::SetDialogParent(main_.get());
  main_->show();
  auto f = Open();
  f->hide();  // shown again modal, as the menu command shows it
  ASSERT_TRUE(f->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  bool asked = false;
  // The handlers are used in the order the dialogs appear: the first gets the window, the second
  // the message box. The box opens inside the first handler's click, so the second handler runs
  // nested in the first.
  ui::TDialogDriver driver(
      {[&](QDialog& d) {
         ASSERT_EQ(&d, f.get());
         f->EditCalType->setText("Bob");
         // The click returns after the message box is closed, because the box is modal. That is
         // why asked can be checked on the very next line.
         f->BtnAdd->click();
         EXPECT_TRUE(asked);
         QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
         // sendEvent delivers the press at once, without the event queue, so the help window must
         // exist when it returns.
         QApplication::sendEvent(f->Panel2, &press);
         ASSERT_NE(help.Window(), nullptr);
         EXPECT_TRUE(help.Window()->isVisible());
         EXPECT_EQ(help.Window()->parentWidget(), f.get());
         EXPECT_TRUE(help.Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
         EXPECT_EQ(help.Browser()->source().fileName().toStdString(), "alternate_calendars.html");
         // Ends the exec below; without it the test would hang there.
         f->BtnClose->click();
       },
       [&](QDialog& box) {
         asked = true;
         EXPECT_NE(&box, f.get());
         EXPECT_EQ(box.parentWidget(), f.get());
         EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
         auto* text = box.findChild<QLabel*>("Message");
         ASSERT_NE(text, nullptr);
         EXPECT_EQ(text->text().toStdString(), "A calendar named \"Bob\" is listed already.");
         ui::TDialogDriver::Click(box, "OK");
       }});
  f->exec();
  // The help stays open after the window, a window of its own.
  ASSERT_NE(help.Window(), nullptr);
  EXPECT_TRUE(help.Window()->isVisible());
  // The form still exists at this point, so the help was detached when the form closed. As a child
  // it would be destroyed together with the form.
  EXPECT_EQ(help.Window()->parentWidget(), nullptr);
  help.CloseAll();
  // The parent is a global setting and main_ dies with the fixture, so it is cleared to keep later
  // tests from using a dead window.
  ui::SetDialogParent(nullptr);
}

TEST_F(AltCalendarsTest, Screenshot) {
  auto f = Open();
  ASSERT_TRUE(f->SelectName("Ann's"));
  // Without the variable the test just checks that the window opens and a name can be selected,
  // and writes no file.
  if (const char* dir = std::getenv("VELLORA_SCREENSHOT_DIR")) {
    f->grab().save(QString(dir) + "/alternate-calendars.png");
  }
}

}  // namespace
}  // namespace vellora::app
