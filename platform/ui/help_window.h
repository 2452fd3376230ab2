// The program's help: a browser window over installed HTML pages, one page
// per help context (the calendar's windows and dialogs name theirs), with an
// index page and a default page. Behind a seam so that tests see which page
// a command asked for.
// Who may call: the GUI thread.
#pragma once

#include <string>

#include "platform/ui/seam.h"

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

// The folder the pages are read from: $VELLORA_HELP_DIR when set, else the
// installed help folder.
std::string HelpFolder();

using HelpSeam = TSeam<HelpService>;
inline HelpService& Help() { return HelpSeam::Current(); }

}  // namespace vellora::ui
