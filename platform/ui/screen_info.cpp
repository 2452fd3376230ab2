#include "platform/ui/screen_info.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <cmath>

namespace vellora::ui {
namespace {

class TPrimaryScreen : public ScreenInfo {
 public:
  int Width() const override {
    const QScreen* screen = Real();
    return screen != nullptr ? screen->geometry().width() : kNeutralWidth;
  }
  QRect WorkArea() const override {
    const QScreen* screen = Real();
    return screen != nullptr ? screen->availableGeometry()
                             : QRect(0, 0, kNeutralWidth, kNeutralHeight);
  }
  int LogicalDpi() const override {
    const QScreen* screen = Real();
    return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
  }

 private:
  // Headless platforms invent a screen (800 pixels wide offscreen), which
  // would pick the 800-pixel layout by accident; they get a neutral one.
  static constexpr int kNeutralWidth = 1280;
  static constexpr int kNeutralHeight = 1024;

  // The primary screen; nullptr on a headless platform or without one.
  static const QScreen* Real() {
    if (QGuiApplication::instance() == nullptr) return nullptr;
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal") return nullptr;
    return QGuiApplication::primaryScreen();
  }
};

}  // namespace

ScreenInfo::~ScreenInfo() = default;

template <>
ScreenInfo& TSeam<ScreenInfo>::DefaultInstance() {
  static TPrimaryScreen screen;
  return screen;
}

}  // namespace vellora::ui
