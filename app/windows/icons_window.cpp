/*
 * Replaces one picture of the caller's icon list with a picture from disk and keeps the result in
 * a file. BtnOpenClick decodes the chosen file into new_graphic_ and enables BtnSave; SaveBtnClick
 * hands that image and the selected row to ReplaceIcon, which writes a changed copy before it
 * touches the shared list. The list box holds icon numbers as text, and TIconRowDelegate turns
 * them into pictures and names when it paints, so FormActivate has to run once before the dialog
 * is shown. Loaders report failure by ui::EImageFileError, which BtnOpenClick shows to the user.
 */
#include "app/windows/icons_window.h"

#include <QBuffer>
#include <QByteArray>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/units/message_dlg.h"
#include "app/units/paths.h"
#include "app/windows/small_window_parts.h"
#include "platform/os/whole_file.h"
#include "platform/ui/buttons.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/jpeg_image.h"
#include "platform/ui/ui_guards.h"

namespace vellora::app {
namespace {

// Leaves room for a stretched picture: paint draws one pixel below the row's top, and 1 + 33 is
// 34.
constexpr int kRowHeight = 34;

// Both sides are scaled to 33 without keeping the proportions, so a 66 x 33 picture is squeezed to
// half its width.
QImage Stretched(const QImage& picture) {
  QImage out(kNewGraphicSize, kNewGraphicSize, QImage::Format_ARGB32);
  // A new QImage starts with undefined pixels; the white also shows through where the picture is
  // transparent.
  out.fill(Qt::white);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(0, 0, kNewGraphicSize, kNewGraphicSize), picture);
  return out;
}

// A picture larger than this is no icon; the bound also keeps a huge file
// from exhausting memory.
constexpr std::size_t kMaxPictureFileSize = 64u * 1024 * 1024;

// With prefer_icon_size, a file of several images gives the one of the event icon size, otherwise
// its first; without it the first image is taken. The result is never null: failure leaves by
// exception.
QImage ReadWithQt(const std::string& path, const char* format, bool prefer_icon_size) {
  // Read whole through the file layer: only a regular file within the
  // bound, and a FIFO in the chosen folder does not hang the open.
  std::vector<std::uint8_t> bytes;
  try {
    bytes = os::ReadWholeFile(path, kMaxPictureFileSize);
  } catch (const os::EWholeFileError& e) {
    // Turned into the one exception type the callers handle, so a file that cannot be read is
    // reported like one that cannot be decoded.
    throw ui::EImageFileError(e.what());
  }
  QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  // The format given is tried first; with true, the reader would ignore it and go by the content
  // alone.
  reader.setDecideFormatFromContent(false);
  QImage image;
  // In a file with 16, 32 and 48 pixel images the loop passes the first, reads the second and
  // stops.
  if (prefer_icon_size && reader.imageCount() > 1) {
    for (int i = 0; i < reader.imageCount(); ++i) {
      if (!reader.jumpToImage(i)) break;
      if (reader.size() == QSize(ui::TIconList::kEventIconSize, ui::TIconList::kEventIconSize)) {
        image = reader.read();
        break;
      }
    }
    // Reached when no image had the wanted size or the matching one did not decode. The jumps
    // moved the buffer, so it is rewound and set again, which makes the reader start over at the
    // first image.
    if (image.isNull()) {
      buffer.seek(0);
      reader.setDevice(&buffer);
      image = reader.read();
    }
  } else {
    image = reader.read();
  }
  // QImageReader reports failure by a null image, not by an exception.
  if (image.isNull()) {
    throw ui::EImageFileError(reader.errorString().toStdString());
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Draws row `row` of the list: the icon its text names and the icon's name.
class TIconRowDelegate : public QStyledItemDelegate {
 public:
  TIconRowDelegate(const ui::TIconList& icons, QObject* parent)
      : QStyledItemDelegate(parent), icons_(icons) {}

  // The base class is not called, so background, selection colours, icon and name are all drawn
  // here. The icon comes from the row's text and the name from its position; they agree because
  // FormActivate adds the rows in number order.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect r = option.rect;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->fillRect(r, selected ? option.palette.highlight() : QBrush(Qt::white));
    const int n = index.data().toString().toInt();
    if (n >= 0 && n < icons_.Count()) icons_.Draw(*painter, r.left() + 2, r.top() + 1, n);
    const auto& names = IconNames();
    // The list may hold more icons than there are names; such a row shows its icon alone.
    if (index.row() < static_cast<int>(names.size())) {
      painter->setPen(selected ? option.palette.highlightedText().color()
                               : ui::ColorFromRef(ui::clNavy));
      const QRect text(r.left() + 36, r.top() + 9, r.width() - 36, r.height() - 9);
      painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, names[index.row()]);
    }
  }

  // The view treats the rows as uniform, so one height must suit them all.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(200, kRowHeight);
  }

 private:
  // A reference to the live list: after a replacement the next paint shows the new icon with no
  // change to the delegate.
  const ui::TIconList& icons_;
};

}  // namespace

// The position of a name is its icon number, so the order must stay in step with the icon list.
const std::array<const char*, ui::TIconList::kEventIconCount>& IconNames() {
  static const std::array<const char*, ui::TIconList::kEventIconCount> names = {
      "Anniversary",      "Birthday",
      "Annual A",         "Annual B",
      "Annual C",         "Monthly",
      "4 Weeks",          "Federal Holiday",
      "New Year's Day",   "St Valentine's Day",
      "St Patrick's Day", "Easter",
      "Mother's Day",     "Flag Day",
      "Father's Day",     "Independence Day",
      "Halloween",        "Thanksgiving",
      "Christmas",        "Victoria Day",
      "Canadian Holiday", "September 11, 2001",
  };
  return names;
}

QImage LoadNewGraphic(const std::string& path, TPictureKind kind) {
  switch (kind) {
    case TPictureKind::Icon:
      return ReadWithQt(path, "ico", true);
    case TPictureKind::Bitmap:
      return Stretched(ReadWithQt(path, "bmp", false));
    case TPictureKind::Jpeg:
      return Stretched(ui::ReadJpeg(path));
  }
  // Reached by a value outside the enumeration, which a cast from an integer can produce.
  throw ui::EImageFileError("Unknown picture kind");
}

// Works on a copy, so an exception from the change or the write leaves the caller's list as it
// was; the final move happens after the file is stored.
void ReplaceIcon(ui::TIconList& icons, int index, const QImage& picture, const std::string& path) {
  ui::TIconList changed = icons;
  changed.Replace(index, picture);
  ui::WriteIconFile(changed, path);
  icons = std::move(changed);
}

// Builds the controls but leaves the list empty; FormActivate fills it.
TFormSelicon::TFormSelicon(ui::TIconList& icons, std::string program_folder,
                           std::function<void()> on_replaced, QWidget* parent)
    : QDialog(parent),
      icons_(icons),
      program_folder_(std::move(program_folder)),
      on_replaced_(std::move(on_replaced)) {
  setObjectName("FormSelicon");
  setWindowTitle("Import Event Graphics");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(421, 522);
  AddHelpKey(this, kIconsWindowHelpContext);

  Panel2 = new QWidget(this);
  Panel2->setGeometry(0, 0, 421, 41);
  BtnOpen =
      ui::MakeButton<QPushButton>(Panel2, "Open", "Select  Graphic File", QRect(8, 8, 80, 26));
  connect(BtnOpen, &QPushButton::clicked, this, &TFormSelicon::BtnOpenClick);
  BtnSave = ui::MakeButton<QPushButton>(Panel2, "Save", "Save New Graphic", QRect(94, 8, 80, 26));
  // There is nothing to save until BtnOpenClick has decoded a picture.
  BtnSave->setEnabled(false);
  connect(BtnSave, &QPushButton::clicked, this, &TFormSelicon::SaveBtnClick);
  BtnDelete = ui::MakeButton<QPushButton>(Panel2, "Restore", "Restore Default Icons",
                                          QRect(180, 8, 80, 26));
  connect(BtnDelete, &QPushButton::clicked, this, &TFormSelicon::DefBtnClick);
  SBtnExit = ui::MakeButton<QPushButton>(Panel2, "Close", "Close", QRect(333, 8, 80, 26));
  connect(SBtnExit, &QPushButton::clicked, this, &TFormSelicon::SBtnExitClick);
  auto* line = new QFrame(this);
  line->setGeometry(0, 40, 421, 2);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  auto* current = new QLabel("Current Icons", this);
  current->setGeometry(10, 48, 200, 18);
  current->setFont(ArialPoints(9, true));
  SetTextColor(current, ui::clNavy);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setGeometry(10, 68, 230, 444);
  ListBox1->setFont(ArialPoints(9));
  // The view does not take ownership of a delegate, so the list box is made its parent and deletes
  // it.
  ListBox1->setItemDelegate(new TIconRowDelegate(icons_, ListBox1));
  ListBox1->setUniformItemSizes(true);
  SetBackground(ListBox1->viewport(), Qt::white);

  auto* fresh = new QLabel("New Graphic", this);
  fresh->setGeometry(262, 48, 140, 18);
  fresh->setFont(ArialPoints(9, true));
  SetTextColor(fresh, ui::clNavy);
  auto* well = new QFrame(this);
  well->setGeometry(262, 68, 40, 40);
  well->setFrameShape(QFrame::Panel);
  well->setFrameShadow(QFrame::Sunken);
  Image1 = new QLabel(well);
  Image1->setObjectName("Image1");
  Image1->setGeometry(3, 3, 34, 34);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Label4 = new QLabel(this);
  Label4->setGeometry(246, 124, 168, 112);
  Label4->setFont(ArialPoints(8));
  Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label4->setFrameShape(QFrame::Box);
  SetBackground(Label4, ui::ColorFromRef(ui::clInfoBk));
  Label4->setText(
      "\n   1. Select current icon.\n   2. Select new icon, bitmap or \n      JPEG file. \n"
      "   3. Click Save.\n   F1 for  more help.");
}

TFormSelicon::~TFormSelicon() = default;

std::string TFormSelicon::IconFilePath() const {
  return JoinPath(program_folder_, ui::kIconFileName);
}

// Clearing the list drops the current row, so its number is remembered and set again if it still
// exists.
void TFormSelicon::FormActivate() {
  const int selected = ListBox1->currentRow();
  ListBox1->clear();
  // The row's text is its icon number for the delegate; the name it paints
  // is the row's accessible text, so that readers of the screen get it too.
  const auto& names = IconNames();
  for (int i = 0; i < icons_.Count(); ++i) {
    ListBox1->addItem(QString::number(i));
    if (i < static_cast<int>(names.size()))
      ListBox1->item(i)->setData(Qt::AccessibleTextRole, QString(names[i]));
  }
  if (selected >= 0 && selected < ListBox1->count()) ListBox1->setCurrentRow(selected);
}

void TFormSelicon::BtnOpenClick() {
  ui::TFileRequest request;
  request.filters = {{"Icons", {"*.ico"}}, {"Bitmaps", {"*.bmp"}}, {"JPEG", {"*.jpg"}}};
  request.must_exist = true;
  const std::optional<ui::TFileAnswer> answer = ui::Dialogs().OpenFile(request);
  if (!answer) return;
  // The filters stand in the order of TPictureKind, so the index can be cast to it; an index of 5
  // would be taken as 2, JPEG.
  const int filter = std::clamp(answer->filter_index, 0, 2);
  QImage picture;
  try {
    const ui::TWaitCursor wait;
    picture = LoadNewGraphic(answer->path, static_cast<TPictureKind>(filter));
  } catch (const ui::EImageFileError& e) {
    ui::Dialogs().ShowMessage("The picture " + answer->path + " cannot be used: " + e.what());
    return;
  }
  // Assigned after decoding succeeded, so a cancelled or failed choice keeps the earlier picture
  // ready to save.
  new_graphic_ = std::move(picture);
  Image1->setPixmap(QPixmap::fromImage(new_graphic_));
  BtnSave->setEnabled(true);
}

void TFormSelicon::SaveBtnClick() {
  const int n = ListBox1->currentRow();
  // A row can be current without being selected, for example after a Ctrl+click took the selection
  // away.
  if (n < 0 || ListBox1->currentItem() == nullptr || !ListBox1->currentItem()->isSelected()) {
    ui::Dialogs().ShowMessage("Please select icon to be replaced.");
    return;
  }
  if (new_graphic_.isNull()) return;
  try {
    const ui::TWaitCursor wait;
    ReplaceIcon(icons_, n, new_graphic_, IconFilePath());
  } catch (const std::exception& e) {
    ui::Dialogs().ShowMessage(std::string("The icon was not replaced: ") + e.what());
    return;
  }
  // Rebuilds the rows and keeps the selection. new_graphic_ stays too, so the same picture can be
  // saved over another icon next.
  FormActivate();
  if (on_replaced_) on_replaced_();
}

// Removes the file but leaves the list in memory alone, which is why the message speaks of a
// restart.
void TFormSelicon::DefBtnClick() {
  const int answer = MessageDlgCaption(
      "Restoring Default Icons",
      "Click OK to restore default Icons. You will have restart the program for this change "
      "to become effective.",
      ui::mtInformation, 0, ui::mbOKCancel);
  if (answer == ui::mrCancel) return;
  const std::string path = IconFilePath();
  // A file that does not exist is no failure, since the built-in icons are then already what the
  // next start loads.
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    // Copied at once, because later library calls may change errno.
    const std::string reason = std::strerror(errno);
    ui::Dialogs().ShowMessage("The file " + path + " could not be removed: " + reason);
  }
}

void TFormSelicon::SBtnExitClick() {
  close();
}

void ShowEventIcons(ui::TIconList& icons, const std::string& program_folder,
                    std::function<void()> redraw, QWidget* parent) {
  TFormSelicon window(icons, program_folder, std::move(redraw), parent);
  // Called by hand, since the constructor leaves the list empty.
  window.FormActivate();
  CenterOnWorkArea(&window);
  window.exec();
}

}  // namespace vellora::app
