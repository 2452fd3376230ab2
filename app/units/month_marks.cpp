#include "app/units/month_marks.h"

#include <exception>
#include <string>

#include "engine/engine_error.h"
#include "engine/kovrin_table.h"
#include "platform/db/field.h"

namespace vellora::app {

namespace {

// The last instant of a day, for ranges over date-time keys.
constexpr double kEndOfDay = 86399.999 / 86400.0;

rtl::TDateTime LastInstantOf(const TMonthLayout& month) {
  return month.DateOf(month.MonthDays()) + kEndOfDay;
}

void AppendGrayRecord(engine::TKovrinTable& gray, rtl::TDateTime date, std::string_view calendar) {
  gray.Append();
  try {
    gray.FieldByName("GrayDate").SetAsDateTime(date);
    gray.FieldByName("Type").SetAsString(std::string(calendar));
    gray.Post();
  } catch (...) {
    gray.Cancel();
    throw;
  }
}

// The number of records deleted.
int DeleteGrayRecords(engine::TKovrinTable& gray, rtl::TDateTime date) {
  gray.SetRange({date}, {date + kEndOfDay});
  int deleted = 0;
  // Delete moves on to the next record of the range.
  for (gray.First(); !gray.Eof();) {
    gray.Delete();
    ++deleted;
  }
  return deleted;
}

}  // namespace

// The reading loop over the notes of a month.
TMonthNotes ReadMonthNotes(engine::TKovrinTable& notes, const TMonthLayout& month) {
  TMonthNotes marks;
  if (!notes.Active()) return marks;
  notes.SetRange({month.DayOneDate()}, {LastInstantOf(month)});
  try {
    for (notes.First(); !notes.Eof(); notes.Next()) {
      const int day = month.DayOfDate(notes.FieldByName("NoteDate").AsDateTime());
      if (day == 0 || marks.NoteDays[day]) continue;
      marks.NoteDays[day] = true;
      marks.NoteTexts[day] = notes.FieldByName("Note").AsString();
    }
  } catch (...) {
    try {
      notes.CancelRange();
    } catch (...) {
      // The first failure is the one to tell.
    }
    throw;
  }
  notes.CancelRange();
  return marks;
}

// The reading loop of the gray-day table.
std::vector<rtl::TDateTime> ReadGrayDates(engine::TKovrinTable& gray, rtl::TDateTime first,
                                          rtl::TDateTime last) {
  std::vector<rtl::TDateTime> dates;
  gray.SetRange({db::TVarValue(first)}, {db::TVarValue(last)});
  for (gray.First(); !gray.Eof(); gray.Next()) {
    dates.push_back(gray.FieldByName("GrayDate").AsDateTime());
  }
  return dates;
}

TMonthDayFlags ReadMonthGrayDays(engine::TKovrinTable& gray, const TMonthLayout& month) {
  TMonthDayFlags days{};
  if (!gray.Active()) return days;
  for (const rtl::TDateTime date : ReadGrayDates(gray, month.DayOneDate(), LastInstantOf(month))) {
    const int day = month.DayOfDate(date);
    if (day != 0) days[day] = true;
  }
  return days;
}

TGrayToggleResult ToggleGrayDay(engine::TKovrinTable& gray, rtl::TDateTime date,
                                std::string_view calendar) {
  if (!gray.Active()) return {};
  if (!gray.CanModify()) return {TGrayToggle::ReadOnly, 0};
  try {
    gray.Refresh();
    if (DeleteGrayRecords(gray, date) > 0) return {TGrayToggle::Cleared, gray.LastUpdated()};
    AppendGrayRecord(gray, date, calendar);
    return {TGrayToggle::Grayed, gray.LastUpdated()};
  } catch (const engine::EKovrinEngineError& e) {
    if (engine::IsLockWaitExpired(e)) return {TGrayToggle::Busy, 0};
    if (e.ErrorCode() != engine::kErrRecordInUse && e.ErrorCode() != engine::kErrFileLocked) {
      throw;
    }
    // Name the lock the other user holds: a lock of the whole table fails
    // every record's lock too.
    bool table_locked = e.ErrorCode() == engine::kErrFileLocked;
    try {
      table_locked = table_locked || gray.IsTableLocked();
    } catch (const std::exception&) {
      // The probe's failure changes nothing of what is said.
    }
    return {table_locked ? TGrayToggle::TableLocked : TGrayToggle::DayInUse, 0};
  }
}

}  // namespace vellora::app
