// Rich-text printing for the notes window, the reminder viewer and the
// almanac: a document printed into a rectangle of the printer page, wrapped
// to the rectangle's width and broken into as many pages as it needs.
//
// Contract: the rectangle is in device pixels from the printable corner.
// The document is laid out on the printer's resolution, so its fonts keep
// their point sizes on paper; the caller's document is not changed. The
// printer of the print seam is used as it is (orientation included); a
// failure aborts the job and raises.
//
//   // 0.75 inch left and right, 1 inch top and bottom inside the printable area:
//   PrintRichText(print::Printing().Printer(), *editor->document(),
//                 InsetRect(printer, {0.75, 1.0, 0.75, 1.0}), "");
//
// Who may call: windows that print text; the GUI thread.
#pragma once

#include <QRect>
#include <string>

#include "platform/print/printer_device.h"

class QTextDocument;

namespace vellora::print {

// Distances in inches inside the printable area.
struct TInsets {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
};

// The printable area less the insets, each converted with the printer's
// pixels per inch and rounded to the nearest pixel.
QRect InsetRect(const TPrinterDevice& printer, const TInsets& insets);

// Prints document into rect as one job named title; answers the pages
// printed. Requires a rectangle at least one pixel wide and high (else
// std::invalid_argument).
int PrintRichText(TPrinterDevice& printer, const QTextDocument& document, const QRect& rect,
                  const std::string& title = {});

}  // namespace vellora::print
