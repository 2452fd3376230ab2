// What the month view costs: the start with 0, 1,000 and 10,000 events
// (the window made, the tables opened, the cache loaded, the month filled,
// sorted and painted once), a navigation redraw at 10,000 events (next
// month and next year: DisplayMonth with its reads of the notes and gray
// days, the fill, the line sort and the paint), an idle 30-second refresh
// with the records it reads, and one year of moon tables as the window
// computes them. Headless (offscreen); each calendar size has its own data
// and settings folders, made once in a private temporary folder, and the
// tables are opened as the calendar opens them (shared, strict change
// detection).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/units/event_cache.h"
#include "app/units/event_record.h"
#include "app/units/moon_days.h"
#include "app/windows/main_window.h"
#include "app/windows/month_grid.h"
#include "engine/read_counters.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {
namespace {

constexpr int kEvents = 10000;

// Events of every category that has a date, spread over the months.
void FillEvents(engine::TKovrinTable& table, int count) {
  const int categories[] = {kAnniversary, kBirthday, kAnnualA, kMonthly, kOneTime, 12};
  for (int i = 0; i < count; ++i) {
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

std::string g_root;  // the private temporary folder

// Points the program at the data and settings folders of a calendar of
// `events` events, filling them at the first use: notes on three days of
// every month and gray days on two, over the years the events cover.
void UseCalendarOf(int events) {
  const std::string base = g_root + "/" + std::to_string(events);
  const bool made = std::filesystem::exists(base);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  if (made) return;
  TFormVelloraMain window({});
  window.show();
  FillEvents(window.State().Tables.Table1, events);
  if (events > 0) {
    engine::TKovrinTable& notes = window.State().Tables.Table2;
    engine::TKovrinTable& gray = window.State().Tables.Table3;
    for (int year = 1990; year < 2030; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (int day : {3, 12, 21}) {
          notes.Append();
          notes.FieldByName("Type").SetAsString("Main");
          notes.FieldByName("NoteDate").SetAsDateTime(rtl::EncodeDate(year, month, day));
          notes.FieldByName("Note").SetAsString("Note of the day");
          notes.Post();
        }
        for (int day : {9, 23}) {
          gray.Append();
          gray.FieldByName("GrayDate").SetAsDateTime(rtl::EncodeDate(year, month, day));
          gray.FieldByName("Type").SetAsString("Main");
          gray.Post();
        }
      }
    }
  }
  window.close();
}

void BM_StartupToFirstPaintedMonth(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  UseCalendarOf(events);
  for (auto _ : state) {
    auto window = std::make_unique<TFormVelloraMain>(std::vector<std::string>{});
    window->show();
    QImage painted = window->Grid()->grab().toImage();
    benchmark::DoNotOptimize(painted);
    state.PauseTiming();
    if (static_cast<int>(window->State().EventCache.size()) != events) {
      state.SkipWithError("the calendar did not load its events");
    }
    window->close();
    window.reset();
    state.ResumeTiming();
  }
  state.counters["events"] = events;
}
BENCHMARK(BM_StartupToFirstPaintedMonth)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(kEvents)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// A redraw after a navigation command, at 10,000 events: the command and
// its reverse in turn, each followed by the paint, so that every step
// shows the same two months.
void NavigationRedraw(benchmark::State& state, void (TFormVelloraMain::*forward)(),
                      void (TFormVelloraMain::*back)()) {
  UseCalendarOf(kEvents);
  TFormVelloraMain window({});
  window.show();
  bool ahead = false;
  for (auto _ : state) {
    (window.*(ahead ? back : forward))();
    ahead = !ahead;
    QImage painted = window.Grid()->grab().toImage();
    benchmark::DoNotOptimize(painted);
  }
  state.counters["events"] = static_cast<double>(window.State().EventCache.size());
  window.close();
}

void BM_NavigationRedrawNextMonth(benchmark::State& state) {
  NavigationRedraw(state, &TFormVelloraMain::XBtnNextClick, &TFormVelloraMain::XBtnPreviousClick);
}
BENCHMARK(BM_NavigationRedrawNextMonth)->Unit(benchmark::kMillisecond);

void BM_NavigationRedrawNextYear(benchmark::State& state) {
  NavigationRedraw(state, &TFormVelloraMain::BtnNextYrClick, &TFormVelloraMain::BtnPrevYrClick);
}
BENCHMARK(BM_NavigationRedrawNextYear)->Unit(benchmark::kMillisecond);

// The 30-second refresh with nothing changed, at 10,000 events: its time,
// and the records it reads (fetched from the cache or the files, and read
// from the files) per refresh.
void BM_IdleRefresh(benchmark::State& state) {
  UseCalendarOf(kEvents);
  TFormVelloraMain window({});
  window.show();
  const std::uint64_t reads = engine::RecordReads();
  const std::uint64_t file_reads = engine::RecordFileReads();
  for (auto _ : state) window.Timer1Timer();
  const double refreshes = static_cast<double>(state.iterations());
  state.counters["record_reads"] = static_cast<double>(engine::RecordReads() - reads) / refreshes;
  state.counters["file_record_reads"] =
      static_cast<double>(engine::RecordFileReads() - file_reads) / refreshes;
  window.close();
}
BENCHMARK(BM_IdleRefresh)->Unit(benchmark::kMicrosecond);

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
  // VELLORA_BENCH_FOLDER keeps the calendars for the next run (a profiler
  // run then measures the start without making them first).
  const char* kept = std::getenv("VELLORA_BENCH_FOLDER");
  char folder_template[] = "/tmp/vellora-bench-XXXXXX";
  const char* folder = kept != nullptr ? kept : mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  app::g_root = folder;
  QApplication application(argc, argv);
  ui::SetApplicationTitle("Vellora");
  const ui::DialogSeam::Override dialogs(app::g_dialogs);
  const ui::ClockSeam::Override clock(app::g_clock);
  const ui::ScreenSeam::Override screen(app::g_screen);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (kept == nullptr) std::filesystem::remove_all(folder);
  return 0;
}
