/*
 * Exports the calendar's events as a table. ExportDatabase turns the cache into rows and looks up
 * the owner's export host; ExportEventRows wraps the rows in a grid, applies the fixed settings
 * and runs the exporter, turning a file error into a message box. Hosts outlast a single export:
 * one belongs to each owner window, and a static one serves calls without an owner.
 */
#include "app/windows/export_database.h"

#include <QObject>
#include <QWidget>

#include "app/units/refresh_guard.h"
#include "export/ui/qt_export_host.h"
#include "platform/ui/dialog_service.h"

namespace vellora::app {

void ConfigureEventExport(exporter::TExportStringGrid& exporter) {
  using exporter::TExportOption;
  using exporter::TExportType;
  using exporter::THTML_Option;
  exporter.SetOptions({TExportOption::NumberRows, TExportOption::ShowColHeaders,
                       TExportOption::ShowClipboardMsg, TExportOption::ShowProgress,
                       TExportOption::TimeStamp});
  exporter.HTML_Options = {THTML_Option::htColHeadersBold, THTML_Option::htAutoLink,
                           THTML_Option::htOddRowColoring};
  exporter.ExportType = TExportType::xMicrosoft_Excel;
  exporter.AllowedTypes = {TExportType::xHTML, TExportType::xMicrosoft_Word,
                           TExportType::xMicrosoft_Excel, TExportType::xText};
  exporter.SetTruncateSymbol("-");
  exporter.XL_Options.PrintGridlines = false;
  exporter.XL_Options.PrintHeadings = false;
  // &P and &N are Excel's codes for page number and page count: the second of five pages prints
  // "Page 2 of 5".
  exporter.XL_Options.PageFooter = "Page &P of &N";
  std::vector<std::string> widths = {"20", "10", "1", "20", "30"};
  exporter.SetColWidths(widths);
  exporter.Loaded();
}

bool ExportEventRows(std::vector<TEventRow> rows, exporter::TExportHost& host,
                     const rtl::FormatSettings& fs) {
  // Declared first, so destroyed last: the pause covers the grid and the exporter even when an
  // exception unwinds. The grid likewise precedes the exporter, which is given its address.
  const TRefreshPause pause;
  TEventRowsGrid grid(std::move(rows));
  exporter::TExportStringGrid exporter(host, fs, &grid);
  ConfigureEventExport(exporter);
  try {
    return exporter.ExecuteExport();
  } catch (const exporter::EExportIOError& e) {
    ui::TMessageRequest r;
    r.text = e.what();
    r.type = ui::mtError;
    ui::Dialogs().MessageDlg(r);
    return false;
  }
}

namespace {

// The export host of a window, kept as long as the window: a file shown on
// screen is a temporary file of the host's, and the viewer the desktop
// starts reads it after the command has returned. The files go when the
// window does (the calendar closes).
class TExportHostKeeper : public QObject {
 public:
  TExportHostKeeper(QWidget* owner, exporter::TViewerQuery viewers, exporter::TFileOpener opener)
      : QObject(owner), host(owner, std::move(viewers), std::move(opener)) {
    setObjectName(QStringLiteral("ExportHostKeeper"));
  }
  exporter::TQtExportHost host;
};

exporter::TQtExportHost& HostOf(QWidget* owner, exporter::TViewerQuery viewers,
                                exporter::TFileOpener opener) {
  if (owner == nullptr) {
    // Made by the first call without an owner; the viewers and opener of later such calls are
    // ignored.
    static exporter::TQtExportHost host(nullptr, std::move(viewers), std::move(opener));
    return host;
  }
  // The keeper is recognised by its type; dynamic_cast serves because the class has no Q_OBJECT,
  // which qobject_cast needs.
  for (QObject* child : owner->children()) {
    if (auto* keeper = dynamic_cast<TExportHostKeeper*>(child)) return keeper->host;
  }
  // The keeper becomes a child of owner, which deletes it, so the returned reference holds only
  // while owner lives.
  return (new TExportHostKeeper(owner, std::move(viewers), std::move(opener)))->host;
}

}  // namespace

bool ExportDatabase(const TEventCache& events, const rtl::FormatSettings& fs, QWidget* owner,
                    exporter::TViewerQuery viewers, exporter::TFileOpener opener) {
  return ExportEventRows(EventRows(events, fs),
                         HostOf(owner, std::move(viewers), std::move(opener)), fs);
}

}  // namespace vellora::app
