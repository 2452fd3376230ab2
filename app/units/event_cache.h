// The event cache: the current calendar's events in memory, loaded from
// the event table, and the rule that decides on which days of a month
// each event falls. The month view, the event editor, the alternate
// calendars and the week and annual pages read the cache, so no walk over
// a month costs a table access.
//
// Contract:
//  * LoadEvents reads every record of the open event table whose Type is
//    the calendar's name, in sortnum order (ties keep the table's order).
//    Strings read as UTF-8, or as Windows-1252 when they are not valid
//    UTF-8, and are cut to their field sizes in bytes without splitting a
//    character. A record with a value out of range (category outside
//    1..12, a date outside the calendar's range, or a DateStr, DayStr or
//    month that the category needs and that does not decode) is left out
//    and counted. A record that cannot be read at all stops the load: the
//    events read so far stay, and the position of that record is
//    reported.
//  * The last-update stamp is taken before the first record is read, so
//    a change made while the load runs is seen at the next check; a load
//    that stopped at an unreadable record has no stamp.
//  * FallsOnDay answers whether an event is shown on a day of a month;
//    it never throws and never reads outside its inputs.
//
// Who may call: the main window (load and month fill), the event editor
// after it writes, the alternate-calendar window, the week and annual
// pages. GUI thread only, as the engine is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/units/event_record.h"
#include "app/units/month_layout.h"

namespace vellora::engine {
class TKovrinTable;
}

namespace vellora::app {

struct TEventCacheRec {
  std::int32_t sortnum = 0;
  int Category = 0;
  TDateTime EventDate = 0;
  std::string DateStr;  // at most 8 bytes
  int YearInt = 0;
  int MonthInt = 0;
  std::string DayStr;  // at most 2 bytes
  bool UseYear = false;
  bool ShowTime = false;
  bool Remind = false;
  bool SpecialMonthly = false;
  std::string Title;  // at most 46 bytes
  std::uint8_t Evtfontstyle = 0;
  int Evtfontsize = 0;
  std::int32_t Evtfontcolor = 0;
  std::string Evtfontname;  // at most 31 bytes
  // The record's primary key, read by the load and never written: the
  // editor finds the record it changes or deletes by it, not by position.
  std::int32_t recnum = 0;
};

using TEventCache = std::vector<TEventCacheRec>;

struct TEventLoad {
  TEventCache Events;
  // Records of the calendar left out for a value out of range.
  int Skipped = 0;
  // Position (counted from 1 over the table's records) of a record that
  // could not be read, and the failure's text; the load stopped there.
  std::optional<int> CorruptItem;
  std::string CorruptText;
  // The table's last-update time, taken before reading; none when the
  // load stopped at an unreadable record.
  std::optional<TDateTime> Stamp;
};

// Requires: the event table is open. Raises what the engine raises when
// the table's last-update time or its field list cannot be had; any
// failure from the first record on is reported in the result instead.
TEventLoad LoadEvents(engine::TKovrinTable& event_table, std::string_view calendar_name);

// Requires: the event table is on a record. The record's fields as the
// load reads them (strings decoded and cut the same way), recnum included.
TEventCacheRec ReadEventFields(engine::TKovrinTable& event_table);

// Requires: the event table is in insert or edit state, and the strings
// fit their fields (sizes in calendar_tables.h). Sets every field of the
// record from the event and Type from the calendar's name; the caller
// posts. The field list of the reader and of this writer is one.
void WriteEventFields(engine::TKovrinTable& event_table, std::string_view calendar_name,
                      const TEventCacheRec& event);

// Whether the record's values are in range for its category (the test
// LoadEvents applies).
bool IsEventInRange(const TEventCacheRec& event);

// Whether the event is shown on day `day` (1..MonthDays) of the month.
// Categories 1-5 on their month and day every year (29 February only in
// leap years); 6 and 12 on their day every month; 7 on the n-th weekday;
// 8 on its date; 9 on its weekday every week; 10 and 11 every 14 and 28
// days from its date, before it too.
bool FallsOnDay(const TEventCacheRec& event, const TMonthLayout& month, int day);

// The days of the month on which the event is shown, in increasing order:
// the days FallsOnDay accepts, found without trying every day.
struct TEventDays {
  std::array<std::uint8_t, 31> Days{};
  int Count = 0;
};
TEventDays EventDays(const TEventCacheRec& event, const TMonthLayout& month);

}  // namespace vellora::app
