// The calendar's three tables: event.dat (events), notes.dat (day notes)
// and GrayDay.dat (gray days), kept together in one data folder. This unit
// fixes their field and index lists, makes a missing table, and opens a
// table for one calendar: on the "By Date" index, filtered on its Type
// field, with the program's FormatSettings (so dates written into a filter
// by GetDatePattern parse back) and foNoPartialCompare (so a calendar name
// ending in '*' never turns the filter into a prefix match).
//
// Contract:
//  * Define*Table replaces a table's FieldDefs and IndexDefs; the primary
//    index comes first, "By Date" second. Field names are those every
//    reader and writer uses (the engine looks them up ignoring case).
//  * ConfigureCalendarTable gives a component the settings all three
//    tables share: StrictChangeDetection on, 15 lock retries 100 ms apart,
//    no forced buffer flush.
//  * MakeCalendarTable creates the files only when the table does not
//    exist; an existing table is never touched. It raises what the engine
//    raises (the caller shows its create-failure text and goes on).
//  * MakeCalendarTable treats a table that another copy of the program
//    created at the same moment (and holds open) as existing.
//  * OpenCalendarTable opens shared; read_only true makes every write
//    through the component fail. A table that another copy holds
//    exclusively for a moment (creating or repairing it) is tried again,
//    LockRetryCount times LockWaitTime apart. A damaged table (IsDamagedTableError)
//    is offered for repair through the callback and opened once more
//    when the callback repaired it; any other failure passes through.
//  * CalendarFilter doubles embedded single quotes.
//
// Who may call: the main window at start and the data-folder, repair,
// restore and alternate-calendar commands; the event cache (loading from
// the event table); tests and tools. GUI thread only, as the engine is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/engine_error.h"
#include "engine/kovrin_table.h"
#include "platform/rtl/format_settings.h"

namespace vellora::app {

enum class TCalendarTable { Event, Notes, Gray };

inline constexpr const char* kEventTableName = "event.dat";
inline constexpr const char* kNotesTableName = "notes.dat";
inline constexpr const char* kGrayTableName = "GrayDay.dat";
// The calendar every data folder has; the tables' Type field names it.
inline constexpr const char* kMainCalendar = "Main";
// The secondary index of all three tables.
inline constexpr const char* kByDateIndex = "By Date";
// Field capacities in bytes (UTF-8), for writers that cut text to fit.
inline constexpr int kTypeFieldSize = 30;
inline constexpr int kDateStrFieldSize = 8;
inline constexpr int kDayStrFieldSize = 2;
inline constexpr int kTitleFieldSize = 46;
inline constexpr int kFontNameFieldSize = 31;

// "event.dat", "notes.dat" or "GrayDay.dat".
const char* CalendarTableName(TCalendarTable which);

void DefineEventTable(engine::TKovrinTable& table);
void DefineNotesTable(engine::TKovrinTable& table);
void DefineGrayTable(engine::TKovrinTable& table);
void DefineCalendarTable(engine::TKovrinTable& table, TCalendarTable which);

// The settings the three components share (see the file comment).
void ConfigureCalendarTable(engine::TKovrinTable& table);

// Requires: the table is closed. Sets DatabaseName to folder and the
// TableName, defines the fields and indexes, and creates the files when
// the table does not exist. Answers true when it created them.
bool MakeCalendarTable(engine::TKovrinTable& table, TCalendarTable which,
                       const std::string& folder);

// "(Type = '<name>')" with every ' in name doubled.
std::string CalendarFilter(std::string_view calendar_name);

// True for the engine errors that mean a damaged file that repair can
// mend: a bad header (0x2301) and bad index pages (0x2305).
bool IsDamagedTableError(const engine::EKovrinEngineError& error);

struct TCalendarOpenOptions {
  std::string folder;
  std::string calendar_name = "Main";
  bool read_only = false;
  rtl::FormatSettings format_settings = rtl::UsFormatSettings();
};

// Asked once when the table fails to open as damaged; the error is the
// one the open raised. Answers true when it repaired the table (the open
// is then tried once more), false to let the error pass.
using TRepairOffer =
    std::function<bool(engine::TKovrinTable& table, const engine::EKovrinEngineError& error)>;

// Requires: the table was made (or exists) in options.folder. Closes the
// table when open, then opens it shared as described in the file comment.
// Raises the engine's or the framework's error when it cannot open.
void OpenCalendarTable(engine::TKovrinTable& table, TCalendarTable which,
                       const TCalendarOpenOptions& options, const TRepairOffer& offer_repair = {});

// Changes the calendar the open table shows (a new Type filter).
void SetCalendarFilter(engine::TKovrinTable& table, std::string_view calendar_name);

// The three components the main window owns, named as every caller knows
// them: Table1 events, Table2 notes, Table3 gray days. Each is configured
// on construction.
class TCalendarTables {
 public:
  TCalendarTables();
  TCalendarTables(const TCalendarTables&) = delete;
  TCalendarTables& operator=(const TCalendarTables&) = delete;

  engine::TKovrinTable& Table(TCalendarTable which);
  void CloseAll();

  engine::TKovrinTable Table1;
  engine::TKovrinTable Table2;
  engine::TKovrinTable Table3;
};

}  // namespace vellora::app
