// TFormSelicon, the event icons window: replaces one icon of the main
// window's event icon list by an icon, bitmap or JPEG picture, keeps the
// changed list in icon.dt1 of the program folder, and restores the
// built-in icons (from the next start) by removing that file.
//
// Contract:
//  * A picture that cannot be decoded is reported and changes nothing.
//  * A bitmap or JPEG picture is drawn stretched into 33 x 33 pixels; an
//    icon file gives its 32 x 32 image (else its first) as loaded. The
//    list stores every picture at its own size (icon_list.h).
//  * A replacement is written to icon.dt1 before the list in memory
//    changes: when the file cannot be written, the old file and the icons
//    in memory stay, and the user is told.
//
// Who may call: the main window's Edit > Event Icons (the GUI thread);
// tests. The icon list given must outlive the window.
#pragma once

#include <QDialog>
#include <QImage>
#include <array>
#include <functional>
#include <string>

#include "platform/ui/icon_list.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace vellora::app {

inline constexpr int kIconsWindowHelpContext = 150;
inline constexpr int kNewGraphicSize = 33;

// The names the window shows for icons 0..21.
const std::array<const char*, ui::TIconList::kEventIconCount>& IconNames();

// The picture dialog's filters, in this order.
enum class TPictureKind { Icon = 0, Bitmap = 1, Jpeg = 2 };

// The new picture a file gives (see the file comment); throws
// ui::EImageFileError when it cannot be read or decoded.
QImage LoadNewGraphic(const std::string& path, TPictureKind kind);

// Replaces icon index of icons by picture, writing the changed list to
// path first; throws ui::EImageFileError (icons and the file unchanged).
void ReplaceIcon(ui::TIconList& icons, int index, const QImage& picture, const std::string& path);

class TFormSelicon : public QDialog {
  Q_OBJECT

 public:
  // on_replaced runs after each replacement that was stored (the main
  // window's DisplayMonth and ShowHolidays).
  TFormSelicon(ui::TIconList& icons, std::string program_folder, std::function<void()> on_replaced,
               QWidget* parent = nullptr);
  ~TFormSelicon() override;

  QWidget* Panel2;
  QPushButton* BtnOpen;
  QPushButton* BtnSave;
  QPushButton* BtnDelete;
  QPushButton* SBtnExit;
  QListWidget* ListBox1;
  QLabel* Image1;
  QLabel* Label4;

  const QImage& NewGraphic() const { return new_graphic_; }

  void FormActivate();
  void BtnOpenClick();
  void SaveBtnClick();
  void DefBtnClick();
  void SBtnExitClick();

 private:
  std::string IconFilePath() const;

  ui::TIconList& icons_;
  std::string program_folder_;
  std::function<void()> on_replaced_;
  QImage new_graphic_;
};

// Opens the window modally over parent (the main window) on the event
// icons and the icon file of program_folder; redraw runs after the icons
// were replaced.
void ShowEventIcons(ui::TIconList& icons, const std::string& program_folder,
                    std::function<void()> redraw, QWidget* parent);

}  // namespace vellora::app
