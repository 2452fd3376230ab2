/*
 * Prints a text document by laying out a private copy at the printer's resolution, splitting it
 * into vertical spans of whole lines, and drawing each span on its own page. The spans are
 * computed before the job opens, so the page count is known before anything is printed.
 */
#include "platform/print/rich_text_print.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <vector>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace vellora::print {

QRect InsetRect(const TPrinterDevice& printer, const TInsets& insets) {
  const auto px = [](double inches, int dpi) { return static_cast<int>(std::lround(inches * dpi)); };
  const int left = px(insets.Left, printer.LogPixelsX());
  const int top = px(insets.Top, printer.LogPixelsY());
  const int right = printer.PageWidth() - px(insets.Right, printer.LogPixelsX());
  const int bottom = printer.PageHeight() - px(insets.Bottom, printer.LogPixelsY());
  // On a page 5100 pixels wide at 600 dpi, insets of 0.75 inch give left 450 and right 4650, so
  // the width is 4200.
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

namespace {

// Page breaks in document coordinates: each page runs from one entry to the
// next and ends after its last whole line, so no line is cut in two.
std::vector<std::pair<double, double>> PageSpans(QTextDocument& doc, double page_height) {
  std::vector<std::pair<double, double>> spans;
  double top = 0;
  double bottom = 0;
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const QRectF box = layout->blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    for (int i = 0; i < lines->lineCount(); ++i) {
      const QTextLine line = lines->lineAt(i);
      const double line_top = box.top() + line.y();
      const double line_bottom = line_top + line.height();
      // With a page height of 100 and lines of 40, the third line would end at 120, so the page
      // closes at 80 and the line starts the next one. The second condition stops a first line
      // taller than the page from producing an empty page.
      if (line_bottom - top > page_height && bottom > top) {
        spans.emplace_back(top, bottom);
        top = line_top;
      }
      bottom = line_bottom;
    }
  }
  // An empty document still yields one span, at least one unit high.
  spans.emplace_back(top, std::max(bottom, top + 1));
  return spans;
}

}  // namespace

int PrintRichText(TPrinterDevice& printer, const QTextDocument& document, const QRect& rect,
                  const std::string& title) {
  if (rect.width() < 1 || rect.height() < 1) {
    throw std::invalid_argument("the print rectangle is empty");
  }
  std::unique_ptr<QTextDocument> copy(document.clone());
  // The paint device is set before the width and the page spans, because line heights and wrapping
  // depend on its resolution.
  copy->documentLayout()->setPaintDevice(&printer.QtPrinter());
  copy->setDocumentMargin(0);
  copy->setTextWidth(rect.width());
  const auto spans = PageSpans(*copy, rect.height());
  TPrintJob job(printer, title);
  for (std::size_t page = 0; page < spans.size(); ++page) {
    const auto [top, bottom] = spans[page];
    QPainter& canvas = job.Canvas();
    canvas.save();
    // Moves the span's top to the top of the rectangle; the clip then hides lines belonging to
    // neighbouring pages.
    canvas.translate(rect.left(), rect.top() - top);
    const QRectF shown(0, top, rect.width(), std::min<double>(bottom - top, rect.height()));
    canvas.setClipRect(shown);
    copy->drawContents(&canvas, shown);
    canvas.restore();
    // A new page is started only between spans, so no blank sheet follows the last one.
    if (page + 1 < spans.size()) job.NewPage();
  }
  job.End();
  return static_cast<int>(spans.size());
}

}  // namespace vellora::print
