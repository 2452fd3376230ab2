/*
 * Turns cached events into the texts of the event list, and carries single events between the
 * editor and the Kovrin table. On the list side EventRows builds one row per cache record, and the
 * row lookups and TEventRowsGrid rely on that order. On the writing side BuildEventRecord checks
 * the input and makes a record, which AppendEvent or SaveEvent stores. Check, save and delete
 * share one path: switch to the primary index, find the record by recnum, compare it with what the
 * caller saw, and only then act. The table's cursor, state and index are shared by these calls, so
 * each has to leave them in order for the next.
 */
#include "app/units/event_rows.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "app/units/calendar_tables.h"
#include "app/units/event_record.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/kovrin_table.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::app {
namespace {

// The leading blanks are part of the texts. The entries stand in the order of TEventGridColumn, so
// a column moved there has to move here and in kColWidths too.
constexpr std::array<std::string_view, kEventGridColCount> kHeadings{"       DATE", "   TIME", "",
                                                                     "  CATEGORY", "  CAPTION"};
constexpr std::array<int, kEventGridColCount> kColWidths{100, 60, 18, 100, 300};
constexpr std::array<std::string_view, 7> kWeekdayPlurals{
    "Sundays", "Mondays", "Tuesdays", "Wednesdays", "Thursdays", "Fridays", "Saturdays"};

// Formatted dates start with two blanks, and RowOfDay skips exactly two characters before it
// compares, so the prefix and that lookup have to change together. The weekday plurals get a
// single blank.
std::string DateText(const TEventCacheRec& e, const rtl::FormatSettings& fs) {
  const auto format = [&](const char* pattern) {
    return "  " + rtl::FormatDateTime(pattern, e.EventDate, fs);
  };
  switch (e.Category) {
    case kAnniversary:
    case kBirthday:
      return format(e.UseYear ? "mmm dd, yyyy" : "mmm dd");
    case kAnnualA:
    case kAnnualB:
    case kAnnualC:
    case kOneTime:
      return format("mmm dd, yyyy");
    case kMonthly:
    case kMonthlyNoIcon:
      // The quoted word is literal text for the formatter, so an event dated the 15th reads "Day
      // 15".
      return format("\"Day\" d");
    case kSpecialMonthly: {
      const auto nth = DecodeSpecialMonthly(e.DateStr);
      // Week and weekday are packed into one number, the week as the tens digit: week 1 with
      // weekday 2 gives 12.
      return nth ? NthWeekdayText(nth->Week * 10 + nth->Weekday) : std::string();
    }
    case kWeekly: {
      const auto weekday = DecodeWeeklyDay(e.DateStr);
      return weekday ? " " + std::string(WeekdayPlural(*weekday)) : std::string();
    }
    case kBiWeekly:
    case kEvery4Weeks:
      // These two categories take the weekday from the event's date, not from DateStr. DayOfWeek
      // counts Sunday as 1 while the plurals start at 0, hence the subtraction.
      return " " + std::string(WeekdayPlural(rtl::DayOfWeek(e.EventDate) - 1));
    default:
      return {};
  }
}

// Leaves the table on the "By Date" index however the scope ends; the
// primary index is what finds a record by its key.
class TPrimaryIndexScope {
 public:
  explicit TPrimaryIndexScope(engine::TKovrinTable& table) : table_(table) {
    table_.SetIndexName("");
  }
  // The catch is needed because a destructor is noexcept by default: an exception leaving it would
  // end the program, even when the scope closes normally.
  ~TPrimaryIndexScope() {
    try {
      if (table_.Active()) {
        // A state other than browse means an Edit was begun and never posted, for instance because
        // Post failed in SaveEvent. Cancel drops the half-made change before the index is
        // switched.
        if (table_.State() != db::TDataSetState::dsBrowse) table_.Cancel();
        table_.SetIndexName(kByDateIndex);
      }
    } catch (...) {
      // A table that cannot switch back fails its next read, which reports.
    }
  }
  // A copy would restore the index a second time, possibly in the middle of another operation.
  TPrimaryIndexScope(const TPrimaryIndexScope&) = delete;
  TPrimaryIndexScope& operator=(const TPrimaryIndexScope&) = delete;

 private:
  engine::TKovrinTable& table_;
};

// Puts the table on seen.recnum and compares. Requires the primary index.
TEventWriteResult FindSeen(engine::TKovrinTable& table, const TEventCacheRec& seen) {
  // Every later step reads or changes the current record, so nothing may move the cursor between
  // this lookup and the caller's Edit or Delete.
  if (!table.FindKey({db::TVarValue(std::int64_t{seen.recnum})})) return TEventWriteResult::Gone;
  return SameEvent(ReadEventFields(table), seen) ? TEventWriteResult::Done
                                                 : TEventWriteResult::Changed;
}

// Any exception that is not an engine error makes the cast null and the answer false, so the
// callers pass it on.
bool IsRecordNotFound(const std::exception& error) {
  const auto* engine_error = dynamic_cast<const engine::EKovrinEngineError*>(&error);
  return engine_error != nullptr && engine_error->ErrorCode() == engine::kErrRecordNotFound;
}

}  // namespace

std::string_view EventGridHeading(int col) {
  return col >= 0 && col < kEventGridColCount ? kHeadings[col] : std::string_view();
}

int EventGridColWidth(int col) {
  return col >= 0 && col < kEventGridColCount ? kColWidths[col] : 0;
}

std::string_view GridCategoryName(int category) {
  if (category == kSpecialMonthly) return "Spec. Monthly";
  if (category == kMonthlyNoIcon) return "Monthly";
  return CategoryName(category);
}

std::string_view WeekdayPlural(int weekday) {
  return weekday >= 0 && weekday < 7 ? kWeekdayPlurals[weekday] : std::string_view();
}

// The icon column's cell stays empty; the picture travels as the index in Icon.
TEventRow EventRow(const TEventCacheRec& e, const rtl::FormatSettings& fs) {
  TEventRow row;
  row.Cells[kColDate] = DateText(e, fs);
  // ShowTime alone decides whether a time appears. EventDate can carry a time even when the flag
  // is off, because an Add stores the chosen time regardless.
  if (e.ShowTime) row.Cells[kColTime] = rtl::FormatDateTime("h:mm AM/PM", e.EventDate, fs);
  row.Cells[kColCategory] = "  " + std::string(GridCategoryName(e.Category));
  row.Cells[kColCaption] = "  " + OneLineCaption(e.Title);
  row.Icon = CategoryIcon(e.Category);
  return row;
}

// No event is skipped or merged, not even one with an empty date text, because callers turn a row
// number back into a cache index by subtracting one.
std::vector<TEventRow> EventRows(const TEventCache& cache, const rtl::FormatSettings& fs) {
  std::vector<TEventRow> rows;
  rows.reserve(cache.size());
  for (const TEventCacheRec& e : cache) rows.push_back(EventRow(e, fs));
  return rows;
}

// Compares texts, so fs must format months as it did when the rows were built. The year plays no
// part: a key of "Mar 05" matches both "Mar 05" and "Mar 05, 2020".
std::optional<int> RowOfDay(const std::vector<TEventRow>& rows, rtl::TDateTime day,
                            const rtl::FormatSettings& fs) {
  const std::string key = rtl::FormatDateTime("mmm dd", day, fs);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& date = rows[i].Cells[kColDate];
    // The size test comes first because substr throws when its start lies past the end, and a date
    // text may be empty.
    if (date.size() >= 2 && std::string_view(date).substr(2).starts_with(key)) {
      return static_cast<int>(i) + 1;
    }
  }
  return std::nullopt;
}

std::optional<int> RowOfSortNum(const TEventCache& cache, std::int32_t sortnum) {
  for (std::size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].sortnum == sortnum) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

TEventRowsGrid::TEventRowsGrid(std::vector<TEventRow> rows, int selected_row)
    : rows_(std::move(rows)), selected_(selected_row) {}

// The upper row bound is inclusive because the headings take row 0: with three events, rows 0 to 3
// are valid and row 3 reads rows_[2].
std::string TEventRowsGrid::Cell(int col, int row) const {
  if (col < 0 || col >= kEventGridColCount || row < 0 || row > static_cast<int>(rows_.size())) {
    return {};
  }
  if (row == 0) return std::string(EventGridHeading(col));
  return rows_[static_cast<std::size_t>(row) - 1].Cells[static_cast<std::size_t>(col)];
}

bool CountsYears(int category) {
  return category == kAnniversary || category == kBirthday;
}

TCategoryControls CategoryControls(int category, rtl::TDateTime day, const TEventCacheRec* loaded) {
  TCategoryControls c;
  c.UseYear = CountsYears(category);
  c.SeveralDays = category == kOneTime;
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(day, y, m, d);
  const int day_weekday = rtl::DayOfWeek(day) - 1;
  // DateStr is written differently for each category, so the loaded string is decoded only when
  // its event has the category now chosen.
  const bool same_kind = loaded != nullptr && loaded->Category == category;
  if (category == kSpecialMonthly) {
    c.WeekChoice = TWeekChoice::WeekAndDay;
    const auto nth = same_kind ? DecodeSpecialMonthly(loaded->DateStr) : std::nullopt;
    // Days 1 to 7 give week 0 and days 8 to 14 give week 1. Day 31 would give 30 / 7 = 4, which is
    // capped at 3.
    c.Week = nth ? nth->Week : std::min((d - 1) / 7, 3);
    c.Weekday = nth ? nth->Weekday : day_weekday;
  } else if (category == kWeekly) {
    c.WeekChoice = TWeekChoice::DayOfWeek;
    const auto weekday = same_kind ? DecodeWeeklyDay(loaded->DateStr) : std::nullopt;
    c.Weekday = weekday ? *weekday : day_weekday;
  }
  return c;
}

// Everything that can be refused is checked before the record is filled, so the caller gets either
// a complete record or nothing.
std::optional<TEventCacheRec> BuildEventRecord(TEventWriter writer, const TEventInput& in) {
  // NaN and infinity are turned away first, before any date arithmetic touches the day.
  if (!IsEventCategory(in.Category) || !std::isfinite(in.Day)) return std::nullopt;
  rtl::DateTimeParts day{};
  if (!rtl::TryDecodeDateTime(rtl::DateOf(in.Day), day)) return std::nullopt;
  // A Save without UseTime stores midnight, while an Add keeps the chosen time. ShowTime below
  // follows UseTime in both cases, so an Add at 9:30 without UseTime stores 9:30 but lists no
  // time.
  const bool with_time = writer == TEventWriter::Add || in.UseTime;
  const int hour = with_time ? in.Hour : 0;
  const int minute = with_time ? in.Minute : 0;
  rtl::TDateTime time = 0;
  if (!rtl::TryEncodeTime(hour, minute, 0, 0, time)) return std::nullopt;
  const auto date_str =
      EncodeDateStr(writer, {in.Category, day.month, day.day, hour, minute, in.Week, in.Weekday});
  if (!date_str) return std::nullopt;

  TEventCacheRec e;
  e.Category = in.Category;
  // A TDateTime counts days, with the time as a fraction: a chosen 18:00 adds 0.75 to the bare
  // date.
  e.EventDate = rtl::DateOf(in.Day) + time;
  e.DateStr = *date_str;
  // The sort number is derived from the category and the date string, so DateStr has to be set
  // before this line.
  e.sortnum = *SortNumFor(in.Category, e.DateStr);
  e.YearInt = day.year;
  e.MonthInt = day.month;
  e.DayStr = std::to_string(day.day);
  e.SpecialMonthly = in.Category == kSpecialMonthly;
  // The title is first brought to one line and then cut, so the limit applies to the text that is
  // stored. AddEventOnDays compares the record read back with this one, so the cut has to happen
  // before writing.
  e.Title = std::string(rtl::Utf8Prefix(OneLineCaption(in.Title), kTitleFieldSize));
  e.UseYear = in.UseYear;
  e.ShowTime = in.UseTime;
  e.Remind = in.Remind;
  e.Evtfontsize = in.FontSize;
  e.Evtfontcolor = in.FontColor;
  e.Evtfontname = std::string(rtl::Utf8Prefix(in.FontName, kFontNameFieldSize));
  e.Evtfontstyle = static_cast<std::uint8_t>(FontStyleCode(in.FontStyle));
  return e;
}

// One lambda lists the fields for both records, so the two sides cannot get out of step. FindSeen
// relies on this comparison to notice changes by others: a stored field added to the record must
// be added here, or a change to it would be overwritten unnoticed. EventDate is compared exactly,
// without tolerance.
bool SameEvent(const TEventCacheRec& a, const TEventCacheRec& b) {
  const auto tie = [](const TEventCacheRec& e) {
    return std::tie(e.recnum, e.sortnum, e.Category, e.EventDate, e.DateStr, e.YearInt, e.MonthInt,
                    e.DayStr, e.UseYear, e.ShowTime, e.Remind, e.SpecialMonthly, e.Title,
                    e.Evtfontstyle, e.Evtfontsize, e.Evtfontcolor, e.Evtfontname);
  };
  return tie(a) == tie(b);
}

bool IsLockConflict(const std::exception& error) {
  const auto* engine_error = dynamic_cast<const engine::EKovrinEngineError*>(&error);
  if (engine_error == nullptr) return false;
  const engine::TErrorCode code = engine_error->ErrorCode();
  return code == engine::kErrRecordInUse || code == engine::kErrFileLocked ||
         code == engine::kErrGeneralLockFailure;
}

// Needs no primary index, as it looks nothing up. After Done the new record is the current one,
// which AddEventOnDays uses to read back its recnum.
TEventWriteResult AppendEvent(engine::TKovrinTable& table, std::string_view calendar_name,
                              const TEventCacheRec& event) {
  try {
    table.Append();
    WriteEventFields(table, calendar_name, event);
    table.Post();
    return TEventWriteResult::Done;
  } catch (const std::exception& e) {
    // The failure may have come before or after the table entered insert state, so the state is
    // asked first. The unfinished record has to be dropped before the caller can use the table
    // again.
    if (table.Active() && table.State() != db::TDataSetState::dsBrowse) table.Cancel();
    if (IsLockConflict(e)) return TEventWriteResult::InUse;
    throw;
  }
}

// The result is worked out while the primary index is active; the scope switches back only after
// that.
TEventWriteResult CheckEvent(engine::TKovrinTable& table, const TEventCacheRec& seen) {
  TPrimaryIndexScope primary(table);
  return FindSeen(table, seen);
}

// On Done the table stays locked, so the checked values hold while the user edits, and the caller
// has to unlock it later.
TEventWriteResult LockEventForEdit(engine::TKovrinTable& table, const TEventCacheRec& seen) {
  // Only a lock this call takes is released here; one the handle held
  // already belongs to its taker.
  const bool held_before = table.Handle() != nullptr && table.Handle()->TableLocked();
  try {
    table.LockTable();
  } catch (const std::exception& e) {
    if (IsLockConflict(e)) return TEventWriteResult::InUse;
    throw;
  }
  TEventWriteResult result = TEventWriteResult::Done;
  try {
    result = CheckEvent(table, seen);
  } catch (...) {
    // A check that throws would otherwise leave the table locked with no one knowing they hold it.
    if (!held_before) table.UnlockTable();
    throw;
  }
  if (result != TEventWriteResult::Done && !held_before) table.UnlockTable();
  return result;
}

// The scope is declared outside the try block, so it outlives the handlers: an edit left open by a
// failed write is cancelled after the result has been chosen.
TEventWriteResult SaveEvent(engine::TKovrinTable& table, std::string_view calendar_name,
                            const TEventCacheRec& seen, const TEventCacheRec& event) {
  TPrimaryIndexScope primary(table);
  try {
    const TEventWriteResult found = FindSeen(table, seen);
    if (found != TEventWriteResult::Done) return found;
    table.Edit();
    WriteEventFields(table, calendar_name, event);
    table.Post();
    return TEventWriteResult::Done;
  } catch (const std::exception& e) {
    // The record can also vanish after FindSeen has seen it; the engine then raises an error,
    // which gets the same answer as a failed lookup.
    if (IsRecordNotFound(e)) return TEventWriteResult::Gone;
    if (IsLockConflict(e)) return TEventWriteResult::InUse;
    throw;
  }
}

TEventWriteResult DeleteEvent(engine::TKovrinTable& table, const TEventCacheRec& seen) {
  TPrimaryIndexScope primary(table);
  try {
    const TEventWriteResult found = FindSeen(table, seen);
    if (found != TEventWriteResult::Done) return found;
    // This asks about the current record, so it has to follow FindSeen.
    if (table.IsRecordLocked()) return TEventWriteResult::RecordLocked;
    table.Delete();
    return TEventWriteResult::Done;
  } catch (const std::exception& e) {
    if (IsRecordNotFound(e)) return TEventWriteResult::Gone;
    // A lock conflict is answered as RecordLocked here, where SaveEvent answers InUse.
    if (IsLockConflict(e)) return TEventWriteResult::RecordLocked;
    throw;
  }
}

// Works in two phases: append day by day until one fails, then take back the saved days from the
// end. For five days with the third refused, Kept holds days 1 and 2; day 2 is removed first, and
// if day 1 then cannot be removed, Kept is left with day 1 alone.
TAddDaysResult AddEventOnDays(engine::TKovrinTable& table, std::string_view calendar_name,
                              const std::vector<TEventCacheRec>& records) {
  TAddDaysResult result;
  result.Days = static_cast<int>(records.size());
  for (const TEventCacheRec& record : records) {
    try {
      result.Result = AppendEvent(table, calendar_name, record);
      if (result.Result != TEventWriteResult::Done) break;
      // The appended record is the current one; with its recnum it can be
      // found and removed again.
      TEventCacheRec stored = ReadEventFields(table);
      // The given record does not know the number it was stored under, so recnum is taken from the
      // stored one and all other fields must match.
      TEventCacheRec expected = record;
      expected.recnum = stored.recnum;
      if (stored.recnum == 0 || !SameEvent(stored, expected)) {
        // Thrown to the handler just below, so it ends up in Failure like any other error of that
        // day.
        throw std::runtime_error("the event just saved cannot be found again");
      }
      result.Kept.push_back(std::move(stored));
    } catch (...) {
      result.Failure = std::current_exception();
      break;
    }
  }
  if (result.Done()) return result;
  // Whether the list read from the table no longer holds the record; false
  // when the table cannot be read whole.
  const auto surely_gone = [&](std::int32_t recnum) {
    const TEventLoad load = LoadEvents(table, calendar_name);
    return !load.CorruptItem &&
           std::none_of(load.Events.begin(), load.Events.end(),
                        [&](const TEventCacheRec& e) { return e.recnum == recnum; });
  };
  // The days saved go again, the newest first, so that what is left is
  // always the first days of the Add.
  while (!result.Kept.empty()) {
    try {
      // Kept holds the values as read back, so DeleteEvent removes a day only while it is still
      // what this Add stored.
      const TEventWriteResult removed = DeleteEvent(table, result.Kept.back());
      // Changed: it is no longer ours to remove. Gone is taken only when the
      // list agrees: a day reported as removed while it stands would be
      // missing from the message and the editor's offer.
      if (removed == TEventWriteResult::Gone ? !surely_gone(result.Kept.back().recnum)
                                             : removed != TEventWriteResult::Done) {
        break;
      }
    } catch (...) {
      // The exception only ends the removal. Result or Failure already tells why the Add stopped,
      // and Kept tells what remains.
      break;
    }
    result.Kept.pop_back();
  }
  return result;
}

TEventCache WithEvents(TEventCache cache, const std::vector<TEventCacheRec>& added) {
  for (const TEventCacheRec& event : added) {
    // The search covers events appended in earlier rounds too, so a recnum that occurs twice in
    // added is taken once.
    const bool present = std::any_of(cache.begin(), cache.end(), [&](const TEventCacheRec& e) {
      return e.recnum == event.recnum;
    });
    if (!present) cache.push_back(event);
  }
  // The new events were appended at the back, so the stable sort puts them behind the cached ones
  // with the same sort number.
  std::stable_sort(
      cache.begin(), cache.end(),
      [](const TEventCacheRec& a, const TEventCacheRec& b) { return a.sortnum < b.sortnum; });
  return cache;
}

std::string AddDaysMessage(const TAddDaysResult& result, const rtl::FormatSettings& fs) {
  const auto day = [&](rtl::TDateTime date) {
    return rtl::FormatDateTime("mmm d, yyyy", rtl::DateOf(date), fs);
  };
  const int kept = static_cast<int>(result.Kept.size());
  // Leaving early here also keeps front and back below from being called on an empty list.
  if (kept == 0) {
    return result.Days > 1 ? "The event was not saved on any of the " +
                                 std::to_string(result.Days) + " days; please try again."
                           : std::string("The event was not saved; please try again.");
  }
  const rtl::TDateTime first = result.Kept.front().EventDate;
  const rtl::TDateTime last = result.Kept.back().EventDate;
  std::string text = "The event was saved on the first " + std::to_string(kept) + " of " +
                     std::to_string(result.Days) + " days only (" + day(first);
  if (kept > 1) text += " to " + day(last);
  // The days are consecutive, so the first unsaved one is last + 1. With 2 of 5 days kept from
  // March 1, the text offers March 3 for 3 days.
  text += "). To save the other days, add it again from " + day(last + 1) + " for " +
          std::to_string(result.Days - kept) + (result.Days - kept == 1 ? " day." : " days.");
  return text;
}

}  // namespace vellora::app
