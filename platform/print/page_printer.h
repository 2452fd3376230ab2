// TQVPrinter: the store of the pages shown in the print preview (the
// one-week, two-week and annual pages). Each page is drawn once into a
// recording in twips (1/1440 inch) of the paper's whole inches; the preview
// paints the finished recording at any zoom, and printing plays it onto the
// printer.
//
// Contract:
//  * SetOrientation sets the printer's orientation and reads its caps;
//    it must come before the first Clear, which sizes pages from them.
//    The page is PageWidthInches x PageHeightInches whole inches (Letter
//    and A4 both give 8 x 11 in portrait).
//  * Clear drops every page and adds one fresh page; NewPage adds one
//    unless Finished. Pages are drawn with a clear brush, "Arial" 10.
//  * PageCanvas(n) is page n (1..PageCount) while drawing; PageMetafile(n)
//    is the finished page (after Finish); both are null otherwise.
//  * PrintPages plays each page at its recorded size (one unit, one twip)
//    at the margins from the printable corner, clipped to the margins and
//    to the paper in force: another paper chosen in the print dialog
//    clips the page but never stretches it. The printer's orientation is
//    given back after every print and when the store is destroyed, so a
//    later print of another window is not landscape. A failed print
//    aborts the job.
//  * DrawCount counts Clear calls: a page is drawn again only on purpose.
// Who may call: the page commands, the page drawing routines and the
// preview; the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/print/page_recording.h"
#include "platform/print/printer_device.h"

class QPainter;

namespace vellora::print {

struct TPageMargins {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TPageMargins&) const = default;
};

inline constexpr int kTwipsPerInch = 1440;

class TQVPrinter {
 public:
  TQVPrinter();
  ~TQVPrinter();
  TQVPrinter(const TQVPrinter&) = delete;
  TQVPrinter& operator=(const TQVPrinter&) = delete;

  int CurrentPage = 0;
  bool Finished = false;
  bool ShowMargins = false;
  TColorRef MarginColor = ui::clBlack;
  std::uint8_t Orientation = 0;
  int LogPixelsX = 0;
  int LogPixelsY = 0;
  int PhysicalWidth = 0;
  int PhysicalHeight = 0;
  int PageWidthInches = 0;
  int PageHeightInches = 0;

  // 0 portrait, 1 landscape, on the printer of the print seam.
  void SetOrientation(std::uint8_t code);
  TPageMargins GetMargins() const { return margins_; }
  void SetMargins(const TPageMargins& margins) { margins_ = margins; }

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TPageRecording* PageCanvas(int n);
  const TPageRecording* PageMetafile(int n) const;
  void Clear();
  // The new page's number; 0 when Finished.
  int NewPage();
  void Finish();

  // Prints pages from..to (clamped to the pages there are) on the printer
  // of the print seam; nothing when not Finished.
  void PrintPages(int from_page, int to_page);

  // Paints page n into a box of box_width x box_height pixels at zoom
  // pixels per inch (the preview's PaintPage).
  void PaintPage(QPainter& painter, int n, int box_width, int box_height, int zoom) const;

  int DrawCount() const { return draw_count_; }

 private:
  void ReadCaps();

  TPageMargins margins_;
  std::vector<std::unique_ptr<TPageRecording>> pages_;
  std::optional<TPrinterOrientation> saved_orientation_;
  int draw_count_ = 0;
};

}  // namespace vellora::print
