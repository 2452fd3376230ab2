// Shared pieces of the small windows' tests: notes and events written into
// the tables, and the paths of the helper program.
#pragma once

#include <string>

#include "app/units/event_cache.h"
#include "app/units/event_record.h"
#include "engine/kovrin_table.h"

namespace vellora::app::testing {

// Fills the note and event tables for the tests and empties them between cases. ClearTable and
// AppendNote switch the table's filter off while they work and then restore its former state, so
// rows of other calendars are handled too. OneTimeEvent builds a record in memory, and AppendEvent
// posts it under the calendar "Main".
struct NoteRow {
  TDateTime date;
  std::string note;
  bool reminder;
  std::string type;
};

inline void ClearTable(engine::TKovrinTable& table) {
  const bool filtered = table.Filtered();
  table.SetFilteredValue(false);
  table.First();
  while (!table.Eof()) table.Delete();
  table.SetFilteredValue(filtered);
}

inline void AppendNote(engine::TKovrinTable& notes, const NoteRow& row) {
  const bool filtered = notes.Filtered();
  notes.SetFilteredValue(false);
  notes.Append();
  notes.FieldByName("Type").SetAsString(row.type);
  notes.FieldByName("NoteDate").SetAsDateTime(row.date);
  notes.FieldByName("Note").SetAsString(row.note);
  notes.FieldByName("Reminder").SetAsBoolean(row.reminder);
  notes.Post();
  notes.SetFilteredValue(filtered);
}

inline TEventCacheRec OneTimeEvent(TDateTime date, const std::string& title, bool remind) {
  TEventCacheRec e;
  // Shared by all callers in the program, so no two events get the same sortnum, even across
  // tests.
  static int sortnum = 0;
  e.sortnum = ++sortnum;
  e.Category = kOneTime;
  e.EventDate = date;
  e.Title = title;
  e.Remind = remind;
  e.Evtfontstyle = 1;
  e.Evtfontsize = 8;
  e.Evtfontname = "Arial";
  return e;
}

inline void AppendEvent(engine::TKovrinTable& events, const TEventCacheRec& event) {
  events.Append();
  WriteEventFields(events, "Main", event);
  events.Post();
}

}  // namespace vellora::app::testing
