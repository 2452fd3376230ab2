// File > Export Database: the calendar's events, as the event editor lists
// them, through the export component with the calendar's export settings
// (numbered rows, captions, a time stamp, a progress window; HTML, Word,
// Excel or fixed-width text, Excel preselected).
//
// Contract: the main window's refresh is paused for the whole export and
// runs again however it ends; a file that cannot be created is shown to the
// user as an error message, never passed on. Who may call: the main
// window's command and tests; GUI thread.
#pragma once

#include <vector>

class QWidget;

#include "app/units/event_rows.h"
#include "export/export_host.h"
#include "export/string_grid_source.h"
#include "export/ui/qt_export_host.h"

namespace vellora::app {

// The calendar's settings of the event export.
void ConfigureEventExport(exporter::TExportStringGrid& exporter);

// Checks the rows, asks for the format and exports them; True when a file
// was written or viewed.
[[nodiscard]] bool ExportEventRows(std::vector<TEventRow> rows, exporter::TExportHost& host,
                                   const rtl::FormatSettings& fs);

// The menu command: the main window's event cache through the Qt host,
// the owner window disabled while the rows are written. The host (and the
// temporary file a viewer is started on) lives as long as owner; viewers and
// opener are taken when owner's host is made, on the first export.
[[nodiscard]] bool ExportDatabase(const TEventCache& events, const rtl::FormatSettings& fs,
                                  QWidget* owner,
                                  exporter::TViewerQuery viewers = exporter::XdgViewer,
                                  exporter::TFileOpener opener = exporter::XdgOpenFile);

}  // namespace vellora::app
