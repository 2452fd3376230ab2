// A second program for the small windows' tests.
//   helper icon N FILE   prints the colour of the middle pixel of event icon
//                        N as the start-up loads it from FILE ("#rrggbb").
//   helper pass DAY      starts the real main window on the environment's
//                        folders with today fixed to DAY (a TDateTime) and
//                        the command line "notes", as the program's main
//                        block runs the reminder pass: prints the viewer's
//                        caption and text when one shows, closes it, and
//                        ends with 0 when the pass ended the program (2
//                        when it would have shown the main window).
//   helper shots DIR     saves a picture of each small window into DIR
//                        (run under a display server for real fonts).
#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/windows/about_box.h"
#include "app/windows/goto_month.h"
#include "app/windows/holiday_window.h"
#include "app/windows/icons_window.h"
#include "app/windows/main_window.h"
#include "app/windows/reminder_viewer.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/link_text_edit.h"
#include "platform/ui/wall_clock.h"
#include "tests/support/headless_application.h"

namespace {

int PrintIcon(int index, const std::string& path) {
  const vellora::ui::TIconList icons = vellora::ui::LoadEventIcons(path);
  const QColor c = icons.Image(index).pixelColor(16, 16);
  std::printf("%s\n", c.name().toStdString().c_str());
  return 0;
}

int ReminderPass(double today) {
  using namespace vellora;
  test_support::HeadlessApplication<QApplication>();
  ui::SetApplicationTitle("Vellora");
  ui::TFixedClock clock(today);
  ui::ClockSeam::Override use_clock(clock);
  // The viewer, once it shows: its text goes to the output and Close ends it.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* view = qobject_cast<app::TFormView*>(w);
      if (view == nullptr || !view->isVisible()) continue;
      std::printf("caption: %s\n", view->windowTitle().toStdString().c_str());
      std::printf("%s\n", view->RE1->Text().toStdString().c_str());
      std::fflush(stdout);
      view->BtnCloseClick();
    }
  });
  watch.start(20);
  app::TFormVelloraMain main_window({});
  if (main_window.StartupAborted()) return 1;
  // What the main window's ShowReminders does with the command line "notes".
  main_window.State().CommandLine = "notes";
  if (app::RunReminderPass(main_window.RemindersHost())) return 0;
  return 2;
}

int SaveShots(int argc, char** argv, const std::string& dir) {
  using namespace vellora;
  QApplication application(argc, argv);
  ui::TFixedClock clock(rtl::EncodeDate(2024, 12, 25) + 0.5);
  ui::ClockSeam::Override use_clock(clock);
  app::THolidaySwitches switches = app::ParseHolidaySwitches(app::kDefaultHolidays);
  auto save = [&](QWidget& w, const char* name) {
    w.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    return w.grab().save(QString::fromStdString(dir + "/" + name)) ? 0 : 1;
  };
  int failures = 0;
  {
    app::TFormView view({"Reminders for Wednesday, December 25, 2024",
                         {{"Christmas Day"},
                          {"  Dinner with the family", "Birthday, Ann #40"},
                          {"Buy batteries", "Tickets: https://example.org/show"}},
                         true,
                         true,
                         {}});
    failures += save(view, "reminder-viewer.png");
  }
  app::TAppSettings settings;
  ui::TIconList icons = ui::BuiltInEventIcons();
  {
    app::TFormImage holidays(settings, switches, icons);
    holidays.setAttribute(Qt::WA_DeleteOnClose, false);
    failures += save(holidays, "holiday-selection.png");
  }
  {
    app::TFormGoTo go(rtl::UsFormatSettings(), {});
    failures += save(go, "goto-month.png");
  }
  {
    app::TFormSelicon window(icons, "/nonexistent/", {});
    window.FormActivate();
    window.ListBox1->setCurrentRow(1);
    failures += save(window, "event-icons.png");
  }
  {
    app::TFormAbout about;
    failures += save(about, "about.png");
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "icon" && argc == 4) return PrintIcon(std::atoi(argv[2]), argv[3]);
  if (mode == "pass" && argc == 3) return ReminderPass(std::atof(argv[2]));
  if (mode == "shots" && argc == 3) return SaveShots(argc, argv, argv[2]);
  std::fprintf(stderr, "usage: helper icon N FILE | helper pass DAY | helper shots DIR\n");
  return 64;
}
