/*
 * Reads, checks and writes the list of alternate calendar names, and renames a calendar throughout
 * the three tables. File bytes are decoded, split, trimmed and cut to the field size on the way
 * in, and written back one name a line. CalendarListFiles works out the two places a list can lie,
 * and StoreCalendarList uses its result to decide whether a second copy is needed. A rename holds
 * the locks of all three tables while it walks them one after another with their filters off.
 */
#include "app/units/calendar_list.h"

#include <sys/vfs.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "app/units/calendar_tables.h"
#include "app/units/notes_store.h"
#include "app/units/paths.h"
#include "engine/engine_error.h"
#include "platform/os/whole_file.h"
#include "platform/rtl/text_encoding.h"
#include "platform/ui/qt_text.h"

namespace vellora::app {

namespace {

// No list of calendar names comes near this; a larger file is not one.
constexpr std::size_t kMaxListBytes = 1 << 20;

// Compares against a fixed set of ASCII characters, so the result depends on no locale and no byte
// of a multi-byte UTF-8 character can match.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return ui::ToQ(a).compare(ui::ToQ(b), Qt::CaseInsensitive) == 0;
}

// Switches a table's filter off for a walk over every calendar's records
// and puts the calendar filter back however the walk ends.
class TFilterOff {
 public:
  // Keeps a reference to the table, which must outlive this object, but copies the calendar name,
  // so the view passed in need not last.
  TFilterOff(engine::TKovrinTable& table, std::string_view calendar)
      : table_(table), calendar_(calendar) {
    table_.SetFilteredValue(false);
  }
  // A destructor that lets an exception out ends the program, so a failure to restore the filter
  // stops here.
  ~TFilterOff() {
    try {
      SetCalendarFilter(table_, calendar_);
    } catch (...) {
      // Setting a filter on an open table only fails when the table
      // broke; the failure that got us here is the one to report.
    }
  }
  TFilterOff(const TFilterOff&) = delete;
  TFilterOff& operator=(const TFilterOff&) = delete;

 private:
  engine::TKovrinTable& table_;
  std::string calendar_;
};

// Gives new_name to each record whose Type equals old_name exactly, case included. The filter has
// to be off for this, since it would hide the records of every calendar but current.
void RenameInTable(engine::TKovrinTable& table, std::string_view old_name,
                   std::string_view new_name, std::string_view current) {
  const TFilterOff all_calendars(table, current);
  // The tables are ordered by date, which the rename does not change, so
  // the walk goes on from each renamed record.
  for (table.First(); !table.Eof(); table.Next()) {
    if (table.FieldByName("Type").AsString() != old_name) continue;
    table.Edit();
    try {
      table.FieldByName("Type").SetAsString(std::string(new_name));
      table.Post();
    } catch (...) {
      // Leaves edit mode before the error travels on, so the filter is restored on a table with no
      // half-made change pending.
      table.Cancel();
      throw;
    }
  }
}

}  // namespace

std::string TrimCalendarName(std::string_view name) {
  std::size_t begin = 0;
  std::size_t end = name.size();
  while (begin < end && IsBlank(name[begin])) ++begin;
  while (end > begin && IsBlank(name[end - 1])) --end;
  return std::string(name.substr(begin, end - begin));
}

// Names keep the order of the file. The cut comes before the duplicate test, so two long names
// that agree in their first 30 bytes become one entry, the first.
std::vector<std::string> ParseCalendarList(std::string_view bytes) {
  const std::string text = rtl::DecodeUtf8OrWindows1252(bytes);
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::size_t start = 0;
  // The bound includes text.size() so that the piece after the last line break is looked at too.
  // For "A\n" the pieces are "A" and an empty one, which is dropped; start then becomes 3, past
  // the size of 2, and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string name = TrimCalendarName(std::string_view(text).substr(start, end - start));
    name = std::string(rtl::Utf8Prefix(name, kTypeFieldSize));
    if (!name.empty() && name != kMainCalendar && seen.insert(name).second) {
      names.push_back(std::move(name));
    }
    start = end + 1;
  }
  return names;
}

std::vector<std::string> ReadCalendarList(const std::string& path) {
  std::error_code ec;
  // The status is that of the name itself, not of a link's target, so a dangling link counts as
  // existing and reaches the read below, which refuses it, instead of passing for an absent list.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  // The list may lie in a shared data folder: a link there is refused.
  const std::vector<std::uint8_t> bytes =
      os::ReadWholeFile(path, kMaxListBytes, os::TLinks::Refuse);
  return ParseCalendarList(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The carriage return written here is trimmed off again by ParseCalendarList. No names at all give
// an empty file, which reads back as an empty list.
void WriteCalendarList(const std::string& path, const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\r\n";
  os::WriteFileAtomically(path, text);
}

// Length is counted in bytes, not characters: sixteen two-byte letters make 32 and are TooLong.
// Only the names in listed are compared, so the caller must include the main calendar there for it
// to be refused. The test against except is exact, which lets a calendar be renamed to its own
// name in other capitals.
TNameCheck CheckCalendarName(std::string_view name, const std::vector<std::string>& listed,
                             std::string_view except) {
  if (name.empty()) return TNameCheck::Empty;
  if (name.size() > static_cast<std::size_t>(kTypeFieldSize)) return TNameCheck::TooLong;
  for (const std::string& other : listed) {
    if (!except.empty() && other == except) continue;
    if (SameNameIgnoringCase(name, other)) return TNameCheck::Listed;
  }
  return TNameCheck::Ok;
}

bool IsNetworkFileSystemType(long fs_type) {
  // The mask drops the sign extension of a 64-bit long: 0xFF534D42 held in a signed 32-bit field
  // widens to 0xFFFFFFFFFF534D42 and would otherwise miss its case.
  switch (static_cast<unsigned long>(fs_type) & 0xFFFFFFFFul) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

bool IsOnNetworkFileSystem(const std::string& folder) {
  struct statfs info {};
  if (folder.empty() || ::statfs(folder.c_str(), &info) != 0) return false;
  return IsNetworkFileSystemType(static_cast<long>(info.f_type));
}

TCalendarListFiles CalendarListFiles(const std::string& program_folder,
                                     const std::string& database_path, bool force_network) {
  TCalendarListFiles files;
  files.ProgramList = JoinPath(program_folder, kCalendarListName);
  files.DataList = JoinPath(database_path, kCalendarListName);
  // Both folders go through GetLongPathName before the comparison, so it is the resulting names
  // that are compared, not the spellings passed in.
  files.SameFolder = GetLongPathName(program_folder) == GetLongPathName(database_path);
  files.Network = force_network || IsOnNetworkFileSystem(database_path);
  return files;
}

// The program folder's list goes first. If the second write raises, that first list already holds
// the new names.
void StoreCalendarList(const TCalendarListFiles& files, const std::vector<std::string>& names) {
  WriteCalendarList(files.ProgramList, names);
  if (!files.SameFolder) WriteCalendarList(files.DataList, names);
}

TRenameOutcome RenameCalendarType(TCalendarTables& tables, std::string_view old_name,
                                  std::string_view new_name, std::string_view current) {
  // The locks live in this vector until the function is left by return or exception, so they cover
  // the whole walk over all three tables. If the second or third lock is refused, the ones already
  // taken are given up with it.
  std::vector<std::unique_ptr<TTableLock>> locks;
  for (engine::TKovrinTable* t : {&tables.Table1, &tables.Table2, &tables.Table3}) {
    try {
      locks.push_back(std::make_unique<TTableLock>(*t));
    } catch (const engine::EKovrinEngineError& e) {
      // Only these three codes mean that somebody else is using the table; other errors are passed
      // on and not reported as InUse.
      if (e.ErrorCode() == engine::kErrFileLocked || e.ErrorCode() == engine::kErrRecordInUse ||
          e.ErrorCode() == engine::kErrGeneralLockFailure) {
        return TRenameOutcome::InUse;
      }
      throw;
    }
  }
  for (engine::TKovrinTable* t : {&tables.Table1, &tables.Table2, &tables.Table3}) {
    RenameInTable(*t, old_name, new_name, current);
  }
  return TRenameOutcome::Renamed;
}

}  // namespace vellora::app
