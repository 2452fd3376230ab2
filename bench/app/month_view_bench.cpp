// What the month view costs with 10,000 events in the calendar: the start
// (the window made, the tables opened, the cache loaded, the month filled,
// sorted and painted once), a navigation redraw (DisplayMonth with its
// reads of the notes and gray days, the fill, the line sort and the
// paint), and one year of moon tables as the window computes them.
// Headless (offscreen); the data folder is made once in a private
// temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/event_cache.h"
#include "app/event_record.h"
#include "app/globals.h"
#include "app/main_window.h"
#include "app/month_grid.h"
#include "app/moon_days.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {
namespace {

constexpr int kEvents = 10000;

// Events of every category that has a date, spread over the months.
void FillEvents(engine::TKovrinTable& table) {
  const int categories[] = {kAnniversary, kBirthday, kAnnualA, kMonthly, kOneTime, 12};
  for (int i = 0; i < kEvents; ++i) {
    TEventCacheRec e;
    e.Category = categories[i % 6];
    const int month = 1 + i % 12;
    const int day = 1 + (i / 12) % 28;
    const int hour = i % 24;
    const int year = 1990 + i % 40;
    e.EventDate = rtl::EncodeDate(year, month, day) + hour / 24.0;
    char date_str[9];
    std::snprintf(date_str, sizeof date_str, "%02d%02d%02d00", e.Category == kMonthly ? 1 : month,
                  day, hour);
    e.DateStr = date_str;
    e.sortnum = SortNumFor(e.Category, e.DateStr).value_or(0);
    e.YearInt = year;
    e.MonthInt = month;
    e.DayStr = std::to_string(day);
    e.ShowTime = i % 3 == 0;
    e.Title = "Event number " + std::to_string(i);
    e.Evtfontstyle = 1;
    e.Evtfontsize = 8;
    e.Evtfontname = "Arial";
    table.Append();
    WriteEventFields(table, "Main", e);
    table.Post();
  }
}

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

void PrepareDataFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  TFormVelloraMain window({});
  window.show();
  FillEvents(window.Tables.Table1);
  window.close();
}

void BM_StartupToFirstPaintedMonth(benchmark::State& state) {
  PrepareDataFolder();
  for (auto _ : state) {
    auto window = std::make_unique<TFormVelloraMain>(std::vector<std::string>{});
    window->show();
    QImage painted = window->MonthGrid->grab().toImage();
    benchmark::DoNotOptimize(painted);
    state.PauseTiming();
    window->close();
    window.reset();
    state.ResumeTiming();
  }
  state.counters["events"] = kEvents;
}
BENCHMARK(BM_StartupToFirstPaintedMonth)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_NavigationRedraw(benchmark::State& state) {
  PrepareDataFolder();
  TFormVelloraMain window({});
  window.show();
  bool forward = true;
  for (auto _ : state) {
    // Next and previous in turn: the same two months, no year change.
    if (forward) {
      window.XBtnNextClick();
    } else {
      window.XBtnPreviousClick();
    }
    forward = !forward;
    QImage painted = window.MonthGrid->grab().toImage();
    benchmark::DoNotOptimize(painted);
  }
  state.counters["events"] = static_cast<double>(window.EventCache.size());
  window.close();
}
BENCHMARK(BM_NavigationRedraw)->Unit(benchmark::kMillisecond);

void BM_YearOfMoonTables(benchmark::State& state) {
  int year = 2000;
  for (auto _ : state) {
    TMoonTables tables = ComputeMoonPhases(
        year, [](TDateTime local) { return ui::WallClock().UtcOffsetMinutes(local); });
    benchmark::DoNotOptimize(tables);
    year = year == 2100 ? 2000 : year + 1;
  }
}
BENCHMARK(BM_YearOfMoonTables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellora::app

int main(int argc, char** argv) {
  using namespace vellora;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder_template[] = "/tmp/vellora-bench-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
  QApplication application(argc, argv);
  ui::SetApplicationTitle("Vellora");
  const ui::DialogSeam::Override dialogs(app::g_dialogs);
  const ui::ClockSeam::Override clock(app::g_clock);
  const ui::ScreenSeam::Override screen(app::g_screen);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
