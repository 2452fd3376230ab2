// The screen the main window lays itself out for: its width (the calendar has
// layouts for exactly 800 and exactly 1024 pixels), the desktop work area and
// the logical dpi (96 or 120 change fonts).
//
// The real service reads the primary screen. On the offscreen and minimal
// platforms (headless tests) it reports a 1280 x 1024 screen at 96 dpi, a size
// that picks neither special layout: a test that wants one installs a fake.
// Who may call: the GUI thread, after the QApplication exists.
#pragma once

#include <QRect>

#include "platform/ui/seam.h"

namespace vellora::ui {

class ScreenInfo {
 public:
  virtual ~ScreenInfo();
  virtual int Width() const = 0;       // pixels
  virtual QRect WorkArea() const = 0;  // desktop without panels
  virtual int LogicalDpi() const = 0;  // 96, 120, ...
};

// The room a top-level window's frame takes around its client area (title
// bar and borders), for windows that size themselves to the screen before
// the window system has given them a frame to measure.
inline constexpr int kFrameBorder = 4;
inline constexpr int kFrameTitleBar = 23;
inline constexpr int kFrameWidth = 2 * kFrameBorder;
inline constexpr int kFrameHeight = kFrameTitleBar + kFrameBorder;

// A fixed screen, for tests.
class TFixedScreen : public ScreenInfo {
 public:
  TFixedScreen(int width, QRect work_area, int dpi = 96)
      : width_(width), work_area_(work_area), dpi_(dpi) {}
  int Width() const override { return width_; }
  QRect WorkArea() const override { return work_area_; }
  int LogicalDpi() const override { return dpi_; }

 private:
  int width_;
  QRect work_area_;
  int dpi_;
};

using ScreenSeam = TSeam<ScreenInfo>;
inline ScreenInfo& Screen() {
  return ScreenSeam::Current();
}

}  // namespace vellora::ui
