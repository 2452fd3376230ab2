#include "app/windows/month_picture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/units/message_dlg.h"
#include "platform/os/whole_file.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/jpeg_image.h"
#include "platform/ui/shell_opener.h"
#include "platform/ui/ui_guards.h"

namespace vellora::app {
namespace {

constexpr int kJpegQuality = 90;

std::string& KeptFolder() {
  static std::string folder;
  return folder;
}

// The picture of the previous save or mail is no longer needed.
void DropKeptPicture() {
  if (KeptFolder().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(KeptFolder(), ignored);
  KeptFolder().clear();
}

// A fresh folder only this user can enter; the program removes it at its
// exit at the latest.
std::string MakePrivateFolder() {
  static const bool cleanup_registered = [] {
    std::atexit([] { DropKeptPicture(); });
    return true;
  }();
  (void)cleanup_registered;
  std::string pattern = QDir::tempPath().toStdString() + "/vellora-picture-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("Could not make a temporary folder in " +
                             QDir::tempPath().toStdString());
  }
  return buffer.data();
}

enum class TPictureFormat { Jpeg, Bitmap };

// The format a name asks for by its extension; none when it names none of
// the two.
std::optional<TPictureFormat> FormatOfName(const std::string& path) {
  const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  if (suffix == QLatin1String("bmp")) return TPictureFormat::Bitmap;
  if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
    return TPictureFormat::Jpeg;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> BitmapBytes(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly) ||
      !image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP")) {
    throw std::runtime_error("The month could not be made a bitmap.");
  }
  return {data.begin(), data.end()};
}

void ShowError(const std::string& text) {
  MessageDlgCaption("", text, ui::mtError, 0, ui::mbOK);
}

}  // namespace

QImage GrabMonthPicture(QWidget* client, int top) {
  if (client == nullptr || top >= client->height()) return {};
  QImage image = client->grab(QRect(0, top, client->width(), client->height() - top)).toImage();
  image.setDevicePixelRatio(1.0);
  return image.convertToFormat(QImage::Format_RGB888);
}

TPictureSource MonthAreaPicture(QWidget* client, int top) {
  return [client, top] { return GrabMonthPicture(client, top); };
}

std::string MailSubject(const std::string& month_title) {
  return month_title + " Calendar";
}

const std::string& MailPictureFolder() {
  return KeptFolder();
}

void DropMailPicture() {
  DropKeptPicture();
}

void SaveAsBitmap1Click(const TPictureSource& picture) {
  DropKeptPicture();
  ui::TFileRequest request;
  request.caption = "Select Folder and Enter Bitmap Name";
  request.filters = {{"JPEG File", {"*.jpg"}}, {"Bitmap File", {"*.bmp"}}};
  request.default_ext = "jpg";
  request.help_context = 50;
  const std::optional<ui::TFileAnswer> answer = ui::Dialogs().SaveFile(request);
  if (!answer) return;
  try {
    ui::TWaitCursor wait;
    const QImage image = picture();
    if (image.isNull()) throw std::runtime_error("The month could not be pictured.");
    // The name decides the format when it names one; a name without an
    // extension gets the filter's.
    std::string path = answer->path;
    const TPictureFormat filter_format =
        answer->filter_index == 1 ? TPictureFormat::Bitmap : TPictureFormat::Jpeg;
    if (QFileInfo(QString::fromStdString(path)).suffix().isEmpty()) {
      path += filter_format == TPictureFormat::Bitmap ? ".bmp" : ".jpg";
    }
    const TPictureFormat format = FormatOfName(path).value_or(filter_format);
    const std::vector<std::uint8_t> bytes =
        format == TPictureFormat::Bitmap ? BitmapBytes(image) : ui::EncodeJpeg(image, kJpegQuality);
    // The name is the user's: nothing but a regular file there is replaced,
    // and a link is never written through.
    os::WriteFileAtomically(path, bytes, os::TTargetKind::UserFile);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void SendCalendarbyEMail1Click(const TPictureSource& picture, const std::string& month_title) {
  std::string attachment;
  try {
    ui::TWaitCursor wait;
    DropKeptPicture();
    const QImage image = picture();
    if (image.isNull()) throw std::runtime_error("The month could not be pictured.");
    KeptFolder() = MakePrivateFolder();
    attachment = KeptFolder() + "/calendar.jpg";
    ui::WriteJpeg(image, attachment, kJpegQuality);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  int result = 0;
  {
    ui::TWaitCursor wait;
    result = ui::Mail().SendMail(MailSubject(month_title), attachment);
  }
  if (result != 0) {
    // No mail program has the picture: nothing will read it.
    DropKeptPicture();
    MessageDlgCaption("", ui::MailErrorText(result), ui::mtError, 0, ui::mbOK);
  }
}

}  // namespace vellora::app
