// Fonts the windows build by name and size.
//
// Contract: ArialPixels is the "Arial" family (which fontconfig resolves to
// Liberation Sans) at a size in pixels, never points, so a label keeps its
// size on any screen dpi; a size below one pixel is taken as one.
// Who may call: any window or widget; the GUI thread.
#pragma once

#include <QFont>

namespace vellora::ui {

QFont ArialPixels(int pixels, bool bold);

}  // namespace vellora::ui
