// Log-on entries: the programs the desktop session starts when the user logs
// on ("Vellora Reminder", "Vellora Monitor"). Each entry is an XDG autostart
// file in $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset), named
// from the entry ("vellora-reminder.desktop"), with the command as a quoted
// Exec line that desktop-file-validate accepts.
//
// Contract: an entry is written whole or not at all (the session never
// starts half an entry), and every operation reports whether it succeeded;
// nothing fails silently.
// Who may call: the reminder settings (reminders.cpp, app_settings.cpp) and
// the windows that switch the reminders on and off, on the GUI thread.
#pragma once

#include <string>
#include <vector>

namespace vellora::ui {

class TAutostartEntries {
 public:
  // The autostart folder.
  static std::string Folder();
  // The file that holds entry name: its letters and digits in lower case,
  // every other character "-", then ".desktop".
  static std::string FilePath(const std::string& name);

  bool Exists(const std::string& name) const;
  // The command of the entry as its argument list; empty when there is none.
  std::vector<std::string> Command(const std::string& name) const;
  // Writes (atomically) an entry that runs argv[0] with the other arguments.
  // false and *error set when it could not be written.
  [[nodiscard]] bool Write(const std::string& name, const std::vector<std::string>& argv,
                           std::string* error);
  // Removes the entry; true when it is gone afterwards (also when missing).
  [[nodiscard]] bool Remove(const std::string& name, std::string* error);
};

}  // namespace vellora::ui
