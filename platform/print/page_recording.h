// A recorded page: a display list of texts, lines, rectangles and stretched
// images in the page's own unit (twips for the week and annual pages,
// device pixels for the printed month), replayed into any QPainter (the
// preview, a printer, a PDF) under a transform chosen by the player.
//
// Contract: TPageRecording works like a drawing canvas: it holds the current
// font, pen, brush and text alignment, and each drawing call appends one
// item with the state in force. A font's Size is in points; with
// UnitsPerInch units to the inch its height is Size * UnitsPerInch / 72
// units. Texts are top-aligned at their y and placed left, centred or
// right of their x; without a brush (the default) they are drawn without a
// background box. Measuring (TextWidth) uses the same font the player
// draws with, so a cut made while recording holds on paper.
// Who may call: the GUI thread (fonts need the QGuiApplication).
#pragma once

#include <QImage>
#include <QRect>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui/colors.h"

class QFont;
class QPainter;
class QTransform;

namespace vellora::print {

using ui::TColorRef;

enum class THAlign { Left, Center, Right };

struct TPageFont {
  std::string Name = "Arial";
  int Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  TColorRef Color = ui::clBlack;

  bool operator==(const TPageFont&) const = default;
};

struct TTextItem {
  int X = 0;
  int Y = 0;  // top of the text
  std::string Text;
  TPageFont Font;
  THAlign Align = THAlign::Left;
  std::optional<TColorRef> Background;  // the brush in force; none: clear
};

struct TLineItem {
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  int Width = 1;
  TColorRef Color = ui::clBlack;
};

struct TRectItem {
  QRect Rect;  // from (left, top) to (right, bottom), right and bottom excluded
  int PenWidth = 1;
  TColorRef PenColor = ui::clBlack;
  std::optional<TColorRef> Fill;
};

struct TImageItem {
  QRect Target;
  QImage Image;
};

using TPageItem = std::variant<TTextItem, TLineItem, TRectItem, TImageItem>;

// The Qt font of a page font at a unit size of units_per_inch.
QFont PageQFont(const TPageFont& font, int units_per_inch);

class TPageRecording {
 public:
  // Requires width, height > 0 and units_per_inch > 0 (else
  // std::invalid_argument).
  TPageRecording(int width, int height, int units_per_inch = 1440);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int UnitsPerInch() const { return units_per_inch_; }
  const std::vector<TPageItem>& Items() const { return items_; }

  // ---- drawing state
  TPageFont Font;
  int PenWidth = 1;
  TColorRef PenColor = ui::clBlack;
  std::optional<TColorRef> Brush;  // none: clear brush
  THAlign Align = THAlign::Left;

  // ---- drawing
  void TextOut(int x, int y, std::string_view text);
  void Line(int x1, int y1, int x2, int y2);
  // Outline with the pen, filled with the brush when one is set.
  void Rectangle(int left, int top, int right, int bottom);
  void StretchDraw(const QRect& target, const QImage& image);

  // Width of text in units in the current font.
  int TextWidth(std::string_view text) const;

  // Draws every item into painter; one unit of the page maps through
  // to_device. The caller sets any clip.
  void Play(QPainter& painter, const QTransform& to_device) const;

 private:
  int width_;
  int height_;
  int units_per_inch_;
  std::vector<TPageItem> items_;
};

// Measures of text in a page font (units of units_per_inch).
int PageTextWidth(const TPageFont& font, int units_per_inch, std::string_view text);
int PageTextHeight(const TPageFont& font, int units_per_inch);

}  // namespace vellora::print
