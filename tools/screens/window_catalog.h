// The windows of the calendar as a user opens them from the running main
// window, for the screenshot program and the test that every window fits a
// small screen: a sample month to show (events, notes, gray days), one row
// per window naming how it is opened and the class that must appear, and a
// catcher that opens a window, hands it over once it is on the screen and
// closes it again.
//
// Contract: the rows open their window through the main window's own
// commands (menu items, buttons, day clicks) wherever one exists, so the
// pictures and the fit check see the window exactly as a user gets it.
// CatchWindow works for modal and non-modal windows alike; it answers the
// class name of the window that appeared, or "" when none did.
// Who may call: the screenshot program and tests, on the GUI thread, with
// the main window constructed and shown.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace vellora::app {

class TFormVelloraMain;
struct TEventInput;

// The day the sample month is shown on (the clock's today).
double SampleToday();

// Writes one event, as the editor's Add would, into the main window's
// calendar; throws std::runtime_error when it is not written. The caller
// redraws the month.
void AddSampleEvent(TFormVelloraMain& main, const TEventInput& input);

// Writes the sample events, notes and gray days of SampleToday's month
// into the main window's tables and redraws the month.
void AddSampleData(TFormVelloraMain& main);

struct TWindowRow {
  std::string Name;       // file-name part: "event-editor"
  std::string ClassName;  // the top-level class that must appear
  std::function<void(TFormVelloraMain&)> Open;
};

// The windows of the screenshots, the main window's month view aside.
std::vector<TWindowRow> PicturedWindows();

// The other windows a user can reach (go-to-month, about box, the
// two-week page, export progress, font and colour, the month's print
// dialog).
std::vector<TWindowRow> OtherWindows();

// Runs open(); once a new top-level window is visible, exposed and has had
// settle_ms to paint, calls seen(window) and closes the window (reject for
// a dialog). Waits at most wait_ms for a window to appear.
std::string CatchWindow(const std::function<void()>& open,
                        const std::function<void(QWidget&)>& seen, int settle_ms = 0,
                        int wait_ms = 20000);

}  // namespace vellora::app
