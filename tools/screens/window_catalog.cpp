/*
 * Fills the calendar with a fixed sample month and drives its windows one at a time. The sample
 * goes through the record builder and append calls into the main window's tables, after which the
 * cache is loaded and the month redrawn. Each catalog row pairs a command on the main window with
 * the class name expected to appear, and CatchWindow runs such a command while a timer looks for
 * the new window. Rows act on the live main window, so a setting changed by one row stays changed
 * for the rows after it.
 */
#include "tools/screens/window_catalog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/units/event_cache.h"
#include "app/units/event_record.h"
#include "app/units/event_rows.h"
#include "app/units/notes_store.h"
#include "app/windows/main_window.h"
#include "app/windows/update_window.h"
#include "export/ui/export_windows.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_service.h"

namespace vellora::app {

namespace {

constexpr int kYear = 2024;
constexpr int kMonth = 11;
constexpr int kToday = 14;

// Day is a day of November, as AddEvent supplies the month. Year is given only where an event
// began in an earlier year.
struct TSampleEvent {
  int Category;
  int Day;
  int Hour;  // -1: no time shown
  const char* Title;
  int Year = kYear;
};

// Derives the input's flags from the row. Anna's row (19, -1, 1990) becomes 19 November 1990 with
// its year kept and no time: the -1 turns UseTime off and is raised to hour 0. Only the event on
// day 14 gets a reminder.
void AddEvent(TFormVelloraMain& main, const TSampleEvent& e) {
  TEventInput input;
  input.Category = e.Category;
  input.Day = rtl::EncodeDate(e.Year, kMonth, e.Day);
  input.UseTime = e.Hour >= 0;
  input.Hour = std::max(e.Hour, 0);
  input.UseYear = e.Category == kBirthday || e.Category == kAnniversary;
  input.Remind = e.Day == kToday;
  input.Title = e.Title;
  AddSampleEvent(main, input);
}

QAction& Item(TFormVelloraMain& main, const char* caption) {
  QAction* action = main.MenuItem(caption);
  if (action == nullptr) throw std::runtime_error(std::string("no menu item ") + caption);
  return *action;
}

// The closure keeps the pointer, not a copy of the text, so pass a string literal or other text
// that outlives it. The item is looked up when the window is opened, so a missing caption throws
// then and not when the list is built.
std::function<void(TFormVelloraMain&)> Menu(const char* caption) {
  return [caption](TFormVelloraMain& main) { Item(main, caption).trigger(); };
}

}  // namespace

void AddSampleEvent(TFormVelloraMain& main, const TEventInput& input) {
  const std::optional<TEventCacheRec> record = BuildEventRecord(TEventWriter::Add, input);
  // The empty record is tested first, so it is never dereferenced; a refused input and a failed
  // append end in the same exception.
  if (!record || AppendEvent(main.State().Tables.Table1, main.State().CalendarName, *record) !=
                     TEventWriteResult::Done) {
    throw std::runtime_error("sample event not written: " + input.Title);
  }
}

// The whole part is the day and the fraction the time, so adding 0.5 gives noon.
double SampleToday() {
  return rtl::EncodeDate(kYear, kMonth, kToday) + 0.5;
}

void AddSampleData(TFormVelloraMain& main) {
  const TSampleEvent events[] = {
      {kOneTime, 5, 9, "Dentist"},         {kOneTime, 5, 14, "Team meeting"},
      {kBirthday, 19, -1, "Anna", 1990},   {kAnniversary, 23, -1, "Wedding", 2004},
      {kOneTime, kToday, 18, "Book club"}, {kOneTime, 27, -1, "Pack for the trip"},
      {kMonthly, 1, -1, "Pay the rent"},
  };
  for (const TSampleEvent& e : events) AddEvent(main, e);
  const std::pair<int, const char*> notes[] = {
      {8, "Call the plumber about the kitchen sink"},
      {kToday, "Bring the library books back\nhttps://example.org/library"},
      {21, "Order the turkey"},
  };
  for (const auto& [day, text] : notes) {
    // The sample days have no note yet: a day taken means the sample is wrong.
    if (AppendNote(main.State().Tables.Table2, main.State().CalendarName,
                   rtl::EncodeDate(kYear, kMonth, day), text, day == kToday)
            .Outcome != TNoteWrite::Written) {
      throw std::logic_error("the sample note of a taken day");
    }
  }
  // A right click on a day number marks it gray, as the user does.
  for (int day : {12, 13, 29}) main.LabelDateMouseDown(day, Qt::RightButton);
  // The events were appended straight to the table, so the cache is loaded before the month is
  // drawn from the new state.
  main.LoadEventCache();
  main.RedisplayMonth();
}

// ClassName must be spelled as Qt's meta-object reports it, namespace included. The two page
// previews share one class, so only Name tells their pictures apart.
std::vector<TWindowRow> PicturedWindows() {
  return {
      {"event-editor", "vellora::app::TFormEdit", [](TFormVelloraMain& m) { m.BtnEditClick(); }},
      {"notes", "vellora::app::TFormNotes1",
       [](TFormVelloraMain& m) { m.LabelDateMouseDown(kToday, Qt::LeftButton); }},
      {"alternate-calendars", "vellora::app::TFormCalSel",
       [](TFormVelloraMain& m) { m.AlternateCalendars1Click(); }},
      {"reminder-viewer", "vellora::app::TFormView",
       [](TFormVelloraMain& m) {
         // The viewer shows only with reminders enabled; the setting alone is
         // enough here, the log-on entries stay untouched.
         m.State().Settings.RemindersEnabled = true;
         Item(m, "Today's &Reminders").trigger();
       }},
      {"holiday-selection", "vellora::app::TFormImage", Menu("&Holidays")},
      {"event-icons", "vellora::app::TFormSelicon", Menu("Event &Icons")},
      {"week-page-preview", "vellora::app::TQVPreview", Menu("&One-Week Calendar")},
      {"annual-page-preview", "vellora::app::TQVPreview", Menu("&Annual Calendar")},
      {"almanac", "vellora::app::TFormAlmanac", [](TFormVelloraMain& m) { m.Almanac1Click(); }},
      {"export-choice", "vellora::exporter::TExportChoiceForm",
       [](TFormVelloraMain& m) { m.ExportDatabase1Click(); }},
      {"update-window", "vellora::app::TFormProgress",
       [](TFormVelloraMain& m) { ShowUpdateWindow(&m); }},
  };
}

std::vector<TWindowRow> OtherWindows() {
  return {
      {"go-to-month", "vellora::app::TFormGoTo", [](TFormVelloraMain& m) { m.XBtnGoMonthClick(); }},
      {"about", "vellora::app::TFormAbout", Menu("&About")},
      {"two-week-page-preview", "vellora::app::TQVPreview", Menu("&Two-Week Calendar")},
      {"export-progress", "vellora::exporter::TProgressForm",
       [](TFormVelloraMain& m) {
         auto form =
             std::make_unique<exporter::TProgressForm>("Exporting", "Rows: ", "%d", 100, &m);
         // The form is not modal and outlives this call. Once released from the unique_ptr, it is
         // deleted by Qt when it closes.
         form->setAttribute(Qt::WA_DeleteOnClose);
         form.release()->Show();
       }},
      {"font-colour", "vellora::ui::TFontColorDialog",
       [](TFormVelloraMain&) { ui::Dialogs().ChooseFont({}); }},
      {"month-print-dialog", "QPrintDialog", [](TFormVelloraMain& m) { m.BtnPrintClick(); }},
  };
}

// Serves both kinds of window with one timer. A modal open() blocks in its own event loop, where
// the timer still fires and closes the window, letting open() return. A non-modal open() returns
// at once and the loop below keeps the timer running. The wait_ms limit counts from the return of
// open().
std::string CatchWindow(const std::function<void()>& open,
                        const std::function<void(QWidget&)>& seen, int settle_ms, int wait_ms) {
  // A QPointer turns null when its widget is destroyed, so a new window at a reused address is not
  // taken for an old one. Hidden windows are left out, so one that open() shows again counts as
  // new.
  std::vector<QPointer<QWidget>> before;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) before.emplace_back(w);
  }
  // The type test passes over menus, tooltips and other popups.
  const auto is_new_window = [&before](QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return w->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
           std::find(before.begin(), before.end(), w) == before.end();
  };
  QPointer<QWidget> target;
  QElapsedTimer since_shown;
  std::string caught;
  bool done = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) return;
    // Also true again if the window found was destroyed before it settled; the search then starts
    // over.
    if (target == nullptr) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (is_new_window(w)) {
          target = w;
          since_shown.start();
          break;
        }
      }
      return;
    }
    // Settling is timed from the tick that found the window, not from its exposure. With settle_ms
    // 400, a window exposed after 450 ms is handed over at the next tick.
    const QWindow* handle = target->windowHandle();
    if (handle == nullptr || !handle->isExposed() || since_shown.elapsed() < settle_ms) return;
    done = true;
    caught = target->metaObject()->className();
    // The window is used again below to close it, so seen() must not delete it.
    seen(*target);
    if (auto* dialog = qobject_cast<QDialog*>(target.data()); dialog != nullptr) {
      dialog->reject();
    } else {
      target->close();
    }
  });
  // The timer has to run before open(), since nothing else would close a modal window.
  poll.start();
  open();
  QElapsedTimer waited;
  waited.start();
  while (!done && waited.elapsed() < wait_ms)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  // No tick may start another search while the events left by the closing are handled.
  poll.stop();
  QApplication::processEvents();
  return caught;
}

}  // namespace vellora::app
