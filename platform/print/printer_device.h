// The printer: a QPrinter with the few operations the calendar prints
// through (orientation, device caps, document start, new page, end, abort,
// one-sided printing). When no printer is set up, it is a PDF of the
// locale's paper (Letter where the measurement system is imperial, else A4)
// at 600 dpi with no margins, written to the file the print dialog names,
// so printing works on a machine without a printer.
//
// Contract: caps are in device pixels and follow the orientation in force.
// The painter's origin is the corner of the printable area (offsets from
// the paper's corner are PhysicalOffsetX/Y). BeginDoc opens a job that
// EndDoc or Abort closes. A PDF goes to its file through the program's one
// way of replacing a file the user named (os::TReplacementFile): a folder,
// a FIFO or a device at the name, or a link to one, is refused before the
// job starts; the file there stays as it was until EndDoc puts the whole
// PDF in place, and an aborted or failed job leaves it untouched. A job
// still open when the device is destroyed is aborted.
// Who may call: the GUI thread; reached through the print seam
// (print_service.h).
#pragma once

#include <QPageSize>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/whole_file.h"

class QPainter;
class QPrinter;

namespace vellora::print {

enum TPrinterOrientation : int { poPortrait = 0, poLandscape = 1 };

struct TPrinterOptions {
  // A PDF device even when a printer is set up (tests, print to file).
  bool force_pdf = false;
  // The PDF's paper; none: the locale's.
  std::optional<QPageSize> paper;
  int pdf_resolution = 600;
};

// Letter where the locale measures in imperial units, else A4.
QPageSize LocalePaper();

class TPrinterDevice {
 public:
  explicit TPrinterDevice(const TPrinterOptions& options = {});
  ~TPrinterDevice();
  TPrinterDevice(const TPrinterDevice&) = delete;
  TPrinterDevice& operator=(const TPrinterDevice&) = delete;

  bool IsPdf() const;
  std::string OutputFileName() const;
  void SetOutputFileName(const std::string& path);

  TPrinterOrientation Orientation() const;
  void SetOrientation(TPrinterOrientation orientation);
  void SetPaper(const QPageSize& paper);

  // Device caps (pixels).
  int LogPixelsX() const;
  int LogPixelsY() const;
  int PhysicalWidth() const;
  int PhysicalHeight() const;
  int PhysicalOffsetX() const;
  int PhysicalOffsetY() const;
  int PageWidth() const;  // printable area
  int PageHeight() const;

  // Opens the job; raises std::runtime_error when the device cannot start
  // (a PDF that cannot be written, with the file's name and the reason).
  void BeginDoc(const std::string& title = {});
  bool Printing() const { return painter_ != nullptr; }
  // Requires Printing().
  QPainter& Canvas();
  void NewPage();
  // Ends the job; raises std::runtime_error when the output failed.
  void EndDoc();
  // Ends the job without output.
  void Abort();

  // One-sided printing when the printer offers duplex; nothing otherwise.
  void SetPrinterSimplex();

  QPrinter& QtPrinter() { return *printer_; }

 private:
  // Gives the PDF engine its file name back once the job is over.
  void RestoreOutputName();

  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;
  std::string target_;             // the PDF's file while a job writes it
  os::TReplacementFile pdf_file_;  // its new content until EndDoc
};

// Aborts the device's job unless Release() was called, so a print that
// fails half way leaves no job open.
class TPrintJob {
 public:
  TPrintJob(TPrinterDevice& device, const std::string& title = {});
  ~TPrintJob();
  TPrintJob(const TPrintJob&) = delete;
  TPrintJob& operator=(const TPrintJob&) = delete;
  QPainter& Canvas() { return device_.Canvas(); }
  void NewPage() { device_.NewPage(); }
  void End();

 private:
  TPrinterDevice& device_;
  bool ended_ = false;
};

}  // namespace vellora::print
