// The names of the alternate calendars: the file calendar.lst, the rules a
// name must meet, where the file is read and written, and the rename of a
// calendar in the three tables.
//
// Contract:
//  * calendar.lst holds one name per line. It is read as UTF-8, or as
//    Windows-1252 when it is not valid UTF-8 (lists written by older
//    versions); lines are trimmed, blank lines, "Main" and exact duplicates
//    skipped, and a name longer than the tables' Type field is cut to its
//    30 bytes (without splitting a character), which is what its records
//    hold. It is written as UTF-8, every line ending in CR LF, replacing the
//    file atomically (a new file of its own mode; a link at the name is
//    replaced, never written through).
//  * A name is trimmed, holds 1 to 30 bytes of UTF-8 and differs, ignoring
//    case, from every listed name ("Main" included).
//  * The list is read beside the tables when the data folder lies on a
//    network file system (or a setting says so: then the list cannot be
//    edited); otherwise in the program folder. Changes are written to the
//    program folder's list and copied beside the tables when that is
//    another folder, so backups and other users see every name.
//  * RenameCalendarType takes the table locks of all three tables before it
//    changes anything; when one cannot be had nothing is changed. Each
//    table's calendar filter is back in place afterwards, however it ends.
// Who may call: the alternate calendars window, the data-folder commands
// and tests; the GUI thread (the engine's rule).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/units/calendar_tables.h"

namespace vellora::app {

inline constexpr const char* kCalendarListName = "calendar.lst";

// The settings value that puts the calendar list beside the tables, as on
// a network file system, wherever the data folder is.
inline constexpr const char* kNetworkListSetting = "Network Calendar List";

// The names of the list's bytes, by the reading rules above.
std::vector<std::string> ParseCalendarList(std::string_view bytes);
// The names of the file; none when it does not exist. Raises
// std::runtime_error naming the file when it exists and cannot be read: a
// link (it may lie in a shared folder), a FIFO or anything but a regular
// file, or one over 1 MiB.
std::vector<std::string> ReadCalendarList(const std::string& path);
// Replaces the file with names, one a line; raises std::runtime_error
// naming the file when it cannot be written (the old file then stays).
void WriteCalendarList(const std::string& path, const std::vector<std::string>& names);

// name without blanks, tabs or line breaks at either end.
std::string TrimCalendarName(std::string_view name);

enum class TNameCheck { Ok, Empty, TooLong, Listed };
// Checks a trimmed name against the rules; except (when not empty) is the
// name being renamed, which the new name may differ from in case only.
TNameCheck CheckCalendarName(std::string_view name, const std::vector<std::string>& listed,
                             std::string_view except = {});

// Whether a statfs file-system type is one of a network or cluster file
// system (NFS, SMB/CIFS, AFS, Coda, NCP, Ceph, 9P, GFS2, OCFS2, Lustre).
// FUSE is not counted: most FUSE file systems are local.
bool IsNetworkFileSystemType(long fs_type);
// Whether folder lies on such a file system; false when it cannot be told.
bool IsOnNetworkFileSystem(const std::string& folder);

struct TCalendarListFiles {
  std::string ProgramList;  // ProgramFolder/calendar.lst
  std::string DataList;     // beside the tables
  bool Network = false;     // read DataList, and no editing
  bool SameFolder = false;  // the data folder is the program folder
  const std::string& ReadPath() const { return Network ? DataList : ProgramList; }
};

TCalendarListFiles CalendarListFiles(const std::string& program_folder,
                                     const std::string& database_path, bool force_network);

// Writes names to the program folder's list, then to the list beside the
// tables when that is another folder. Raises as WriteCalendarList.
void StoreCalendarList(const TCalendarListFiles& files, const std::vector<std::string>& names);

enum class [[nodiscard]] TRenameOutcome { Renamed, InUse };

// Requires: the three tables are open and writable; current is the
// calendar their filters show. Gives every event, note and gray day of
// old_name the name new_name. InUse (and nothing changed) when a table
// lock cannot be had. Other failures raise.
TRenameOutcome RenameCalendarType(TCalendarTables& tables, std::string_view old_name,
                                  std::string_view new_name, std::string_view current);

}  // namespace vellora::app
