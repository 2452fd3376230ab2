// The small windows driven headless through their public interfaces, with
// dialogs, the shell, the screen and the clock answered by the kit's fakes:
// the reminder viewer, holiday selection, go-to-month, event icons, about.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/units/calendar_state.h"
#include "app/units/holidays.h"
#include "app/windows/about_box.h"
#include "app/windows/goto_month.h"
#include "app/windows/holiday_window.h"
#include "app/windows/icons_window.h"
#include "app/windows/reminder_viewer.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/jpeg_image.h"
#include "platform/ui/link_text_edit.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/platform/print/support/fake_print_service.h"
#include "tests/platform/print/support/pdf_tools.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

// Builds the windows directly, drives them through handlers, clicks and keys, then reads back
// their controls, the settings, the files written and what the fakes recorded. SmallWindowsTest
// holds the replaced services as members, so they are in force before SetUp runs. An answer to a
// dialog is queued before the call that opens it. Windows change the switches, settings and icon
// list they are given in place, and the tests check those objects afterwards. Where showing, focus
// or deletion matters, a test waits for or delivers the Qt events itself.
const TDateTime kChristmas2024 = rtl::EncodeDate(2024, 12, 25);

class SmallWindowsTest : public testing::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    ui::TestApplication();
    ui::SetApplicationTitle("Vellora");
    config_home_.emplace("XDG_CONFIG_HOME", Folder() + "config");
    program_folder_ = Folder() + "prog/";
    std::filesystem::create_directories(program_folder_);
  }
  void TearDown() override {
    config_home_.reset();
    FolderTest::TearDown();
  }

  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeShellOpener shell_;
  ui::ShellSeam::Override use_shell_{shell_};
  ui::TFixedClock clock_{kChristmas2024 + 0.5};
  ui::ClockSeam::Override use_clock_{clock_};
  ui::TFixedScreen screen_{1280, QRect(0, 0, 1280, 1000), 96};
  ui::ScreenSeam::Override use_screen_{screen_};
  // What the main window would hand the windows: its program folder and
  // the switches in force.
  std::string program_folder_;
  THolidaySwitches switches_ = ParseHolidaySwitches(kDefaultHolidays);

 private:
  std::optional<test_support::TScopedEnv> config_home_;
};

std::vector<std::string> Lines(const TFormView& view) {
  std::vector<std::string> lines;
  for (const QString& l : view.RE1->Text().split('\n')) lines.push_back(l.toStdString());
  return lines;
}

// ---- reminder viewer

using ReminderViewerTest = SmallWindowsTest;

TEST_F(ReminderViewerTest, HeadingsFollowTheHolidaySwitchAndLinesStayPlainText) {
  struct Case {
    const char* what;
    bool remind_holidays;
    TTodayLists lists;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"switch 30 off", false, {{"Christmas Day"}, {}, {}}, {"", "Events", "", "", "Notes", ""}},
      {"switch 30 on, no holiday",
       true,
       {{}, {}, {}},
       {"", "Holidays", "", "", "Events", "", "", "Notes", ""}},
      {"events trimmed, markup kept as text",
       true,
       {{"Christmas Day"}, {"  <b>Dinner</b> at 6  "}, {"  call <i>Ann</i>"}},
       {"", "Holidays", "", "Christmas Day", "", "Events", "", "<b>Dinner</b> at 6", "", "Notes",
        "", "  call <i>Ann</i>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFormView view({"Reminders", c.lists, c.remind_holidays, true, {}});
    view.FormActivate();
    EXPECT_EQ(Lines(view), c.expected);
    // Headings bold navy 14 point, the rest plain 10 point.
    for (QTextBlock b = view.RE1->document()->firstBlock(); b.isValid(); b = b.next()) {
      if (b.text().isEmpty()) continue;
      const QTextCharFormat f = QTextCursor(b).charFormat();
      const bool heading = b.text() == "Holidays" || b.text() == "Events" || b.text() == "Notes";
      EXPECT_EQ(f.font().bold(), heading) << b.text().toStdString();
      EXPECT_EQ(f.font().pointSize(), heading ? 14 : 10) << b.text().toStdString();
      EXPECT_EQ(f.foreground().color(), heading ? QColor(0, 0, 128) : QColor(Qt::black));
    }
  }
}

TEST_F(ReminderViewerTest, LeftStripShadesFromDarkRedToCream) {
  TFormView view({"Reminders", {}, true, true, {}});
  view.show();
  const QImage shot = view.grab().toImage();
  struct Probe {
    int x;
    QColor color;
  };
  for (const Probe& p : {Probe{0, QColor(151, 38, 4)}, Probe{50, QColor(251, 238, 204)},
                         Probe{25, QColor(201, 138, 104)}, Probe{56, QColor(251, 238, 204)}}) {
    EXPECT_EQ(QColor(shot.pixel(p.x, 300)), p.color) << "x = " << p.x;
  }
  EXPECT_EQ(view.size(), QSize(632, 453));
  EXPECT_EQ(view.RE1->geometry().left(), kReminderStripWidth);
}

TEST_F(ReminderViewerTest, OnlyWebAndMailLinksOpen) {
  TFormView view({"Reminders",
                  {{}, {"see file:///etc/passwd or https://example.org/x"}, {}},
                  false,
                  true,
                  {}});
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto click_on = [&](const QString& word) {
    const QTextBlock block = view.RE1->document()->findBlockByNumber(3);
    ASSERT_TRUE(block.text().contains(word));
    QTextCursor c(block);
    c.setPosition(block.position() + block.text().indexOf(word) + 3);
    const QPoint at = view.RE1->cursorRect(c).center();
    QTest::mouseClick(view.RE1->viewport(), Qt::LeftButton, {}, at);
  };
  click_on("file:");
  EXPECT_TRUE(shell_.urls.empty());
  click_on("https:");
  EXPECT_EQ(shell_.urls, std::vector<std::string>{"https://example.org/x"});
  // The press moved the focus away from the text.
  EXPECT_FALSE(view.RE1->hasFocus());
}

TEST_F(ReminderViewerTest, PrintCopyStartsWithTheCaptionAndLeavesTheTextAlone) {
  TFormView view(
      {"Reminders for Wednesday, December 25, 2024", {{"Christmas Day"}, {}, {}}, true, true, {}});
  view.FormActivate();
  const QString before = view.RE1->Text();
  const auto copy = view.PrintDocument();
  EXPECT_EQ(copy->firstBlock().text(), "Reminders for Wednesday, December 25, 2024");
  EXPECT_EQ(copy->firstBlock().next().text(), "");
  EXPECT_EQ(copy->firstBlock().next().next().text(), "Holidays");
  EXPECT_EQ(view.RE1->Text(), before);
  // Print puts that copy on paper: the caption is the first line printed.
  const std::filesystem::path pdf = std::filesystem::temp_directory_path() /
                                    ("vellora-reminders-" + std::to_string(::getpid()) + ".pdf");
  print::FakePrintService printing;
  print::PrintSeam::Override use_printing(printing);
  printing.AnswerPdf(pdf.string());
  view.BtnPrtClick();
  std::string printed;
  for (const print::testing::TPdfWord& w : print::testing::PdfWords(pdf.string()))
    printed += w.Text + " ";
  std::filesystem::remove(pdf);
  EXPECT_EQ(printed.rfind("Reminders for Wednesday, December 25, 2024 Holidays Christmas Day", 0),
            0u)
      << printed;
  EXPECT_TRUE(dialogs_.Texts().empty());
}

TEST_F(ReminderViewerTest, ClosingStoresTodayAsNoteReadAndDisableFollowsTheCommand) {
  for (const bool by_escape : {false, true}) {
    SCOPED_TRACE(by_escape ? "Esc" : "Close");
    ui::TSettingsStore().DeleteValue(kNoteReadValue);
    bool switched = false;
    TFormView view({"Reminders", {}, true, true, [&] { return switched; }});
    view.show();
    // A refused switch leaves the box as it was; a done one keeps the tick.
    view.CheckBox1->click();
    EXPECT_FALSE(view.CheckBox1->isChecked());
    switched = true;
    view.CheckBox1->click();
    EXPECT_TRUE(view.CheckBox1->isChecked());
    if (by_escape) {
      QTest::keyClick(&view, Qt::Key_Escape);
    } else {
      view.BtnClose->click();
    }
    EXPECT_FALSE(view.isVisible());
    const auto stored = ui::TSettingsStore().ReadBinary(kNoteReadValue);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(NoteReadDate(*stored), kChristmas2024);
  }
}

// ---- holiday selection

using HolidayWindowTest = SmallWindowsTest;

TEST_F(HolidayWindowTest, SavedSwitchesRoundTripThroughTheSettings) {
  TAppSettings settings;
  ui::TIconList icons = ui::BuiltInEventIcons();
  switches_ = ParseHolidaySwitches(std::string(30, '0'));
  auto* window = new TFormImage(settings, switches_, icons);
  window->show();
  for (int s = 1; s <= 29; ++s) {
    EXPECT_FALSE(window->Boxes[s]->isChecked());
    window->Boxes[s]->setChecked(s <= 21 || s == 29);
  }
  window->CheckBox1->setChecked(true);
  window->BtnSaveClick();
  EXPECT_EQ(ui::TSettingsStore().ReadString("Holidays", ""), "111111111111111111111000000011");
  EXPECT_EQ(FormatHolidaySwitches(switches_), "111111111111111111111000000011");
  EXPECT_EQ(FormatHolidaySwitches(settings.HolidaySwitches), "111111111111111111111000000011");
  // Switch 29 sits beside the September 11 picture.
  EXPECT_EQ(window->Boxes[29]->geometry(), QRect(216, 386, 150, 17));
  EXPECT_EQ(window->Boxes[22]->geometry().topLeft(), QPoint(532, 71));
  QPointer<TFormImage> alive(window);
  window->BtnCAncelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

TEST_F(HolidayWindowTest, ReturningToTheWindowDropsTicksThatWereNotSaved) {
  TAppSettings settings;
  ui::TIconList icons = ui::BuiltInEventIcons();
  TFormImage window(settings, switches_, icons);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  window.Boxes[1]->setChecked(false);
  window.CheckBox1->setChecked(false);
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(window.Boxes[1]->isChecked());
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(window.Boxes[1]->isChecked());
  EXPECT_TRUE(window.CheckBox1->isChecked());
}

TEST_F(HolidayWindowTest, EscClosesTheWindowWhereverTheFocusIs) {
  TAppSettings settings;
  ui::TIconList icons = ui::BuiltInEventIcons();
  for (int focus : {-1, 1}) {  // the window itself, a holiday's box
    SCOPED_TRACE(focus);
    auto* window = new TFormImage(settings, switches_, icons);
    QPointer<TFormImage> alive(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* target = window;
    if (focus >= 0) {
      window->Boxes[focus]->setFocus();
      target = window->Boxes[focus];
    }
    QTest::keyClick(target, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    if (alive) delete alive.data();
  }
}

TEST_F(HolidayWindowTest, BoxFontShrinksWithTheScreenDpi) {
  for (const auto& [dpi, points] : {std::pair{96, 8}, {120, 6}, {144, 5}}) {
    ui::TFixedScreen screen(1280, QRect(0, 0, 1280, 1000), dpi);
    ui::ScreenSeam::Override use(screen);
    TAppSettings settings;
    ui::TIconList icons = ui::BuiltInEventIcons();
    TFormImage window(settings, switches_, icons);
    window.FormActivate();
    EXPECT_EQ(window.Boxes[1]->font().pointSize(), points) << dpi;
    EXPECT_EQ(window.Boxes[1]->font().family(), "Arial");
  }
}

TEST_F(HolidayWindowTest, FontsStoresTheChoiceWithItsStyleCode) {
  TAppSettings settings;
  settings.EventFontStyle = 3;
  settings.EventFontColor = 0x0000FF;
  ui::TIconList icons = ui::BuiltInEventIcons();
  TFormImage window(settings, switches_, icons);
  dialogs_.AnswerFont({"Liberation Serif", 12, ui::fsBold | ui::fsUnderline, 0x008000});
  window.SBtnFontClick();
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].font.initial.style, ui::fsBold);
  EXPECT_EQ(dialogs_.Requests()[0].font.initial.color, 0x0000FFu);
  EXPECT_EQ(settings.EventFontName, "Liberation Serif");
  EXPECT_EQ(settings.EventFontSize, 12);
  EXPECT_EQ(settings.EventFontColor, 0x008000);
  EXPECT_EQ(settings.EventFontStyle, 4);
  // Cancel changes nothing.
  dialogs_.AnswerCancel();
  window.SBtnFontClick();
  EXPECT_EQ(settings.EventFontStyle, 4);

  struct Case {
    ui::TFontStyles styles;
    int code;
  };
  for (const Case& c :
       {Case{0, 1}, Case{ui::fsItalic, 2}, Case{ui::fsBold, 3}, Case{ui::fsBold | ui::fsItalic, 4},
        Case{ui::fsUnderline, 4}, Case{ui::fsStrikeOut | ui::fsItalic, 4}}) {
    EXPECT_EQ(FontStyleCode(c.styles), c.code) << c.styles;
  }
}

// ---- go to month

using GoToMonthTest = SmallWindowsTest;

TEST_F(GoToMonthTest, OpensOnTodayAndKeepsTheYearInRange) {
  int moves = 0;
  TFormGoTo dialog(rtl::UsFormatSettings(), [&](int, int) { ++moves; });
  dialog.show();
  EXPECT_EQ(dialog.ChosenYear(), 2024);
  EXPECT_EQ(dialog.ChosenMonth(), 12);
  EXPECT_EQ(dialog.ListMonth->count(), 12);
  EXPECT_EQ(dialog.ListMonth->currentRow(), 11);
  EXPECT_EQ(dialog.LabelDate->text(), "December 2024");
  dialog.ScrollBar1->setValue(1850);
  EXPECT_EQ(dialog.ChosenYear(), 1900);
  dialog.ScrollBar1->setValue(2200);
  EXPECT_EQ(dialog.ChosenYear(), 2100);
  // A click in the track right of the thumb moves ten years.
  dialog.ScrollBar1->setValue(2000);
  QTest::mouseClick(dialog.ScrollBar1, Qt::LeftButton, {},
                    QPoint(dialog.ScrollBar1->width() - 30, dialog.ScrollBar1->height() / 2));
  EXPECT_EQ(dialog.ChosenYear(), 2010);
  dialog.ListMonth->setCurrentRow(1);
  EXPECT_EQ(dialog.LabelDate->text(), "February 2010");
  // Cancel leaves the displayed month.
  dialog.BtnCancel->click();
  EXPECT_EQ(moves, 0);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(GoToMonthTest, OkHandsTheChosenMonthOnOnceClosed) {
  std::vector<std::pair<int, int>> moves;
  TFormGoTo* seen = nullptr;
  TFormGoTo dialog(rtl::UsFormatSettings(), [&](int year, int month) {
    EXPECT_FALSE(seen != nullptr && seen->isVisible());
    moves.emplace_back(year, month);
  });
  seen = &dialog;
  dialog.show();
  dialog.ListMonth->setCurrentRow(0);
  dialog.ScrollBar1->setValue(2100);
  dialog.BtnOK->click();
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2100, 1}}));
  EXPECT_FALSE(dialog.isVisible());
}

// The displayed month as the main window moves it: the day 1 and its
// column under the week start, the day last pointed at kept.
TEST(DisplayedMonth, SetsDayOneUnderTheWeekStart) {
  struct Case {
    int year, month;
    bool monday;
    int column;
  };
  for (const Case& c : {Case{2100, 1, true, 4},                            // a Friday
                        Case{2100, 1, false, 5}, Case{2024, 9, false, 0},  // a Sunday
                        Case{2024, 9, true, 6}, Case{2024, 2, false, 4}}) {
    TCalendarState state;
    state.Settings.MondayStart = c.monday;
    state.CurDay = 31;
    SetDisplayedMonth(state, c.year, c.month);
    EXPECT_EQ(state.CurYear, c.year);
    EXPECT_EQ(state.CurMonth, c.month);
    EXPECT_EQ(state.DayOneDate, rtl::EncodeDate(c.year, c.month, 1));
    EXPECT_EQ(state.DayOneColumn, c.column) << c.year << "-" << c.month << " " << c.monday;
    EXPECT_EQ(state.CurDay, 31);
  }
}

// ---- event icons

class EventIconsTest : public SmallWindowsTest {
 protected:
  std::string IconFile() const { return program_folder_ + "icon.dt1"; }
  ui::TIconList icons_ = ui::BuiltInEventIcons();
};

TEST_F(EventIconsTest, PicturesAreDrawnInto33PixelsOrRefused) {
  QImage wide(50, 21, QImage::Format_RGB32);
  wide.fill(QColor(200, 0, 0));
  ui::WriteJpeg(wide, Path("wide.jpg"));
  QImage tall(7, 13, QImage::Format_RGB32);
  tall.fill(QColor(0, 0, 200));
  ASSERT_TRUE(tall.save(QString::fromStdString(Path("tall.bmp")), "BMP"));
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(QColor(0, 160, 0));
  ASSERT_TRUE(icon.save(QString::fromStdString(Path("green.ico")), "ICO"));
  {
    std::ofstream damaged(Path("damaged.jpg"), std::ios::binary);
    const auto good = ui::EncodeJpeg(wide);
    damaged.write(reinterpret_cast<const char*>(good.data()), 40);
  }
  { std::ofstream(Path("text.bmp")) << "not a picture"; }

  struct Case {
    const char* file;
    TPictureKind kind;
    QSize size;  // empty: refused
    QColor middle;
  };
  const Case cases[] = {
      {"wide.jpg", TPictureKind::Jpeg, {33, 33}, QColor(200, 0, 0)},
      {"tall.bmp", TPictureKind::Bitmap, {33, 33}, QColor(0, 0, 200)},
      {"green.ico", TPictureKind::Icon, {32, 32}, QColor(0, 160, 0)},
      {"damaged.jpg", TPictureKind::Jpeg, {}, {}},
      {"text.bmp", TPictureKind::Bitmap, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dialogs_.Clear();
    TFormSelicon window(icons_, program_folder_, {});
    window.FormActivate();
    dialogs_.AnswerFile(Path(c.file), static_cast<int>(c.kind));
    if (c.size.isEmpty()) dialogs_.Answer(ui::mrOk);
    window.BtnOpenClick();
    if (c.size.isEmpty()) {
      EXPECT_TRUE(window.NewGraphic().isNull());
      EXPECT_FALSE(window.BtnSave->isEnabled());
      ASSERT_EQ(dialogs_.Texts().size(), 1u);
      EXPECT_NE(dialogs_.Texts()[0].find(c.file), std::string::npos) << dialogs_.Texts()[0];
      continue;
    }
    EXPECT_EQ(window.NewGraphic().size(), c.size);
    const QColor got = window.NewGraphic().pixelColor(16, 16);
    EXPECT_NEAR(got.red(), c.middle.red(), 8);
    EXPECT_NEAR(got.green(), c.middle.green(), 8);
    EXPECT_NEAR(got.blue(), c.middle.blue(), 8);
    EXPECT_TRUE(window.BtnSave->isEnabled());
  }
}

TEST_F(EventIconsTest, APictureThatIsNoRegularFileIsRefusedWithoutHanging) {
  // A FIFO another user planted in a shared folder, under each kind's name,
  // and a folder named like a picture.
  for (const char* name : {"fifo.ico", "fifo.bmp", "fifo.jpg"}) {
    ASSERT_EQ(::mkfifo(Path(name).c_str(), 0600), 0) << name;
  }
  std::filesystem::create_directory(Path("folder.ico"));
  const struct {
    const char* file;
    TPictureKind kind;
  } cases[] = {{"fifo.ico", TPictureKind::Icon},
               {"fifo.bmp", TPictureKind::Bitmap},
               {"fifo.jpg", TPictureKind::Jpeg},
               {"folder.ico", TPictureKind::Icon}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A read that blocks in the open is let go after a generous deadline
    // (a writer end opened and closed), and the case fails.
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    bool released = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (done_signal.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
      released = true;
      const int fd = ::open(Path(c.file).c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    dialogs_.Clear();
    TFormSelicon window(icons_, program_folder_, {});
    window.FormActivate();
    dialogs_.AnswerFile(Path(c.file), static_cast<int>(c.kind));
    dialogs_.Answer(ui::mrOk);
    window.BtnOpenClick();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    done_signal.notify_one();
    watchdog.join();
    EXPECT_FALSE(released) << "the open blocked";
    EXPECT_TRUE(window.NewGraphic().isNull());
    EXPECT_FALSE(window.BtnSave->isEnabled());
    ASSERT_EQ(dialogs_.Texts().size(), 1u);
    EXPECT_NE(dialogs_.Texts()[0].find("not a regular file"), std::string::npos)
        << dialogs_.Texts()[0];
  }
}

TEST_F(EventIconsTest, AReplacementIsStoredAndSurvivesARestart) {
  QImage pink(40, 40, QImage::Format_RGB32);
  pink.fill(QColor(255, 0, 255));
  ASSERT_TRUE(pink.save(QString::fromStdString(Path("pink.bmp")), "BMP"));
  int redraws = 0;
  TFormSelicon window(icons_, program_folder_, [&] { ++redraws; });
  window.FormActivate();
  ASSERT_EQ(window.ListBox1->count(), 22);
  EXPECT_EQ(window.ListBox1->item(21)->text(), "21");

  dialogs_.AnswerFile(Path("pink.bmp"), 1);
  window.BtnOpenClick();
  dialogs_.Answer(ui::mrOk);
  window.SaveBtnClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Please select icon to be replaced."});
  EXPECT_FALSE(std::filesystem::exists(IconFile()));

  window.ListBox1->setCurrentRow(1);
  window.SaveBtnClick();
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(icons_.Image(1).pixelColor(16, 16), QColor(255, 0, 255));
  EXPECT_EQ(window.ListBox1->currentRow(), 1);

  // A second program reads the replaced icon from the file.
  QProcess second;
  second.start(VELLORA_SMALL_WINDOWS_HELPER, {"icon", "1", QString::fromStdString(IconFile())});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardOutput().trimmed().toStdString(), "#ff00ff");

  // Restore: Cancel keeps the file, OK removes it; the icons in memory stay.
  dialogs_.Answer(ui::mrCancel);
  window.DefBtnClick();
  EXPECT_TRUE(std::filesystem::exists(IconFile()));
  dialogs_.Answer(ui::mrOk);
  window.DefBtnClick();
  EXPECT_FALSE(std::filesystem::exists(IconFile()));
  EXPECT_EQ(icons_.Image(1).pixelColor(16, 16), QColor(255, 0, 255));
  const auto& asked = dialogs_.Requests().back();
  EXPECT_EQ(asked.caption, "Restoring Default Icons");
  EXPECT_EQ(asked.text,
            "Click OK to restore default Icons. You will have restart the program for this "
            "change to become effective.");
  EXPECT_EQ(asked.buttons, ui::mbOKCancel);
}

TEST_F(EventIconsTest, AFailedWriteKeepsTheOldFileAndTheIconsInMemory) {
  ui::TIconList before = icons_;
  ui::WriteIconFile(icons_, IconFile());
  const auto old_size = std::filesystem::file_size(IconFile());
  QImage pink(33, 33, QImage::Format_RGB32);
  pink.fill(QColor(255, 0, 255));
  // The folder cannot take the new file's temporary name.
  std::filesystem::permissions(
      program_folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool writable = ::access(program_folder_.c_str(), W_OK) == 0;
  std::filesystem::permissions(program_folder_, std::filesystem::perms::owner_all);
  std::string path = IconFile();
  if (writable) path = program_folder_ + "missing/icon.dt1";  // running as root
  EXPECT_THROW(ReplaceIcon(icons_, 1, pink, path), ui::EImageFileError);
  EXPECT_EQ(icons_.Image(1), before.Image(1));
  EXPECT_EQ(std::filesystem::file_size(IconFile()), old_size);
}

// ---- about box

TEST_F(SmallWindowsTest, AboutBoxShowsNameAndVersionAndCloses) {
  TFormAbout about;
  about.show();
  EXPECT_EQ(about.windowTitle(), "About Vellora");
  EXPECT_EQ(about.size(), QSize(315, 265));
  EXPECT_EQ(about.Version->text(), "Vers. 5.03");
  EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
  about.SpeedButton1->click();
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace vellora::app
