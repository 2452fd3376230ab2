/*
 * Carries out the commands on the calendar's data: new database, open, backup, restore, choice of
 * the backup folder and repair of a table. They share a TDataHost, which gives them the tables,
 * the current folder and the callbacks that reload and redraw. New and open end in SwitchFolder,
 * which falls back to the previous folder; backup and restore go through CopyWithTablesClosed.
 * Refreshing is paused while a command works on the tables, since they may be closed at that time.
 */
#include "app/windows/data_commands.h"

#include <QString>
#include <QWidget>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/units/calendar_list.h"
#include "app/units/data_folder.h"
#include "app/units/message_dlg.h"
#include "app/units/paths.h"
#include "app/units/refresh_guard.h"
#include "app/units/window_captions.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/ui_guards.h"

namespace vellora::app {
namespace fs = std::filesystem;

namespace {

// BackupDirectory reads this key and SetDataBackupFolder1Click writes it; under another name,
// folders already chosen would no longer be found.
constexpr const char* kBackupDirectoryValue = "Backup Directory";

struct TTableTexts {
  TCalendarTable which;
  const char* create_failure;
  const char* read_failure;
};

// OpenTables opens the tables in this order, and TextsOf falls back to the first row, so the array
// must not be empty.
constexpr TTableTexts kTableTexts[] = {
    {TCalendarTable::Event, "Table create failure", "Database read failure"},
    {TCalendarTable::Notes, "Notes table create failure", "Notes database read failure"},
    {TCalendarTable::Gray, "Gray day table create failure", "Gray Day database read failure"},
};

const TTableTexts& TextsOf(TCalendarTable which) {
  for (const TTableTexts& texts : kTableTexts) {
    if (texts.which == which) return texts;
  }
  return kTableTexts[0];
}

// Compares byte by byte, so "EVENT.DAT" equals "event.dat". The casts are needed because tolower
// is undefined for negative char values.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Opens one table of folder; a failure is shown with its text.
bool OpenOneTable(TDataHost& host, TCalendarTable which, const std::string& folder, bool make) {
  engine::TKovrinTable& table = host.tables->Table(which);
  // Tested before anything is made or opened, so a refused file is left alone even when make is
  // set.
  if (const std::optional<std::string> refused = RefusedTableFile(folder, which)) {
    MessageDlgCaption("", RefusedTableFileMessage(*refused), ui::mtError, 0, ui::mbOK);
    return false;
  }
  // A failed create does not end the function: the open below is still tried and alone decides the
  // result. The user may therefore see the create message followed by the read message.
  if (make) {
    try {
      MakeCalendarTable(table, which, folder);
    } catch (const std::exception&) {
      ui::Dialogs().ShowMessage(TextsOf(which).create_failure);
    }
  }
  try {
    TCalendarOpenOptions options;
    options.folder = folder;
    options.calendar_name = host.calendar_name;
    options.read_only = host.read_only;
    options.format_settings = host.format_settings;
    OpenCalendarTable(table, which, options);
    return true;
  } catch (const std::exception&) {
    ui::Dialogs().ShowMessage(TextsOf(which).read_failure);
    return false;
  }
}

// Reopening the folder in use tries every table; a new folder is given up
// at its first failure (the previous one is then opened again).
bool OpenTables(TDataHost& host, const std::string& folder, bool make, bool stop_at_failure) {
  bool all = true;
  for (const TTableTexts& texts : kTableTexts) {
    // The call stands left of && so that it runs even when all is already false. The other way
    // round, one failure would skip the remaining tables when the current folder is reopened.
    all = OpenOneTable(host, texts.which, folder, make) && all;
    if (!all && stop_at_failure) return false;
  }
  return all;
}

bool ReopenTables(TDataHost& host) {
  return OpenTables(host, *host.database_path, false, false);
}

// The month and the cache from the tables as they are now.
void Reload(TDataHost& host) {
  // The events are read again before the redraw, which would otherwise show the old ones. Either
  // callback may be empty.
  if (host.reload_events) host.reload_events();
  if (host.redisplay) host.redisplay();
}

// Moves the program to folder's tables; when they cannot be made or opened
// the previous folder's tables are opened again and stay in use.
void SwitchFolder(TDataHost& host, const std::string& folder, bool make) {
  // A copy, because the folder is still needed after the tables are closed and a new one has been
  // tried. Both paths of the host change only once every table has opened.
  const std::string previous = *host.database_path;
  host.tables->CloseAll();
  if (OpenTables(host, folder, make, true)) {
    *host.database_path = folder;
    *host.stored_database_path = folder;
  } else {
    // Tables opened before the failure belong to the new folder: if Event opens and Notes fails,
    // Event must be closed before the previous folder returns. The result of reopening is not
    // used, as each failure has been shown by then.
    host.tables->CloseAll();
    OpenTables(host, previous, false, false);
  }
  // Done after success and fallback alike, since the tables were reopened in both cases. The
  // caption set next also replaces the one Open1Click shows while connecting.
  Reload(host);
  if (host.set_caption)
    host.set_caption(MainWindowCaption(*host.database_path, host.calendar_name));
}

// The program folder's calendar list, copied beside the tables of folder.
void CopyCalendarList(const TDataHost& host, const std::string& folder) {
  const TCalendarListFiles files = CalendarListFiles(host.program_folder, folder, false);
  // Nothing is copied in network mode, within one folder or without a program list. A failed copy
  // is shown but does not stop the command that asked for it.
  if (files.Network || files.SameFolder || !os::FileExists(files.ProgramList)) return;
  try {
    WriteCalendarList(files.DataList, ReadCalendarList(files.ProgramList));
  } catch (const std::exception& e) {
    ui::Dialogs().ShowMessage(e.what());
  }
}

// Handed to CopyBackupSet as its question about existing files. Any answer but Yes counts as a
// refusal.
bool ConfirmReplace(const std::vector<std::string>& existing) {
  std::string text = "These files will be replaced:\n";
  for (const std::string& path : existing) text += path + "\n";
  text += "Replace them?";
  return MessageDlgCaption("Confirm File Replace", text, ui::mtConfirmation, 0,
                           ui::mbYes | ui::mbNo) == ui::mrYes;
}

void ReportInUse(const char* caption) {
  MessageDlgCaption(caption, kInUseText, ui::mtWarning, 0, ui::mbOK);
}

void Report(const TDataOutcome& outcome, const char* in_use_caption,
            const char* failed_caption = "") {
  // Done and Cancelled stay silent: success is announced by the callers, and a cancelled copy was
  // the user's own choice.
  switch (outcome.status) {
    case TDataStatus::Done:
    case TDataStatus::Cancelled:
      break;
    case TDataStatus::InUse:
      ReportInUse(in_use_caption);
      break;
    case TDataStatus::Failed:
      MessageDlgCaption(failed_caption, outcome.message, ui::mtError, 0, ui::mbOK);
      break;
  }
}

// Backup and restore: our tables are closed for the copy and opened again
// however it ends; a restore reloads the month at once.
void CopyWithTablesClosed(TDataHost& host, const TBackupPlan& plan, bool reload,
                          const char* in_use_caption) {
  // The tables are open again before any message appears, so the program has its data behind the
  // dialog. Backup passes reload as false because it only reads the data folder.
  host.tables->CloseAll();
  const TDataOutcome outcome = CopyBackupSet(plan, ConfirmReplace);
  ReopenTables(host);
  if (reload) Reload(host);
  if (outcome.Ok()) {
    ui::Dialogs().ShowMessage("Operation Complete.");
  } else {
    Report(outcome, in_use_caption);
  }
}

// Two names of one folder (a link, a trailing separator, "..") are the
// same folder: its files would be copied onto themselves or overwritten
// while open.
bool SameFolder(const std::string& a, const std::string& b) {
  // Compares what the paths lead to on disk, not their spelling. If that cannot be found out, for
  // example because a folder does not exist, the answer is false and the folders count as
  // different.
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

void ReportSameFolder(const char* caption, const std::string& folder) {
  MessageDlgCaption(caption,
                    "The backup folder is the data folder itself: " + folder +
                        "\n\nChoose another backup folder with File > Set Data Backup Folder.",
                    ui::mtWarning, 0, ui::mbOK);
}

bool MakeFolder(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  // The error code decides, not the return value, because create_directories also returns false
  // when the folder already exists.
  if (!error) return true;
  MessageDlgCaption("", "Could not make the folder " + folder + ": " + error.message(), ui::mtError,
                    0, ui::mbOK);
  return false;
}

void RepairCommand(TDataHost& host, TCalendarTable which, const char* what) {
  if (MessageDlgCaption("Confirmation Request",
                        std::string("Repairing ") + what + " database, please confirm.",
                        ui::mtConfirmation, 188, ui::mbYes | ui::mbNo | ui::mbHelp) != ui::mrYes) {
    return;
  }
  TRefreshPause pause;
  TDataOutcome outcome;
  bool reopened = false;
  {
    // The inner block ends the wait cursor before any of the result messages is shown.
    ui::TWaitCursor wait;
    // The repair's outcome and the reopening are kept apart. The table is opened again even after
    // a failed repair, so that the calendar can go on with it if possible.
    outcome = RepairCalendarTable(host.tables->Table(which), which, *host.database_path);
    reopened = OpenOneTable(host, which, *host.database_path, false);
  }
  // A table that does not open again (its failure was shown) is no repair
  // that ended well.
  if (outcome.Ok() && reopened) {
    if (which == TCalendarTable::Event) Reload(host);
    // Like backup and restore, a repair that ended well says so.
    ui::Dialogs().ShowMessage("Operation Complete.");
    return;
  }
  // When the repair went well but the table did not open, nothing is added here, as OpenOneTable
  // has already told the user.
  if (!outcome.Ok()) {
    Report(outcome, "Unable to repair, database in use by the network.", "Repair Failed");
  }
}

}  // namespace

bool TFolderBrowse::Execute(QWidget* /*owner*/) {
  const std::optional<std::string> chosen = ui::Dialogs().ChooseFolder(Title, Directory);
  // Cancelling or an empty answer leaves Directory as it was; a chosen folder is where the next
  // Execute starts unless the caller sets another.
  if (!chosen || chosen->empty()) return false;
  Directory = *chosen;
  return true;
}

// One object serves all callers and keeps its values between calls, so each caller sets Title
// before Execute.
TFolderBrowse& FB1() {
  static TFolderBrowse browse;
  return browse;
}

std::string BackupDirectory() {
  const char* home = std::getenv("HOME");
  // HOME may be unset, and a null pointer must not be turned into a string. The default is only
  // returned, not written to the settings.
  const std::string dflt = JoinPath(home != nullptr ? home : "", "Vellora Backup") + "/";
  const ui::TSettingsStore store;
  const std::string stored = store.ReadString(kBackupDirectoryValue, dflt);
  // The old default (a floppy drive) has no meaning here.
  if (stored.empty() || stored == "A:\\") return dflt;
  return stored;
}

void BtnNewClick(TDataHost& host) {
  TRefreshPause pause;
  TFolderBrowse& browse = FB1();
  browse.Directory = host.program_folder;
  browse.Title = "Select new database folder and click OK";
  if (!browse.Execute(host.owner)) return;
  const std::string folder = browse.Directory;
  // Must come before the overwrite question: a Yes there leads to ClearTables, which would then
  // clear the tables in use.
  if (SameFolder(folder, *host.database_path)) {
    MessageDlgCaption("Existing Database Selected",
                      "The tables in use are in this folder and are not overwritten: " + folder +
                          "\n\nChoose another folder for the new database.",
                      ui::mtWarning, 0, ui::mbOK);
    return;
  }
  const bool existing = os::FileExists(FileInFolder(folder, kEventTableName));
  if (existing &&
      MessageDlgCaption("Existing Database Selected", "Overwrite database files in " + folder + "?",
                        ui::mtWarning, 0, ui::mbOK | ui::mbCancel) != ui::mrOk) {
    return;
  }
  ui::TWaitCursor wait;
  if (existing) {
    host.tables->CloseAll();
    const TDataOutcome cleared = ClearTables(folder);
    if (!cleared.Ok()) {
      // Clearing failed, so the calendar stays with its current folder: its tables, closed above,
      // are opened and shown again before the failure is reported.
      ReopenTables(host);
      Reload(host);
      Report(cleared, "Existing Database Selected");
      return;
    }
  }
  CopyCalendarList(host, folder);
  SwitchFolder(host, folder, true);
}

void Open1Click(TDataHost& host) {
  TRefreshPause pause;
  ui::TFileRequest request;
  request.caption = "Select Calendar Database";
  request.folder = host.program_folder;
  request.default_ext = "dat";
  request.filters = {{"Calendar Data", {"event.dat"}}};
  request.must_exist = true;
  const std::optional<ui::TFileAnswer> answer = ui::Dialogs().OpenFile(request);
  if (!answer) return;
  const fs::path chosen(answer->path);
  // The dialog's answer may still name another file; that ends the command without a message. Case
  // is ignored, and from here on only the file's folder matters.
  if (!EqualsIgnoringCase(chosen.filename().string(), kEventTableName)) return;
  ui::TWaitCursor wait;
  if (host.set_caption) host.set_caption("Connecting To New Database");
  const std::string folder = chosen.parent_path().string();
  CopyCalendarList(host, folder);
  SwitchFolder(host, folder, false);
}

void BackuptoFloppyDisk1Click(TDataHost& host) {
  TRefreshPause pause;
  const std::string target = BackupDirectory();
  // The folder is made before the comparison, since SameFolder can only recognise folders that
  // exist.
  if (!MakeFolder(target)) return;
  if (SameFolder(target, *host.database_path)) {
    ReportSameFolder("Unable to back up", target);
    return;
  }
  TBackupPlan plan;
  plan.source_folder = *host.database_path;
  plan.target_folder = target;
  // The icons have their own pair of folders because they come from the program folder, not from
  // beside the tables. DataRestore1Click uses the same pairs the other way round.
  plan.icon_source_folder = host.program_folder;
  plan.icon_target_folder = target;
  CopyWithTablesClosed(host, plan, false, "Unable to back up, database in use by the network.");
}

void DataRestore1Click(TDataHost& host) {
  TRefreshPause pause;
  const std::string source = BackupDirectory();
  if (SameFolder(source, *host.database_path)) {
    ReportSameFolder("Unable to restore", source);
    return;
  }
  const TCalendarListFiles lists =
      CalendarListFiles(host.program_folder, *host.database_path, false);
  TBackupPlan plan;
  plan.source_folder = source;
  plan.target_folder = *host.database_path;
  plan.icon_source_folder = source;
  plan.icon_target_folder = host.program_folder;
  // Outside network mode the calendar list in use is the program folder's, so the restored list
  // has to go there too. An empty target in network mode leaves that folder's list out.
  plan.extra_list_target = lists.Network ? std::string() : host.program_folder;
  CopyWithTablesClosed(host, plan, true, "Unable to restore, database in use by the network.");
}

void SetDataBackupFolder1Click(TDataHost& host) {
  TRefreshPause pause;
  const std::string folder = BackupDirectory();
  if (MessageDlgCaption("Changing Databackup Drive",
                        "Databack destination is " + folder + ". To change this click OK.",
                        ui::mtConfirmation, 0, ui::mbOK | ui::mbCancel) != ui::mrOk) {
    return;
  }
  TFolderBrowse& browse = FB1();
  browse.Title = "Select Data Backup Drive/Folder and click OK";
  if (!browse.Execute(host.owner)) return;
  // Refused before it is stored. Backup and restore still compare the folders themselves, because
  // New or Open can later make the backup folder the data folder.
  if (SameFolder(browse.Directory, *host.database_path)) {
    MessageDlgCaption("Changing Databackup Drive",
                      "The backup folder cannot be the data folder itself: " + browse.Directory +
                          "\n\nThe backup folder stays " + folder + ".",
                      ui::mtWarning, 0, ui::mbOK);
    return;
  }
  try {
    ui::TSettingsStore store;
    store.WriteString(kBackupDirectoryValue, browse.Directory);
  } catch (const std::exception& e) {
    ui::Dialogs().ShowMessage(e.what());
  }
}

// The three repair commands differ only in the table and in the word put into the confirmation;
// RepairCommand does the rest.
void Eventdatabase1Click(TDataHost& host) {
  RepairCommand(host, TCalendarTable::Event, "event");
}
void NotesDatabase1Click(TDataHost& host) {
  RepairCommand(host, TCalendarTable::Notes, "notes");
}
void GrayDayDatabase1Click(TDataHost& host) {
  RepairCommand(host, TCalendarTable::Gray, "gray day");
}

}  // namespace vellora::app
