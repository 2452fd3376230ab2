// The data folder's files as whole sets: taking every table of a folder for
// one operation, copying the backup set to and from the backup folder,
// repairing one table and starting an empty set of tables in a folder.
// No dialogs here; the File menu's commands (data_commands.h) ask the user
// and report.
//
// Contract:
//  * Files go by the engine's names (event.dat, event.IDX, notes.BLB,
//    GrayDay.dat...), found ignoring case in a folder made elsewhere; a
//    copy keeps the name the source file has.
//  * Every operation that touches table files first opens each of them
//    exclusively (the share byte) and holds them until it ends. While
//    another handle, in any process, has one of them open, the operation
//    changes nothing and answers InUse. Our own tables must be closed first.
//  * CopyBackupSet copies regular files only: a source or target entry that
//    is a link or anything else (a FIFO, a folder) fails the whole copy
//    before anything is written, with a message naming it, so nothing from
//    outside the two folders is copied and nothing outside them written.
//    Every file goes to a new temporary file of a random name in the
//    target (created exclusively, never through a link, with a mode of its
//    own) and they are renamed into place only when all were copied; a
//    failure deletes the temporary files, names the file, and leaves the
//    target as it was.
//    Existing files are replaced only when confirm_replace (given their
//    paths) answers true.
//  * ClearTables deletes every file of the three tables, or none: the files
//    are first renamed aside, and put back when one rename fails.
//  * RepairCalendarTable tells a share conflict (InUse) from other
//    failures (Failed, with the engine's text) and from a table the engine
//    could not mend (Failed; its files are then as they were), and never
//    reopens. A table the engine could not mend whose data file holds the
//    fields the calendar defines gets a new index file made from the
//    calendar's definitions, its keys rebuilt from the records; the
//    damaged index file stays beside it under a hidden name.
// Who may call: data_commands and tests; the GUI thread (the engine's rule).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/units/calendar_tables.h"
#include "platform/os/file.h"

namespace vellora::app {

// The text shown whenever another copy of the program holds a table.
inline constexpr const char* kInUseText = "Please exit Vellora on networked systems and retry.";
inline constexpr const char* kIconFileName = "icon.dt1";

// The files of one table: data, index, and blob file, by the engine's
// names ("event.dat", "event.IDX", "notes.BLB").
std::vector<std::string> TableFileNames(TCalendarTable which);
// Those of the three tables, event first.
std::vector<std::string> AllTableFileNames();

// folder joined with name; the existing entry that matches name ignoring
// case when there is one.
std::string FileInFolder(const std::string& folder, const std::string& name);

// The first file of which's table in folder that exists but is a link, a
// FIFO, a device or a socket; nullopt when there is none. Such a table is
// neither made nor opened: a link planted in a shared folder would lead the
// engine's writes to a file elsewhere. (A folder at a file's name cannot
// be written through; the table layer refuses it with its own create or
// read failure.)
std::optional<std::string> RefusedTableFile(const std::string& folder, TCalendarTable which);
// The message that names it.
std::string RefusedTableFileMessage(const std::string& path);

enum class [[nodiscard]] TDataStatus { Done, InUse, Cancelled, Failed };

struct [[nodiscard]] TDataOutcome {
  TDataStatus status = TDataStatus::Done;
  std::string message;  // Failed: what failed, naming the file
  bool Ok() const { return status == TDataStatus::Done; }
};

// The table files of a folder, each held open exclusively.
class TTableHold {
 public:
  // Opens the existing files among names in folder exclusively and keeps
  // them. InUse when another handle has one open; Failed for any other
  // error. A failed take keeps what earlier takes hold.
  TDataOutcome Take(const std::string& folder, const std::vector<std::string>& names);
  // The held file whose path is path (as FileInFolder gives it); nullptr
  // when that file is not held.
  const os::OsFile* Find(const std::string& path) const;
  void Release() { files_.clear(); }

 private:
  std::vector<std::pair<std::string, os::OsFile>> files_;
};

struct TBackupPlan {
  std::string source_folder;
  std::string target_folder;
  // Optional extras: calendar.lst when the source has one, and icon.dt1
  // from icon_source into icon_target when it exists there.
  std::string icon_source_folder;
  std::string icon_target_folder;
  // Also write a copied calendar.lst here (the list the program reads),
  // when not empty and not the target itself.
  std::string extra_list_target;
};

// Requires: the caller's own tables are closed. See the file comment.
TDataOutcome CopyBackupSet(
    const TBackupPlan& plan,
    const std::function<bool(const std::vector<std::string>&)>& confirm_replace);

// Requires: table is closed and was made for folder. Repairs it holding it
// exclusively.
TDataOutcome RepairCalendarTable(engine::TKovrinTable& table, TCalendarTable which,
                                 const std::string& folder);

// Requires: the caller's own handles on folder's tables are closed.
// Deletes every file of the three tables in folder, all or none.
TDataOutcome ClearTables(const std::string& folder);

}  // namespace vellora::app
