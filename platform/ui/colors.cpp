#include "platform/ui/colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>

namespace vellora::ui {
namespace {

struct TSystemColor {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

constexpr TColorRef kSystemFlag = 0x80000000;

// The system colours by index (scroll bar 0 to menu bar 30), each as the
// palette colour that plays its part in a Qt style.
constexpr std::array<TSystemColor, 31> kSystemColors = {{
    {QPalette::Active, QPalette::Button},             // 0 scroll bar
    {QPalette::Active, QPalette::Window},             // 1 desktop
    {QPalette::Active, QPalette::Highlight},          // 2 active caption
    {QPalette::Inactive, QPalette::Highlight},        // 3 inactive caption
    {QPalette::Active, QPalette::Window},             // 4 menu
    {QPalette::Active, QPalette::Base},               // 5 window
    {QPalette::Active, QPalette::Shadow},             // 6 window frame
    {QPalette::Active, QPalette::WindowText},         // 7 menu text
    {QPalette::Active, QPalette::Text},               // 8 window text
    {QPalette::Active, QPalette::HighlightedText},    // 9 caption text
    {QPalette::Active, QPalette::Button},             // 10 active border
    {QPalette::Inactive, QPalette::Button},           // 11 inactive border
    {QPalette::Active, QPalette::Mid},                // 12 application workspace
    {QPalette::Active, QPalette::Highlight},          // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},    // 14 highlighted text
    {QPalette::Active, QPalette::Button},             // 15 button face
    {QPalette::Active, QPalette::Dark},               // 16 button shadow
    {QPalette::Disabled, QPalette::Text},             // 17 grey text
    {QPalette::Active, QPalette::ButtonText},         // 18 button text
    {QPalette::Inactive, QPalette::HighlightedText},  // 19 inactive caption text
    {QPalette::Active, QPalette::Light},              // 20 button highlight
    {QPalette::Active, QPalette::Shadow},             // 21 3-D dark shadow
    {QPalette::Active, QPalette::Midlight},           // 22 3-D light
    {QPalette::Active, QPalette::ToolTipText},        // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},        // 24 info background
    {QPalette::Active, QPalette::NoRole},             // 25 not assigned
    {QPalette::Active, QPalette::Link},               // 26 hot-tracked item
    {QPalette::Active, QPalette::Highlight},          // 27 active caption gradient
    {QPalette::Inactive, QPalette::Highlight},        // 28 inactive caption gradient
    {QPalette::Active, QPalette::Highlight},          // 29 menu highlight
    {QPalette::Active, QPalette::Window},             // 30 menu bar
}};

}  // namespace

QColor ColorFromRef(TColorRef color) {
  if ((color & 0xFF000000) == kSystemFlag) {
    const TColorRef index = color & 0x00FFFFFF;
    if (index >= kSystemColors.size() || kSystemColors[index].role == QPalette::NoRole) {
      return QColor(0, 0, 0);
    }
    const TSystemColor& system = kSystemColors[index];
    return QGuiApplication::palette().color(system.group, system.role);
  }
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

TColorRef RefFromColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return static_cast<TColorRef>(rgb.red()) | static_cast<TColorRef>(rgb.green()) << 8 |
         static_cast<TColorRef>(rgb.blue()) << 16;
}

}  // namespace vellora::ui
