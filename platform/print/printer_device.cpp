/*
 * Wraps a QPrinter and runs one print job at a time on it. A job is open exactly while painter_ is
 * set: BeginDoc sets it, Canvas and NewPage require it, and EndDoc or Abort clears it. For a PDF
 * with a file name, target_ keeps the user's name while the engine writes to pdf_file_, and the
 * name is put back when the job closes. TPrintJob ties this sequence to a scope, so leaving it
 * early aborts the job.
 */
#include "platform/print/printer_device.h"

#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <stdexcept>

namespace vellora::print {

QPageSize LocalePaper() {
  return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
             ? QPageSize(QPageSize::Letter)
             : QPageSize(QPageSize::A4);
}

TPrinterDevice::TPrinterDevice(const TPrinterOptions& options) {
  // Forcing a PDF uses a null printer info, which takes the same path as a machine without a
  // default printer.
  const QPrinterInfo info = options.force_pdf ? QPrinterInfo() : QPrinterInfo::defaultPrinter();
  if (!info.isNull()) {
    printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    return;
  }
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer_->setOutputFormat(QPrinter::PdfFormat);
  printer_->setResolution(options.pdf_resolution);
  printer_->setPageSize(options.paper.value_or(LocalePaper()));
  printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  // With full page off, the painter's origin is the corner of the printable area, not of the
  // paper.
  printer_->setFullPage(false);
}

TPrinterDevice::~TPrinterDevice() {
  if (Printing()) Abort();
}

bool TPrinterDevice::IsPdf() const {
  return printer_->outputFormat() == QPrinter::PdfFormat;
}

std::string TPrinterDevice::OutputFileName() const {
  // During such a PDF job the QPrinter holds the temporary descriptor path, so the user's name has
  // to come from target_.
  if (Printing() && !target_.empty()) return target_;
  return printer_->outputFileName().toStdString();
}

void TPrinterDevice::SetOutputFileName(const std::string& path) {
  printer_->setOutputFileName(QString::fromStdString(path));
}

TPrinterOrientation TPrinterDevice::Orientation() const {
  return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinterDevice::SetOrientation(TPrinterOrientation orientation) {
  printer_->setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape
                                                          : QPageLayout::Portrait);
}

void TPrinterDevice::SetPaper(const QPageSize& paper) {
  printer_->setPageSize(paper);
}

int TPrinterDevice::LogPixelsX() const {
  return printer_->logicalDpiX();
}
int TPrinterDevice::LogPixelsY() const {
  return printer_->logicalDpiY();
}
int TPrinterDevice::PhysicalWidth() const {
  // paperRect is the whole sheet, while pageRect, used for the offsets and page size below, is the
  // printable part. Letter in portrait at 600 dpi is 5100 x 6600 here, and landscape swaps the
  // two.
  return printer_->paperRect(QPrinter::DevicePixel).toRect().width();
}
int TPrinterDevice::PhysicalHeight() const {
  return printer_->paperRect(QPrinter::DevicePixel).toRect().height();
}
int TPrinterDevice::PhysicalOffsetX() const {
  return printer_->pageRect(QPrinter::DevicePixel).toRect().left();
}
int TPrinterDevice::PhysicalOffsetY() const {
  return printer_->pageRect(QPrinter::DevicePixel).toRect().top();
}
int TPrinterDevice::PageWidth() const {
  return printer_->pageRect(QPrinter::DevicePixel).toRect().width();
}
int TPrinterDevice::PageHeight() const {
  return printer_->pageRect(QPrinter::DevicePixel).toRect().height();
}

void TPrinterDevice::BeginDoc(const std::string& title) {
  if (Printing()) throw std::logic_error("a print job is already open");
  printer_->setDocName(QString::fromStdString(title));
  const std::string name = printer_->outputFileName().toStdString();
  if (IsPdf() && !name.empty()) {
    // The engine writes to a name: it is given one that is the new file
    // itself, so nothing at the user's name is opened, followed or cut.
    pdf_file_ = os::TReplacementFile::Begin(name, os::TTargetKind::UserFile);
    target_ = name;
    printer_->setOutputFileName(QString::fromStdString(pdf_file_.DescriptorPath()));
  }
  auto painter = std::make_unique<QPainter>();
  // The painter is held locally until begin succeeds, so after a failed start Printing() is still
  // false and a new job can be opened.
  if (!painter->begin(printer_.get())) {
    pdf_file_.Abandon();
    RestoreOutputName();
    throw std::runtime_error("The printer could not start: " + name);
  }
  painter_ = std::move(painter);
}

void TPrinterDevice::RestoreOutputName() {
  if (target_.empty()) return;
  printer_->setOutputFileName(QString::fromStdString(target_));
  target_.clear();
}

QPainter& TPrinterDevice::Canvas() {
  if (!Printing()) throw std::logic_error("no print job is open");
  return *painter_;
}

void TPrinterDevice::NewPage() {
  if (!Printing()) throw std::logic_error("no print job is open");
  // A failure here leaves the job open; the caller has to abort it, which TPrintJob does when the
  // exception unwinds.
  if (!printer_->newPage()) throw std::runtime_error("The printer could not start a new page");
}

void TPrinterDevice::EndDoc() {
  if (!Printing()) return;
  const bool ok = painter_->end();
  painter_.reset();
  // This must be read before RestoreOutputName, which clears target_.
  const bool pdf_file = !target_.empty();
  RestoreOutputName();
  if (!ok || printer_->printerState() == QPrinter::Error) {
    pdf_file_.Abandon();
    throw std::runtime_error("The print job failed");
  }
  // The commit comes last because ending the painter is what makes the engine finish the PDF; an
  // earlier commit could put an incomplete file in place.
  if (pdf_file) pdf_file_.Commit();
}

void TPrinterDevice::Abort() {
  if (!Printing()) return;
  // The printer is told to abort while the painter is still active, since ending the painter first
  // would complete the job normally.
  printer_->abort();
  painter_->end();
  painter_.reset();
  // What the PDF engine wrote so far never reaches the user's file.
  pdf_file_.Abandon();
  RestoreOutputName();
}

void TPrinterDevice::SetPrinterSimplex() {
  if (IsPdf()) return;
  const QPrinterInfo info(*printer_);
  const auto modes = info.supportedDuplexModes();
  const bool offers_duplex = std::any_of(
      modes.begin(), modes.end(), [](QPrinter::DuplexMode m) { return m != QPrinter::DuplexNone; });
  // The duplex setting is touched only when the printer reports some two-sided mode; otherwise its
  // setting stays as it was.
  if (offers_duplex) printer_->setDuplex(QPrinter::DuplexNone);
}

TPrintJob::TPrintJob(TPrinterDevice& device, const std::string& title) : device_(device) {
  // If BeginDoc throws, the destructor does not run, so no abort follows a job that never opened.
  device_.BeginDoc(title);
}

TPrintJob::~TPrintJob() {
  if (!ended_) device_.Abort();
}

void TPrintJob::End() {
  // Set before EndDoc, which has already closed the job by the time it reports a failed output, so
  // the destructor does not abort it again.
  ended_ = true;
  device_.EndDoc();
}

}  // namespace vellora::print
