// The per-user configuration folder of the desktop ($XDG_CONFIG_HOME, else
// ~/.config), read from the environment at every call so that a test can
// point it elsewhere. Used by the settings store and the log-on entries;
// internal to platform/ui.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vellora::ui::detail {

// Without a trailing "/". A relative $XDG_CONFIG_HOME is ignored, as the
// base-directory rules require; without $HOME the user's home from the
// password database is used.
inline std::string XdgConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string dir;
  if (xdg != nullptr && xdg[0] == '/') {
    dir = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == 0) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
    }
    dir = std::string(home) + "/.config";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace vellora::ui::detail
