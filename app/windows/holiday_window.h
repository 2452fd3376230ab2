// TFormImage, the holiday selection window: 29 boxes that switch the
// built-in holidays, "Remind Me" (the day's holidays in the reminders),
// Save, and the default font of the day cells' holiday line. Modeless and
// above the other windows; it frees itself when closed.
//
// Contract:
//  * Each time the window becomes active again its boxes are ticked from
//    the switches in force (the calendar state's), so ticks that were not
//    saved are dropped.
//  * Save sets the switches in force and the settings' copy, writes
//    "Holidays" (30 characters)
//    and calls saved (the main window redraws its month at once); a
//    failure to write is shown.
//  * Fonts changes the main window's default cell font fields, which the
//    main window stores when it closes; the style is kept as a style code
//    (1 none, 2 italic, 3 bold, 4 any other combination).
//  * The boxes use Arial at 8 * 96 / dpi points (the screen seam's dpi),
//    rounded.
//
// Who may call: the main window's Options > Holidays (the GUI thread);
// tests. The settings, switches and icon list given must outlive the
// window (they are the main window's, and the window is its child).
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "app/units/app_settings.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/icon_list.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vellora::app {

inline constexpr int kHolidayWindowHelpContext = 100;

// The check-box font size for a screen dpi.
int HolidayBoxPointSize(int dpi);

class TFormImage : public QWidget {
  Q_OBJECT

 public:
  TFormImage(TAppSettings& settings, THolidaySwitches& switches, const ui::TIconList& icons,
             QWidget* parent = nullptr, std::function<void()> saved = {});
  ~TFormImage() override;

  QWidget* Panel1;
  QPushButton* BtnSave;
  QPushButton* SBtnExit;
  QPushButton* SBtnFont;
  QCheckBox* CheckBox1;  // "Remind Me"
  QLabel* Label1;
  // Boxes of switches 1..29 (index 0 unused); made on the first activation.
  std::array<QCheckBox*, 30> Boxes{};

  void FormActivate();
  void BtnSaveClick();
  void BtnCAncelClick();
  void SBtnFontClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateBoxes();

  TAppSettings& settings_;
  THolidaySwitches& switches_;
  std::function<void()> saved_;
};

// Shows the window (one at a time: a second request raises the open one);
// saved runs after each Save.
void ShowHolidaySelection(TAppSettings& settings, THolidaySwitches& switches,
                          const ui::TIconList& icons, QWidget* main,
                          std::function<void()> saved = {});

}  // namespace vellora::app
