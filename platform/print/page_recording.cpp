/*
 * Turns drawing calls into a list of items in page units and later replays that list into a
 * painter. Each drawing call stores copies of the state its item needs, so changing the font, pen,
 * brush or alignment afterwards affects only later calls. Play walks the items in the order they
 * were added, so later ones cover earlier ones. Measuring and text playback both take their font
 * from PageQFont, which keeps measured widths in step with drawn ones.
 */
#include "platform/print/page_recording.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/ui/qt_text.h"

namespace vellora::print {
namespace {

QPen PenOf(int width, TColorRef color) {
  QPen pen(ui::ColorFromRef(color));
  pen.setWidth(width);
  // Drawn as the page was laid out: a 0 width is still one unit wide.
  pen.setCosmetic(false);
  // A flat cap ends a line exactly at its end points, where a square or round one would run half a
  // pen width past them.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

void PlayText(QPainter& painter, const TTextItem& item, int units_per_inch) {
  const QFont font = PageQFont(item.Font, units_per_inch);
  const QFontMetricsF metrics(font);
  const QString text = ui::ToQ(item.Text);
  const qreal width = metrics.horizontalAdvance(text);
  // X is an anchor, not always the left edge: with X 1000 and a width of 300, centred text starts
  // at 850 and right-aligned text at 700.
  qreal left = item.X;
  if (item.Align == THAlign::Center) left -= width / 2;
  if (item.Align == THAlign::Right) left -= width;
  if (item.Background) {
    painter.fillRect(QRectF(left, item.Y, width, metrics.height()),
                     ui::ColorFromRef(*item.Background));
  }
  painter.setFont(font);
  painter.setPen(ui::ColorFromRef(item.Font.Color));
  // drawText takes the baseline, so the ascent is added to keep Y the top of the text, level with
  // the background box.
  painter.drawText(QPointF(left, item.Y + metrics.ascent()), text);
}

}  // namespace

// 10 points become 200 at 1440 units per inch and 83 at 600. The lower bound of 1 is there because
// Qt does not accept a pixel size of zero.
QFont PageQFont(const TPageFont& font, int units_per_inch) {
  QFont q(QString::fromStdString(font.Name));
  // The font's em height in page units: points at units_per_inch.
  q.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Size * units_per_inch / 72.0))));
  q.setBold(font.Bold);
  q.setItalic(font.Italic);
  q.setUnderline(font.Underline);
  q.setStrikeOut(font.StrikeOut);
  // Hinting depends on the device; without it a width measured while
  // recording is the width drawn on any device.
  q.setHintingPreference(QFont::PreferNoHinting);
  q.setKerning(false);
  return q;
}

int PageTextWidth(const TPageFont& font, int units_per_inch, std::string_view text) {
  return static_cast<int>(
      std::lround(QFontMetricsF(PageQFont(font, units_per_inch)).horizontalAdvance(ui::ToQ(text))));
}

int PageTextHeight(const TPageFont& font, int units_per_inch) {
  return static_cast<int>(std::lround(QFontMetricsF(PageQFont(font, units_per_inch)).height()));
}

TPageRecording::TPageRecording(int width, int height, int units_per_inch)
    : width_(width), height_(height), units_per_inch_(units_per_inch) {
  if (width <= 0 || height <= 0 || units_per_inch <= 0) {
    throw std::invalid_argument("page size and unit must be positive");
  }
}

void TPageRecording::TextOut(int x, int y, std::string_view text) {
  items_.emplace_back(TTextItem{x, y, std::string(text), Font, Align, Brush});
}

void TPageRecording::Line(int x1, int y1, int x2, int y2) {
  items_.emplace_back(TLineItem{x1, y1, x2, y2, PenWidth, PenColor});
}

void TPageRecording::Rectangle(int left, int top, int right, int bottom) {
  // QRect includes its bottom right corner, hence the minus one: left 100 and right 300 store 299,
  // and width() gives back 200.
  items_.emplace_back(TRectItem{QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), PenWidth,
                                PenColor, Brush});
}

void TPageRecording::StretchDraw(const QRect& target, const QImage& image) {
  items_.emplace_back(TImageItem{target, image});
}

int TPageRecording::TextWidth(std::string_view text) const {
  return PageTextWidth(Font, units_per_inch_, text);
}

void TPageRecording::Play(QPainter& painter, const QTransform& to_device) const {
  painter.save();
  // The true argument combines to_device with the transform the painter already has instead of
  // replacing it.
  painter.setTransform(to_device, true);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  for (const TPageItem& item : items_) {
    if (const auto* text = std::get_if<TTextItem>(&item)) {
      PlayText(painter, *text, units_per_inch_);
    } else if (const auto* line = std::get_if<TLineItem>(&item)) {
      painter.setPen(PenOf(line->Width, line->Color));
      painter.drawLine(QPointF(line->X1, line->Y1), QPointF(line->X2, line->Y2));
    } else if (const auto* rect = std::get_if<TRectItem>(&item)) {
      const QRectF r(rect->Rect.left(), rect->Rect.top(), rect->Rect.width(), rect->Rect.height());
      if (rect->Fill) painter.fillRect(r, ui::ColorFromRef(*rect->Fill));
      painter.setPen(PenOf(rect->PenWidth, rect->PenColor));
      // drawRect would also fill with whatever brush the painter holds. The fill is painted before
      // the outline, so the pen stays visible on top.
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(r);
    } else if (const auto* image = std::get_if<TImageItem>(&item)) {
      if (!image->Image.isNull()) painter.drawImage(QRectF(image->Target), image->Image);
    }
  }
  painter.restore();
}

}  // namespace vellora::print
