// Colours are stored as COLORREF values (0x00BBGGRR, blue in the high byte),
// as the calendar's files and settings always held them. System-colour
// values (high byte 0x80, the low byte the system colour's index) map to the
// application palette's colours.
// Who may call: anything with a QGuiApplication (system colours read the
// palette); plain values need none.
#pragma once

#include <QColor>

namespace vellora::ui {

using TColorRef = unsigned;

inline constexpr TColorRef clBlack = 0x000000;
inline constexpr TColorRef clMaroon = 0x000080;
inline constexpr TColorRef clGreen = 0x008000;
inline constexpr TColorRef clOlive = 0x008080;
inline constexpr TColorRef clNavy = 0x800000;
inline constexpr TColorRef clPurple = 0x800080;
inline constexpr TColorRef clTeal = 0x808000;
inline constexpr TColorRef clGray = 0x808080;
inline constexpr TColorRef clSilver = 0xC0C0C0;
inline constexpr TColorRef clRed = 0x0000FF;
inline constexpr TColorRef clLime = 0x00FF00;
inline constexpr TColorRef clYellow = 0x00FFFF;
inline constexpr TColorRef clBlue = 0xFF0000;
inline constexpr TColorRef clFuchsia = 0xFF00FF;
inline constexpr TColorRef clAqua = 0xFFFF00;
inline constexpr TColorRef clWhite = 0xFFFFFF;

// System colours.
inline constexpr TColorRef clBtnFace = 0x8000000F;
inline constexpr TColorRef clWindow = 0x80000005;
inline constexpr TColorRef clWindowText = 0x80000008;
inline constexpr TColorRef clHighlight = 0x8000000D;
inline constexpr TColorRef clHighlightText = 0x8000000E;
inline constexpr TColorRef clInfoBk = 0x80000018;

QColor ColorFromRef(TColorRef color);
// The COLORREF of an opaque colour (alpha ignored).
TColorRef RefFromColor(const QColor& color);

}  // namespace vellora::ui
