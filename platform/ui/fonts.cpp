/*
 * Makes a QFont, raising sizes below 1 because setPixelSize rejects them.
 */
#include "platform/ui/fonts.h"

#include <algorithm>

namespace vellora::ui {

QFont ArialPixels(int pixels, bool bold) {
  QFont font("Arial");
  font.setPixelSize(std::max(1, pixels));
  font.setBold(bold);
  return font;
}

}  // namespace vellora::ui
