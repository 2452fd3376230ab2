// The day notes of one calendar in the notes table (Table2: RecNum, Type,
// NoteDate, Note, Reminder), as the notes window reads and writes them. A
// note is tracked by its RecNum, never by its place in the table, so a note
// that another user deleted is seen as gone instead of another note being
// changed in its place.
//
// Contract:
//  * The table is open on "By Date" and filtered on the calendar (as
//    OpenCalendarTable leaves it); every function works on the notes that
//    filter lets through and may move the cursor.
//  * One note per day and calendar: AppendNote takes the table lock, looks
//    for a note of that date first and appends only when there is none; the
//    lock is released however it ends. The other writers change a note
//    they located by RecNum.
//  * Note text is UTF-8 with lines separated by CR LF; text read from the
//    table that is not valid UTF-8 is read as Windows-1252.
//  * SaveNote saves the editor's note whatever another user did meanwhile:
//    a note they deleted is saved anew, a day they took gets this note in
//    place of theirs, each only when the user says yes to the question.
//    Questions are asked outside any write, never while a lock is held.
//  * Engine failures (a record or table lock held elsewhere for longer
//    than the retries, a damaged file) pass through as exceptions; a write
//    that failed leaves the table in browse mode.
// Who may call: the notes window and its tests, on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/date_time.h"

namespace vellora::engine {
class TKovrinTable;
}

namespace vellora::app {

// The most characters a note may have in the editor.
inline constexpr int kNoteMaxLength = 1000000;

struct TNote {
  std::int32_t RecNum = 0;
  rtl::TDateTime NoteDate = 0;
  std::string Note;  // CR LF between lines
  bool Reminder = false;
};

// The stored form of the editor's lines: joined with CR LF, the lines
// before the first one with text dropped, nothing after the last line.
std::string JoinNoteLines(const std::vector<std::string>& lines);

// The lines of a stored note (CR LF, or a lone LF or CR, ends a line).
std::vector<std::string> SplitNoteLines(std::string_view note);

// Whether two table dates fall on the same day.
bool SameDay(rtl::TDateTime a, rtl::TDateTime b);

// The reading loop over the notes table: every note the filter lets
// through, from the first record on, in the table's order (by date).
// with_text false leaves Note empty and reads no memo.
std::vector<TNote> ReadNotes(engine::TKovrinTable& notes, bool with_text);

// The note with this RecNum; nothing when the calendar has no such record
// (another user deleted it).
std::optional<TNote> LocateNote(engine::TKovrinTable& notes, std::int32_t rec_num);

// The calendar's note of the day of date (the last one if ever several).
std::optional<TNote> NoteOfDay(engine::TKovrinTable& notes, rtl::TDateTime date);

enum class [[nodiscard]] TNoteWrite {
  Written,   // the record was changed or appended
  Gone,      // UpdateNote, SetNoteReminder: no record with that RecNum
  DayTaken,  // AppendNote: the calendar has a note of that day already
};

struct [[nodiscard]] TNoteWriteResult {
  TNoteWrite Outcome = TNoteWrite::Written;
  // Written: the record written; DayTaken: the note that holds the day.
  std::int32_t RecNum = 0;
};

// Requires: the table is writable. Sets NoteDate, Note and Reminder of the
// note rec_num.
TNoteWriteResult UpdateNote(engine::TKovrinTable& notes, std::int32_t rec_num, rtl::TDateTime date,
                            std::string_view text, bool reminder);

// Requires: the table is writable. Appends a note of date for calendar
// under the table lock, unless the calendar has a note of that day.
TNoteWriteResult AppendNote(engine::TKovrinTable& notes, std::string_view calendar,
                            rtl::TDateTime date, std::string_view text, bool reminder);

TNoteWriteResult SetNoteReminder(engine::TKovrinTable& notes, std::int32_t rec_num, bool reminder);

// What a save asks the user when another user changed the notes meanwhile.
enum class TNoteSaveQuestion {
  SaveAsNew,      // the note being changed was deleted: save it as a new one?
  ReplaceTheirs,  // another user saved a note of this day: replace theirs?
};

struct TNoteSaveSeams {
  // Puts the question to the user; true for yes.
  std::function<bool(TNoteSaveQuestion)> Ask;
  // Runs one write (under a wait cursor, say); empty runs it as it is.
  std::function<void(const std::function<void()>& write)> Busy;
};

struct [[nodiscard]] TNoteSaveResult {
  bool Saved = false;       // false: the user said no; nothing was written
  bool Appended = false;    // the note is a new record
  std::int32_t RecNum = 0;  // Saved: the record written
};

// Requires: the table is writable. Saves text and reminder as the note
// rec_num of date (0: a new note of date for calendar); when that note is
// gone or the day is taken, asks as the file comment says, as often as it
// happens.
TNoteSaveResult SaveNote(engine::TKovrinTable& notes, std::string_view calendar,
                         std::int32_t rec_num, rtl::TDateTime date, std::string_view text,
                         bool reminder, const TNoteSaveSeams& seams);

// Deletes the note; false when it was gone already.
[[nodiscard]] bool DeleteNote(engine::TKovrinTable& notes, std::int32_t rec_num);

// Holds a table's lock for a scope (LockTable waits as the table's lock
// retries allow and raises when another user keeps a lock); released
// however the scope ends.
class TTableLock {
 public:
  explicit TTableLock(engine::TKovrinTable& table);
  ~TTableLock();
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

 private:
  engine::TKovrinTable& table_;
};

// Whether note contains text; without case_sensitive both are compared
// in upper case (all of Unicode, not only ASCII).
bool NoteContains(std::string_view note, std::string_view text, bool case_sensitive);

}  // namespace vellora::app
