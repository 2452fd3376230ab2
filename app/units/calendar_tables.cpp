/*
 * Defines, creates and opens the event, notes and gray day tables, and limits each to one calendar
 * through a filter on its Type field. Opening goes through three layers: OpenCalendarTable handles
 * damage and the offer to repair, OpenOnce waits out a table that is held elsewhere, and
 * OpenShared sets the properties, opens and filters. The lock settings that the TCalendarTables
 * constructor applies also set how long OpenOnce keeps trying.
 */
#include "app/units/calendar_tables.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace vellora::app {

using db::TFieldType;
using db::TIndexOption;

const char* CalendarTableName(TCalendarTable which) {
  switch (which) {
    case TCalendarTable::Event:
      return kEventTableName;
    case TCalendarTable::Notes:
      return kNotesTableName;
    case TCalendarTable::Gray:
      return kGrayTableName;
  }
  // Reached only by a value cast from outside the enumeration, since each enumerator returns
  // above.
  throw std::invalid_argument("unknown calendar table");
}

// Both lists are cleared first, so defining the same table object twice does not double its
// fields. The by-date index rests on sortnum here, not on EventDate; the other two tables index
// their date field directly.
void DefineEventTable(engine::TKovrinTable& table) {
  db::TFieldDefs& f = table.FieldDefs();
  f.Clear();
  f.Add("recnum", TFieldType::ftAutoInc, 0, true);
  f.Add("sortnum", TFieldType::ftInteger, 0, true);
  f.Add("Type", TFieldType::ftString, kTypeFieldSize, true);
  f.Add("Category", TFieldType::ftSmallint);
  f.Add("EventDate", TFieldType::ftDateTime);
  f.Add("DateStr", TFieldType::ftString, kDateStrFieldSize);
  f.Add("YearInt", TFieldType::ftSmallint);
  f.Add("MonthInt", TFieldType::ftSmallint);
  f.Add("DayStr", TFieldType::ftString, kDayStrFieldSize);
  f.Add("UseYear", TFieldType::ftBoolean);
  f.Add("ShowTime", TFieldType::ftBoolean);
  f.Add("Remind", TFieldType::ftBoolean);
  f.Add("SpecialMonthly", TFieldType::ftBoolean);
  f.Add("title", TFieldType::ftString, kTitleFieldSize);
  f.Add("Evtfontstyle", TFieldType::ftSmallint);
  f.Add("Evtfontsize", TFieldType::ftSmallint);
  f.Add("Evtfontcolor", TFieldType::ftInteger);
  f.Add("Evtfontname", TFieldType::ftString, kFontNameFieldSize);
  db::TIndexDefs& i = table.IndexDefs();
  i.Clear();
  i.Add("", "recnum", {TIndexOption::ixPrimary});
  i.Add(kByDateIndex, "sortnum", {});
}

void DefineNotesTable(engine::TKovrinTable& table) {
  db::TFieldDefs& f = table.FieldDefs();
  f.Clear();
  f.Add("RecNum", TFieldType::ftAutoInc, 0, true);
  f.Add("Type", TFieldType::ftString, kTypeFieldSize, true);
  f.Add("NoteDate", TFieldType::ftDateTime, 0, true);
  f.Add("Note", TFieldType::ftMemo);
  f.Add("Reminder", TFieldType::ftBoolean);
  db::TIndexDefs& i = table.IndexDefs();
  i.Clear();
  i.Add("", "RecNum", {TIndexOption::ixPrimary});
  i.Add(kByDateIndex, "NoteDate", {});
}

void DefineGrayTable(engine::TKovrinTable& table) {
  db::TFieldDefs& f = table.FieldDefs();
  f.Clear();
  f.Add("RecNum", TFieldType::ftAutoInc, 0, true);
  f.Add("GrayDate", TFieldType::ftDateTime, 0, true);
  f.Add("Type", TFieldType::ftString, kTypeFieldSize, true);
  db::TIndexDefs& i = table.IndexDefs();
  i.Clear();
  i.Add("", "RecNum", {TIndexOption::ixPrimary});
  i.Add(kByDateIndex, "GrayDate", {});
}

void DefineCalendarTable(engine::TKovrinTable& table, TCalendarTable which) {
  switch (which) {
    case TCalendarTable::Event:
      return DefineEventTable(table);
    case TCalendarTable::Notes:
      return DefineNotesTable(table);
    case TCalendarTable::Gray:
      return DefineGrayTable(table);
  }
}

// OpenOnce reads these two numbers back as well: 15 retries of 100 ms each let an open wait about
// 1.5 seconds.
void ConfigureCalendarTable(engine::TKovrinTable& table) {
  table.SetStrictChangeDetection(true);
  table.SetLockRetryCount(15);
  table.SetLockWaitTime(100);
  table.SetForceBufferFlush(false);
}

// Returns true only when this call created the table. The name and the definitions are set even
// when it already exists, so the object is left prepared in both cases.
bool MakeCalendarTable(engine::TKovrinTable& table, TCalendarTable which,
                       const std::string& folder) {
  table.SetDatabaseName(folder);
  table.SetTableName(CalendarTableName(which));
  DefineCalendarTable(table, which);
  if (table.Exists()) return false;
  try {
    table.CreateTable();
  } catch (const engine::EKovrinEngineError& e) {
    // Another copy of the program made the table a moment ago and holds it
    // open: it exists, which is all this asks.
    if (e.ErrorCode() == engine::kErrAccessDenied && table.Exists()) return false;
    throw;
  }
  return true;
}

// A quote inside the name is doubled, or it would end the string literal early: O'Neil gives (Type
// = 'O''Neil').
std::string CalendarFilter(std::string_view calendar_name) {
  std::string text = "(Type = '";
  for (char c : calendar_name) {
    if (c == '\'') text += '\'';
    text += c;
  }
  text += "')";
  return text;
}

// Decides which failures lead to a repair offer: a corrupt header or corrupt index pages. Other
// errors pass straight through OpenCalendarTable.
bool IsDamagedTableError(const engine::EKovrinEngineError& error) {
  return error.ErrorCode() == engine::kErrHeaderCorrupt ||
         error.ErrorCode() == engine::kErrIndexPagesCorrupt;
}

namespace {

void OpenShared(engine::TKovrinTable& table, TCalendarTable which,
                const TCalendarOpenOptions& options);

void OpenOnce(engine::TKovrinTable& table, TCalendarTable which,
              const TCalendarOpenOptions& options) {
  // A table another copy holds exclusively (while it creates or repairs
  // it) refuses the open for a moment; wait as long as for a busy lock.
  const int retries = table.LockRetryCount();
  // Attempt counts from 0 and the error is passed on once it reaches retries, so 15 retries mean
  // up to 16 opens with 15 pauses between them. Errors other than access denied end the loop at
  // once.
  for (int attempt = 0;; ++attempt) {
    try {
      OpenShared(table, which, options);
      return;
    } catch (const engine::EKovrinEngineError& e) {
      if (e.ErrorCode() != engine::kErrAccessDenied || attempt >= retries) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(table.LockWaitTime()));
  }
}

void OpenShared(engine::TKovrinTable& table, TCalendarTable which,
                const TCalendarOpenOptions& options) {
  // Closing first makes the call repeatable on a table that is already open, and lets the folder,
  // name, mode and index be set while it is closed.
  table.Close();
  table.SetDatabaseName(options.folder);
  table.SetTableName(CalendarTableName(which));
  table.SetReadOnly(options.read_only);
  table.SetFormatSettings(options.format_settings);
  table.SetFilterOptionsValue(db::TFilterOption::foNoPartialCompare);
  table.SetIndexName(kByDateIndex);
  table.Open();
  try {
    SetCalendarFilter(table, options.calendar_name);
  } catch (...) {
    // A table left open without its filter would show the records of every calendar, so a failed
    // filter closes it before the error goes on.
    table.Close();
    throw;
  }
}

}  // namespace

// Without a repair callback, or for an error that is not damage, the first failure goes to the
// caller. If the callback returns false, the original error is raised again. If it returns true,
// the table is opened once more, and a failure then is raised with no second offer.
void OpenCalendarTable(engine::TKovrinTable& table, TCalendarTable which,
                       const TCalendarOpenOptions& options, const TRepairOffer& offer_repair) {
  try {
    OpenOnce(table, which, options);
    return;
  } catch (const engine::EKovrinEngineError& e) {
    if (!offer_repair || !IsDamagedTableError(e)) throw;
    // The callback receives the table closed, so that nothing here holds it open during a repair.
    table.Close();
    if (!offer_repair(table, e)) throw;
  }
  OpenOnce(table, which, options);
}

// Replaces whatever filter was set before and switches filtering on, which is how TFilterOff in
// calendar_list.cpp ends its walk over all calendars.
void SetCalendarFilter(engine::TKovrinTable& table, std::string_view calendar_name) {
  table.SetFilter(CalendarFilter(calendar_name));
  table.SetFilteredValue(true);
}

// Configuring here means the retry count and wait time are in place before any of the three tables
// is first opened.
TCalendarTables::TCalendarTables() {
  for (engine::TKovrinTable* t : {&Table1, &Table2, &Table3}) ConfigureCalendarTable(*t);
}

engine::TKovrinTable& TCalendarTables::Table(TCalendarTable which) {
  switch (which) {
    case TCalendarTable::Event:
      return Table1;
    case TCalendarTable::Notes:
      return Table2;
    case TCalendarTable::Gray:
      return Table3;
  }
  throw std::invalid_argument("unknown calendar table");
}

void TCalendarTables::CloseAll() {
  Table3.Close();
  Table2.Close();
  Table1.Close();
}

}  // namespace vellora::app
