// The print seam: the printer and its print dialog behind one interface, so
// windows print headless in tests. The real service keeps one printer for
// the program (the system's default printer, or the PDF device when none is
// set up) and shows Qt's print dialog over it; the PDF's file is the one
// named in the dialog's print-to-file. Tests install a scripted fake
// (tests/platform/print/support/fake_print_service.h) that answers the
// dialog and names the PDF.
// Who may call: windows and commands that print; the GUI thread.
#pragma once

#include "platform/print/printer_device.h"
#include "platform/ui/seam.h"

class QWidget;

namespace vellora::print {

// Page numbers of a print dialog (1-based).
struct TPrintRange {
  int MinPage = 1;
  int MaxPage = 1;
  int FromPage = 1;
  int ToPage = 1;
  bool AllowPageRange = false;
};

class PrintService {
 public:
  virtual ~PrintService();
  // The program's printer.
  virtual TPrinterDevice& Printer() = 0;
  // Shows the print dialog over Printer(); true when the user confirmed,
  // with the chosen pages in range (all pages when no range was chosen).
  [[nodiscard]] virtual bool PrintDialog(TPrintRange& range, QWidget* parent = nullptr) = 0;
};

using PrintSeam = ui::TSeam<PrintService>;
inline PrintService& Printing() { return PrintSeam::Current(); }

}  // namespace vellora::print
