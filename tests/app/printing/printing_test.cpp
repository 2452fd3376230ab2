// The week and annual pages recorded for known weeks and years, the printed
// month's geometry, and pages printed to PDF through the fake print seam.
// VELLORA_SCREENSHOT_DIR set: the pages are also rendered there as PNGs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "app/units/annual_page.h"
#include "app/units/calendar_state.h"
#include "app/units/calendar_tables.h"
#include "app/units/holidays.h"
#include "app/units/month_layout.h"
#include "app/units/month_marks.h"
#include "app/units/month_print.h"
#include "app/units/refresh_guard.h"
#include "app/units/week_pages.h"
#include "app/windows/page_preview.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_date_time.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/settings_store.h"
#include "tests/platform/print/support/fake_print_service.h"
#include "tests/platform/print/support/pdf_tools.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/scoped_env.h"

namespace vellora::app {
namespace {

using print::FakePrintService;
using print::PrintSeam;
using print::TTextItem;
using rtl::EncodeDate;

std::vector<TTextItem> Texts(const print::TPageRecording& page) {
  std::vector<TTextItem> texts;
  for (const auto& item : page.Items()) {
    if (const auto* t = std::get_if<TTextItem>(&item)) texts.push_back(*t);
  }
  return texts;
}

const TTextItem* Find(const std::vector<TTextItem>& texts, const std::string& text) {
  for (const auto& t : texts) {
    if (t.Text == text) return &t;
  }
  return nullptr;
}

// Holiday texts of a day, in order (every switch on).
std::vector<std::string> HolidayTexts(TDateTime date) {
  int y, m, d;
  rtl::DecodeDate(date, y, m, d);
  THolidaySwitches all{};
  all.fill(true);
  const TPageDayTable table = GetHolidayNames(date, all);
  const std::string& name = table[static_cast<std::size_t>(date - EncodeDate(y, 1, 1))].Name;
  std::vector<std::string> texts;
  std::size_t begin = 0;
  for (std::size_t end; (end = name.find(kEntryEnd, begin)) != std::string::npos; begin = end + 1) {
    // mark, text, icon mark
    texts.push_back(name.substr(begin + 1, end - begin - 2));
  }
  return texts;
}

TEventCacheRec Event(int category, TDateTime date, std::string date_str, std::string day_str,
                     std::string title) {
  TEventCacheRec e;
  e.Category = category;
  e.EventDate = date;
  e.DateStr = std::move(date_str);
  e.DayStr = std::move(day_str);
  int y, m, d;
  rtl::DecodeDate(date, y, m, d);
  e.YearInt = y;
  e.MonthInt = m;
  e.Title = std::move(title);
  return e;
}

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::TestApplication();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("vellora_printing_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    config_home_.emplace("XDG_CONFIG_HOME", (dir_ / "config").string());
  }
  void TearDown() override {
    config_home_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The application before the printer.
  bool app_ = (ui::TestApplication(), true);
  FakePrintService printing_{QPageSize(QPageSize::Letter)};
  PrintSeam::Override use_{printing_};
  std::filesystem::path dir_;
  std::optional<test_support::TScopedEnv> config_home_;
};

TEST_F(PrintingTest, HolidayDaysOfThePages) {
  struct Case {
    TDateTime date;
    std::vector<std::string> texts;
  } cases[] = {
      {EncodeDate(2012, 7, 2), {"Canada Day"}},
      {EncodeDate(2018, 7, 2), {"Canada Day"}},
      {EncodeDate(1996, 7, 1), {"Canada Day"}},
      {EncodeDate(2024, 7, 1), {"Canada Day"}},
      {EncodeDate(2005, 11, 8), {"Election Day"}},
      {EncodeDate(2011, 11, 8), {"Election Day"}},
      {EncodeDate(2011, 11, 1), {}},
      {EncodeDate(2024, 9, 2), {"Labor Day", "Labour Day"}},
      {EncodeDate(2024, 10, 14), {"Columbus Day", "Thanksgiving Day"}},
      {EncodeDate(2024, 11, 11), {"Veteran's Day", "Remembrance Day"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HolidayTexts(c.date), c.texts) << rtl::DateToStr(c.date, rtl::UsFormatSettings());
  }
}

TEST_F(PrintingTest, TwoWeekPageIntoJanuaryShowsNextNewYearsDay) {
  print::TQVPrinter pages;
  TWeekPageData data;
  data.Switches = DefaultHolidaySwitches();
  TEventCache events{Event(kWeekly, EncodeDate(2014, 1, 1), "00000003", "", "Choir")};
  data.Events = &events;
  DrawWeekPages(pages, EncodeDate(2014, 12, 29), true, data);
  ASSERT_TRUE(pages.Finished);
  const auto texts = Texts(*pages.PageMetafile(1));
  ASSERT_NE(Find(texts, "DECEMBER 2014"), nullptr);
  EXPECT_EQ(Find(texts, "DECEMBER 2014")->X, 5760 - 4320);
  // 1 January 2015 is row 3 of column 0: its first slot.
  const TTextItem* ny = Find(texts, "New Year's Day");
  ASSERT_NE(ny, nullptr);
  EXPECT_EQ(ny->X, 900 + 720);
  EXPECT_EQ(ny->Y, 1080 + 1820 * 3 + 820);
  const TTextItem* january = Find(texts, "JANUARY");
  ASSERT_NE(january, nullptr);
  EXPECT_EQ(january->X, 5400);
  EXPECT_EQ(january->Align, print::THAlign::Right);
  // A weekly event on Wednesdays: 31 December and 7 January.
  int choirs = 0;
  for (const auto& t : texts) choirs += t.Text == "Choir" ? 1 : 0;
  EXPECT_EQ(choirs, 2);
}

// A page from late December lists the next year's holidays as far as it
// runs: the daylight-time start of 6 January 1974 and New Year's Day.
TEST_F(PrintingTest, PagesIntoTheNextYearListItsHolidays) {
  struct Case {
    TDateTime start;
    bool two_week;
    const char* text;
  } cases[] = {
      {EncodeDate(1973, 12, 31), true, "daylight time"},
      {EncodeDate(1973, 12, 31), false, "daylight time"},
      {EncodeDate(1973, 12, 31), true, "New Year's Day"},
      {EncodeDate(2012, 12, 31), true, "M L King Day"},  // 21 January 2013: not on the page
  };
  THolidaySwitches all{};
  all.fill(true);
  TEventCache events;
  for (const Case& c : cases) {
    print::TQVPrinter pages;
    TWeekPageData data;
    data.Switches = all;
    data.Events = &events;
    DrawWeekPages(pages, c.start, c.two_week, data);
    ASSERT_TRUE(pages.Finished);
    const bool expected = std::string(c.text) != "M L King Day";
    EXPECT_EQ(Find(Texts(*pages.PageMetafile(1)), c.text) != nullptr, expected) << c.text;
  }
  // The table itself: 6 January 1974 is day 370 of the table of 1973.
  const TPageDayTable table = GetHolidayNames(EncodeDate(1973, 12, 31), all);
  EXPECT_NE(table[370].Name.find("daylight time"), std::string::npos);
  EXPECT_NE(table[365].Name.find("New Year's Day"), std::string::npos);
}

TEST_F(PrintingTest, SlotsEntryCutAndNoteCut) {
  TEventCache events;
  for (int i = 0; i < 12; ++i) {
    events.push_back(Event(kOneTime, EncodeDate(2024, 5, 6), "05060000", "6",
                           "Event " + std::string(1, static_cast<char>('a' + i))));
  }
  events.push_back(Event(kOneTime, EncodeDate(2024, 5, 7), "05070000", "7", std::string(60, 'x')));
  TWeekPageData data;
  data.Events = &events;
  data.NoteText = [](TDateTime d) {
    return d == EncodeDate(2024, 5, 7) ? std::string(300, 'W') + "\r\nsecond line" : std::string();
  };
  for (const bool two_week : {false, true}) {
    print::TQVPrinter pages;
    DrawWeekPages(pages, EncodeDate(2024, 5, 6), two_week, data);
    const auto texts = Texts(*pages.PageMetafile(1));
    int shown = 0;
    for (const auto& t : texts) shown += t.Text.rfind("Event ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(shown, two_week ? 5 : 10);
    if (!two_week) {
      ASSERT_NE(Find(texts, "Event f"), nullptr);  // sixth entry: right half
      EXPECT_EQ(Find(texts, "Event f")->X, 6480);
    }
    // The 60-character caption is cut to 48 characters, then to its column.
    EXPECT_EQ(GetEventLines(EncodeDate(2024, 5, 7), events, rtl::UsFormatSettings()),
              std::string(48, 'x') + '\0' + kEntryEnd);
    bool cut = false;
    for (const auto& t : texts) {
      if (t.Text.rfind("xxxx", 0) != 0) continue;
      cut = true;
      EXPECT_EQ(t.Text, std::string(t.Text.size(), 'x'));
      EXPECT_LT(t.X + print::PageTextWidth(t.Font, 1440, t.Text), 5400);
    }
    EXPECT_TRUE(cut);
    bool note = false;
    for (const auto& t : texts) {
      if (t.Text.rfind("WW", 0) == 0) {
        note = true;
        EXPECT_LT(print::PageTextWidth(t.Font, 1440, t.Text), kNoteLineWidth);
        EXPECT_GT(t.Text.size(), 10u);
      }
    }
    EXPECT_TRUE(note);
    EXPECT_NE(Find(texts, "second line"), nullptr);
  }
}

// Notes of 1, 3 and 9 lines (CR LF, LF and CR breaks), a 1 MB line, a
// right-to-left override left open in a note and in a caption, and a
// 46-character caption on both columns, printed to PDF and read back: each
// note line once, in its slot's order; nothing past its column.
TEST_F(PrintingTest, NotesAndCaptionsPrintLineByLineInsideTheirColumns) {
  const std::vector<std::string> nine = {"Delta", "Echo",    "Foxtrot", "Golf", "Hotel",
                                         "India", "Juliett", "Kilo",    "Lima"};
  std::string nine_note;
  for (const std::string& w : nine) nine_note += (nine_note.empty() ? "" : "\r\n") + w;
  std::string huge;
  while (huge.size() < 1000000) huge += "Zulu ";
  const std::map<TDateTime, std::string> notes = {
      {EncodeDate(2024, 5, 6), "Oscar"},
      {EncodeDate(2024, 5, 7), "Alpha\r\nBravo\r\nCharlie"},
      {EncodeDate(2024, 5, 8), nine_note},
      {EncodeDate(2024, 5, 9), huge},
      {EncodeDate(2024, 5, 10), "Papa\nQuebec\nRomeo\n"},
      {EncodeDate(2024, 5, 11), "Sierra \u202Etango\r\nUniform"},
      {EncodeDate(2024, 5, 15), "Whiskey\rXray\rYankee"},
  };
  // 46 characters, on every Monday: one day of each column.
  const std::string caption = "Quarterly planning meeting with the whole team";
  ASSERT_EQ(caption.size(), 46u);
  TEventCache events{
      Event(kWeekly, EncodeDate(2024, 1, 1), "00000001", "", caption),
      Event(kAnniversary, EncodeDate(1990, 5, 12), "05120000", "12", "Vic\u202Etor")};
  events[1].UseYear = true;
  TWeekPageData data;
  data.Events = &events;
  data.NoteText = [&](TDateTime d) {
    const auto it = notes.find(d);
    return it == notes.end() ? std::string() : it->second;
  };
  // The lines each page shows, in slot order, by day.
  struct Kind {
    bool two_week;
    std::vector<std::vector<std::string>> lines;
  } kinds[] = {
      {false,
       {{"Oscar"}, {"Alpha", "Bravo", "Charlie"}, nine, {"Papa", "Quebec", "Romeo"}, {"Uniform"}}},
      {true,
       {{"Oscar"},
        {"Alpha", "Bravo", "Charlie"},
        {"Delta", "Echo", "Foxtrot", "Golf", "Hotel"},
        {"Papa", "Quebec", "Romeo"},
        {"Uniform"},
        {"Whiskey", "Xray", "Yankee"}}},
  };
  constexpr double kLeftRight = 5400 / 20.0, kRight = 10620 / 20.0;  // points
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.two_week ? "two-week page" : "one-week page");
    print::TQVPrinter pages;
    TPageSource source;
    source.DrawWeek = [&](print::TQVPrinter& p, TDateTime start) {
      DrawWeekPages(p, start, k.two_week, data);
    };
    pages.SetOrientation(0);
    source.DrawWeek(pages, EncodeDate(2024, 5, 6));
    TQVPreview preview(pages, source, TPageState{EncodeDate(2024, 5, 6)});
    preview.resize(900, 700);
    preview.show();
    const std::string pdf = Path(k.two_week ? "two-week-notes.pdf" : "week-notes.pdf");
    printing_.AnswerPdf(pdf);
    preview.PrintBtnClick();
    if (const char* shots = std::getenv("VELLORA_SCREENSHOT_DIR")) {
      preview.grab().save(
          QString::fromStdString(std::string(shots) + (k.two_week ? "/two-week-notes-preview.png"
                                                                  : "/week-notes-preview.png")));
    }
    preview.close();
    if (const char* shots = std::getenv("VELLORA_SCREENSHOT_DIR")) {
      print::testing::RenderPdf(pdf, 100).save(QString::fromStdString(
          std::string(shots) + (k.two_week ? "/two-week-notes.png" : "/week-notes.png")));
    }
    const auto words = print::testing::PdfWords(pdf);
    ASSERT_FALSE(words.empty());
    const auto all = [&](const std::string& text) {
      std::vector<print::testing::TPdfWord> found;
      for (const auto& w : words) {
        if (w.Text == text) found.push_back(w);
      }
      return found;
    };
    // The right end of the column a word starts in.
    const auto column_right = [&](const print::testing::TPdfWord& w) {
      return w.XMin < kLeftRight ? kLeftRight : kRight;
    };
    for (const auto& day : k.lines) {
      SCOPED_TRACE(day.front());
      std::vector<print::testing::TPdfWord> shown;
      for (const std::string& line : day) {
        const auto found = all(line);
        ASSERT_EQ(found.size(), 1u) << line;
        shown.push_back(found[0]);
        EXPECT_LE(found[0].XMax, column_right(found[0]) + 1) << line;
      }
      for (std::size_t i = 1; i < shown.size(); ++i) {
        // Slots run down the left half, then down the right half.
        const bool same_half = (shown[i - 1].XMin < kLeftRight) == (shown[i].XMin < kLeftRight);
        if (same_half) {
          EXPECT_GT(shown[i].YMin, shown[i - 1].YMax) << day[i];
        } else {
          EXPECT_LT(shown[i - 1].XMin, kLeftRight) << day[i];
        }
      }
    }
    if (k.two_week) {
      for (const char* hidden : {"India", "Juliett", "Kilo", "Lima"})
        EXPECT_TRUE(all(hidden).empty());
    }
    // The 1 MB line: a line's worth of it, inside its column.
    const auto zulus = all("Zulu");
    EXPECT_GT(zulus.size(), 5u);
    EXPECT_LT(zulus.size(), 60u);
    for (const auto& w : zulus) EXPECT_LE(w.XMax, column_right(w) + 1);
    // The caption on each Monday: cut at its column's end.
    const auto first = all("Quarterly");
    ASSERT_EQ(first.size(), k.two_week ? 2u : 1u);
    for (const auto& w : words) {
      if (caption.find(w.Text) == std::string::npos) continue;
      EXPECT_LE(w.XMax, column_right(w) + 1) << w.Text;
      EXPECT_LE(w.XMax, 612);
    }
    EXPECT_TRUE(all("team").empty()) << "the caption's end is past its column";
    // An override left open acts up to the end of its own text only.
    // "Anniversary Vic", the override's "tor" turned around, then " #34":
    // the years stay after the caption, left to right.
    const auto years = all("#34");
    ASSERT_EQ(years.size(), 1u);
    bool caption_first = false;
    for (const auto& w : words) {
      if (w.Text.find("Vic") != std::string::npos && std::abs(w.YMin - years[0].YMin) < 2) {
        caption_first = w.XMax <= years[0].XMin;
      }
    }
    EXPECT_TRUE(caption_first);
    EXPECT_EQ(all("Uniform").size(), 1u);
  }
}

TEST_F(PrintingTest, BadDateStrMatchesNothing) {
  TEventCache events{Event(kWeekly, EncodeDate(2024, 1, 1), "0000000x", "", "Bad"),
                     Event(kSpecialMonthly, EncodeDate(2024, 1, 1), "00000009", "", "Bad")};
  for (int d = 0; d < 14; ++d) {
    EXPECT_EQ(GetEventLines(EncodeDate(2024, 5, 6) + d, events, rtl::UsFormatSettings()), "");
  }
}

TEST_F(PrintingTest, AnnualMarks) {
  const TEventCache events{
      Event(kBirthday, EncodeDate(2000, 2, 29), "02290000", "29", "Leap"),
      Event(kMonthly, EncodeDate(2000, 1, 31), "01310000", "31", "Rent"),
      Event(kEvery4Weeks, EncodeDate(2023, 12, 30), "00000006", "", "Cycle"),
      Event(kWeekly, EncodeDate(2023, 1, 3), "00000002", "", "Weekly"),
  };
  const TYearMarks marks = MarkEventDays(events, 2023);
  int count = 0;
  for (auto m : marks) count += m;
  // 7 month ends and 13 of the 28-day cycle (its start, 30 December, and
  // every 28 days before it back to 28 January).
  EXPECT_EQ(marks[31 + 28], 0);  // no 29 February: 1 March is day 59
  EXPECT_EQ(marks[30], 1);       // 31 January
  EXPECT_EQ(marks[27], 1);       // 28 January
  EXPECT_EQ(marks[335], 1);      // 2 December
  EXPECT_EQ(count, 7 + 13);
  // Red over grey: 4 July 2024 gray and a holiday.
  print::TQVPrinter pages;
  TAnnualPageData data;
  data.Switches = DefaultHolidaySwitches();
  data.ShowEvents = true;
  data.GrayDates = [](TDateTime first, TDateTime last) {
    const TDateTime d = EncodeDate(2024, 7, 4);
    const TDateTime e = EncodeDate(2024, 7, 5);
    std::vector<TDateTime> out;
    for (TDateTime x : {d, e}) {
      if (x >= first && x <= last) out.push_back(x);
    }
    return out;
  };
  PrintYearCalendar(pages, 2024, data);
  const auto texts = Texts(*pages.PageMetafile(1));
  for (const auto& t : texts) {
    if (t.Y >= 2980 + 2800 && t.Y < 2980 + 2800 + 6 * 350 && t.X >= 1440 + 3480 * 2 &&
        t.X < 1440 + 3480 * 3) {  // July
      if (t.Text == " 4") {
        EXPECT_EQ(t.Font.Color, ui::clRed);
      }
      if (t.Text == " 5") {
        EXPECT_EQ(t.Font.Color, ui::clGray);
      }
    }
  }
  ASSERT_NE(Find(texts, "2024"), nullptr);
  EXPECT_EQ(Find(texts, "2024")->Align, print::THAlign::Center);
  EXPECT_NE(Find(texts, "Events(bold)"), nullptr);
}

// Zoom steps on a window 1000 pixels wide, worked out by hand. Both pages
// have margins (20, 20, 80, 80), so the printable width f is 8 - 100/1440
// inches on the portrait week page and 11 - 100/1440 on the landscape
// annual page (Letter). The opening zoom ignores the margins: (W - 50) / 8
// and (W - 50) / 11. Week: (kW - 50) / f with k 0.5, 1, 1.25, 1.5, the same
// both ways. Annual, in: (0.93W - 70) / f at step 0, then kW / f; out:
// (kW - 70) / f, and step 0 again (0.93W - 70) / f.
TEST_F(PrintingTest, ZoomStepsAtOneWindowWidth) {
  struct Case {
    const char* page;
    bool annual;
    int first;
    std::array<int, 3> in;   // steps 1, 2, 3
    std::array<int, 3> out;  // steps 2, 1, 0
  } cases[] = {
      {"week", false, 119, {120, 151, 183}, {151, 120, 57}},
      {"annual", true, 86, {91, 114, 137}, {108, 85, 79}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    print::TQVPrinter pages;
    if (c.annual) {
      PrintYearCalendar(pages, 2024, TAnnualPageData{});
    } else {
      DrawWeekPages(pages, EncodeDate(2024, 5, 6), false, TWeekPageData{});
    }
    QWidget main_window;
    main_window.resize(1000, 700);
    TQVPreview preview(pages, TPageSource{}, TPageState{}, &main_window);
    ASSERT_EQ(preview.width(), 1000);
    EXPECT_EQ(preview.Zoom, c.first);
    for (int i = 0; i < 3; ++i) {
      preview.BtnView1Click();
      EXPECT_EQ(preview.ZoomStep, i + 1);
      EXPECT_EQ(preview.Zoom, c.in[static_cast<std::size_t>(i)]) << "in to step " << i + 1;
      EXPECT_TRUE(preview.BtnView2->isEnabled());
    }
    EXPECT_FALSE(preview.BtnView1->isEnabled());
    preview.BtnView1Click();  // already at the last step: stays there
    EXPECT_EQ(preview.ZoomStep, 3);
    EXPECT_EQ(preview.Zoom, c.in[2]);
    for (int i = 0; i < 3; ++i) {
      preview.BtnView2Click();
      EXPECT_EQ(preview.ZoomStep, 2 - i);
      EXPECT_EQ(preview.Zoom, c.out[static_cast<std::size_t>(i)]) << "out to step " << 2 - i;
      EXPECT_TRUE(preview.BtnView1->isEnabled());
    }
    EXPECT_FALSE(preview.BtnView2->isEnabled());
    // A resize at step 0 takes the step-0 formula; the box is zoom x inches.
    preview.FormResize();
    EXPECT_EQ(preview.Zoom, c.out[2]);
    EXPECT_EQ(preview.PaintBox1->width(), c.out[2] * (c.annual ? 11 : 8));
    EXPECT_EQ(preview.PaintBox1->height(), c.out[2] * (c.annual ? 8 : 11));
    EXPECT_EQ(pages.DrawCount(), 1);
  }
}

// The preview keeps the user's choices however it is left: the close
// button, the window's close box, or Esc (which ends the dialog without a
// close event).
TEST_F(PrintingTest, EveryWayOutOfThePreviewKeepsItsChoices) {
  struct Case {
    const char* way;
    std::function<void(TQVPreview&)> leave;
  } cases[] = {
      {"close button", [](TQVPreview& p) { p.BtnClose->click(); }},
      {"close box", [](TQVPreview& p) { p.close(); }},
      {"Esc",
       [](TQVPreview& p) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&p, &esc);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    {
      ui::TSettingsStore store("2week");
      store.DeleteValue("Window");
      store.WriteBool("Show Annual Cal Events", true);
    }
    print::TQVPrinter pages;
    PrintYearCalendar(pages, 2024, TAnnualPageData{});
    QWidget main_window;
    main_window.resize(1000, 700);
    TPageState shown;
    shown.Year = 2024;
    shown.ShowEvents = true;
    TQVPreview preview(pages, TPageSource{}, shown, &main_window);
    preview.show();
    ASSERT_TRUE(preview.CheckBox1->isChecked());
    preview.CheckBox1->click();
    ASSERT_FALSE(preview.State().ShowEvents);
    c.leave(preview);
    EXPECT_FALSE(preview.isVisible());
    const ui::TSettingsStore store("2week");
    EXPECT_FALSE(store.ReadBool("Show Annual Cal Events", true));
    EXPECT_TRUE(store.ValueExists("Window"));
  }
}

TEST_F(PrintingTest, MonthGeometryAt600Dpi) {
  TPrinterCaps caps{600, 600, 0, 0, 6600, 6600, 5100};
  const TMonthPrintGeometry land = MonthPrintGeometry(caps, 5, false);
  EXPECT_EQ(land.Left, 600);
  EXPECT_EQ(land.ColW, 772);
  EXPECT_EQ(land.GridTop, 1200);
  EXPECT_EQ(land.RowH, 660);
  EXPECT_EQ(MonthPrintGeometry(caps, 6, false).RowH, 552);
  caps.PageWidth = 4800;
  const TMonthPrintGeometry port = MonthPrintGeometry(caps, 5, true);
  EXPECT_EQ(port.FitSteps, 18);
  EXPECT_EQ(port.ColW, 661);
  EXPECT_EQ(port.Left, 168);
}

// A long caption on the printed month is cut at its end inside the cell's
// lines: its text and the brush box behind it never cover a border.
TEST_F(PrintingTest, PrintedMonthCaptionsStayInsideTheirCell) {
  const TPrinterCaps caps{600, 600, 0, 0, 6600, 6600, 5100};
  TMonthPrintInput input;
  input.Year = 2024;
  input.Month = 5;
  input.Title = "May 2024";
  const std::string text = "Long caption 000 Long caption 000 Long caption";
  const std::size_t cell = 1 * 7 + 3;
  input.Fill.Cells[cell].Day = 8;
  input.Fill.Cells[cell].Lines[0] = TDayLine{text, TLineFont{"Arial", 10, 0, 3}};  // bold
  input.Fill.Cells[cell].Lines[1] = TDayLine{"Short", TLineFont{}};
  const print::TPageRecording page = DrawMonthPage(caps, input);
  const TMonthPrintGeometry g =
      MonthPrintGeometry(caps, TMonthLayout(2024, 5, false).MonthRows(), false);
  const int left = g.Left - caps.OffX + 3 * g.ColW;
  const int right = left + g.ColW;
  int found = 0;
  for (const TTextItem& t : Texts(page)) {
    if (!std::string(text).starts_with(t.Text) || t.Text.size() < 4) continue;
    ++found;
    EXPECT_LT(t.Text.size(), text.size());
    const int width = print::PageTextWidth(t.Font, caps.DpiY, t.Text);
    EXPECT_GE(t.X, left + 3) << t.Text;  // beyond half the 6-unit border
    EXPECT_LE(t.X + width, right - 3) << t.Text;
  }
  EXPECT_EQ(found, 1);
  ASSERT_NE(Find(Texts(page), "Short"), nullptr);
}

TEST_F(PrintingTest, AThrowingDrawingLeavesNoPauseNoStoreNoJob) {
  TPageSource source;
  source.DrawWeek = [](print::TQVPrinter&, TDateTime) { throw std::runtime_error("FindKey"); };
  EXPECT_THROW(ShowPagePreview(source, TPageState{EncodeDate(2024, 5, 6)}, nullptr),
               std::runtime_error);
  EXPECT_EQ(RefreshPauseCount(), 0);
  EXPECT_FALSE(printing_.Printer().Printing());
  EXPECT_EQ(printing_.Printer().Orientation(), print::poPortrait);
}

// The printed month takes its title from the month and the calendar's name
// and font from the settings, as the main window shows them; a font size of
// 0 (never chosen) prints at the default size, not at 1 point. Its gray
// days are the ones the month view shows.
TEST_F(PrintingTest, PrintedMonthTitleAndCalendarName) {
  struct Case {
    std::string calendar;
    int alt_size;
    std::string name;  // printed
    int size;          // printed, when a name is
  };
  const Case cases[] = {
      {"Main", 14, "", 0},
      {"Ann's", 14, "Ann's", 14},
      {"Ann's", 0, "Ann's", TAppSettings{}.AltFontSize},
  };
  TCalendarState state;
  state.DatabasePath = Path("");
  MakeCalendarTable(state.Tables.Table3, TCalendarTable::Gray, state.DatabasePath);
  TCalendarOpenOptions options;
  options.folder = state.DatabasePath;
  OpenCalendarTable(state.Tables.Table3, TCalendarTable::Gray, options);
  // Gray days as the month view reads them: a whole day, and one stored
  // with a time of day on the month's last day.
  engine::TKovrinTable& gray = state.Tables.Table3;
  ASSERT_EQ(ToggleGrayDay(gray, EncodeDate(2026, 12, 5), "Main").Outcome, TGrayToggle::Grayed);
  gray.Append();
  gray.FieldByName("GrayDate").SetAsDateTime(EncodeDate(2026, 12, 31) + 0.5);
  gray.FieldByName("Type").SetAsString("Main");
  gray.Post();
  state.CurYear = 2026;
  state.CurMonth = 12;
  const ui::TIconList none;
  for (const Case& c : cases) {
    state.CalendarName = c.calendar;
    state.Settings.AltFontName = "Serif";
    state.Settings.AltFontSize = c.alt_size;
    const TMonthPrintInput input = MonthPrintInputOf(PagesHostOf(state, nullptr), none, none);
    EXPECT_EQ(input.Title, "December 2026");
    std::vector<int> gray_days;
    for (const TDayCell& cell : input.Fill.Cells) {
      if (cell.Day != 0 && cell.Gray) gray_days.push_back(cell.Day);
    }
    EXPECT_EQ(gray_days, (std::vector<int>{5, 31}));
    EXPECT_EQ(input.CalendarName, c.name) << c.calendar;
    if (c.name.empty()) continue;
    EXPECT_EQ(input.CalendarFont.Name, "Serif");
    EXPECT_EQ(input.CalendarFont.Size, c.size) << c.alt_size;
  }
}

// Runs command, which opens a preview modally; act works on the preview as
// soon as it shows, then the preview is closed.
void WithPreview(const std::function<void()>& command,
                 const std::function<void(TQVPreview&)>& act) {
  bool acted = false;
  QTimer::singleShot(0, [&] {
    QWidget* shown = QApplication::activeModalWidget();
    if (auto* preview = qobject_cast<TQVPreview*>(shown)) {
      act(*preview);
      acted = true;
    }
    if (shown != nullptr) shown->close();
  });
  command();
  EXPECT_TRUE(acted);
}

// Paging moves the preview's own page: next twice and previous once show
// the week or year after the one the preview opened on, and the displayed
// month stays as it was. The run's first annual page is drawn without its
// events whatever the settings hold; the stored choice applies from the
// next page drawn on, and the run keeps it for the next preview.
TEST_F(PrintingTest, PagingThePreviewLeavesTheDisplayedMonth) {
  TCalendarState state;
  state.DatabasePath = Path("");
  state.ProgramFolder = Path("");
  TCalendarOpenOptions options;
  options.folder = state.DatabasePath;
  for (const auto& [table, which] : {std::pair{&state.Tables.Table2, TCalendarTable::Notes},
                                     std::pair{&state.Tables.Table3, TCalendarTable::Gray}}) {
    MakeCalendarTable(*table, which, state.DatabasePath);
    OpenCalendarTable(*table, which, options);
  }
  state.CurYear = 2024;
  state.CurMonth = 5;
  state.CurDay = 14;
  state.DayOneDate = EncodeDate(2024, 5, 1);  // a Wednesday: the pages start on 6 May
  state.HolidaySwitches = DefaultHolidaySwitches();
  {
    ui::TSettingsStore store("2week");
    store.WriteBool("Show Annual Cal Events", true);
  }
  const auto page_texts = [](const TQVPreview& p) {
    return Texts(*p.ShownPrinter->PageMetafile(1));
  };
  const auto page_forth_and_back = [](TQVPreview& p) {
    p.BtnNext->click();
    p.BtnNext->click();
    p.BtnPrev->click();
  };
  const auto displayed_month_kept = [&] {
    EXPECT_EQ(state.CurYear, 2024);
    EXPECT_EQ(state.CurMonth, 5);
    EXPECT_EQ(state.CurDay, 14);
    EXPECT_EQ(state.DayOneDate, EncodeDate(2024, 5, 1));
  };

  for (const bool two_week : {false, true}) {
    SCOPED_TRACE(two_week ? "two-week page" : "one-week page");
    WithPreview([&] { ShowWeekPages(PagesHostOf(state, nullptr), two_week); },
                [&](TQVPreview& p) {
                  EXPECT_NE(Find(page_texts(p), "6"), nullptr);
                  page_forth_and_back(p);
                  EXPECT_EQ(p.State().WeekDate, EncodeDate(2024, 5, 8));
                  // The week of 13 May (and the next on the two-week page).
                  const auto texts = page_texts(p);
                  for (const char* day : {"13", "19"}) EXPECT_NE(Find(texts, day), nullptr) << day;
                  EXPECT_EQ(Find(texts, "12"), nullptr);
                  EXPECT_EQ(Find(texts, "26") != nullptr, two_week);
                  EXPECT_EQ(Find(texts, "27"), nullptr);
                });
    displayed_month_kept();
  }
  // The week previews loaded the stored choice; the run keeps it.
  EXPECT_TRUE(state.ShowAnnualEvents);

  state.ShowAnnualEvents = false;  // as at program start
  WithPreview([&] { ShowAnnualPage(PagesHostOf(state, nullptr)); },
              [&](TQVPreview& p) {
                EXPECT_NE(Find(page_texts(p), "2024"), nullptr);
                EXPECT_EQ(Find(page_texts(p), "Events(bold)"), nullptr);
                EXPECT_FALSE(p.CheckBox1->isChecked());
                page_forth_and_back(p);
                EXPECT_EQ(p.State().Year, 2025);
                const auto texts = page_texts(p);
                EXPECT_NE(Find(texts, "2025"), nullptr);
                EXPECT_EQ(Find(texts, "2024"), nullptr);
                EXPECT_NE(Find(texts, "Events(bold)"), nullptr);
                EXPECT_FALSE(p.CheckBox1->isChecked());
              });
  displayed_month_kept();
  EXPECT_TRUE(state.ShowAnnualEvents);
  // The next annual page opens on the displayed year again, with its events.
  WithPreview([&] { ShowAnnualPage(PagesHostOf(state, nullptr)); },
              [&](TQVPreview& p) {
                EXPECT_EQ(p.State().Year, 2024);
                EXPECT_NE(Find(page_texts(p), "Events(bold)"), nullptr);
                EXPECT_TRUE(p.CheckBox1->isChecked());
                p.CheckBox1->click();
                EXPECT_EQ(Find(page_texts(p), "Events(bold)"), nullptr);
              });
  EXPECT_FALSE(state.ShowAnnualEvents);
  EXPECT_FALSE(ui::TSettingsStore("2week").ReadBool("Show Annual Cal Events", true));
  displayed_month_kept();
}

// Pages printed to PDF from the preview, and the month page.
TEST_F(PrintingTest, PagesPrintedToPdf) {
  const ui::TIconList icons = ui::BuiltInEventIcons();
  const ui::TIconList moons = ui::BuiltInMoonIcons();
  TWeekPageData week;
  week.Switches = DefaultHolidaySwitches();
  TEventCache events{Event(kBirthday, EncodeDate(1990, 5, 8), "05080000", "8", "Ann"),
                     Event(kWeekly, EncodeDate(2024, 1, 1), "00000004", "", "Team meeting")};
  events[0].UseYear = true;
  week.Events = &events;
  week.Icons = &icons;
  week.MoonIcons = &moons;
  week.NoteText = [](TDateTime d) {
    return d == EncodeDate(2024, 5, 9) ? std::string("Call the plumber") : std::string();
  };
  const char* shots = std::getenv("VELLORA_SCREENSHOT_DIR");
  struct Kind {
    const char* name;
    bool annual, two_week;
    const char* size;
  } kinds[] = {{"week-page-preview", false, false, "612 x 792"},
               {"two-week-page", false, true, "612 x 792"},
               {"annual-page", true, false, "792 x 612"}};
  for (const Kind& k : kinds) {
    TPageSource source;
    source.Annual = k.annual;
    source.DrawWeek = [&](print::TQVPrinter& p, TDateTime start) {
      DrawWeekPages(p, start, k.two_week, week);
    };
    source.DrawYear = [&](print::TQVPrinter& p, int year, bool) {
      TAnnualPageData data;
      data.Events = &events;
      data.Switches = DefaultHolidaySwitches();
      data.ShowEvents = true;
      PrintYearCalendar(p, year, data);
    };
    print::TQVPrinter pages;
    if (k.annual) {
      source.DrawYear(pages, 2024, true);
    } else {
      pages.SetOrientation(0);
      source.DrawWeek(pages, EncodeDate(2024, 5, 6));
    }
    TQVPreview preview(pages, source, TPageState{EncodeDate(2024, 5, 6), 2024, true});
    preview.resize(900, 700);
    preview.show();
    const std::string pdf = Path(std::string(k.name) + ".pdf");
    printing_.AnswerPdf(pdf);
    preview.PrintBtnClick();
    EXPECT_EQ(pages.DrawCount(), 1);
    preview.BtnView1Click();
    preview.BtnView2Click();
    EXPECT_EQ(pages.DrawCount(), 1);
    const std::string info = print::testing::PdfInfo(pdf);
    EXPECT_NE(info.find(k.size), std::string::npos) << info;
    EXPECT_NE(
        print::testing::RunTool("pdffonts " + print::testing::Quoted(pdf)).find("LiberationSans"),
        std::string::npos);
    const auto words = print::testing::PdfWords(pdf);
    bool heading = false;
    for (const auto& w : words) {
      if (k.annual && w.Text == "2024") {
        heading = true;
        EXPECT_NEAR((w.XMin + w.XMax) / 2, 5.5 * 72 + 1, 3);  // centred on the page middle
      }
      if (!k.annual && w.Text == "MAY") heading = true;
    }
    EXPECT_TRUE(heading) << k.name;
    if (shots != nullptr) {
      print::testing::RenderPdf(pdf, 100).save(
          QString::fromStdString(std::string(shots) + "/" + k.name + ".png"));
    }
    preview.close();
  }
  // The month, landscape Letter.
  TMonthPrintInput month;
  month.Year = 2024;
  month.Month = 7;
  month.Title = "July 2024";
  const TMonthLayout layout(2024, 7, false);
  TMonthFillInput fill;
  fill.GrayDays[4] = true;
  month.Fill = FillMonth(layout, events, fill);
  month.Switches = DefaultHolidaySwitches();
  month.Today = EncodeDate(2024, 7, 10);
  month.DayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  month.Icons = &icons;
  month.MoonIcons = &moons;
  const std::string pdf = Path("month.pdf");
  printing_.AnswerPdf(pdf);
  EXPECT_TRUE(PrintMonthPage(month));
  EXPECT_EQ(printing_.Printer().Orientation(), print::poPortrait);
  EXPECT_NE(print::testing::PdfInfo(pdf).find("792 x 612"), std::string::npos);
  bool footer = false;
  const auto words = print::testing::PdfWords(pdf);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].Text == "Printed" && words[i + 1].Text == "7/10/2024") footer = true;
  }
  EXPECT_TRUE(footer);
  const QImage image = print::testing::RenderPdf(pdf, 72);
  ASSERT_FALSE(image.isNull());
  // 4 July is a gray cell (row 0, column 4): silver at its lower part.
  const QColor cell = image.pixelColor(72 + 4 * 92.6 + 10, 144 + 70);
  EXPECT_EQ(cell, QColor(0xC0, 0xC0, 0xC0));
  if (shots != nullptr) {
    print::testing::RenderPdf(pdf, 100).save(
        QString::fromStdString(std::string(shots) + "/month-print.png"));
  }
  printing_.AnswerCancel();
  EXPECT_FALSE(PrintMonthPage(month));
}

}  // namespace
}  // namespace vellora::app
