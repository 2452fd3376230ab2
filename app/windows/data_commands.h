// The File menu's data-folder commands: New Database, Select Calendar
// Database, Data Backup, Data Restore, Set Data Backup Folder and the
// three repairs, and the folder chooser TFolderBrowse they use. They ask
// and report through the dialog seam; the file work is data_folder.h's.
//
// Contract:
//  * Each command holds a TRefreshPause while it runs, closes the tables
//    it works on and opens them again however it ends.
//  * A folder whose tables cannot be made or opened is reported and the
//    previous folder stays in use.
//  * Backup and restore ask before replacing files; a restore reloads the
//    event cache and redraws the month at once.
//  * The commands reach the main window only through TDataHost, which the
//    main window fills; tests fill it themselves.
// Who may call: the main window's menu handlers and tests; the GUI thread.
#pragma once

#include <functional>
#include <string>

#include "app/units/calendar_tables.h"
#include "platform/rtl/format_settings.h"

#include <QString>

#include "app/units/paths.h"

class QWidget;

namespace vellora::app {

// The folder chooser: Directory is shown first and, after a successful
// Execute, is the folder chosen; Title is the text above the folders.
class TFolderBrowse {
 public:
  std::string Directory;
  std::string Title;
  // True when a folder was chosen (then in Directory), false when cancelled.
  [[nodiscard]] bool Execute(QWidget* owner);
};

// The main window's chooser (FB1), kept for the program's run so the last
// folder is offered again.
TFolderBrowse& FB1();

// What the commands need of the main window.
struct TDataHost {
  TCalendarTables* tables = nullptr;
  std::string* database_path = nullptr;         // the folder in use
  std::string* stored_database_path = nullptr;  // written back at close
  std::string program_folder;
  std::string calendar_name = "Main";
  rtl::FormatSettings format_settings = rtl::UsFormatSettings();
  bool read_only = false;
  QWidget* owner = nullptr;
  std::function<void()> reload_events;  // frees and loads the event cache
  std::function<void()> redisplay;      // lays out, fills and repaints the month
  std::function<void(const std::string&)> set_caption;
};

// The "Backup Directory" setting; "~/Vellora Backup/" when never set.
std::string BackupDirectory();

void BtnNewClick(TDataHost& host);
void Open1Click(TDataHost& host);
void BackuptoFloppyDisk1Click(TDataHost& host);
void DataRestore1Click(TDataHost& host);
void SetDataBackupFolder1Click(TDataHost& host);
void Eventdatabase1Click(TDataHost& host);
void NotesDatabase1Click(TDataHost& host);
void GrayDayDatabase1Click(TDataHost& host);

}  // namespace vellora::app
