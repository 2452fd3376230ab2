/*
 * Records pages in twips, then replays them to the printer or scaled into a box on screen. Clear
 * starts a document with its first page and NewPage adds more; Finish ends recording, and only
 * then can pages be printed or shown. Page sizes come from the measures last read off the shared
 * printer device, so SetOrientation belongs before Clear.
 */
#include "platform/print/page_printer.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>

#include "platform/print/print_service.h"

namespace vellora::print {

TQVPrinter::TQVPrinter() = default;

TQVPrinter::~TQVPrinter() {
  if (saved_orientation_) Printing().Printer().SetOrientation(*saved_orientation_);
}

void TQVPrinter::SetOrientation(std::uint8_t code) {
  TPrinterDevice& printer = Printing().Printer();
  // Only the first call saves, so the destructor restores the setting found at the start, not one
  // made here.
  if (!saved_orientation_) saved_orientation_ = printer.Orientation();
  Orientation = code;
  printer.SetOrientation(code == 0 ? poPortrait : poLandscape);
  ReadCaps();
}

void TQVPrinter::ReadCaps() {
  const TPrinterDevice& printer = Printing().Printer();
  LogPixelsX = printer.LogPixelsX();
  LogPixelsY = printer.LogPixelsY();
  PhysicalWidth = printer.PhysicalWidth();
  PhysicalHeight = printer.PhysicalHeight();
  // Whole inches only: 5100 pixels at 600 per inch give 8, not 8.5. An unknown resolution gives 0,
  // which NewPage raises to 1.
  PageWidthInches = LogPixelsX > 0 ? PhysicalWidth / LogPixelsX : 0;
  PageHeightInches = LogPixelsY > 0 ? PhysicalHeight / LogPixelsY : 0;
}

TPageRecording* TQVPrinter::PageCanvas(int n) {
  if (n < 1 || n > PageCount() || Finished) return nullptr;
  return pages_[static_cast<std::size_t>(n - 1)].get();
}

const TPageRecording* TQVPrinter::PageMetafile(int n) const {
  if (n < 1 || n > PageCount() || !Finished) return nullptr;
  return pages_[static_cast<std::size_t>(n - 1)].get();
}

void TQVPrinter::Clear() {
  pages_.clear();
  CurrentPage = 0;
  Finished = false;
  ++draw_count_;
  // Finished must be false by now, or NewPage would return 0 and add nothing.
  NewPage();
}

int TQVPrinter::NewPage() {
  if (Finished) return 0;
  auto page = std::make_unique<TPageRecording>(std::max(1, PageWidthInches) * kTwipsPerInch,
                                               std::max(1, PageHeightInches) * kTwipsPerInch,
                                               kTwipsPerInch);
  page->Brush.reset();
  page->Font = TPageFont{};
  pages_.push_back(std::move(page));
  CurrentPage = PageCount();
  return CurrentPage;
}

void TQVPrinter::Finish() { Finished = true; }

void TQVPrinter::PrintPages(int from_page, int to_page) {
  if (!Finished) return;
  // With three pages, 0 to 9 becomes 1 to 3, while 5 to 9 leaves nothing and no job is started.
  from_page = std::max(from_page, 1);
  to_page = std::min(to_page, PageCount());
  if (from_page > to_page) return;
  TPrinterDevice& printer = Printing().Printer();
  const TPrinterOrientation before = printer.Orientation();
  // The print dialog may have changed the orientation and the paper.
  SetOrientation(Orientation);
  // Declared before the job, so it is destroyed after it: the orientation goes back once the job
  // is gone, also when an exception leaves the function.
  struct RestoreOrientation {
    TPrinterDevice& printer;
    TPrinterOrientation orientation;
    ~RestoreOrientation() { printer.SetOrientation(orientation); }
  } restore{printer, before};

  TPrintJob job(printer);
  // Paper size in twips: 5100 pixels at 600 per inch are 12240.
  const int paper_width = printer.PhysicalWidth() * kTwipsPerInch / std::max(1, LogPixelsX);
  const int paper_height = printer.PhysicalHeight() * kTwipsPerInch / std::max(1, LogPixelsY);
  for (int n = from_page; n <= to_page; ++n) {
    const TPageRecording& page = *pages_[static_cast<std::size_t>(n - 1)];
    QPainter& canvas = job.Canvas();
    canvas.save();
    QTransform to_device;
    to_device.scale(static_cast<double>(LogPixelsX) / kTwipsPerInch,
                    static_cast<double>(LogPixelsY) / kTwipsPerInch);
    // Applied to points before the scaling, so margins count in twips: 720 at 600 pixels per inch
    // shift the page by 300 pixels.
    to_device.translate(margins_.Left, margins_.Top);
    const int clip_width = std::min(page.Width(), paper_width) - margins_.Right - margins_.Left;
    const int clip_height = std::min(page.Height(), paper_height) - margins_.Bottom - margins_.Top;
    canvas.setTransform(to_device);
    canvas.setClipRect(QRect(0, 0, std::max(0, clip_width), std::max(0, clip_height)));
    // The clip keeps its place on the device; Play gets the mapping as its argument instead.
    canvas.resetTransform();
    page.Play(canvas, to_device);
    canvas.restore();
    if (n != to_page) job.NewPage();
  }
  job.End();
}

void TQVPrinter::PaintPage(QPainter& painter, int n, int box_width, int box_height,
                           int zoom) const {
  // Null for an unfinished document or a number out of range; the box is then still painted, but
  // empty.
  const TPageRecording* page = PageMetafile(n);
  painter.save();
  const auto scaled = [zoom](int margin) {
    return static_cast<int>(static_cast<long long>(margin) * zoom / kTwipsPerInch);
  };
  int left = 0;
  int top = 0;
  int width = box_width;
  int height = box_height;
  if (ShowMargins) {
    painter.fillRect(QRect(0, 0, box_width, box_height), ui::ColorFromRef(MarginColor));
    left = scaled(margins_.Left);
    top = scaled(margins_.Top);
    width = box_width - scaled(margins_.Right) - left;
    height = box_height - scaled(margins_.Bottom) - top;
    painter.setClipRect(QRect(left, top, std::max(0, width), std::max(0, height)));
  }
  painter.fillRect(QRect(left, top, width, height), Qt::white);
  if (page != nullptr) {
    QTransform to_box;
    to_box.translate(left, top);
    // Scales to the full box, not the area inside the margins, so showing margins shifts the page
    // without shrinking it, and the clip cuts what runs over.
    to_box.scale(static_cast<double>(box_width) / page->Width(),
                 static_cast<double>(box_height) / page->Height());
    page->Play(painter, to_box);
  }
  painter.restore();
}

}  // namespace vellora::print
