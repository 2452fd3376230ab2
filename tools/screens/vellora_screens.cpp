// vellora_screens FOLDER SUFFIX: starts the calendar on a sample month in a
// fresh folder of its own (clock stopped at 14 November 2024), and saves a
// picture of the whole screen with each window open in turn, as
// FOLDER/<window>-SUFFIX.png (the main window's month as "month-view").
// Run it on a virtual display of the size to picture, with the display's
// real platform so frames and positions are the ones a user gets:
//   xvfb-run -a -s "-screen 0 800x600x24" vellora_screens docs/screenshots 800x600
//
// vellora_screens --editor FOLDER [VTABLE]: the event editor alone, on a
// February with an event of each kind (clock stopped at 14 February 2024),
// as FOLDER/event-editor.png while editing and, with the table utility
// VTABLE holding the event table, FOLDER/event-editor-in-use.png. Pictures
// of the window itself, so any platform does (offscreen too).
//
// tools/screens/take.sh runs both sizes and the editor.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/units/event_record.h"
#include "app/units/event_rows.h"
#include "app/windows/event_editor.h"
#include "app/windows/main_window.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/command_guard.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/wall_clock.h"
#include "tools/screens/window_catalog.h"

namespace {

using namespace vellora;

// Time for a window to be drawn by the display server before the picture.
constexpr int kSettleMs = 400;

bool SaveScreen(const std::string& path) {
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  const bool saved = !shot.isNull() && shot.save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", saved ? "saved" : "FAILED", path.c_str());
  return saved;
}

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

int TakePictures(const std::string& out, const std::string& suffix) {
  int failures = 0;
  app::TFormVelloraMain main_window({});
  if (main_window.StartupAborted()) return 1;
  ui::SetDialogParent(&main_window);
  main_window.show();
  app::AddSampleData(main_window);
  Settle(kSettleMs);
  if (!SaveScreen(out + "/month-view-" + suffix + ".png")) ++failures;
  for (const app::TWindowRow& row : app::PicturedWindows()) {
    const std::string path = out + "/" + row.Name + "-" + suffix + ".png";
    bool saved = false;
    const std::string caught = app::CatchWindow(
        [&] { row.Open(main_window); }, [&](QWidget&) { saved = SaveScreen(path); }, kSettleMs);
    if (caught != row.ClassName) {
      std::fprintf(stderr, "%s: expected %s, got \"%s\"\n", row.Name.c_str(), row.ClassName.c_str(),
                   caught.c_str());
      ++failures;
    } else if (!saved) {
      ++failures;
    }
  }
  ui::SetDialogParent(nullptr);
  main_window.close();
  return failures;
}

// Saves a picture of the window as it is now.
bool SaveWindow(QWidget& window, const std::string& path) {
  QApplication::processEvents();
  const bool saved = window.grab().save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", saved ? "saved" : "FAILED", path.c_str());
  return saved;
}

// The editor's pictures: editing, and (with vtable) the table held by
// another user.
bool EditorPictures(app::TFormEdit& editor, const std::string& out, const std::string& event_path,
                    const std::string& vtable) {
  editor.BtnEditClick();
  bool ok = editor.Editing() && SaveWindow(editor, out + "/event-editor.png");
  editor.BtnCancelClick();
  if (vtable.empty()) return ok;
  QProcess other;
  other.start(QString::fromStdString(vtable), {"lock-table", QString::fromStdString(event_path)});
  if (!other.waitForReadyRead(10000)) {
    std::fprintf(stderr, "%s did not lock %s\n", vtable.c_str(), event_path.c_str());
    return false;
  }
  editor.Timer1Timer();
  ok = SaveWindow(editor, out + "/event-editor-in-use.png") && ok;
  other.write("\n");
  other.closeWriteChannel();
  other.waitForFinished(10000);
  return ok;
}

int TakeEditorPictures(const std::string& out, const std::string& vtable) {
  using rtl::EncodeDate;
  app::TFormVelloraMain main_window({});
  if (main_window.StartupAborted()) return 1;
  ui::SetDialogParent(&main_window);
  main_window.show();
  const auto add = [&](int category, rtl::TDateTime day, const char* title, bool use_year) {
    app::TEventInput input;
    input.Category = category;
    input.Day = day;
    input.Title = title;
    input.UseYear = use_year;
    app::AddSampleEvent(main_window, input);
  };
  add(app::kAnniversary, EncodeDate(1990, 3, 12), "Wedding anniversary", true);
  add(app::kBirthday, EncodeDate(1984, 2, 14), "Anna's birthday", true);
  add(app::kAnnualA, EncodeDate(2024, 2, 2), "Groundhog day", false);
  add(app::kMonthly, EncodeDate(2024, 2, 5), "Pay the rent", false);
  add(app::kOneTime, EncodeDate(2024, 2, 20) + 0.5, "Dentist", false);
  add(app::kEvery4Weeks, EncodeDate(2024, 2, 9), "Book club", false);
  app::TEventInput weekly;
  weekly.Category = app::kWeekly;
  weekly.Day = EncodeDate(2024, 2, 16);
  weekly.Weekday = 5;
  weekly.Title = "Swimming";
  app::AddSampleEvent(main_window, weekly);
  main_window.LoadEventCache();
  main_window.RedisplayMonth();
  const std::string event_path = main_window.State().DatabasePath + "event.dat";
  bool ok = false;
  const std::string caught =
      app::CatchWindow([&] { main_window.BtnEditClick(); },
                       [&](QWidget& w) {
                         if (auto* editor = qobject_cast<app::TFormEdit*>(&w); editor != nullptr) {
                           ok = EditorPictures(*editor, out, event_path, vtable);
                         }
                       },
                       kSettleMs);
  if (caught != "vellora::app::TFormEdit") {
    std::fprintf(stderr, "event-editor: expected vellora::app::TFormEdit, got \"%s\"\n",
                 caught.c_str());
    ok = false;
  }
  ui::SetDialogParent(nullptr);
  main_window.close();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool editor = argc >= 2 && std::string(argv[1]) == "--editor";
  if (editor ? (argc != 3 && argc != 4) : argc != 3) {
    std::fprintf(stderr,
                 "usage: vellora_screens FOLDER SUFFIX\n"
                 "       vellora_screens --editor FOLDER [VTABLE]\n");
    return 64;
  }
  const std::string out = argv[editor ? 2 : 1];
  const std::string suffix = editor ? "" : argv[2];
  const std::string vtable = editor && argc == 4 ? argv[3] : "";
  char folder_template[] = "/tmp/vellora-screens-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
  int failures = 0;
  {
    ui::TGuardedApplication application(argc, argv);
    ui::SetApplicationTitle("Vellora");
    ui::TFixedClock clock(editor ? rtl::EncodeDate(2024, 2, 14) + 0.5 : app::SampleToday());
    ui::ClockSeam::Override use_clock(clock);
    std::filesystem::create_directories(out);
    failures = editor ? TakeEditorPictures(out, vtable) : TakePictures(out, suffix);
  }
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
