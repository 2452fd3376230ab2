// What the event editor costs with 10,000 events in the calendar: opening
// it (the window made and shown, the list filled from the cache) and the
// reload after an Add (the record written, the cache loaded again and the
// list filled). Headless (offscreen); the data folder is made once in a
// private temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <filesystem>
#include <memory>
#include <string>

#include "app/units/calendar_state.h"
#include "app/units/calendar_tables.h"
#include "app/units/event_rows.h"
#include "app/units/paths.h"
#include "app/windows/event_editor.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {
namespace {

constexpr int kEvents = 10000;

// Answers each request at once, a message with OK and a chooser with no choice, so that no
// benchmark stops to wait for a person.
class TSilentDialogs : public ui::DialogService {
 public:
  int MessageDlg(const ui::TMessageRequest&) override { return ui::mrOk; }
  void ShowMessage(const std::string&) override {}
  std::optional<ui::TFileAnswer> OpenFile(const ui::TFileRequest&) override { return {}; }
  std::optional<ui::TFileAnswer> SaveFile(const ui::TFileRequest&) override { return {}; }
  std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
    return {};
  }
  std::optional<ui::TFontChoice> ChooseFont(const ui::TFontRequest&) override { return {}; }
};

TSilentDialogs g_dialogs;
ui::TFixedClock g_clock(rtl::EncodeDate(2024, 11, 14) + 0.5);
ui::TFixedScreen g_screen(1024, QRect(0, 0, 1024, 740));

// The calendar's shared state with the event table of 10,000 events, made
// once in the program folder.
TCalendarState& Calendar() {
  // Both benchmarks share this one calendar. It is built at the first call, which each makes
  // before its timed loop, so the cost of filling it is not measured. The first call must come
  // after main has set the data folder.
  static std::unique_ptr<TCalendarState> calendar;
  if (!calendar) {
    calendar = std::make_unique<TCalendarState>();
    calendar->ProgramFolder = ProgramFolderFromEnvironment();
    PrepareProgramFolder(calendar->ProgramFolder);
    calendar->DatabasePath = calendar->ProgramFolder;
    engine::TKovrinTable& table = calendar->Tables.Table1;
    MakeCalendarTable(table, TCalendarTable::Event, calendar->DatabasePath);
    TCalendarOpenOptions options;
    options.folder = calendar->DatabasePath;
    OpenCalendarTable(table, TCalendarTable::Event, options);
    const int categories[] = {kAnniversary, kBirthday, kAnnualA, kMonthly, kOneTime, kWeekly};
    for (int i = 0; i < kEvents; ++i) {
      TEventInput in;
      in.Category = categories[i % 6];
      // The month changes with every event and the day after each twelve; days stop at 28, so the
      // date exists in every month. Event 13 is a birthday on 2 February 2003, hour 13, without a
      // time shown, weekday 6.
      in.Day = rtl::EncodeDate(1990 + i % 40, 1 + i % 12, 1 + (i / 12) % 28);
      in.Hour = i % 24;
      in.UseTime = i % 3 == 0;
      in.Weekday = i % 7;
      in.Title = "Event number " + std::to_string(i);
      AppendEvent(table, "Main", *BuildEventRecord(TEventWriter::Add, in));
    }
    // Loaded once after all the appends, so that the cache holds the finished table.
    calendar->EventCache = LoadEvents(table, "Main").Events;
    calendar->CurYear = 2024;
    calendar->CurMonth = 11;
    calendar->CurDay = 14;
  }
  return *calendar;
}

void BM_OpenEditor(benchmark::State& state) {
  TCalendarState& calendar = Calendar();
  for (auto _ : state) {
    TFormEdit editor(EventEditorHostOf(calendar));
    editor.show();
    // show() leaves work in Qt's event queue; handling it here brings that work into the measured
    // time.
    QApplication::processEvents();
    // Closing the window is kept out of the measured time.
    state.PauseTiming();
    editor.close();
    state.ResumeTiming();
  }
  state.counters["events"] = static_cast<double>(calendar.EventCache.size());
}
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond);

// The editor is opened once, before the loop, so only the adds are timed. They go into the shared
// calendar, which therefore grows from one pass to the next.
void BM_ReloadAfterAdd(benchmark::State& state) {
  TCalendarState& calendar = Calendar();
  TFormEdit editor(EventEditorHostOf(calendar));
  editor.show();
  for (auto _ : state) {
    // Set on every pass, so the title does not depend on what the last Add left in the field.
    editor.EditCaption->setText("Added");
    editor.BtnAddClick();
    QApplication::processEvents();
  }
  state.counters["events"] = static_cast<double>(calendar.EventCache.size());
  editor.close();
}
// The fixed count limits how far the calendar grows; otherwise the library would choose the number
// of adds from the speed of the machine.
BENCHMARK(BM_ReloadAfterAdd)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vellora::app

int main(int argc, char** argv) {
  using namespace vellora;
  // Has to be set before QApplication is made, which reads it. The 0 keeps a platform the caller
  // has already chosen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // mkdtemp writes the final name into this array, so it must be writable, and folder points into
  // it.
  char folder_template[] = "/tmp/vellora-bench-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  // The 1 replaces any value from the caller, so the benchmark's data goes to the temporary folder
  // instead of the user's own.
  setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
  int status = 0;
  {
    // The inner block ends the overrides and then the application before the folder is removed.
    QApplication application(argc, argv);
    ui::SetApplicationTitle("Vellora");
    const ui::DialogSeam::Override dialogs(app::g_dialogs);
    const ui::ClockSeam::Override clock(app::g_clock);
    const ui::ScreenSeam::Override screen(app::g_screen);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  std::filesystem::remove_all(folder);
  return status;
}
