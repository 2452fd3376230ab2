// The day's reminders as plain values: today's note, the lists the
// reminder pass and Today's Reminders hand to the reminder viewer, and the
// two log-on entries that Enable Reminders writes and removes. The
// windows (reminder_viewer.h) call these; nothing here shows a window.
//
// Contract:
//  * TodaysNote looks only at the first note of the open notes table (in
//    its "By Date" order, under its calendar filter) dated today; a note
//    without its Reminder flag, or of another calendar, gives nothing, and
//    a second note of the same day is never read. The table's range is
//    cancelled afterwards.
//  * CollectReminderPassLists fills today's month from the events given
//    (month_fill.h), so the holiday and event lists are exactly those of
//    the month view, and rewrites Hol.txt and Event.txt in the program
//    folder; a file that cannot be written leaves the lists as they are.
//  * ReadSavedTodayLists reads Hol.txt and Event.txt; when either cannot be
//    read both lists are empty.
//  * SetLogOnReminders writes or removes both entries and reports honestly:
//    true only when every step succeeded. The "Vellora Reminder" entry
//    exists afterwards exactly when the answer says reminders are on, so
//    the next start reads the right check mark: a failed enable removes
//    what it wrote, and a disable removes the monitor's entry first.
//  * StartMonitor starts the monitor program detached, with no arguments
//    and never through a shell, and only when its file is there, is
//    executable and has the trusted SHA-256: the value installed with the
//    program (TrustedMonitorSha256); without one no monitor is started.
//
// Who may call: the reminder commands and the viewer (reminder_viewer.h),
// tests; the GUI thread (the tables are the engine's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/units/event_cache.h"
#include "app/units/holidays.h"
#include "platform/rtl/format_settings.h"

namespace vellora::engine {
class TKovrinTable;
}
namespace vellora::ui {
class TAutostartEntries;
class TSettingsStore;
}  // namespace vellora::ui

namespace vellora::app {

inline constexpr const char* kMonitorEntry = "Vellora Monitor";
// The monitor program, in the program folder.
inline constexpr const char* kMonitorProgram = "Trevvik";
// The argument the log-on entry starts the calendar with.
inline constexpr const char* kReminderArgument = "notes";
// Settings values: the day the note was last read (8 bytes, a TDateTime),
// and the program folder for the monitor program.
inline constexpr const char* kNoteReadValue = "Note Read";
inline constexpr const char* kFolderValue = "Folder";

struct TTodayLists {
  std::vector<std::string> Holidays;
  std::vector<std::string> Events;
  std::vector<std::string> Notes;

  bool Empty() const { return Holidays.empty() && Events.empty() && Notes.empty(); }
};

// Requires: the notes table is open on its "By Date" index. The lines of
// today's note (see the file comment); empty when there is none.
std::vector<std::string> TodaysNote(engine::TKovrinTable& notes_table, TDateTime today);

struct TReminderPassInput {
  TDateTime Today = 0;
  THolidaySwitches Switches{};
  bool MondayStart = false;
  rtl::FormatSettings Format = rtl::UsFormatSettings();
  // Where Hol.txt and Event.txt are written; empty: nowhere.
  std::string ProgramFolder;
};

// Today's holidays and reminded events of today's month, and the note
// lines given (see the file comment).
TTodayLists CollectReminderPassLists(const TEventCache& events, std::vector<std::string> note,
                                     const TReminderPassInput& input);

// The two lists as the month fill last wrote them into folder.
TTodayLists ReadSavedTodayLists(const std::string& program_folder);

// The lines of a list file: CR LF or LF line ends, the last line's end
// optional; nothing when the file cannot be read.
std::optional<std::vector<std::string>> ReadListFile(const std::string& path);

// The log-on entries' commands.
std::vector<std::string> ReminderCommand(const std::string& program_path);
std::string MonitorPath(const std::string& program_folder);

// Switches the log-on reminders on (enable) or off; see the file comment.
// Enabling also writes "Folder", and the monitor's entry only for a monitor
// with the trusted SHA-256 (the desktop starts it unchecked at log-on).
// false with *error set on a failure.
[[nodiscard]] bool SetLogOnReminders(bool enable, const std::string& program_path,
                                     const std::string& program_folder,
                                     ui::TAutostartEntries& entries, ui::TSettingsStore& settings,
                                     std::string* error);
[[nodiscard]] bool SetLogOnReminders(bool enable, const std::string& program_path,
                                     const std::string& program_folder,
                                     ui::TAutostartEntries& entries, ui::TSettingsStore& settings,
                                     std::string* error, std::string_view trusted_sha256);

// The SHA-256 of the one monitor program this build trusts, as 64
// lower-case hex digits, fixed when the program is built; empty when the
// build names none.
const std::string& TrustedMonitorSha256();
// Whether the file at path has this SHA-256 (hex digits in any case); false
// when trusted_sha256 is empty or the file cannot be read.
bool FileMatchesSha256(const std::string& path, std::string_view trusted_sha256);

// true when the monitor program was there, matched and started.
[[nodiscard]] bool StartMonitor(const std::string& program_folder);
[[nodiscard]] bool StartMonitor(const std::string& program_folder, std::string_view trusted_sha256);

// "Note Read" as stored: the date as 8 little-endian bytes of its double.
std::vector<std::uint8_t> NoteReadBytes(TDateTime date);
std::optional<TDateTime> NoteReadDate(const std::vector<std::uint8_t>& bytes);

}  // namespace vellora::app
