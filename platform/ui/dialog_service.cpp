#include "platform/ui/dialog_service.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "platform/ui/font_color_dialog.h"
#include "platform/ui/help_window.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/qt_text.h"

namespace vellora::ui {
namespace {

std::string& TitleStore() {
  static std::string title;
  return title;
}

QPointer<QWidget>& ParentStore() {
  static QPointer<QWidget> parent;
  return parent;
}

// Message text wider than this wraps.
constexpr int kMaxTextWidth = 480;

struct TButtonSpec {
  TMsgDlgBtn bit;
  const char* caption;
  const char* name;
  int result;  // mrNone for Help, which does not close the dialog
};

// The order in which the buttons stand, left to right.
constexpr TButtonSpec kButtons[] = {
    {mbYes, "&Yes", "Yes", mrYes},
    {mbNo, "&No", "No", mrNo},
    {mbOK, "OK", "OK", mrOk},
    {mbCancel, "Cancel", "Cancel", mrCancel},
    {mbAbort, "&Abort", "Abort", mrAbort},
    {mbRetry, "&Retry", "Retry", mrRetry},
    {mbIgnore, "&Ignore", "Ignore", mrIgnore},
    {mbAll, "&All", "All", mrAll},
    {mbNoToAll, "N&o to All", "NoToAll", mrNoToAll},
    {mbYesToAll, "Yes to &All", "YesToAll", mrYesToAll},
    {mbHelp, "&Help", "Help", mrNone},
};

// The button Enter presses: OK, else Yes, else Retry.
TMsgDlgBtn DefaultButton(TMsgDlgButtons buttons) {
  if (buttons & mbOK) return mbOK;
  if (buttons & mbYes) return mbYes;
  return mbRetry;
}

std::optional<QStyle::StandardPixmap> IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QStyle::SP_MessageBoxWarning;
    case mtError:
      return QStyle::SP_MessageBoxCritical;
    case mtInformation:
      return QStyle::SP_MessageBoxInformation;
    case mtConfirmation:
      return QStyle::SP_MessageBoxQuestion;
    case mtCustom:
      break;
  }
  return std::nullopt;
}

// The window a dialog belongs to: the one the user is in. That is the modal
// window that holds the input (a dialog's own questions open above that
// dialog, not behind it at the main window), else the active window, else
// the window the program named, else none.
QWidget* ResolveParent() {
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
    return modal;
  }
  if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible() &&
                                                      active->windowType() != Qt::Popup &&
                                                      active->windowType() != Qt::ToolTip) {
    return active;
  }
  return DialogParent();
}

// Modal to the parent's window only, so that a help window opened from the
// dialog's Help button can be read while the dialog waits; modal to the
// whole application when there is no window to attach to. A dialog of a
// window that stays on top stays on top too: else a window manager may
// keep it under its own window.
void SetModality(QDialog& dialog) {
  QWidget* parent = dialog.parentWidget();
  dialog.setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  if (parent != nullptr && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
}

// A dialog on the heap whose parent may be destroyed while it runs (a timer
// closes a window under a message box) and takes the dialog with it; the
// guard notices, so the dialog is not freed twice.
template <class Dialog>
class TDialogHolder {
 public:
  explicit TDialogHolder(std::unique_ptr<Dialog> dialog)
      : dialog_(std::move(dialog)), guard_(dialog_.get()) {}
  ~TDialogHolder() {
    if (guard_.isNull()) (void)dialog_.release();
  }
  TDialogHolder(const TDialogHolder&) = delete;
  TDialogHolder& operator=(const TDialogHolder&) = delete;

  // Null once the dialog is gone.
  Dialog* get() const { return guard_.data(); }

 private:
  std::unique_ptr<Dialog> dialog_;
  QPointer<Dialog> guard_;
};

// The width a title bar needs to show caption whole: the caption in a bold
// face (the usual title font) and room for the frame's icon and buttons.
int TitleWidth(const QString& caption) {
  constexpr int kTitleBarExtras = 120;
  QFont font = QApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarExtras;
}

class TMessageDialog : public QDialog {
 public:
  TMessageDialog(const TMessageRequest& request, QWidget* parent)
      : QDialog(parent), escape_result_(MessageDlgEscapeResult(request.buttons)) {
    setObjectName(QStringLiteral("MessageDialog"));
    setWindowTitle(ToQ(request.caption.empty() ? ApplicationTitle() : request.caption));
    SetModality(*this);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    if (std::optional<QStyle::StandardPixmap> icon = IconOf(request.type)) {
      auto* image = new QLabel(this);
      image->setObjectName(QStringLiteral("Image"));
      const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
      image->setPixmap(style()->standardIcon(*icon, nullptr, this).pixmap(size, size));
      image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
      body->addWidget(image, 0, Qt::AlignTop);
    }
    // Message texts carry names, paths and user data: never read as markup.
    QString text = ToQ(request.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto* message = new QLabel(this);
    message->setObjectName(QStringLiteral("Message"));
    ShowPlainText(*message, text);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    int widest = 0;
    const QFontMetrics metrics(message->font());
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    message->setMinimumWidth(std::min(widest + 2, kMaxTextWidth));
    body->addWidget(message, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const TMsgDlgBtn default_button = DefaultButton(request.buttons);
    for (const TButtonSpec& spec : kButtons) {
      if ((request.buttons & spec.bit) == 0) continue;
      auto* button = new QPushButton(QString::fromUtf8(spec.caption), this);
      button->setObjectName(QString::fromUtf8(spec.name));
      button->setAutoDefault(false);
      if (spec.bit == default_button) {
        button->setDefault(true);
        button->setFocus();
      }
      if (spec.bit == mbHelp) {
        const int context = request.help_context;
        connect(button, &QPushButton::clicked, this, [context] { Help().ShowContext(context); });
      } else {
        const int result = spec.result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
      }
      row->addWidget(button);
    }
    row->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addSpacing(8);
    layout->addLayout(row);
    // A short message under a long caption: the box is as wide as its
    // caption, so that the title bar does not cut it.
    layout->addStrut(TitleWidth(windowTitle()));
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }

  // Esc and the close button both arrive here.
  void reject() override { done(escape_result_); }

 private:
  int escape_result_;
};

QString NameFilter(const TFileFilter& filter) {
  QStringList patterns;
  for (const std::string& p : filter.patterns) patterns << ToQ(p);
  return ToQ(filter.description) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
         QLatin1Char(')');
}

// The extension a name without one gets: the filter's own when it is one
// plain "*.ext" pattern (a bitmap chosen under the bitmap filter ends in
// .bmp, not in the default .jpg), else the request's default.
QString ExtensionFor(const TFileRequest& request, int filter_index) {
  if (filter_index >= 0 && static_cast<std::size_t>(filter_index) < request.filters.size()) {
    const std::vector<std::string>& patterns = request.filters[filter_index].patterns;
    if (patterns.size() == 1 && patterns[0].size() > 2 && patterns[0].compare(0, 2, "*.") == 0 &&
        patterns[0].find_first_of("*?[", 2) == std::string::npos) {
      return ToQ(patterns[0].substr(2));
    }
  }
  return ToQ(request.default_ext);
}

// Qt reads a typed name holding '"' as a list of quoted names, so "dbq\""
// comes back as the folder shown and "a\"b" as "b": a choice the user
// never made. Such a name is taken as typed, like any other; the rest keeps
// Qt's own handling.
class TChooserDialog : public QFileDialog {
 public:
  TChooserDialog(QWidget* parent, const QString& caption, const QString& folder = QString())
      : QFileDialog(parent, caption, folder) {}

  // The chosen path: the literal one when accept() took it, else Qt's.
  QString Chosen() const {
    if (!literal_.isEmpty()) return literal_;
    const QStringList chosen = selectedFiles();
    return chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).absoluteFilePath();
  }

  void accept() override {
    literal_.clear();
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = edit != nullptr ? edit->text() : QString();
    if (!typed.contains(QLatin1Char('"'))) {
      QFileDialog::accept();
      return;
    }
    const QFileInfo path(typed.startsWith(QLatin1Char('/')) ? typed
                                                            : directory().absoluteFilePath(typed));
    const bool folder_wanted = fileMode() == QFileDialog::Directory;
    const bool must_exist = folder_wanted || fileMode() == QFileDialog::ExistingFile;
    if ((folder_wanted && !path.isDir()) || (!folder_wanted && path.isDir()) ||
        (must_exist && !path.exists())) {
      const std::string what = folder_wanted ? "No folder " : "No file ";
      TMessageDialog box({windowTitle().toStdString(),
                          what + path.absoluteFilePath().toStdString() + ".", mtWarning, mbOK, 0},
                         this);
      box.exec();
      return;
    }
    literal_ = path.absoluteFilePath();
    QDialog::accept();
  }

 private:
  QString literal_;
};

class TQtDialogService : public DialogService {
 public:
  int MessageDlg(const TMessageRequest& request) override {
    TDialogHolder<TMessageDialog> dialog(
        std::make_unique<TMessageDialog>(request, ResolveParent()));
    const int result = dialog.get()->exec();
    return dialog.get() != nullptr ? result : MessageDlgEscapeResult(request.buttons);
  }

  void ShowMessage(const std::string& text) override {
    MessageDlg({ApplicationTitle(), text, mtCustom, mbOK, 0});
  }

  std::optional<TFileAnswer> OpenFile(const TFileRequest& request) override {
    return RunFileDialog(request, false);
  }

  std::optional<TFileAnswer> SaveFile(const TFileRequest& request) override {
    return RunFileDialog(request, true);
  }

  std::optional<std::string> ChooseFolder(const std::string& caption,
                                          const std::string& start_folder) override {
    TDialogHolder<TChooserDialog> holder(
        std::make_unique<TChooserDialog>(ResolveParent(), ToQ(caption), ToQ(start_folder)));
    TChooserDialog* dialog = holder.get();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    SetModality(*dialog);
    if (dialog->exec() != QDialog::Accepted || holder.get() == nullptr) return std::nullopt;
    const QString chosen = dialog->Chosen();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
  }

  std::optional<TFontChoice> ChooseFont(const TFontRequest& request) override {
    return ShowFontColorDialog(request, ResolveParent());
  }

 private:
  std::optional<TFileAnswer> RunFileDialog(const TFileRequest& request, bool save) {
    TDialogHolder<TChooserDialog> holder(
        std::make_unique<TChooserDialog>(ResolveParent(), ToQ(request.caption)));
    TChooserDialog* dialog = holder.get();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(!save && request.must_exist ? QFileDialog::ExistingFile
                                                    : QFileDialog::AnyFile);
    // The question comes below, once the name has its extension.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    SetModality(*dialog);
    QStringList filters;
    for (const TFileFilter& f : request.filters) filters << NameFilter(f);
    if (!filters.isEmpty()) {
      dialog->setNameFilters(filters);
      dialog->selectNameFilter(filters.value(
          std::clamp<int>(request.filter_index, 0, static_cast<int>(filters.size()) - 1)));
    }
    if (!request.folder.empty()) dialog->setDirectory(ToQ(request.folder));
    if (!request.file_name.empty()) dialog->selectFile(ToQ(request.file_name));

    for (;;) {
      if (dialog->exec() != QDialog::Accepted || holder.get() == nullptr) return std::nullopt;
      const QString chosen = dialog->Chosen();
      if (chosen.isEmpty()) return std::nullopt;
      const int filter_index = std::max<int>(0, filters.indexOf(dialog->selectedNameFilter()));
      QFileInfo file(chosen);
      const QString extension = ExtensionFor(request, filter_index);
      if (file.suffix().isEmpty() && !extension.isEmpty() && (save || !file.exists())) {
        file = QFileInfo(file.absoluteFilePath() + QLatin1Char('.') + extension);
      }
      if (save && request.overwrite_prompt && file.exists()) {
        const std::string question =
            file.fileName().toStdString() + " already exists.\nDo you want to replace it?";
        if (MessageDlg({request.caption, question, mtWarning, mbYes | mbNo, 0}) != mrYes) {
          if (holder.get() == nullptr) return std::nullopt;
          dialog->selectFile(file.fileName());
          continue;
        }
      }
      return TFileAnswer{file.absoluteFilePath().toStdString(), filter_index};
    }
  }
};

}  // namespace

DialogService::~DialogService() = default;

int MessageDlgEscapeResult(TMsgDlgButtons buttons) {
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  if (buttons & mbOK) return mrOk;
  return mrCancel;
}

DialogService& QtDialogService() {
  static TQtDialogService service;
  return service;
}

template <>
DialogService& TSeam<DialogService>::DefaultInstance() {
  return QtDialogService();
}

void SetApplicationTitle(const std::string& title) {
  TitleStore() = title;
}

const std::string& ApplicationTitle() {
  return TitleStore();
}

void SetDialogParent(QWidget* parent) {
  ParentStore() = parent;
}

QWidget* DialogParent() {
  return ParentStore().data();
}

}  // namespace vellora::ui
