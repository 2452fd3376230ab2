/*
 * Supplies the real print service behind the seam: one printer, created on first use and then
 * shared by the dialog and the print jobs. Settings the user confirms in the dialog therefore stay
 * on the device that later prints.
 */
#include "platform/print/print_service.h"

#include <QApplication>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

namespace vellora::print {

PrintService::~PrintService() = default;

namespace {

class TQtPrintService : public PrintService {
 public:
  TPrinterDevice& Printer() override {
    if (!printer_) {
      printer_ = std::make_unique<TPrinterDevice>();
      if (printer_->IsPdf()) {
        // A place the user can write, shown in the dialog's file field.
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
        printer_->SetOutputFileName(QDir(folder).filePath("vellora.pdf").toStdString());
      }
    }
    return *printer_;
  }

  bool PrintDialog(TPrintRange& range, QWidget* parent) override {
    QPrinter& printer = Printer().QtPrinter();
    QPrintDialog dialog(&printer, parent != nullptr ? parent : QApplication::activeWindow());
    dialog.setMinMax(range.MinPage, range.MaxPage);
    dialog.setFromTo(range.FromPage, range.ToPage);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, range.AllowPageRange);
    if (dialog.exec() != QDialog::Accepted) return false;
    // A range counts only if the user picked one and it has a first page; otherwise the full span
    // is returned.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
      range.FromPage = std::max(range.MinPage, printer.fromPage());
      // The chosen range is cut to the allowed pages: 3 to 9 with a MaxPage of 5 gives 3 to 5.
      range.ToPage = std::min(range.MaxPage, std::max(range.FromPage, printer.toPage()));
    } else {
      range.FromPage = range.MinPage;
      range.ToPage = range.MaxPage;
    }
    // The dialog's page range would make Qt skip pages of our own jobs.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(0, 0);
    return true;
  }

 private:
  std::unique_ptr<TPrinterDevice> printer_;
};

}  // namespace
}  // namespace vellora::print

namespace vellora::ui {
template <>
print::PrintService& TSeam<print::PrintService>::DefaultInstance() {
  // The function-local static is built on the first call, so no printer is looked up at program
  // start.
  static print::TQtPrintService service;
  return service;
}
}  // namespace vellora::ui
