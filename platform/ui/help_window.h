// The program's help: a browser window over installed HTML pages, one page
// per help context (the calendar's windows and dialogs name theirs), with an
// index page and a default page. Behind a seam so that tests see which page
// a command asked for.
//
// The real service keeps one help window, made on first use and reused; it is
// not modal. Links between help pages open in that window; http, https and
// mailto links go to the desktop through the ShellOpener seam; any other link
// (another folder, another scheme) is not followed.
// Who may call: the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "platform/ui/seam.h"

class QTextBrowser;
class QWidget;

namespace vellora::ui {

class HelpService {
 public:
  virtual ~HelpService();
  // The page of help context; the default page when the context has none.
  virtual void ShowContext(int context) = 0;
  // The index, positioned at key when given.
  virtual void ShowIndex(const std::string& key) = 0;
  // The default (contents) page.
  virtual void ShowDefault() = 0;
  // Closes every help window.
  virtual void CloseAll() = 0;
};

// The page file (relative to the help folder) that a context opens, or ""
// when the context has no page of its own.
std::string HelpPageForContext(int context);

// Every context that has a page of its own, ascending.
const std::vector<int>& HelpContexts();

// The default (contents) page and the keyword index, relative to the folder.
inline constexpr const char* kHelpDefaultPage = "index.html";
inline constexpr const char* kHelpIndexPage = "keyword_index.html";

// The folder the pages are read from: $VELLORA_HELP_DIR when set, else
// <folder of the running program>/../share/vellora/help when that exists (an
// installed program), else the source tree's resources/help.
std::string HelpFolder();

// The real service (the seam's default). Tests may make their own to look at
// the window it shows.
class TQtHelpService : public HelpService {
 public:
  TQtHelpService();
  ~TQtHelpService() override;
  TQtHelpService(const TQtHelpService&) = delete;
  TQtHelpService& operator=(const TQtHelpService&) = delete;

  void ShowContext(int context) override;
  void ShowIndex(const std::string& key) override;
  void ShowDefault() override;
  void CloseAll() override;

  // The help window and its browser while one exists (shown or hidden by the
  // user), else null.
  QWidget* Window() const;
  QTextBrowser* Browser() const;

 private:
  // Shows the window (made when needed) with page, a file in HelpFolder();
  // the default page when page is missing. Returns the browser.
  QTextBrowser* ShowPage(const std::string& page);

  // Makes the window the active modal dialog's own while one is open.
  void AttachToModalWindow();
  // Moves the window under owner (null: a window of its own), in place.
  void Reparent(QWidget* owner);

  // Frees the window from its dialog when that dialog is hidden.
  class TRelease : public QObject {
   public:
    explicit TRelease(TQtHelpService& service) : service_(service) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    TQtHelpService& service_;
  };

  QPointer<QWidget> window_;
  QPointer<QTextBrowser> browser_;
  QPointer<QWidget> owner_;  // the dialog the window belongs to, if any
  TRelease release_;
};

using HelpSeam = TSeam<HelpService>;
inline HelpService& Help() {
  return HelpSeam::Current();
}

}  // namespace vellora::ui
