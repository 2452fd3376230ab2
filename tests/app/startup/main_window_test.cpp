// The real main window started headless, each case with its own
// XDG_DATA_HOME and XDG_CONFIG_HOME: first start, settings, the command
// line, the screen layouts, a missing data folder, read-only tables, a
// damaged table, old data at start, help and the menu tree.
#include "app/windows/main_window.h"

#include <sys/stat.h>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/units/calendar_list.h"
#include "app/units/help_hook.h"
#include "app/units/message_dlg.h"
#include "app/units/month_fill.h"
#include "app/units/old_format.h"
#include "app/units/paths.h"
#include "app/units/window_captions.h"
#include "app/windows/alt_calendars_window.h"
#include "app/windows/holiday_window.h"
#include "platform/os/fault_injection.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
#include "tests/platform/ui/dialogs/dialog_driver.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::app {
namespace {

using ui::FakeDialogService;
using ui::TDialogRequest;

class MainWindowTest : public testing::HomeFolderTest {
 protected:
  // Starts the window, shows it, and closes it again (writing the settings)
  // after check ran on it.
  template <typename Check>
  void Run(const std::vector<std::string>& args, Check check) {
    TFormVelloraMain window(args);
    if (!window.StartupAborted()) window.show();
    check(window);
    window.close();
  }
  void Run(const std::vector<std::string>& args = {}) {
    Run(args, [](TFormVelloraMain&) {});
  }

  FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeHelpService help_;
  ui::HelpSeam::Override use_help_{help_};
  ui::TFixedClock clock_{rtl::EncodeDate(2024, 2, 14) + 0.5};
  ui::ClockSeam::Override use_clock_{clock_};
};

std::string Caption(const TFormVelloraMain& w) {
  return w.windowTitle().toStdString();
}

TEST_F(MainWindowTest, FirstStartCreatesTheFolderAndTablesThatTheNextStartOpens) {
  Run({}, [&](TFormVelloraMain& w) {
    EXPECT_FALSE(w.StartupAborted());
    EXPECT_EQ(Caption(w), "Vellora - " + Folder() + "data/vellora/event.dat - Main Calendar");
    EXPECT_EQ(w.State().ProgramFolder, ProgramFolder());
    EXPECT_TRUE(w.State().Tables.Table1.CanModify());
    EXPECT_EQ(w.State().CurYear, 2024);
    EXPECT_EQ(w.State().CurMonth, 2);
    EXPECT_EQ(w.State().CurDay, 14);
    EXPECT_EQ(w.State().DayOneDate, rtl::EncodeDate(2024, 2, 1));
    EXPECT_EQ(w.State().DayOneColumn, 4);  // 1 February 2024 is a Thursday
  });
  for (const char* f : {"SE.ini", "event.dat", "notes.dat", "GrayDay.dat"}) {
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + f)) << f;
  }
  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_EQ(ui::TSettingsStore().ReadString("DataBasePath", ""), ProgramFolder());
  Run({}, [&](TFormVelloraMain& w) { EXPECT_FALSE(w.StartupAborted()); });
  EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST_F(MainWindowTest, SettingsDefaultsAndBadValues) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> stored;
    void (*check)(TFormVelloraMain&);
  };
  const Case cases[] = {
      {"defaults",
       {},
       [](TFormVelloraMain& w) {
         EXPECT_EQ(FormatHolidaySwitches(w.State().HolidaySwitches), kDefaultHolidays);
         EXPECT_TRUE(w.ShowMoons1->isChecked());
         EXPECT_FALSE(w.StartWeekonMonday1->isChecked());
         EXPECT_FALSE(w.EnableReminders1->isChecked());
         EXPECT_EQ(w.State().Settings.EventFontName, "Arial");
         EXPECT_EQ(w.State().Settings.EventFontSize, 8);
         EXPECT_EQ(w.State().Settings.AltFontSize, 20);
         EXPECT_EQ(w.State().Settings.AltFontStyle, 1);
         EXPECT_EQ(w.State().CalendarName, "Main");
         EXPECT_EQ(w.LblCalType->text().toStdString(), "");
       }},
      {"short Holidays",
       {{"Holidays", "0110"}},
       [](TFormVelloraMain& w) {
         EXPECT_EQ(FormatHolidaySwitches(w.State().HolidaySwitches), "0110" + std::string(26, '0'));
       }},
      {"non-numbers",
       {{"Font Size", "big"}, {"Show Moons", "no"}, {"Alt Font Style", "x"}},
       [](TFormVelloraMain& w) {
         EXPECT_EQ(w.State().Settings.EventFontSize, 8);
         EXPECT_TRUE(w.ShowMoons1->isChecked());
         EXPECT_EQ(w.State().Settings.AltFontStyle, 1);
       }},
      {"switches and calendar",
       {{"Show Moons", "0"}, {"MondayStart", "7"}, {"Type", "Work"}},
       [](TFormVelloraMain& w) {
         EXPECT_FALSE(w.ShowMoons1->isChecked());
         EXPECT_TRUE(w.StartWeekonMonday1->isChecked());
         EXPECT_EQ(w.State().DayOneColumn, 3);
         EXPECT_EQ(w.LblCalType->text().toStdString(), "Work");
         EXPECT_TRUE(Caption(w).ends_with("/event.dat - Work Calendar")) << Caption(w);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Folder() + "config");
    {
      ui::TSettingsStore store;
      for (const auto& [name, value] : c.stored) store.WriteString(name, value);
    }
    Run({}, c.check);
  }
}

// The alternate calendars window reports a switch; the main window names
// the calendar in its caption and label, as plain text (the names come from
// a list other users can write), and the main calendar clears the label.
TEST_F(MainWindowTest, ASwitchOfCalendarIsNamedInTheCaptionAndTheLabel) {
  const std::string work = "<b>Work</b>";
  Run({}, [&](TFormVelloraMain& w) {
    WriteCalendarList(w.State().ProgramFolder + "calendar.lst", {work});
    for (const std::string& to : {work, std::string(kMainCalendar)}) {
      SCOPED_TRACE(to);
      ui::TDialogDriver driver({[&](QDialog& d) {
        auto* c = qobject_cast<TFormCalSel*>(&d);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->SelectName(to));
        c->BtnSelectClick();
        if (c->isVisible()) c->close();
      }});
      w.AlternateCalendars1Click();
      EXPECT_EQ(w.State().CalendarName, to);
      EXPECT_EQ(Caption(w), MainWindowCaption(w.State().DatabasePath, to));
      EXPECT_EQ(w.LblCalType->textFormat(), Qt::PlainText);
      EXPECT_EQ(w.LblCalType->text().toStdString(), to == kMainCalendar ? "" : to);
    }
  });
}

TEST_F(MainWindowTest, NegativePositionIsWrittenAsZero) {
  {
    ui::TSettingsStore store;
    store.WriteInteger("Left", -50);
    store.WriteInteger("Top", 40);
  }
  Run({}, [](TFormVelloraMain& w) { w.move(-120, 40); });
  const ui::TSettingsStore store;
  EXPECT_EQ(store.ReadInteger("Left", 99), 0);
  EXPECT_EQ(store.ReadInteger("Top", 99), 40);
}

TEST_F(MainWindowTest, CommandLineSetsTheWindowStateAndStartsTheReminderPass) {
  struct Case {
    std::vector<std::string> args;
    bool minimized;
    bool reminders;
  };
  const Case cases[] = {
      {{}, false, false},        {{"/afterupgrade"}, false, false}, {{"other"}, true, false},
      {{"x notes"}, true, true}, {{"x", "notes"}, true, true},      {{"xnotes"}, true, false},
      {{"notes "}, true, true},
  };
  // A day with nothing to remind of: the pass shows no window and the
  // program ends without the main window.
  clock_.Set(rtl::EncodeDate(2024, 2, 7) + 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    dialogs_.Clear();
    Run(c.args, [&](TFormVelloraMain& w) {
      EXPECT_EQ(w.isMinimized(), c.minimized);
      EXPECT_EQ(w.ReminderPassEnded(), c.reminders);
    });
    EXPECT_TRUE(dialogs_.Requests().empty());
  }
}

TEST_F(MainWindowTest, ScreenWidthChoosesTheLayout) {
  struct Case {
    int width;
    int icon_few, icon_six;
    QPoint place;
  };
  const Case cases[] = {
      {800, 30, 26, {0, 0}},
      {1024, 38, 33, {0, 0}},
      {1280, 38, 33, {70, 60}},
  };
  {
    ui::TSettingsStore store;
    store.WriteInteger("Left", 70);
    store.WriteInteger("Top", 60);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ui::TFixedScreen screen(c.width, QRect(0, 0, c.width, 700));
    ui::ScreenSeam::Override use(screen);
    Run({}, [&](TFormVelloraMain& w) {
      EXPECT_EQ(w.View().IconHeightFewRows, c.icon_few);
      EXPECT_EQ(w.View().IconHeightSixRows, c.icon_six);
      EXPECT_EQ(w.pos(), c.place);
      if (c.width != 1280) {
        // With its frame (8 pixels wide, 27 high) the window fills the
        // screen's width and the work area's height.
        EXPECT_EQ(w.width() + 8, c.width);
        EXPECT_EQ(w.height() + 27, 700);
      }
      if (c.width == 800) {
        EXPECT_EQ(w.LblMonth->pos(), QPoint(252, 50));
      }
    });
    // Keep the stored place for the next case.
    ui::TSettingsStore store;
    store.WriteInteger("Left", 70);
    store.WriteInteger("Top", 60);
  }
}

TEST_F(MainWindowTest, MissingDataFolderFallsBackForThisRunOnly) {
  const std::string gone = Folder() + "unmounted/share";
  ui::TSettingsStore().WriteString("DataBasePath", gone);
  dialogs_.Answer(ui::mrOk);
  Run({}, [&](TFormVelloraMain& w) {
    EXPECT_FALSE(w.StartupAborted());
    EXPECT_EQ(w.State().DatabasePath, ProgramFolder());
    EXPECT_EQ(Caption(w), "Vellora - " + Folder() + "data/vellora/event.dat - Main Calendar");
  });
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  const TDialogRequest& r = dialogs_.Requests()[0];
  EXPECT_EQ(r.caption, "Database Connection Failed");
  EXPECT_EQ(r.text,
            "Unable to find selected database, connecting to default database in program folder.");
  EXPECT_EQ(r.type, ui::mtInformation);
  EXPECT_EQ(r.buttons, ui::mbOK);
  EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + "event.dat"));
  EXPECT_EQ(ui::TSettingsStore().ReadString("DataBasePath", ""), gone);
}

// Per-user folders an earlier version left open to others are closed at
// the next start; a link at their name is left alone, and so is what it
// leads to.
TEST_F(MainWindowTest, OwnFoldersLeftOpenByAnEarlierVersionAreTightened) {
  namespace fs = std::filesystem;
  const auto mode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  const std::string settings = Folder() + "config/vellora";
  const std::string program = ProgramFolder();
  for (const std::string& folder : {program, settings}) {
    fs::create_directories(folder);
    fs::permissions(folder, static_cast<fs::perms>(0755));
  }
  fs::permissions(program, static_cast<fs::perms>(0750));
  { std::ofstream(program + kWritableMarker).flush(); }  // the earlier version's marker
  Run();
  EXPECT_EQ(mode(program), 0700u);
  EXPECT_EQ(mode(settings), 0700u);

  fs::remove_all(settings);
  const std::string elsewhere = Folder() + "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, static_cast<fs::perms>(0755));
  fs::create_directory_symlink(elsewhere, settings);
  Run();
  EXPECT_EQ(mode(elsewhere), 0755u);
}

// A notes table that cannot be made because of what lies at one of its
// names stops the start with messages that name that file and what it is,
// and the table that could not be opened; a file another name leads to
// stays as it was.
TEST_F(MainWindowTest, ATableFileThatCannotBeMadeIsNamedWithWhatLiesThere) {
  const std::string victim = Folder() + "victim.txt";
  { std::ofstream(victim) << "mine"; }
  const struct {
    const char* name;
    std::function<void(const std::string&)> plant;
    const char* is;
  } cases[] = {
      {"notes.BLB", [](const std::string& at) { std::filesystem::create_directory(at); },
       " is a folder)"},
      {"notes.IDX", [&](const std::string& at) { std::filesystem::create_hard_link(victim, at); },
       " is a file with 2 names (hard links))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.Clear();
    const std::string shared = Folder() + "shared-" + c.name;
    std::filesystem::create_directories(shared);
    const std::string planted = shared + "/" + c.name;
    c.plant(planted);
    ui::TSettingsStore().WriteString("DataBasePath", shared);
    dialogs_.Answer(ui::mrOk);
    dialogs_.Answer(ui::mrOk);
    Run({}, [&](TFormVelloraMain& w) { EXPECT_TRUE(w.StartupAborted()); });
    const std::vector<std::string> texts = dialogs_.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("Notes table create failure\n\nKOVRIN Engine Error # ", 0), 0u)
        << texts[0];
    EXPECT_EQ(texts[1].rfind(" Click Help button for guidance, application terminating.\n\n", 0),
              0u)
        << texts[1];
    EXPECT_NE(texts[0].find(planted + c.is), std::string::npos) << texts[0];
    // The table that could not be opened, named whole.
    EXPECT_NE(texts[1].find("\n\n" + shared + "/notes.dat: KOVRIN Engine Error # "),
              std::string::npos)
        << texts[1];
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
}

// The user's own folders are the user's alone; a shared data folder where
// another user planted a link at a table file's name stops the start with
// a message naming it, and the linked file stays as it was.
TEST_F(MainWindowTest, PrivateFoldersAndAPlantedLinkInTheSharedFolder) {
  Run();
  EXPECT_TRUE(dialogs_.Requests().empty());
  const auto mode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(ProgramFolder()), 0700u);
  EXPECT_EQ(mode(Folder() + "config/vellora"), 0700u);

  const std::string shared = Folder() + "shared";
  std::filesystem::create_directories(shared);
  const std::string victim = Folder() + "victim.txt";
  { std::ofstream(victim) << "mine"; }
  std::filesystem::create_symlink(victim, shared + "/notes.IDX");
  ui::TSettingsStore().WriteString("DataBasePath", shared);
  dialogs_.Answer(ui::mrOk);
  Run({}, [&](TFormVelloraMain& w) { EXPECT_TRUE(w.StartupAborted()); });
  ASSERT_GE(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].text, "\"" + shared +
                                             "/notes.IDX\" is a link or not a regular file; the "
                                             "calendar does not use it.");
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
  EXPECT_TRUE(std::filesystem::is_symlink(shared + "/notes.IDX"));
}

// The calendar's name may come from a shared list: the label over the month
// and the caption show it as written.
TEST_F(MainWindowTest, TheCalendarNameIsShownAsPlainText) {
  for (const std::string name : {"<img src=/dev/zero>", "<b>Bold</b>", "<a href=x>y</a>"}) {
    SCOPED_TRACE(name);
    ui::TSettingsStore().WriteString("Type", name);
    Run({}, [&](TFormVelloraMain& w) {
      EXPECT_EQ(w.LblCalType->textFormat(), Qt::PlainText);
      EXPECT_EQ(w.LblCalType->text().toStdString(), name);
      EXPECT_NE(Caption(w).find(name), std::string::npos) << Caption(w);
    });
  }
}

// A settings file that is a FIFO neither hangs the start nor is replaced:
// the defaults are used and the user is told which file it is.
TEST_F(MainWindowTest, ASettingsFileThatIsAFifoIsNamedAndTheDefaultsUsed) {
  const std::string settings = ui::TSettingsStore::FilePath();
  std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  dialogs_.Answer(ui::mrOk);  // the warning
  dialogs_.Answer(ui::mrOk);  // the settings not written at close
  Run({}, [&](TFormVelloraMain& w) {
    EXPECT_FALSE(w.StartupAborted());
    EXPECT_EQ(w.State().DatabasePath, ProgramFolder());
  });
  ASSERT_GE(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].text, "Settings file " + settings + ": not a regular file");
  struct stat st {};
  ASSERT_EQ(::lstat(settings.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(MainWindowTest, WithoutTheMarkerTheTablesOpenReadOnly) {
  Run();
  std::filesystem::remove(ProgramFolder() + kWritableMarker);
  Run({}, [](TFormVelloraMain& w) {
    for (engine::TKovrinTable* t :
         {&w.State().Tables.Table1, &w.State().Tables.Table2, &w.State().Tables.Table3}) {
      EXPECT_TRUE(t->Active());
      EXPECT_FALSE(t->CanModify());
      EXPECT_ANY_THROW(t->Append());
    }
  });
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + kWritableMarker));
}

// A data folder whose file system refuses byte-range locks (a lock
// service that is down, a share without them): the calendar says so, by
// name, and stays open on the tables read-only.
TEST_F(MainWindowTest, AFolderWithoutRecordLocksOpensReadOnlyAndSaysWhy) {
  Run();
  for (const int err : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(err);
    dialogs_.Clear();
    dialogs_.Answer(ui::mrOk);
    os::SetIoFaults({.lock_errno = err});
    Run({}, [](TFormVelloraMain& w) {
      EXPECT_FALSE(w.StartupAborted());
      for (engine::TKovrinTable* t :
           {&w.State().Tables.Table1, &w.State().Tables.Table2, &w.State().Tables.Table3}) {
        EXPECT_TRUE(t->Active());
        EXPECT_FALSE(t->CanModify());
        EXPECT_NO_THROW(t->Refresh());
      }
    });
    os::ClearIoFaults();
    ASSERT_EQ(dialogs_.Requests().size(), 1u);
    EXPECT_EQ(dialogs_.Requests()[0].caption, "Read Only Database");
    EXPECT_NE(dialogs_.Requests()[0].text.find(ProgramFolder() + " does not support record locks"),
              std::string::npos)
        << dialogs_.Requests()[0].text;
  }
  // With locks back, the next start opens them for writing again.
  dialogs_.Clear();
  Run({}, [](TFormVelloraMain& w) { EXPECT_TRUE(w.State().Tables.Table1.CanModify()); });
  EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST_F(MainWindowTest, DamagedEventTableIsOfferedForRepair) {
  Run();
  const auto damage = [&] {
    std::ofstream out(ProgramFolder() + "event.dat", std::ios::binary | std::ios::app);
    out << "torn";
  };
  damage();
  // Declined: the program ends as a table that cannot be opened.
  dialogs_.Answer(ui::mrNo);
  dialogs_.Answer(ui::mrOk);
  Run({}, [](TFormVelloraMain& w) { EXPECT_TRUE(w.StartupAborted()); });
  ASSERT_EQ(dialogs_.Requests().size(), 2u);
  EXPECT_EQ(dialogs_.Requests()[0].caption, "Confirmation Request");
  EXPECT_TRUE(dialogs_.Requests()[0].text.ends_with("Repairing event database, please confirm."));
  EXPECT_EQ(dialogs_.Requests()[0].help_context, 188);
  EXPECT_EQ(dialogs_.Requests()[1].caption, "Event Database Connection Failed");
  // The table and the engine's reason follow.
  EXPECT_TRUE(dialogs_.Requests()[1].text.starts_with(
      " Click Help button for guidance, application terminating.\n\n" + ProgramFolder() +
      "event.dat: KOVRIN Engine Error # "))
      << dialogs_.Requests()[1].text;
  EXPECT_EQ(dialogs_.Requests()[1].help_context, 240);
  EXPECT_EQ(dialogs_.Requests()[1].buttons, ui::mbOK | ui::mbHelp);

  // Accepted: repaired and opened.
  dialogs_.Clear();
  dialogs_.Answer(ui::mrYes);
  Run({}, [](TFormVelloraMain& w) {
    EXPECT_FALSE(w.StartupAborted());
    EXPECT_TRUE(w.State().Tables.Table1.Active());
  });
  EXPECT_EQ(dialogs_.Requests().size(), 1u);
}

TEST_F(MainWindowTest, OldDataInTheProgramFolderIsConvertedAtStart) {
  std::filesystem::create_directories(ProgramFolder());
  testing::WriteFile(ProgramFolder() + kWritableMarker, {});
  testing::WriteFile(ProgramFolder() + kOldNotesFile,
                     testing::Bytes("\x9B"
                                    "02/14/2024\r\n1\r\nvalentine\r\n\x9B"
                                    "99/99/2024\r\n0\r\n"));
  dialogs_.Answer(ui::mrOk);
  Run({}, [](TFormVelloraMain& w) { EXPECT_EQ(w.State().Tables.Table2.RecordCount(), 1); });
  ASSERT_EQ(dialogs_.Texts().size(), 1u);
  EXPECT_EQ(dialogs_.Texts()[0].rfind("One or more notes not converted.", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + kOldNotesFile));
  Run();  // nothing left to convert, nothing to say
  EXPECT_EQ(dialogs_.Texts().size(), 1u);
}

TEST_F(MainWindowTest, HelpCommandsAndClosing) {
  Run({}, [](TFormVelloraMain& w) {
    w.HelpContents1Click();
    w.BtnHelpClick();
  });
  EXPECT_EQ(help_.calls, (std::vector<std::string>{"default", "default", "close all"}));
}

TEST_F(MainWindowTest, MenuTreeHasItsCaptions) {
  Run({}, [](TFormVelloraMain& w) {
    std::vector<std::string> tree;
    for (QAction* top : w.menuBar()->actions()) {
      std::string line = top->text().toStdString() + ":";
      if (QMenu* m = top->menu()) {
        for (QAction* a : m->actions()) {
          line += a->isSeparator() ? " -" : " " + a->text().toStdString();
          if (QMenu* sub = a->menu()) {
            for (QAction* s : sub->actions()) line += " >" + s->text().toStdString();
          }
        }
      }
      tree.push_back(line);
    }
    EXPECT_EQ(tree, (std::vector<std::string>{
                        "&File: &New Database &Select Calendar Database Re&pair Database  >&Event "
                        "Database >&Notes Database >&Gray Day Database - Save As &Graphic - Data "
                        "&Backup Data &Restore Set Data Backup &Folder - &Export Database E&xit",
                        "&Edit: &Calendar Events Event &Icons",
                        "&Calendars: &One-Week Calendar &Two-Week Calendar &Annual Calendar "
                        "Today's &Reminders - A&lternate Calendars",
                        "&Options: &Holidays Show Moons Enable &Reminders &Portrait Mode Printing "
                        "S&tart Week on Monday",
                        "&Almanac:",
                        "&Help: &Contents &About",
                        "&Internet: &Vellora Homepage &E-Mail Help &Send Calendar by E-Mail",
                    }));
  });
}

TEST(HelpHook, RequestsMapOntoTheHelpService) {
  struct Case {
    std::uint16_t command;
    int data;
    const char* call;
  };
  const Case cases[] = {
      {HELP_CONTEXT, 240, "context 240"},
      {HELP_CONTEXTPOPUP, 188, "context 188"},
      {HELP_KEY, 0, "index Backup"},
      {HELP_QUIT, 0, "close all"},
      {HELP_FINDER, 0, "default"},
      {HELP_PARTIALKEY, 0, "default"},
      {0x0105, 7, "default"},
  };
  for (const Case& c : cases) {
    ui::FakeHelpService help;
    ui::HelpSeam::Override use(help);
    bool call_help = true;
    EXPECT_TRUE(HelpHook(c.command, c.data, call_help, "Backup"));
    EXPECT_FALSE(call_help);
    EXPECT_EQ(help.calls, std::vector<std::string>{c.call}) << c.command;
  }
}

TEST(MessageDialogs, CaptionHelpContextAndTheFatalErrorText) {
  FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.Answer(ui::mrNo);
  EXPECT_EQ(MessageDlgCaption("Confirmation Request", "Sure?", ui::mtConfirmation, 188,
                              ui::mbYes | ui::mbNo | ui::mbHelp),
            ui::mrNo);
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].caption, "Confirmation Request");
  EXPECT_EQ(dialogs.Requests()[0].help_context, 188);
  EXPECT_EQ(dialogs.Requests()[0].type, ui::mtConfirmation);
  // The failure's own words, not a system error number.
  EXPECT_EQ(FatalErrorText("Cannot create the folder /x: Permission denied"),
            "Fatal error: \"Cannot create the folder /x: Permission denied\"  Application "
            "terminating.");
}

// Options > Holidays: Save shows the month with the new switches at once,
// without a move to another month and back.
TEST_F(MainWindowTest, SavedHolidaysShowOnTheMonthAtOnce) {
  Run({}, [](TFormVelloraMain& w) {
    const auto holiday_lines = [&w] {
      int lines = 0;
      for (const TDayCell& cell : w.View().MonthFill.Cells) {
        if (cell.Day != 0 && !cell.Lines[0].Text.empty()) ++lines;
      }
      return lines;
    };
    ASSERT_GT(holiday_lines(), 0) << "February 2024 shows its holidays";
    QAction* holidays = w.MenuItem("&Holidays");
    ASSERT_NE(holidays, nullptr);
    holidays->trigger();
    auto* window = w.findChild<TFormImage*>();
    ASSERT_NE(window, nullptr);
    for (int s = 1; s <= 29; ++s) window->Boxes[static_cast<std::size_t>(s)]->setChecked(false);
    window->BtnSave->click();
    EXPECT_EQ(holiday_lines(), 0);
    window->SBtnExit->click();
  });
  EXPECT_TRUE(dialogs_.Requests().empty());
}

}  // namespace
}  // namespace vellora::app
