// vellora_screens FOLDER SUFFIX: starts the calendar on a sample month in a
// fresh folder of its own (clock stopped at 14 November 2024), and saves a
// picture of the whole screen with each window open in turn, as
// FOLDER/<window>-SUFFIX.png (the main window's month as "month-view").
// Run it on a virtual display of the size to picture, with the display's
// real platform so frames and positions are the ones a user gets:
//   xvfb-run -a -s "-screen 0 800x600x24" vellora_screens docs/screenshots 800x600
// (tools/screens/take.sh runs both sizes).
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/main_window.h"
#include "platform/ui/command_guard.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/screens/window_catalog.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vellora_screens FOLDER SUFFIX\n");
    return 64;
  }
  const std::string out = argv[1];
  const std::string suffix = argv[2];
  char folder_template[] = "/tmp/vellora-screens-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
  int failures = 0;
  {
    ui::TGuardedApplication application(argc, argv);
    ui::SetApplicationTitle("Vellora");
    ui::TFixedClock clock(app::SampleToday());
    ui::ClockSeam::Override use_clock(clock);
    std::filesystem::create_directories(out);
    failures = TakePictures(out, suffix);
  }
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
