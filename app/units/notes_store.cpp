/*
 * Reads, writes and deletes day notes through the cursor of one open table. The changing functions
 * first go through LocateNote, which puts the cursor on the record that Edit or Delete then acts
 * on, so nothing may move the cursor in between. Writes run inside WriteRecord, which posts them
 * or cancels and rethrows. SaveNote combines UpdateNote and AppendNote in a loop, letting the
 * user's answers decide which of the two runs next.
 */
#include "app/units/notes_store.h"

#include <QString>

#include "engine/kovrin_table.h"
#include "platform/db/field.h"
#include "platform/rtl/text_encoding.h"
#include "platform/ui/qt_text.h"

namespace vellora::app {

namespace {

// Leaves the table in browse mode when a write fails half way.
template <typename Write>
void WriteRecord(engine::TKovrinTable& notes, Write write) {
  try {
    write();
    notes.Post();
  } catch (...) {
    // If Edit or Append itself failed, there may be no open record to cancel, so the state is
    // asked first.
    if (notes.State() == db::TDataSetState::dsEdit ||
        notes.State() == db::TDataSetState::dsInsert) {
      notes.Cancel();
    }
    throw;
  }
}

TNote CurrentNote(engine::TKovrinTable& notes, bool with_text) {
  TNote n;
  n.RecNum = notes.FieldByName("RecNum").AsInteger();
  n.NoteDate = notes.FieldByName("NoteDate").AsDateTime();
  n.Reminder = notes.FieldByName("Reminder").AsBoolean();
  if (with_text) n.Note = rtl::DecodeUtf8OrWindows1252(notes.FieldByName("Note").AsString());
  return n;
}

}  // namespace

// When LockTable throws, the object was never constructed and its destructor does not run, so a
// lock that was not gained is not released.
TTableLock::TTableLock(engine::TKovrinTable& table) : table_(table) {
  table_.LockTable();
}

TTableLock::~TTableLock() {
  try {
    table_.UnlockTable();
  } catch (...) {
    // The lock goes with the handle when the table closes; an unlock that
    // failed here must not hide the failure being reported.
  }
}

std::string JoinNoteLines(const std::vector<std::string>& lines) {
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i) {
    // Empty lines after the first one with text are kept: "", "A", "", "B" becomes A, two line
    // ends, B.
    if (i > first) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::vector<std::string> SplitNoteLines(std::string_view note) {
  // Starting with one line means an empty note gives one empty line, and a note that ends in a
  // line end gives an empty last line.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < note.size(); ++i) {
    const char c = note[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < note.size() && note[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

bool SameDay(rtl::TDateTime a, rtl::TDateTime b) {
  return rtl::DateOf(a) == rtl::DateOf(b);
}

// The reading loop of the notes table.
std::vector<TNote> ReadNotes(engine::TKovrinTable& notes, bool with_text) {
  std::vector<TNote> all;
  for (notes.First(); !notes.Eof(); notes.Next()) all.push_back(CurrentNote(notes, with_text));
  return all;
}

std::optional<TNote> LocateNote(engine::TKovrinTable& notes, std::int32_t rec_num) {
  // Numbers from 0 down are refused without a search, since 0 stands for a new note in SaveNote
  // and for nothing found in NoteOfDay.
  if (rec_num <= 0 || !notes.Locate("RecNum", {db::TVarValue(std::int64_t{rec_num})}, {})) {
    return std::nullopt;
  }
  return CurrentNote(notes, true);
}

std::optional<TNote> NoteOfDay(engine::TKovrinTable& notes, rtl::TDateTime date) {
  std::int32_t found = 0;
  for (const TNote& n : ReadNotes(notes, false)) {
    if (SameDay(n.NoteDate, date)) found = n.RecNum;
  }
  if (found == 0) return std::nullopt;
  // The scan has left the cursor at the table's end and read no text, so the note is located again
  // to fetch it.
  return LocateNote(notes, found);
}

TNoteWriteResult UpdateNote(engine::TKovrinTable& notes, std::int32_t rec_num, rtl::TDateTime date,
                            std::string_view text, bool reminder) {
  if (!LocateNote(notes, rec_num)) return {TNoteWrite::Gone, rec_num};
  WriteRecord(notes, [&] {
    notes.Edit();
    notes.FieldByName("NoteDate").SetAsDateTime(rtl::DateOf(date));
    notes.FieldByName("Note").SetAsString(std::string(text));
    notes.FieldByName("Reminder").SetAsBoolean(reminder);
  });
  return {TNoteWrite::Written, rec_num};
}

TNoteWriteResult AppendNote(engine::TKovrinTable& notes, std::string_view calendar,
                            rtl::TDateTime date, std::string_view text, bool reminder) {
  // The lock lives until the function returns, so the scan, the append and the reading of the new
  // RecNum all happen under it.
  const TTableLock lock(notes);
  // Under the lock no other copy can add the day's note between this look
  // and the append.
  for (const TNote& n : ReadNotes(notes, false)) {
    if (SameDay(n.NoteDate, date)) return {TNoteWrite::DayTaken, n.RecNum};
  }
  WriteRecord(notes, [&] {
    notes.Append();
    notes.FieldByName("Type").SetAsString(std::string(calendar));
    notes.FieldByName("NoteDate").SetAsDateTime(rtl::DateOf(date));
    notes.FieldByName("Note").SetAsString(std::string(text));
    notes.FieldByName("Reminder").SetAsBoolean(reminder);
  });
  return {TNoteWrite::Written, notes.FieldByName("RecNum").AsInteger()};
}

TNoteWriteResult SetNoteReminder(engine::TKovrinTable& notes, std::int32_t rec_num, bool reminder) {
  if (!LocateNote(notes, rec_num)) return {TNoteWrite::Gone, rec_num};
  WriteRecord(notes, [&] {
    notes.Edit();
    notes.FieldByName("Reminder").SetAsBoolean(reminder);
  });
  return {TNoteWrite::Written, rec_num};
}

// Example: note 5 was deleted, so the update answers Gone; on yes target becomes 0. The append
// then finds the day held by note 9; on yes target becomes 9 and the next round updates that
// record. The loop ends with a successful write, a no, or an exception.
TNoteSaveResult SaveNote(engine::TKovrinTable& notes, std::string_view calendar,
                         std::int32_t rec_num, rtl::TDateTime date, std::string_view text,
                         bool reminder, const TNoteSaveSeams& seams) {
  const auto busy = [&](const std::function<void()>& write) {
    if (seams.Busy) {
      seams.Busy(write);
    } else {
      write();
    }
  };
  // The record to change; 0 appends.
  std::int32_t target = rec_num;
  TNoteWriteResult result;
  for (;;) {
    if (target != 0) {
      busy([&] { result = UpdateNote(notes, target, date, text, reminder); });
      if (result.Outcome == TNoteWrite::Written) return {true, false, result.RecNum};
      if (!seams.Ask(TNoteSaveQuestion::SaveAsNew)) return {};
      target = 0;
      continue;
    }
    // busy has returned, and AppendNote has released its lock, before Ask is called below.
    busy([&] { result = AppendNote(notes, calendar, date, text, reminder); });
    if (result.Outcome == TNoteWrite::Written) return {true, true, result.RecNum};
    if (!seams.Ask(TNoteSaveQuestion::ReplaceTheirs)) return {};
    target = result.RecNum;
  }
}

bool DeleteNote(engine::TKovrinTable& notes, std::int32_t rec_num) {
  if (!LocateNote(notes, rec_num)) return false;
  notes.Delete();
  return true;
}

bool NoteContains(std::string_view note, std::string_view text, bool case_sensitive) {
  const QString haystack = ui::ToQ(note);
  const QString needle = ui::ToQ(text);
  if (case_sensitive) return haystack.contains(needle, Qt::CaseSensitive);
  // Both sides are already in upper case, so the comparison itself can stay case sensitive.
  return haystack.toUpper().contains(needle.toUpper(), Qt::CaseSensitive);
}

}  // namespace vellora::app
