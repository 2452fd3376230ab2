// Every caption, hint, menu text and message of the calendar's windows,
// checked against one table (texts.tsv beside this file). Window rows are
// looked up among the texts of the real window, opened through its entry
// function with the real main window started headless; message rows run a
// reach routine registered below by the row's key and look for the exact
// caption and text among the requests of the scripted dialog service.
// A row whose key has no window or routine fails, so that the table and
// this file stay in step.
// F1 is checked from a second table: every window with a help context asks
// the help service for that context.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest/QTest>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "app/units/calendar_tables.h"
#include "app/units/event_cache.h"
#include "app/units/monitor_download.h"
#include "app/units/old_format.h"
#include "app/units/paths.h"
#include "app/units/reminders.h"
#include "app/units/web_commands.h"
#include "app/windows/about_box.h"
#include "app/windows/almanac_window.h"
#include "app/windows/alt_calendars_window.h"
#include "app/windows/event_editor.h"
#include "app/windows/goto_month.h"
#include "app/windows/holiday_window.h"
#include "app/windows/icons_window.h"
#include "app/windows/main_window.h"
#include "app/windows/notes_window.h"
#include "app/windows/page_preview.h"
#include "app/windows/reminder_viewer.h"
#include "app/windows/update_window.h"
#include "export/ui/export_windows.h"
#include "platform/net/network.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/date_edit_popup.h"
#include "platform/ui/link_text_edit.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
#include "tests/platform/net/support/https_test_server.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

struct TextRow {
  std::string id, kind, reach, caption, text;
};

// "\n" and "\t" in the table stand for a line break and a tab; every other
// character, blanks included, is the text as shown.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 't')) {
      out += s[i + 1] == 'n' ? '\n' : '\t';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<TextRow> LoadTable() {
  std::ifstream in(std::string(VELLORA_SOURCE_DIR) + "/tests/app/texts/texts.tsv");
  std::vector<TextRow> rows;
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, '\t');) f.push_back(Unescape(cell));
    f.resize(5);
    rows.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  return rows;
}

// One test case: the rows of one window, or one message row.
struct Walk {
  std::string name;
  std::vector<TextRow> rows;
};

void PrintTo(const Walk& walk, std::ostream* os) {
  *os << walk.name;
}

std::vector<Walk> Walks() {
  std::vector<Walk> walks;
  std::map<std::string, std::size_t> window_walk;
  for (const TextRow& row : LoadTable()) {
    if (row.kind == "message") {
      walks.push_back({row.id, {row}});
      continue;
    }
    auto [at, added] = window_walk.emplace(row.reach, walks.size());
    if (added) walks.push_back({"window " + row.reach, {}});
    walks[at->second].rows.push_back(row);
  }
  return walks;
}

// The texts a window shows, by the kind of row that names them.
struct Shown {
  std::set<QString> caption, control, menu, hint;
};

void AddMenu(QMenu* menu, Shown& s) {
  s.menu.insert(menu->title());
  for (QAction* a : menu->actions()) {
    s.menu.insert(a->text());
    if (a->menu() != nullptr) AddMenu(a->menu(), s);
  }
}

Shown Harvest(QWidget* window) {
  Shown s;
  s.caption.insert(window->windowTitle());
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    s.hint.insert(w->toolTip());
    if (auto* l = qobject_cast<QLabel*>(w)) {
      s.control.insert(l->text());
      s.control.insert(QTextDocumentFragment::fromHtml(l->text()).toPlainText());
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) s.control.insert(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) s.control.insert(g->title());
    if (auto* m = qobject_cast<QMenu*>(w)) AddMenu(m, s);
    if (auto* bar = qobject_cast<QMenuBar*>(w)) {
      for (QAction* a : bar->actions()) {
        s.menu.insert(a->text());
        if (a->menu() != nullptr) AddMenu(a->menu(), s);
      }
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) s.control.insert(c->itemText(i));
    }
    if (auto* v = qobject_cast<QAbstractItemView*>(w); v != nullptr && v->model() != nullptr) {
      const QAbstractItemModel* m = v->model();
      for (int c = 0; c < m->columnCount(); ++c) {
        s.control.insert(m->headerData(c, Qt::Horizontal).toString());
        for (int r = 0; r < m->rowCount(); ++r) {
          s.control.insert(m->index(r, c).data().toString());
          s.control.insert(m->index(r, c).data(Qt::AccessibleTextRole).toString());
        }
      }
    }
  }
  // Context menus made as plain objects (not child widgets) of the window.
  for (QMenu* m : window->findChildren<QMenu*>()) AddMenu(m, s);
  return s;
}

const std::set<QString>& TextsOfKind(const Shown& s, const std::string& kind) {
  static const std::set<QString> none;
  if (kind == "caption") return s.caption;
  if (kind == "control") return s.control;
  if (kind == "menu") return s.menu;
  if (kind == "hint") return s.hint;
  return none;
}

// Runs open, which shows a window (modally or not), and hands that window
// to inspect once it is up; the window is closed afterwards. Answers
// whether a window came up.
bool WithWindow(QWidget* main, const std::function<void()>& open,
                const std::function<void(QWidget*)>& inspect) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || seen) return;
    seen = true;
    poll.stop();
    QPointer<QWidget> window(modal);
    inspect(modal);
    if (window != nullptr && window->isVisible()) window->close();
    // A window that refuses to close would leave its event loop running
    // for ever: end it and say so.
    if (auto* dialog = qobject_cast<QDialog*>(window.data());
        dialog != nullptr && dialog->isVisible()) {
      ADD_FAILURE() << dialog->metaObject()->className() << " did not close";
      dialog->reject();
    }
  });
  poll.start();
  open();
  poll.stop();
  if (!seen) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == main || !w->isVisible() || w->windowType() == Qt::Popup) continue;
      seen = true;
      QPointer<QWidget> window(w);
      inspect(w);
      if (window != nullptr && window->isVisible()) window->close();
      break;
    }
  }
  return seen;
}

using Opener = std::function<void(TFormVelloraMain&)>;

// The entry function of each window, as the main window's commands call it.
const std::map<std::string, Opener>& Windows() {
  static const std::map<std::string, Opener> windows = {
      {"editor",
       [](TFormVelloraMain& m) { ShowEventEditor(EventEditorHostOf(m.State()), {}, &m); }},
      {"notes",
       [](TFormVelloraMain& m) {
         ShowNotesWindow({m.State().Tables.Table2,
                          m.State().CalendarName,
                          m.State().FormatSettings,
                          false,
                          {},
                          2024,
                          2},
                         rtl::EncodeDate(2024, 2, 14), &m);
       }},
      {"altcal", [](TFormVelloraMain& m) { m.AlternateCalendars1Click(); }},
      {"viewer",
       [](TFormVelloraMain& m) {
         m.State().Settings.RemindersEnabled = true;
         ShowTodaysReminders(m.RemindersHost());
       }},
      {"holidays",
       [](TFormVelloraMain& m) {
         ShowHolidaySelection(m.State().Settings, m.State().HolidaySwitches, m.State().IL, &m);
       }},
      {"goto", [](TFormVelloraMain& m) { ShowGoToMonth(m.State().FormatSettings, {}, &m); }},
      {"icons",
       [](TFormVelloraMain& m) {
         ShowEventIcons(
             m.State().IL, m.State().ProgramFolder, [] {}, &m);
       }},
      {"about", [](TFormVelloraMain& m) { ShowAbout(&m); }},
      {"almanac",
       [](TFormVelloraMain& m) {
         ShowAlmanacWindow(m.State().CurYear, m.State().CurMonth, m.State().ProgramFolder, &m,
                           m.State().FormatSettings);
       }},
      {"preview.week", [](TFormVelloraMain& m) { m.MenuItem("&One-Week Calendar")->trigger(); }},
      {"preview.annual", [](TFormVelloraMain& m) { m.MenuItem("&Annual Calendar")->trigger(); }},
      {"update", [](TFormVelloraMain& m) { ShowUpdateWindow(&m); }},
      {"export.choice",
       [](TFormVelloraMain& m) {
         exporter::TFormatChoiceRequest request;
         request.Preselected = exporter::TExportType::xText;
         request.Types = {exporter::TExportType::xText};
         // Only the window's texts matter here, not the choice.
         (void)exporter::RunExportChoice(
             request, [](exporter::TExportType) { return std::nullopt; }, &m);
       }},
  };
  return windows;
}

class TextsTest : public testing::HomeFolderTest {
 protected:
  // The real main window on a fresh data folder, shown, closed after use.
  void WithMain(const std::function<void(TFormVelloraMain&)>& use) {
    TFormVelloraMain main({});
    ASSERT_FALSE(main.StartupAborted());
    main.show();
    use(main);
    main.close();
  }

  // Opening a window asks nothing; a message row's routine queues the
  // answers of the dialogs it expects.
  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeHelpService help_;
  ui::HelpSeam::Override use_help_{help_};
  ui::FakeShellOpener shell_;
  ui::ShellSeam::Override use_shell_{shell_};
  ui::FakeMailer mail_;
  ui::MailSeam::Override use_mail_{mail_};
  ui::TFixedClock clock_{rtl::EncodeDate(2024, 2, 14) + 0.5};
  ui::ClockSeam::Override use_clock_{clock_};
  ui::TFixedScreen screen_{1280, QRect(0, 0, 1280, 1000), 96};
  ui::ScreenSeam::Override use_screen_{screen_};
};

// The fakes a reach routine may script.
struct Fakes {
  ui::FakeDialogService& dialogs;
  ui::FakeMailer& mail;
};

// A reach routine: before sets up the folder and settings before the main
// window starts (root is the test's folder, ending in "/"), and queues the
// answers of messages at start; run drives the started main window through
// the handler its menu item or button calls. Either may be empty. A
// message that adds details of its own after the row's text (a count, a
// file name) sets text_starts_message: the row's text must then open it.
struct Reach {
  std::function<void(Fakes&, const std::string& root)> before;
  std::function<void(TFormVelloraMain&, Fakes&)> run;
  bool text_starts_message = false;
};

// Opens the window with open, then runs act on it (as its class T).
template <typename T>
void OnWindow(TFormVelloraMain& main, const Opener& open, const std::function<void(T&)>& act) {
  WithWindow(
      &main, [&] { open(main); },
      [&](QWidget* w) {
        T* window = qobject_cast<T*>(w);
        ASSERT_NE(window, nullptr) << w->metaObject()->className();
        act(*window);
      });
}

class TextRowsTest : public TextsTest, public ::testing::WithParamInterface<Walk> {};

// Runs the window opened by key on the main window, as its class T.
template <typename T>
void On(TFormVelloraMain& main, const char* key, const std::function<void(T&)>& act) {
  OnWindow<T>(main, Windows().at(key), act);
}

void TypeNote(TFormNotes1& f, const char* text) {
  f.RE1->selectAll();
  f.RE1->insertPlainText(text);
}

// Another process holding a lock through the table utility until this
// ends: args as the utility takes them ("lock-table PATH",
// "lock-record PATH RECNO").
class OtherProcessLock {
 public:
  explicit OtherProcessLock(const QStringList& args) {
    process_.start(VELLORA_VTABLE, args);
    EXPECT_TRUE(process_.waitForReadyRead(10000)) << "no lock by the other process";
  }
  ~OtherProcessLock() {
    process_.write("\n");
    process_.closeWriteChannel();
    process_.waitForFinished(10000);
  }

 private:
  QProcess process_;
};

// Before the start: the tables made by a first start, then left without
// the marker that lets this user write them.
void ReadOnlyTables(Fakes&, const std::string& root) {
  { TFormVelloraMain first({}); }
  std::filesystem::remove(root + "data/vellora/" + kWritableMarker);
}

// A torn table file: a few stray bytes where none should be (on a missing
// file, in place of its header).
void TearFile(const std::string& path) {
  std::ofstream(path, std::ios::binary | std::ios::app) << "torn";
}

// Before the start: the tables made by a first start, then file torn, and
// the repair offered at start declined.
void TornTable(Fakes& f, const std::string& root, const char* file) {
  { TFormVelloraMain first({}); }
  TearFile(root + "data/vellora/" + file);
  f.dialogs.Answer(ui::mrNo);
  f.dialogs.Answer(ui::mrOk);
}

// Before the start: a folder where the table's index file should be, so
// that making the table fails (root is not stopped by permissions).
void FolderInPlaceOfIndex(const std::string& folder, const char* table) {
  const std::string name(table);
  std::filesystem::create_directories(folder + name.substr(0, name.rfind('.')) + ".IDX");
}

// Before the start: the first event of the main calendar stored with a
// date-time no calendar has, so that reading it fails while the table
// itself opens.
void CorruptFirstEvent(Fakes& f, const std::string& root) {
  const rtl::TDateTime when = rtl::EncodeDate(2024, 2, 14) + 0.375;
  {
    TFormVelloraMain first({});
    ASSERT_FALSE(first.StartupAborted());
    TEventCacheRec event;
    event.Category = 1;
    event.EventDate = when;
    event.Title = "Dentist";
    first.State().Tables.Table1.Append();
    WriteEventFields(first.State().Tables.Table1, first.State().CalendarName, event);
    first.State().Tables.Table1.Post();
  }
  const std::string path = root + "data/vellora/" + kEventTableName;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The engine keeps a date-time as milliseconds since its day one.
  const double stored = rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(when));
  std::string pattern(sizeof stored, '\0');
  std::memcpy(pattern.data(), &stored, sizeof stored);
  const std::size_t at = bytes.find(pattern);
  ASSERT_NE(at, std::string::npos) << "the event's date-time is not in " << path;
  const double far = 1e30;
  std::memcpy(bytes.data() + at, &far, sizeof far);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  f.dialogs.Answer(ui::mrOk);
}

// Runs the event loop until done() holds; a hang fails after a minute
// rather than blocking the suite.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// The update server on the loopback, trusted through a test authority,
// while this lives; the "Update Server" setting names it.
class UpdateSite {
 public:
  explicit UpdateSite(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::string error;
    const auto certificates = net::testing::MakeTestCertificates(folder, &error);
    if (!certificates) {
      ADD_FAILURE() << error;
      return;
    }
    EXPECT_TRUE(service_.AddTrustedCaCertificates(certificates->authority_pem));
    EXPECT_TRUE(server_.Start(certificates->server_cert, certificates->server_key, &error))
        << error;
    ui::TSettingsStore().WriteString(kUpdateServerValue, server_.Url());
  }
  void Serve(const std::string& path, net::testing::TTestResponse response) {
    server_.Serve(path, std::move(response));
  }
  std::string Url() const { return server_.Url(); }

 private:
  net::TQtNetworkService service_;
  net::NetworkSeam::Override use_network_{service_};
  net::testing::THttpsTestServer server_;
};

// Opens the update window on a server that answers info with the
// information file, asks, and answers the message with answer.
void CheckForUpdate(TFormVelloraMain& m, Fakes& f, net::testing::TTestResponse info, int answer) {
  UpdateSite site(m.State().ProgramFolder + "pki/");
  site.Serve("/Exes/calendar.inf", std::move(info));
  On<TFormProgress>(m, "update", [&](TFormProgress& w) {
    f.dialogs.Answer(answer);
    w.BtnUpdateClick();
    EXPECT_TRUE(WaitUntil([&] { return !w.Checking(); }));
  });
}

// Starts New Database on folder, which before makes unusable, and answers
// the messages that follow.
Reach NewDatabaseFailing(const std::function<void(const std::string&)>& before, int messages) {
  return {{}, [before, messages](TFormVelloraMain& m, Fakes& f) {
            const std::string folder = m.State().ProgramFolder + "new/";
            std::filesystem::create_directories(folder);
            before(folder);
            f.dialogs.AnswerFolder(folder);
            for (int i = 0; i < messages; ++i) f.dialogs.Answer(ui::mrOk);
            m.MenuItem("&New Database")->trigger();
          }};
}

// In the alternate calendars window, selects a second calendar once table
// of the data folder is torn under the open tables.
Reach SelectCalendarFailing(const char* table) {
  return {{}, [table](TFormVelloraMain& m, Fakes& f) {
            On<TFormCalSel>(m, "altcal", [&](TFormCalSel& c) {
              c.EditCalType->setText("Ann");
              c.ButtonAddClick();
              c.CalListBox->setCurrentRow(0);  // sorted: "Ann" before "Main"
              c.CalListBoxClick();
              TearFile(m.State().DatabasePath + table);
              f.dialogs.Answer(ui::mrOk);
              c.BtnSelectClick();
            });
          }};
}

// Before the start: making table fails in the data folder of a first
// start; its message and the failed open's are answered.
Reach StartCreateFailing(const char* table) {
  return {[table](Fakes& f, const std::string& root) {
            FolderInPlaceOfIndex(root + "data/vellora/", table);
            f.dialogs.Answer(ui::mrOk);
            f.dialogs.Answer(ui::mrOk);
          },
          {},
          true};
}

// The message rows' routines, by key.
const std::map<std::string, Reach>& Reaches() {
  static const auto menu = [](const char* caption) {
    return [caption](TFormVelloraMain& m, Fakes& f) {
      (void)f;
      m.MenuItem(caption)->trigger();
    };
  };
  static const auto repair = [](const char* caption) -> Reach {
    return {{}, [caption](TFormVelloraMain& m, Fakes& f) {
              f.dialogs.Answer(ui::mrNo);
              menu(caption)(m, f);
            }};
  };
  // Backup or restore with the data folder itself set as the backup folder.
  static const auto backup_in_data_folder = [](const char* caption) -> Reach {
    return {[](Fakes&, const std::string& root) {
              ui::TSettingsStore().WriteString("Backup Directory", root + "data/vellora/");
            },
            [caption](TFormVelloraMain& m, Fakes& f) {
              f.dialogs.Answer(ui::mrOk);
              menu(caption)(m, f);
            },
            true};
  };
  static const std::map<std::string, Reach> reaches = {
      {"startup.table-create-failure", StartCreateFailing(kEventTableName)},
      {"startup.notes-create-failure", StartCreateFailing(kNotesTableName)},
      {"startup.gray-create-failure", StartCreateFailing(kGrayTableName)},
      {"startup.notes-not-converted",
       {[](Fakes& f, const std::string& root) {
          const std::string folder = root + "data/vellora/";
          std::filesystem::create_directories(folder);
          std::ofstream(folder + kWritableMarker);
          // A note whose date no calendar has.
          std::ofstream(folder + kOldNotesFile, std::ios::binary) << "\x9B"
                                                                     "99/99/2024\r\n0\r\n";
          f.dialogs.Answer(ui::mrOk);
        },
        {},
        true}},
      {"cache.read-error", {CorruptFirstEvent, {}}},
      {"data.new-read-failure",
       NewDatabaseFailing(
           [](const std::string& folder) { FolderInPlaceOfIndex(folder, kEventTableName); }, 2)},
      {"data.new-notes-read-failure",
       NewDatabaseFailing([](const std::string& folder) { TearFile(folder + kNotesTableName); },
                          1)},
      {"data.new-gray-read-failure",
       NewDatabaseFailing([](const std::string& folder) { TearFile(folder + kGrayTableName); }, 1)},
      {"altcal.read-failure", SelectCalendarFailing(kEventTableName)},
      {"altcal.gray-read-failure", SelectCalendarFailing(kGrayTableName)},
      {"update.no-update",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          CheckForUpdate(m, f, {200, "version=4.9\npage=https://a.example/\n", -1}, ui::mrOk);
        }}},
      {"update.no-info-file",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          CheckForUpdate(m, f, {404, "", -1}, ui::mrOk);
        }}},
      {"update.newer-version",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          CheckForUpdate(m, f,
                         {200, "version=4.10\npage=https://www.vellora.example/download/\n", -1},
                         ui::mrNo);
        }}},
      {"update.monitor-offer",
       {[](Fakes& f, const std::string&) {
          // Offered at the main window's activation, once a run, by a build
          // that trusts a monitor; a build that trusts none asks the offer
          // the handler makes with a checksum of the test's own.
          if (!TrustedMonitorSha256().empty()) f.dialogs.Answer(ui::mrCancel);
        },
        [](TFormVelloraMain& m, Fakes& f) {
          if (!TrustedMonitorSha256().empty()) {
            QCoreApplication::processEvents();
            m.FormActivate();
            return;
          }
          ui::TSettingsStore settings;
          f.dialogs.Answer(ui::mrCancel);
          EXPECT_FALSE(
              TMonitorOffer().Ask(m.State().ProgramFolder, std::string(64, 'a'), settings));
        }}},
      {"update.monitor-done",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          // The download itself, verified, reporting to the main window's
          // handlers as the main window's own download does.
          UpdateSite site(m.State().ProgramFolder + "pki/");
          const std::string monitor = "#!/bin/sh\nexit 0\n";
          site.Serve("/Exes/Trevvik", {200, monitor, -1});
          const std::string sha256 = QCryptographicHash::hash(QByteArray::fromStdString(monitor),
                                                              QCryptographicHash::Sha256)
                                         .toHex()
                                         .toStdString();
          bool ended = false;
          TMonitorDownload::Events events;
          events.progress = [&](int percent) { m.auHTTP1Progress(percent); };
          events.done = [&] {
            ended = true;
            m.auHTTP1Done();
          };
          events.error = [&](int code) {
            ended = true;
            m.auHTTP1HTTPError(code);
          };
          TMonitorDownload download(m.State().ProgramFolder, MonitorUrl(site.Url()), sha256,
                                    std::move(events));
          f.dialogs.Answer(ui::mrOk);
          download.Start();
          EXPECT_TRUE(WaitUntil([&] { return ended; }));
        }}},
      {"startup.missing-folder",
       {[](Fakes& f, const std::string& root) {
          ui::TSettingsStore().WriteString("DataBasePath", root + "unmounted/share");
          f.dialogs.Answer(ui::mrOk);
        },
        {}}},
      {"startup.event-open-failure",
       {[](Fakes& f, const std::string& root) { TornTable(f, root, "event.dat"); }, {}, true}},
      {"startup.notes-open-failure",
       {[](Fakes& f, const std::string& root) { TornTable(f, root, "notes.dat"); }, {}, true}},
      {"startup.gray-open-failure",
       {[](Fakes& f, const std::string& root) { TornTable(f, root, "GrayDay.dat"); }, {}, true}},
      {"reminders.disabled",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.Answer(ui::mrOk);
          ShowTodaysReminders(m.RemindersHost());
        }}},
      {"data.new-folder-chooser",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.AnswerCancel();
          menu("&New Database")(m, f);
        }}},
      {"data.new-existing",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          const std::string other = m.State().ProgramFolder + "other/";
          std::filesystem::create_directories(other);
          std::ofstream(other + kEventTableName) << "x";
          f.dialogs.AnswerFolder(other);
          f.dialogs.AnswerCancel();
          menu("&New Database")(m, f);
        },
        true}},
      {"data.new-in-use",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.AnswerFolder(m.State().DatabasePath);
          f.dialogs.Answer(ui::mrOk);
          menu("&New Database")(m, f);
        },
        true}},
      {"data.backup-same-folder", backup_in_data_folder("Data &Backup")},
      {"data.restore-same-folder", backup_in_data_folder("Data &Restore")},
      {"data.backup-folder-same",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.Answer(ui::mrOk);
          f.dialogs.AnswerFolder(m.State().DatabasePath);
          f.dialogs.Answer(ui::mrOk);
          menu("Set Data Backup &Folder")(m, f);
        },
        true}},
      {"data.select-chooser",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.AnswerCancel();
          menu("&Select Calendar Database")(m, f);
        }}},
      {"data.backup-complete",
       {[](Fakes&, const std::string& root) {
          std::filesystem::create_directories(root + "backup");
          ui::TSettingsStore().WriteString("Backup Directory", root + "backup/");
        },
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.Answer(ui::mrOk);
          menu("Data &Backup")(m, f);
        }}},
      {"data.backup-folder",
       {[](Fakes&, const std::string&) {
          ui::TSettingsStore().WriteString("Backup Directory", "/tmp/backup");
        },
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.AnswerCancel();
          menu("Set Data Backup &Folder")(m, f);
        }}},
      {"data.backup-folder-chooser",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.Answer(ui::mrOk);
          f.dialogs.AnswerCancel();
          menu("Set Data Backup &Folder")(m, f);
        }}},
      {"data.repair-event", repair("&Event Database")},
      {"data.repair-notes", repair("&Notes Database")},
      {"data.repair-gray", repair("&Gray Day Database")},
      {"data.repair-in-use",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          OtherProcessLock other(
              {"lock-table", QString::fromStdString(m.State().DatabasePath + "event.dat")});
          f.dialogs.Answer(ui::mrYes);
          f.dialogs.Answer(ui::mrOk);
          menu("&Event Database")(m, f);
        }}},
      {"picture.chooser",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          f.dialogs.AnswerCancel();
          menu("Save As &Graphic")(m, f);
        }}},
      {"picture.mail-error",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          f.mail.result = 2;
          f.dialogs.Answer(ui::mrOk);
          menu("&Send Calendar by E-Mail")(m, f);
        }}},
      {"editor.read-only",
       {ReadOnlyTables,
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormEdit>(m, "editor", [&](TFormEdit& e) {
            f.dialogs.Answer(ui::mrOk);
            e.BtnAddClick();
          });
        }}},
      {"editor.record-locked",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormEdit>(m, "editor", [&](TFormEdit& e) {
            e.EditCaption->setText("Dentist");
            e.BtnAddClick();
            e.StringGrid1->SetRow(1);
            OtherProcessLock other({"lock-record",
                                    QString::fromStdString(m.State().DatabasePath + "event.dat"),
                                    QString::number(m.State().EventCache[0].recnum)});
            f.dialogs.Answer(ui::mrYes);
            f.dialogs.Answer(ui::mrOk);
            e.BtnDeleteClick();
          });
        }}},
      {"notes.read-only",
       {ReadOnlyTables,
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormNotes1>(m, "notes", [&](TFormNotes1& n) {
            f.dialogs.Answer(ui::mrOk);
            n.BtnSaveClick();
          });
        }}},
      {"notes.search-complete",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormNotes1>(m, "notes", [&](TFormNotes1& n) {
            TypeNote(n, "kept");
            n.BtnSaveClick();
            n.EditSearch->setText("kept");
            f.dialogs.Answer(ui::mrOk);
            n.BtnFindClick();
          });
        }}},
      {"editor.caption-needed",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormEdit>(m, "editor", [&](TFormEdit& e) {
            f.dialogs.Answer(ui::mrOk);
            e.EditCaption->clear();
            e.BtnAddClick();
          });
        }}},
      {"editor.invalid-date",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormEdit>(m, "editor", [&](TFormEdit& e) {
            f.dialogs.Answer(ui::mrOk);
            e.EditCaption->setText("Dentist");
            e.DateEdit1->SetText("13/45/20x4");
            e.BtnAddClick();
            f.dialogs.Answer(ui::mrYes);  // leave the unsaved caption
          });
        }}},
      {"editor.nothing-to-delete",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormEdit>(m, "editor", [&](TFormEdit& e) {
            f.dialogs.Answer(ui::mrOk);
            e.BtnDeleteClick();
          });
        }}},
      {"editor.delete-confirm",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormEdit>(m, "editor", [&](TFormEdit& e) {
            e.EditCaption->setText("Dentist");
            e.BtnAddClick();
            e.StringGrid1->SetRow(1);
            f.dialogs.Answer(ui::mrNo);
            e.BtnDeleteClick();
          });
        }}},
      {"editor.not-saved",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormEdit>(m, "editor", [&](TFormEdit& e) {
            e.EditCaption->setText("Dentist");
            f.dialogs.Answer(ui::mrYes);
            e.close();
          });
        }}},
      {"notes.change-saved",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormNotes1>(m, "notes", [&](TFormNotes1& n) {
            TypeNote(n, "first");
            n.BtnSaveClick();
            TypeNote(n, "second");
            f.dialogs.Answer(ui::mrOk);
            n.BtnSaveClick();
          });
        }}},
      {"notes.select-not-saved",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormNotes1>(m, "notes", [&](TFormNotes1& n) {
            TypeNote(n, "unsaved");
            f.dialogs.Answer(ui::mrNo);
            n.DateEdit1AcceptDate(rtl::EncodeDate(2024, 2, 15));
            f.dialogs.Answer(ui::mrYes);
          });
        }}},
      {"notes.first-not-saved",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormNotes1>(m, "notes", [&](TFormNotes1& n) {
            TypeNote(n, "unsaved");
            f.dialogs.Answer(ui::mrNo);
            n.BtnFirstClick();
            f.dialogs.Answer(ui::mrYes);
          });
        }}},
      {"notes.exit-not-saved",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormNotes1>(m, "notes", [&](TFormNotes1& n) {
            TypeNote(n, "unsaved");
            f.dialogs.Answer(ui::mrYes);
            n.SBtnExitClick();
          });
        }}},
      {"notes.delete-confirm",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormNotes1>(m, "notes", [&](TFormNotes1& n) {
            TypeNote(n, "kept");
            n.BtnSaveClick();
            f.dialogs.Answer(ui::mrNo);
            n.BtnDeleteClick();
          });
        }}},
      {"notes.search-again",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormNotes1>(m, "notes", [&](TFormNotes1& n) {
            TypeNote(n, "kept");
            n.BtnSaveClick();
            n.BtnAllClick();
            n.EditSearch->setText("absent");
            f.dialogs.Answer(ui::mrNo);
            n.BtnFindClick();
          });
        }}},
      {"altcal.delete-confirm",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormCalSel>(m, "altcal", [&](TFormCalSel& c) {
            c.EditCalType->setText("Ann");
            c.ButtonAddClick();
            c.CalListBox->setCurrentRow(0);  // sorted: "Ann" before "Main"
            c.CalListBoxClick();
            f.dialogs.Answer(ui::mrCancel);
            c.ButtonDeleteClick();
          });
        }}},
      {"altcal.save-confirm",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormCalSel>(m, "altcal", [&](TFormCalSel& c) {
            c.EditCalType->setText("Ann");
            c.ButtonAddClick();
            c.CalListBox->setCurrentRow(0);
            c.CalListBoxClick();
            c.EditCalType->setText("Bob");
            f.dialogs.Answer(ui::mrNo);
            c.ButtonSaveClick();
          });
        }}},
      {"icons.none-selected",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormSelicon>(m, "icons", [&](TFormSelicon& w) {
            f.dialogs.Answer(ui::mrOk);
            w.ListBox1->setCurrentRow(-1);
            w.SaveBtnClick();
          });
        }}},
      {"icons.restore-defaults",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormSelicon>(m, "icons", [&](TFormSelicon& w) {
            f.dialogs.Answer(ui::mrCancel);
            w.DefBtnClick();
          });
        }}},
      {"almanac.no-city-name",
       {{},
        [](TFormVelloraMain& m, Fakes& f) {
          On<TFormAlmanac>(m, "almanac", [&](TFormAlmanac& w) {
            f.dialogs.Answer(ui::mrOk);
            w.EditCity->clear();
            w.BtnSave2Click();
          });
        }}},
  };
  return reaches;
}

bool IsChooser(const ui::TDialogRequest& r) {
  return r.kind != ui::TDialogRequest::kMessage && r.kind != ui::TDialogRequest::kShowMessage;
}

TEST_P(TextRowsTest, ShownExactlyAsWritten) {
  const Walk& walk = GetParam();
  const TextRow& first = walk.rows.front();

  if (first.kind == "message") {
    const auto reach = Reaches().find(first.reach);
    ASSERT_NE(reach, Reaches().end()) << "no reach routine for " << first.reach;
    Fakes fakes{dialogs_, mail_};
    if (reach->second.before) reach->second.before(fakes, Folder());
    {
      TFormVelloraMain main({});
      if (!main.StartupAborted()) {
        main.show();
        if (reach->second.run) reach->second.run(main, fakes);
      }
      main.close();
    }
    bool found = false;
    for (const ui::TDialogRequest& r : dialogs_.Requests()) {
      // A chooser's row names its title alone.
      // A message box asked without a caption shows the application title.
      const std::string caption = r.caption.empty() ? "Vellora" : r.caption;
      const bool opens = reach->second.text_starts_message && r.text.rfind(first.text, 0) == 0;
      found = found || (caption == first.caption &&
                        (r.text == first.text || opens || (IsChooser(r) && first.text.empty())));
    }
    EXPECT_TRUE(found) << first.id << ": [" << first.caption << "] [" << first.text
                       << "] not among " << ::testing::PrintToString(dialogs_.Texts());
    return;
  }

  const auto open = Windows().find(first.reach);
  Shown shown;
  bool opened = false;
  WithMain([&](TFormVelloraMain& main) {
    if (first.reach == "main") {
      shown = Harvest(&main);
      opened = true;
    } else {
      ASSERT_NE(open, Windows().end()) << "no window for " << first.reach;
      opened = WithWindow(
          &main, [&] { open->second(main); }, [&](QWidget* w) { shown = Harvest(w); });
    }
  });
  ASSERT_TRUE(opened) << first.reach << " did not open";
  for (const TextRow& row : walk.rows) {
    const QString text = QString::fromStdString(row.kind == "caption" ? row.caption : row.text);
    EXPECT_TRUE(TextsOfKind(shown, row.kind).contains(text))
        << row.id << " (" << row.kind << "): \"" << text.toStdString() << "\" not shown";
  }
}

std::string WalkName(const ::testing::TestParamInfo<Walk>& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, TextRowsTest, ::testing::ValuesIn(Walks()), WalkName);

// ---- F1

using HelpKeyTest = TextsTest;

TEST_F(HelpKeyTest, F1OpensTheWindowsHelpContext) {
  struct Case {
    const char* window;
    int context;
  };
  const Case cases[] = {
      {"main", 10},   {"editor", 60}, {"holidays", 100}, {"viewer", 110},       {"altcal", 140},
      {"icons", 150}, {"notes", 180}, {"almanac", 185},  {"preview.week", 170},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    help_.calls.clear();
    std::vector<std::string> calls;
    WithMain([&](TFormVelloraMain& main) {
      // Closing the main window closes every help window; only the calls
      // of the key count.
      const auto press = [&](QWidget* w) {
        QApplication::setActiveWindow(w);
        QTest::keyClick(w, Qt::Key_F1);
        calls = help_.calls;
      };
      if (std::string(c.window) == "main") {
        press(&main);
      } else {
        ASSERT_TRUE(WithWindow(
            &main, [&] { Windows().at(c.window)(main); }, press));
      }
    });
    EXPECT_EQ(calls, std::vector<std::string>{"context " + std::to_string(c.context)});
  }
}

}  // namespace
}  // namespace vellora::app
