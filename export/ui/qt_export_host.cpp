/*
 * Answers the export core's requests with Qt dialogs, the clipboard and the desktop's xdg tools. A
 * viewer is found along a chain: file extension, MIME type, the desktop entry that xdg-mime names,
 * then the icon in that entry; a break in the early links means no viewer, while a missing entry
 * file or icon merely leaves the icon null. The viewer query and the opener are passed in, so a
 * caller can replace both. The host counts its busy cursors, and its destructor undoes them and
 * enables the owner again.
 */
#include "export/ui/qt_export_host.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include "platform/ui/dialog_service.h"
#include "platform/ui/wall_clock.h"

namespace vellora::exporter {

namespace {

// "Text files (*.txt)|*.txt|All Files (*.*)|*.*" as the dialog seam's
// filters: the description loses its pattern list, which the chooser adds.
std::vector<ui::TFileFilter> ParseFilter(const std::string& filter) {
  // Descriptions and pattern lists alternate: "Web (*.htm;*.html)|*.htm;*.html" becomes the
  // description "Web" with the two patterns "*.htm" and "*.html".
  const QStringList parts = QString::fromStdString(filter).split('|');
  std::vector<ui::TFileFilter> out;
  // Requiring a partner at i + 1 drops a last part without patterns, and an empty filter text
  // gives an empty list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    // The last parenthesis is the one searched for, so "Data (old) (*.csv)" keeps "Data (old)".
    const qsizetype open = description.lastIndexOf(" (");
    if (open > 0 && description.endsWith(')')) description.truncate(open);
    ui::TFileFilter f;
    f.description = description.toStdString();
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
      f.patterns.push_back(p.trimmed().toStdString());
    out.push_back(std::move(f));
  }
  return out;
}

// The Icon key of a desktop entry's main group; empty when there is none.
QString DesktopEntryIcon(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextStream in(&file);
  bool main_group = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith('[')) {
      // Any other group header switches the flag off, so the icon of an additional action in the
      // same entry is not taken for the program's own.
      main_group = line == "[Desktop Entry]";
    } else if (main_group && line.startsWith("Icon=")) {
      return line.mid(5).trimmed();
    }
  }
  return {};
}

}  // namespace

std::string MimeTypeOfExtension(const std::string& ext) {
  // With MatchExtension the name alone decides, so no file "x.htm" has to exist. Qt answers an
  // unknown extension with its default type, which is turned into an empty text here.
  const QMimeType type = QMimeDatabase().mimeTypeForFile("x." + QString::fromStdString(ext),
                                                         QMimeDatabase::MatchExtension);
  return type.isValid() && !type.isDefault() ? type.name().toStdString() : std::string();
}

std::optional<TViewer> XdgViewer(TExportType type) {
  // The clipboard has no program behind it, so the name stays empty and no process is started.
  if (type == TExportType::xClipboard) return TViewer{"", QIcon::fromTheme("edit-paste")};
  const std::string mime = MimeTypeOfExtension(FileExtension(type));
  if (mime.empty()) return std::nullopt;
  QProcess query;
  query.start("xdg-mime", {"query", "default", QString::fromStdString(mime)});
  // The wait blocks the calling thread for up to five seconds. A program that cannot be started
  // ends here as well, as no viewer.
  if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit ||
      query.exitCode() != 0) {
    query.kill();
    return std::nullopt;
  }
  const QString desktop_id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
  // The expected answer is the file name of a desktop entry; anything else counts as no registered
  // program.
  if (desktop_id.isEmpty() || !desktop_id.endsWith(".desktop")) return std::nullopt;
  TViewer viewer{desktop_id.toStdString(), QIcon()};
  const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop_id);
  const QString icon = entry.isEmpty() ? QString() : DesktopEntryIcon(entry);
  // The Icon key holds either an absolute path or the name of a theme icon.
  if (!icon.isEmpty()) viewer.Icon = icon.startsWith('/') ? QIcon(icon) : QIcon::fromTheme(icon);
  return viewer;
}

bool XdgOpenFile(const std::string& path) {
  // True means that xdg-open was started, not that a program has shown the file.
  return QProcess::startDetached("xdg-open", {QString::fromStdString(path)});
}

TQtExportHost::TQtExportHost(QWidget* owner, TViewerQuery viewers, TFileOpener opener,
                             std::string temp_base_dir)
    : owner_(owner),
      viewers_(std::move(viewers)),
      opener_(std::move(opener)),
      temp_files_(std::move(temp_base_dir)) {}

// Qt stacks override cursors, so each one set here needs its own restore. owner_ is a QPointer and
// reads as null if the widget was destroyed first.
TQtExportHost::~TQtExportHost() {
  while (busy_ > 0) SetBusyCursor(false);
  if (owner_) owner_->setEnabled(true);
}

std::optional<TFormatChoice> TQtExportHost::ChooseFormat(const TFormatChoiceRequest& request) {
  return RunExportChoice(request, viewers_, owner_);
}

std::optional<std::string> TQtExportHost::AskSaveFileName(const TSaveDialogRequest& request) {
  ui::TFileRequest r;
  r.caption = request.Title;
  r.default_ext = request.DefaultExt;
  r.filters = ParseFilter(request.Filter);
  r.overwrite_prompt = request.OverwritePrompt;
  const std::optional<ui::TFileAnswer> answer = ui::Dialogs().SaveFile(r);
  // No answer from the dialog is passed on as no file name.
  if (!answer) return std::nullopt;
  return answer->path;
}

void TQtExportHost::ShowMessage(TMessageKind kind, const std::string& text) {
  ui::TMessageRequest r;
  r.text = text;
  r.type = kind == TMessageKind::Error     ? ui::mtError
           : kind == TMessageKind::Warning ? ui::mtWarning
                                           : ui::mtInformation;
  r.buttons = ui::mbOK;
  ui::Dialogs().MessageDlg(r);
}

std::unique_ptr<TProgressWindow> TQtExportHost::CreateProgressWindow(
    const std::string& caption, const std::string& panel_text, const std::string& panel_format,
    int expected) {
  return std::make_unique<TProgressForm>(caption, panel_text, panel_format, expected, owner_);
}

void TQtExportHost::ProcessMessages() {
  QApplication::processEvents();
}

void TQtExportHost::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busy_;
  } else if (busy_ > 0) {
    QApplication::restoreOverrideCursor();
    --busy_;
  }
}

void TQtExportHost::SetOwnerEnabled(bool enabled) {
  if (owner_) owner_->setEnabled(enabled);
}

bool TQtExportHost::HasViewer(TExportType type) {
  // The clipboard is settled without a query. With the default XdgViewer, other types with a known
  // MIME type start a process on each call, so this is not a cheap test for a loop.
  return type == TExportType::xClipboard || (viewers_ && viewers_(type).has_value());
}

TOutputFile TQtExportHost::MakeTempFile(const std::string& ext) {
  return temp_files_.Create(ext);
}

bool TQtExportHost::OpenWithViewer(const std::string& path) {
  return opener_ && opener_(path);
}

void TQtExportHost::SetClipboardText(const std::string& utf8_text) {
  QApplication::clipboard()->setText(QString::fromStdString(utf8_text));
}

TDateTime TQtExportHost::Now() {
  return ui::WallClock().Now();
}

}  // namespace vellora::exporter
