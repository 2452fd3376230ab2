// Colour values at the Qt boundary, and the screen the headless platform
// reports.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include "platform/ui/colors.h"
#include "platform/ui/screen_info.h"
#include "tests/support/headless_application.h"

namespace vellora::ui {
namespace {

TEST(ColorsTest, PlainValuesHaveBlueInTheHighByte) {
  // 0x123456 has three different bytes and so pins the order: the low byte 0x56 is red, 0x34 green
  // and the high byte 0x12 blue. By the same rule navy, with blue 128, is 0x800000.
  const struct {
    TColorRef ref;
    QColor color;
  } cases[] = {
      {clRed, QColor(255, 0, 0)},           {clNavy, QColor(0, 0, 128)},
      {clBlue, QColor(0, 0, 255)},          {clLime, QColor(0, 255, 0)},
      {clMaroon, QColor(128, 0, 0)},        {clSilver, QColor(192, 192, 192)},
      {0x123456, QColor(0x56, 0x34, 0x12)}, {clBlack, QColor(0, 0, 0)},
      {clWhite, QColor(255, 255, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    // QColor's comparison includes the alpha and the colour model, so the result has to be an
    // opaque RGB colour, not merely one that looks the same.
    EXPECT_EQ(ColorFromRef(c.ref), c.color);
    EXPECT_EQ(RefFromColor(c.color), c.ref);
  }
  EXPECT_EQ(RefFromColor(QColor(255, 0, 0, 40)), clRed) << "alpha is not stored";
  // Hue 240 at full saturation and value 128 is RGB (0, 0, 128), so a colour held as HSV has to
  // give the same value as its RGB twin.
  EXPECT_EQ(RefFromColor(QColor::fromHsv(240, 255, 128)), clNavy);
}

TEST(ColorsTest, SystemValuesFollowTheApplicationPalette) {
  test_support::HeadlessApplication<QGuiApplication>();
  // The palette belongs to the whole application, so it is kept here and put back at the end for
  // the tests that follow.
  const QPalette saved = QGuiApplication::palette();
  // Every role its own colour, so a wrong role cannot match by chance.
  QPalette palette;
  const QPalette::ColorRole roles[] = {QPalette::Window,
                                       QPalette::WindowText,
                                       QPalette::Base,
                                       QPalette::Text,
                                       QPalette::Button,
                                       QPalette::ButtonText,
                                       QPalette::Light,
                                       QPalette::Midlight,
                                       QPalette::Dark,
                                       QPalette::Mid,
                                       QPalette::Shadow,
                                       QPalette::Highlight,
                                       QPalette::HighlightedText,
                                       QPalette::ToolTipBase,
                                       QPalette::ToolTipText,
                                       QPalette::Link};
  int n = 1;
  for (const QPalette::ColorRole role : roles) {
    // Red numbers the role, while green and blue tell the group. Base is third, so it is (3, 103,
    // 197) when active, (3, 50, 50) when inactive and (3, 10, 10) when disabled; a right role from
    // the wrong group fails as well.
    palette.setColor(QPalette::Active, role, QColor(n, 100 + n, 200 - n));
    palette.setColor(QPalette::Inactive, role, QColor(n, 50, 50));
    palette.setColor(QPalette::Disabled, role, QColor(n, 10, 10));
    ++n;
  }
  // Has to come before the lookups below, which read the application's palette; the expected
  // colours come from the local copy.
  QGuiApplication::setPalette(palette);
  // Values of the form 0x800000nn name a palette entry by index. Names can mislead: clWindow
  // expects the Base role, and it is the menu index 4 that expects Window. Grey text is the one
  // case from the disabled group, here (4, 10, 10). Indexes without a colour expect black, which
  // no role can supply because red is at least 1.
  const struct {
    const char* label;
    TColorRef ref;
    QColor color;
  } cases[] = {
      {"window", clWindow, palette.color(QPalette::Active, QPalette::Base)},
      {"window text", clWindowText, palette.color(QPalette::Active, QPalette::Text)},
      {"button face", clBtnFace, palette.color(QPalette::Active, QPalette::Button)},
      {"highlight", clHighlight, palette.color(QPalette::Active, QPalette::Highlight)},
      {"highlight text", clHighlightText,
       palette.color(QPalette::Active, QPalette::HighlightedText)},
      {"info background", clInfoBk, palette.color(QPalette::Active, QPalette::ToolTipBase)},
      {"info text", 0x80000017, palette.color(QPalette::Active, QPalette::ToolTipText)},
      {"button text", 0x80000012, palette.color(QPalette::Active, QPalette::ButtonText)},
      {"button shadow", 0x80000010, palette.color(QPalette::Active, QPalette::Dark)},
      {"grey text", 0x80000011, palette.color(QPalette::Disabled, QPalette::Text)},
      {"menu", 0x80000004, palette.color(QPalette::Active, QPalette::Window)},
      {"unassigned index", 0x80000019, QColor(0, 0, 0)},
      {"index past the table", 0x8000001F, QColor(0, 0, 0)},
      {"huge index", 0x80FFFFFF, QColor(0, 0, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorFromRef(c.ref), c.color) << c.label;
  }
  QGuiApplication::setPalette(saved);
}

// The offscreen platform's own screen is 800 pixels wide, the one width
// that would pick the small layout.
TEST(ScreenInfoTest, HeadlessScreenIsNeutral) {
  test_support::HeadlessApplication<QGuiApplication>();
  // On another platform the sizes below would be those of a real monitor, so the test stops here
  // instead of reporting misleading numbers.
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_EQ(Screen().Width(), 1280);
  EXPECT_EQ(Screen().WorkArea(), QRect(0, 0, 1280, 1024));
  EXPECT_EQ(Screen().LogicalDpi(), 96);

  TFixedScreen small(800, QRect(0, 0, 800, 570), 120);
  // Declared after the screen it refers to, so it is destroyed first. Screen() is called afresh in
  // each check, which is how the later ones see the replacement. The variable name is legal
  // because override is special only in member function declarations.
  ScreenSeam::Override override(small);
  EXPECT_EQ(Screen().Width(), 800);
  EXPECT_EQ(Screen().LogicalDpi(), 120);
}

}  // namespace
}  // namespace vellora::ui
