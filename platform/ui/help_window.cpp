#include "platform/ui/help_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/ui/dialog_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/resource_folder.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/shell_opener.h"

namespace vellora::ui {
namespace {

struct TContextPage {
  int context;
  const char* page;
};

// The calendar's windows and dialogs name these contexts.
constexpr TContextPage kContextPages[] = {
    {10, "main_window.html"},  {50, "save_as_graphic.html"},  {60, "event_editor.html"},
    {100, "holidays.html"},    {110, "reminder_viewer.html"}, {140, "alternate_calendars.html"},
    {150, "event_icons.html"}, {170, "print_preview.html"},   {180, "notes.html"},
    {185, "almanac.html"},     {188, "repair_database.html"}, {240, "database_errors.html"},
};

// An existing file of the help folder, or empty.
QString PagePath(const std::string& page) {
  if (page.empty()) return {};
  const QFileInfo file(QDir(ToQ(HelpFolder())).filePath(ToQ(page)));
  return file.isFile() ? file.absoluteFilePath() : QString();
}

// Whether a link target lies in the help folder: the browser reads nothing
// else, whatever a page links to.
bool InHelpFolder(const QString& path) {
  const QString folder = QDir(ToQ(HelpFolder())).canonicalPath();
  const QString file = QFileInfo(path).canonicalFilePath();
  return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

// The help window's usual client size.
constexpr int kHelpWidth = 660;
constexpr int kHelpHeight = 560;

QString WindowTitle(const QString& page_title) {
  QString title = ApplicationTitle().empty() ? QStringLiteral("Help")
                                             : ToQ(ApplicationTitle()) + QStringLiteral(" Help");
  if (!page_title.isEmpty()) title += QStringLiteral(" - ") + page_title;
  return title;
}

class THelpWindow : public QWidget {
 public:
  THelpWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(WindowTitle({}));
    resize(kHelpWidth, kHelpHeight);

    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    auto* index = new QPushButton(QStringLiteral("&Index"), this);
    auto* back = new QPushButton(QStringLiteral("&Back"), this);
    auto* forward = new QPushButton(QStringLiteral("&Forward"), this);
    back->setEnabled(false);
    forward->setEnabled(false);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);

    auto* row = new QHBoxLayout;
    for (QPushButton* b : {contents, index, back, forward}) {
      b->setAutoDefault(false);
      row->addWidget(b);
    }
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(browser_, 1);

    connect(contents, &QPushButton::clicked, this, [this] { Load(kHelpDefaultPage); });
    connect(index, &QPushButton::clicked, this, [this] { Load(kHelpIndexPage); });
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::anchorClicked, this, &THelpWindow::Follow);
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(WindowTitle(browser_->documentTitle())); });
  }

  QTextBrowser* Browser() const { return browser_; }

  // Shows page, or the default page when page is missing, or a notice when
  // the pages are not there at all.
  void Load(const std::string& page) {
    QString path = PagePath(page);
    if (path.isEmpty()) path = PagePath(kHelpDefaultPage);
    if (path.isEmpty()) {
      browser_->setPlainText(QStringLiteral("The help pages were not found in ") +
                             ToQ(HelpFolder()) + QLatin1Char('.'));
      return;
    }
    browser_->setSource(QUrl::fromLocalFile(path));
  }

 private:
  void Follow(const QUrl& link) {
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto")) {
      std::string error;
      if (!Shell().OpenUrl(link.toString(QUrl::FullyEncoded).toStdString(), &error)) {
        Dialogs().MessageDlg({"", "The link could not be opened.\n" + error, mtWarning, mbOK, 0});
      }
      return;
    }
    const QUrl target = browser_->source().resolved(link);
    if (target.isLocalFile() && InHelpFolder(target.toLocalFile())) browser_->setSource(target);
  }

  QTextBrowser* browser_;
};

// A window that opens: its usual size where the work area has room for it
// with its frame, else as much as there is; over the window the user is in
// (or in the middle of the work area), and with its frame inside the work
// area, so that nothing of it is under the screen's edge.
void PlaceOnScreen(QWidget& window) {
  const QRect work = Screen().WorkArea();
  if (!work.isValid()) return;
  const QRect room = work.adjusted(kFrameBorder, kFrameTitleBar, -kFrameBorder, -kFrameBorder);
  const QSize size = QSize(kHelpWidth, kHelpHeight).boundedTo(room.size());
  QWidget* over = window.parentWidget() != nullptr ? window.parentWidget()->window()
                                                   : QApplication::activeWindow();
  if (over == &window) over = nullptr;
  const QPoint centre = over != nullptr ? over->geometry().center() : room.center();
  QRect placed(QPoint(0, 0), size);
  placed.moveCenter(centre);
  placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() + 1 - size.width()));
  placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() + 1 - size.height()));
  window.setGeometry(placed);
}

}  // namespace

HelpService::~HelpService() = default;

std::string HelpPageForContext(int context) {
  for (const TContextPage& p : kContextPages) {
    if (p.context == context) return p.page;
  }
  return {};
}

const std::vector<int>& HelpContexts() {
  static const std::vector<int> contexts = [] {
    std::vector<int> all;
    for (const TContextPage& p : kContextPages) all.push_back(p.context);
    return all;
  }();
  return contexts;
}

std::string HelpFolder() {
  if (const char* folder = std::getenv("VELLORA_HELP_DIR"); folder != nullptr && *folder != '\0') {
    return folder;
  }
  if (std::string found = FindResourceFolder("help"); !found.empty()) return found;
  return SourceResourceFolder("help");
}

TQtHelpService::TQtHelpService() : release_(*this) {}

TQtHelpService::~TQtHelpService() {
  // The window is a top-level widget of ours; once the application object is
  // gone (the default service dies after main returns) it must be left alone.
  if (window_ != nullptr && QCoreApplication::instance() != nullptr) delete window_.data();
}

QWidget* TQtHelpService::Window() const {
  return window_.data();
}

QTextBrowser* TQtHelpService::Browser() const {
  return browser_.data();
}

QTextBrowser* TQtHelpService::ShowPage(const std::string& page) {
  if (window_ == nullptr) {
    // Owned by this service: deleted by CloseAll and the destructor.
    auto* window = new THelpWindow;
    window_ = window;
    browser_ = window->Browser();
  }
  static_cast<THelpWindow*>(window_.data())->Load(page);
  const bool was_shown = window_->isVisible();
  AttachToModalWindow();
  if (!was_shown) PlaceOnScreen(*window_);
  window_->show();
  window_->raise();
  window_->activateWindow();
  return browser_.data();
}

// A modal dialog blocks every window that is not its own, and a window
// manager keeps it above them: help asked for from a dialog would open out
// of reach behind it. While a modal dialog holds the input, the help window
// is that dialog's own window (above it, and not blocked); when the dialog
// goes, the help window stands alone again where it was.
void TQtHelpService::AttachToModalWindow() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && (!modal->isVisible() || modal == window_)) modal = nullptr;
  if (window_->parentWidget() == modal) return;
  if (owner_ != nullptr) owner_->removeEventFilter(&release_);
  Reparent(modal);
  owner_ = modal;
  if (modal != nullptr) modal->installEventFilter(&release_);
}

void TQtHelpService::Reparent(QWidget* owner) {
  const bool visible = window_->isVisible();
  const QPoint place = window_->pos();
  // A dialog's own window is a dialog to the window system, which then
  // keeps it above its owner; alone it is a plain window again.
  Qt::WindowFlags flags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
  flags |= owner != nullptr ? Qt::Dialog : Qt::Window;
  if (owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    flags |= Qt::WindowStaysOnTopHint;
  }
  window_->setParent(owner, flags);
  window_->move(place);
  if (visible) window_->show();
}

bool TQtHelpService::TRelease::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && watched == service_.owner_.data() &&
      service_.window_ != nullptr && service_.window_->parentWidget() == watched) {
    watched->removeEventFilter(this);
    service_.owner_ = nullptr;
    service_.Reparent(nullptr);
  }
  return false;
}

void TQtHelpService::ShowContext(int context) {
  ShowPage(HelpPageForContext(context));
}

void TQtHelpService::ShowIndex(const std::string& key) {
  QTextBrowser* browser = ShowPage(kHelpIndexPage);
  if (key.empty()) return;
  browser->moveCursor(QTextCursor::Start);
  browser->find(ToQ(key));
}

void TQtHelpService::ShowDefault() {
  ShowPage(kHelpDefaultPage);
}

void TQtHelpService::CloseAll() {
  if (window_ == nullptr) return;
  delete window_.data();
}

template <>
HelpService& TSeam<HelpService>::DefaultInstance() {
  static TQtHelpService service;
  return service;
}

}  // namespace vellora::ui
