// What printing costs with 10,000 events in the cache: the one-week,
// two-week and annual pages drawn into the page store; one paint of the
// preview at each zoom step (the finished page played into the box, as a
// repaint or a scroll does it); and the month printed to a PDF at 600 dpi.
// Headless (offscreen), through a print seam that answers the dialog with a
// PDF in a private temporary folder, so no printer is needed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/units/annual_page.h"
#include "app/units/event_cache.h"
#include "app/units/event_record.h"
#include "app/units/month_fill.h"
#include "app/units/month_layout.h"
#include "app/units/month_print.h"
#include "app/units/week_pages.h"
#include "app/windows/page_preview.h"
#include "platform/print/print_service.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/icon_list.h"

namespace vellora::app {
namespace {

constexpr int kEvents = 10000;

std::string g_folder;

// Events of every category, spread over the months and weekdays.
const TEventCache& Events() {
  static const TEventCache events = [] {
    TEventCache cache;
    const int categories[] = {kAnniversary, kBirthday, kAnnualA,     kMonthly,
                              kOneTime,     kWeekly,   kEvery4Weeks, kMonthlyNoIcon};
    for (int i = 0; i < kEvents; ++i) {
      TEventCacheRec e;
      e.Category = categories[i % 8];
      const int month = 1 + i % 12;
      const int day = 1 + (i / 12) % 28;
      const int hour = i % 24;
      const int year = e.Category == kOneTime ? 2024 : 1990 + i % 40;
      e.EventDate = rtl::EncodeDate(year, month, day) + hour / 24.0;
      char date_str[9];
      if (e.Category == kWeekly || e.Category == kEvery4Weeks) {
        std::snprintf(date_str, sizeof date_str, "0000000%d", 1 + i % 7);
      } else {
        std::snprintf(date_str, sizeof date_str, "%02d%02d%02d00",
                      e.Category == kMonthly ? 1 : month, day, hour);
      }
      e.DateStr = date_str;
      e.sortnum = SortNumFor(e.Category, e.DateStr).value_or(0);
      e.YearInt = year;
      e.MonthInt = month;
      e.DayStr = std::to_string(day);
      e.ShowTime = i % 3 == 0;
      e.Title = "Event number " + std::to_string(i);
      cache.push_back(std::move(e));
    }
    return cache;
  }();
  return events;
}

const ui::TIconList& Icons() {
  static const ui::TIconList icons = ui::BuiltInEventIcons();
  return icons;
}
const ui::TIconList& MoonIcons() {
  static const ui::TIconList icons = ui::BuiltInMoonIcons();
  return icons;
}

TWeekPageData WeekData() {
  TWeekPageData data;
  data.Events = &Events();
  data.Switches = DefaultHolidaySwitches();
  data.Icons = &Icons();
  data.MoonIcons = &MoonIcons();
  return data;
}

TAnnualPageData AnnualData() {
  TAnnualPageData data;
  data.Events = &Events();
  data.Switches = DefaultHolidaySwitches();
  data.ShowEvents = true;
  return data;
}

// The print dialog confirmed every time, printing to one PDF at 600 dpi.
class TPdfPrinting : public print::PrintService {
 public:
  print::TPrinterDevice& Printer() override { return printer_; }
  bool PrintDialog(print::TPrintRange&, QWidget*) override {
    printer_.SetOutputFileName(g_folder + "/page.pdf");
    return true;
  }

 private:
  print::TPrinterDevice printer_{print::TPrinterOptions{true, QPageSize(QPageSize::Letter), 600}};
};

void BM_WeekPage(benchmark::State& state) {
  const bool two_week = state.range(0) == 2;
  const TWeekPageData data = WeekData();
  print::TQVPrinter pages;
  TDateTime start = rtl::EncodeDate(2024, 1, 1);
  for (auto _ : state) {
    DrawWeekPages(pages, start, two_week, data);
    start = start >= rtl::EncodeDate(2024, 12, 23) ? rtl::EncodeDate(2024, 1, 1) : start + 7;
  }
  state.counters["events"] = kEvents;
  state.SetLabel(two_week ? "two-week" : "one-week");
}
BENCHMARK(BM_WeekPage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_AnnualPage(benchmark::State& state) {
  const TAnnualPageData data = AnnualData();
  print::TQVPrinter pages;
  int year = 2020;
  for (auto _ : state) {
    PrintYearCalendar(pages, year, data);
    year = year == 2030 ? 2020 : year + 1;
  }
  state.counters["events"] = kEvents;
}
BENCHMARK(BM_AnnualPage)->Unit(benchmark::kMillisecond);

// One paint of the page box at a zoom step (arg 0: week page, 1: annual),
// on a 1024-pixel-wide preview, into an image as large as the box.
void BM_PreviewPaint(benchmark::State& state) {
  const bool annual = state.range(0) == 1;
  const int step = static_cast<int>(state.range(1));
  print::TQVPrinter pages;
  if (annual) {
    PrintYearCalendar(pages, 2024, AnnualData());
  } else {
    DrawWeekPages(pages, rtl::EncodeDate(2024, 5, 6), false, WeekData());
  }
  QWidget main_window;
  main_window.resize(1024, 740);
  TQVPreview preview(pages, TPageSource{}, TPageState{}, &main_window);
  for (int i = 0; i < step; ++i) preview.BtnView1Click();
  if (step == 0) preview.FormResize();
  QImage image(preview.PaintBox1->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    preview.PaintBox1->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["zoom"] = preview.Zoom;
  state.counters["box_w"] = preview.PaintBox1->width();
  state.counters["box_h"] = preview.PaintBox1->height();
  state.SetLabel(annual ? "annual" : "week");
}
BENCHMARK(BM_PreviewPaint)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_MonthToPdf600(benchmark::State& state) {
  TMonthPrintInput month;
  month.Year = 2024;
  month.Month = 7;
  month.Title = "July 2024";
  const TMonthLayout layout(2024, 7, false);
  month.Fill = FillMonth(layout, Events(), TMonthFillInput{});
  month.Switches = DefaultHolidaySwitches();
  month.Today = rtl::EncodeDate(2024, 7, 10);
  month.DayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  month.Icons = &Icons();
  month.MoonIcons = &MoonIcons();
  TPdfPrinting printing;
  const print::PrintSeam::Override use(printing);
  for (auto _ : state) {
    if (!PrintMonthPage(month)) state.SkipWithError("the month was not printed");
  }
  state.counters["pdf_bytes"] =
      static_cast<double>(std::filesystem::file_size(g_folder + "/page.pdf"));
}
BENCHMARK(BM_MonthToPdf600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellora::app

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder_template[] = "/tmp/vellora-print-bench-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  vellora::app::g_folder = folder;
  setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
