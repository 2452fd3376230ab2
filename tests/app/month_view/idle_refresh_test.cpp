// The 30-second refresh of the real main window, headless, over a calendar
// of 1,000 events with notes and gray days: a tick that finds nothing
// changed reads no record (neither from the files nor from the record
// cache), whatever the month view did before it; a change made by another
// process (the table utility) is read and shown at the next tick.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/windows/main_window.h"
#include "engine/read_counters.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

constexpr int kEvents = 1000;

class IdleRefreshTest : public testing::HomeFolderTest {
 protected:
  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    HomeFolderTest::TearDown();
  }

  TFormVelloraMain& Start() {
    if (window_) window_->close();
    window_ = std::make_unique<TFormVelloraMain>(std::vector<std::string>{});
    EXPECT_FALSE(window_->StartupAborted());
    window_->show();
    return *window_;
  }

  // Appends CSV rows (the first naming the fields) to a table of the data
  // folder from a second process.
  void Append(const std::string& table, const std::string& csv) {
    const std::string rows = Folder() + "rows.csv";
    std::ofstream(rows, std::ios::trunc) << csv;
    const std::string command = std::string(VELLORA_VTABLE) + " append " + Folder() +
                                "data/vellora/" + table + " " + rows + " > " + Folder() +
                                "vtable.out 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  }

  static constexpr const char* kEventFields =
      "sortnum,Type,Category,EventDate,DateStr,YearInt,MonthInt,DayStr,UseYear,ShowTime,"
      "Remind,SpecialMonthly,title,Evtfontstyle,Evtfontsize,Evtfontcolor,Evtfontname\n";
  // The CSV row of the one-time event "Event <n>" at n o'clock modulo 24.
  static std::string EventRow(int n, int year, int month, int day) {
    char date_str[9];
    std::snprintf(date_str, sizeof date_str, "%02d%02d%02d00", month, day, n % 24);
    char row[256];
    std::snprintf(row, sizeof row,
                  "%d,Main,8,%04d-%02d-%02d 00:00:00,%s,%d,%d,%d,false,false,false,false,"
                  "Event %d,1,8,0,Arial\n",
                  std::atoi(date_str), year, month, day, date_str, year, month, day, n);
    return row;
  }
  // Events 0..count-1 on days 1..28 of the months of 2020..2027.
  static std::string EventRows(int count) {
    std::string csv = kEventFields;
    for (int n = 0; n < count; ++n) csv += EventRow(n, 2020 + n % 8, 1 + (n / 8) % 12, 1 + n % 28);
    return csv;
  }

  bool DayShows(int day, const std::string& text) const {
    for (const TDayCell& cell : window_->View().MonthFill.Cells) {
      if (cell.Day != day) continue;
      for (const TDayLine& line : cell.Lines) {
        if (line.Text == text) return true;
      }
    }
    return false;
  }

  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::TFixedClock clock_{rtl::EncodeDate(2024, 2, 14) + 0.5};
  ui::ClockSeam::Override use_clock_{clock_};
  ui::TFixedScreen screen_{1024, QRect(0, 0, 1024, 740)};
  ui::ScreenSeam::Override use_screen_{screen_};
  std::unique_ptr<TFormVelloraMain> window_;
};

TEST_F(IdleRefreshTest, IdleTicksReadNoRecordAndAnotherProcesssEventShowsAtTheNextTick) {
  Start();  // makes the data folder
  Append("event.dat", EventRows(kEvents));
  Append("Notes.dat",
         "Type,NoteDate,Note,Reminder\n"
         "Main,2024-02-20 00:00:00,dentist,false\n"
         "Main,2024-02-01 00:00:00,rent,false\n"
         "Main,2024-03-05 00:00:00,tax form,false\n");
  Append("GrayDay.dat",
         "GrayDate,Type\n"
         "2024-02-09 00:00:00,Main\n"
         "2024-02-29 00:00:00,Main\n"
         "2024-03-01 00:00:00,Main\n");
  TFormVelloraMain& w = Start();
  ASSERT_EQ(static_cast<int>(w.State().EventCache.size()), kEvents);
  ASSERT_TRUE(w.View().GrayDays[9]);
  ASSERT_TRUE(w.View().NoteDays[20]);

  struct Step {
    const char* what;
    std::function<void()> before;
  };
  const Step steps[] = {
      {"after the start", [] {}},
      {"after next month", [&] { w.XBtnNextClick(); }},
      {"after next year", [&] { w.BtnNextYrClick(); }},
      {"back on the start month",
       [&] {
         w.BtnPrevYrClick();
         w.XBtnPreviousClick();
       }},
      {"after a tick that read another process's event",
       [&] {
         Append("event.dat", kEventFields + EventRow(kEvents, 2024, 2, 7));
         const std::uint64_t file_reads = engine::RecordFileReads();
         w.Timer1Timer();
         EXPECT_GT(engine::RecordFileReads(), file_reads);
         EXPECT_EQ(static_cast<int>(w.State().EventCache.size()), kEvents + 1);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    const std::uint64_t reads = engine::RecordReads();
    const std::uint64_t file_reads = engine::RecordFileReads();
    for (int tick = 0; tick < 3; ++tick) w.Timer1Timer();
    EXPECT_EQ(engine::RecordReads(), reads);
    EXPECT_EQ(engine::RecordFileReads(), file_reads);
  }
  EXPECT_TRUE(DayShows(7, "Event 1000"));
  EXPECT_TRUE(w.View().GrayDays[9]);
  EXPECT_TRUE(dialogs_.Requests().empty());
}

}  // namespace
}  // namespace vellora::app
