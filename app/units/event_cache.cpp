/*
 * Loads one calendar's event records into memory and works out the days of a month on which they
 * show. LoadEvents walks the open table, keeps the matching records that pass IsEventInRange and
 * sorts them by sortnum. TEventFields binds the columns once, so reading and writing go through
 * the same field objects. FallsOnDay tests a single day while EventDays computes the days
 * directly; both carry the category rules, so a change to a rule belongs in both, and in
 * IsEventInRange when it needs another field.
 */
#include "app/units/event_cache.h"

#include "engine/read_batch.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/units/calendar_tables.h"
#include "app/units/holidays.h"
#include "engine/kovrin_table.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::app {
namespace {

// Relies on the five yearly categories having adjacent numbers, 1 to 5.
bool IsYearly(int category) {
  return category >= kAnniversary && category <= kAnnualC;
}

bool IsDayOfMonthKind(int category) {
  return category == kMonthly || category == kMonthlyNoIcon;
}

// Keeps NaN and infinities away from the day arithmetic, where fmod or a cast to int would have no
// usable result.
bool IsCalendarDate(TDateTime value) {
  return std::isfinite(value) && value >= rtl::kMinDateTime && value <= rtl::kMaxDateTime;
}

// Every n days from the event's day, in both directions.
bool EveryNDays(TDateTime event_date, TDateTime day, int n) {
  // DateOf drops the time of day, so whole days are divided; day must carry no time itself. With n
  // = 14, a day 28 before the event gives 28 and one 14 after it gives -14, and both leave a zero
  // remainder.
  return std::fmod(rtl::DateOf(event_date) - day, static_cast<double>(n)) == 0;
}

// The cut comes after decoding because a Windows-1252 byte can become two or three bytes of UTF-8,
// so text that fitted its field may no longer fit.
std::string TableText(const db::TField& field, std::size_t max_bytes) {
  const std::string text = rtl::DecodeUtf8OrWindows1252(field.AsString());
  return std::string(rtl::Utf8Prefix(text, max_bytes));
}

// The event table's fields, looked up once per load.
struct TEventFields {
  // Holds references, not values: Read and Write act on whatever record the table is on when they
  // are called.
  explicit TEventFields(engine::TKovrinTable& t)
      : recnum(t.FieldByName("recnum")),
        Type(t.FieldByName("Type")),
        sortnum(t.FieldByName("sortnum")),
        Category(t.FieldByName("Category")),
        EventDate(t.FieldByName("EventDate")),
        DateStr(t.FieldByName("DateStr")),
        YearInt(t.FieldByName("YearInt")),
        MonthInt(t.FieldByName("MonthInt")),
        DayStr(t.FieldByName("DayStr")),
        UseYear(t.FieldByName("UseYear")),
        ShowTime(t.FieldByName("ShowTime")),
        Remind(t.FieldByName("Remind")),
        SpecialMonthly(t.FieldByName("SpecialMonthly")),
        title(t.FieldByName("title")),
        Evtfontstyle(t.FieldByName("Evtfontstyle")),
        Evtfontsize(t.FieldByName("Evtfontsize")),
        Evtfontcolor(t.FieldByName("Evtfontcolor")),
        Evtfontname(t.FieldByName("Evtfontname")) {}

  TEventCacheRec Read() const {
    TEventCacheRec e;
    e.sortnum = sortnum.AsInteger();
    e.Category = Category.AsInteger();
    e.EventDate = EventDate.AsDateTime();
    e.DateStr = TableText(DateStr, kDateStrFieldSize);
    e.YearInt = YearInt.AsInteger();
    e.MonthInt = MonthInt.AsInteger();
    e.DayStr = TableText(DayStr, kDayStrFieldSize);
    e.UseYear = UseYear.AsBoolean();
    e.ShowTime = ShowTime.AsBoolean();
    e.Remind = Remind.AsBoolean();
    e.SpecialMonthly = SpecialMonthly.AsBoolean();
    e.Title = TableText(title, kTitleFieldSize);
    // A style code outside a byte is no style (plain), not another code.
    const std::int32_t style = Evtfontstyle.AsInteger();
    // A bare cast would turn 258 into 2, which FontStyleOf reads as italic.
    e.Evtfontstyle = style >= 0 && style <= 255 ? static_cast<std::uint8_t>(style) : 0;
    e.Evtfontsize = Evtfontsize.AsInteger();
    e.Evtfontcolor = Evtfontcolor.AsInteger();
    e.Evtfontname = TableText(Evtfontname, kFontNameFieldSize);
    e.recnum = recnum.AsInteger();
    return e;
  }

  // Type comes as a separate argument because a cache record does not carry its calendar's name.
  // Nothing is cut or range-checked here.
  void Write(std::string_view type, const TEventCacheRec& e) const {
    Type.SetAsString(std::string(type));
    sortnum.SetAsInteger(e.sortnum);
    Category.SetAsInteger(e.Category);
    EventDate.SetAsDateTime(e.EventDate);
    DateStr.SetAsString(e.DateStr);
    YearInt.SetAsInteger(e.YearInt);
    MonthInt.SetAsInteger(e.MonthInt);
    DayStr.SetAsString(e.DayStr);
    UseYear.SetAsBoolean(e.UseYear);
    ShowTime.SetAsBoolean(e.ShowTime);
    Remind.SetAsBoolean(e.Remind);
    SpecialMonthly.SetAsBoolean(e.SpecialMonthly);
    title.SetAsString(e.Title);
    Evtfontstyle.SetAsInteger(e.Evtfontstyle);
    Evtfontsize.SetAsInteger(e.Evtfontsize);
    Evtfontcolor.SetAsInteger(e.Evtfontcolor);
    Evtfontname.SetAsString(e.Evtfontname);
  }

  db::TField& recnum;
  db::TField& Type;
  db::TField& sortnum;
  db::TField& Category;
  db::TField& EventDate;
  db::TField& DateStr;
  db::TField& YearInt;
  db::TField& MonthInt;
  db::TField& DayStr;
  db::TField& UseYear;
  db::TField& ShowTime;
  db::TField& Remind;
  db::TField& SpecialMonthly;
  db::TField& title;
  db::TField& Evtfontstyle;
  db::TField& Evtfontsize;
  db::TField& Evtfontcolor;
  db::TField& Evtfontname;
};

}  // namespace

// Looks up all the fields by name on each call, which suits a single record; LoadEvents keeps one
// TEventFields for its whole walk instead.
TEventCacheRec ReadEventFields(engine::TKovrinTable& event_table) {
  return TEventFields(event_table).Read();
}

void WriteEventFields(engine::TKovrinTable& event_table, std::string_view calendar_name,
                      const TEventCacheRec& event) {
  TEventFields(event_table).Write(calendar_name, event);
}

TEventLoad LoadEvents(engine::TKovrinTable& event_table, std::string_view calendar_name) {
  TEventLoad load;
  const TDateTime stamp = event_table.LastUpdated();
  const TEventFields fields(event_table);

  // The reading loop of the event load. On a shared table the steps run in
  // read batches: one read bracket over a bounded run of records instead of
  // one per record, released when the loop ends, throw or not.
  int item = 1;  // position of the record being reached or read, from 1
  try {
    engine::TReadBatch batch(event_table);
    // The step increments item before it calls Next, so a failure while moving on from record 4 is
    // reported as item 5, and a failure in First as item 1. The continue below still runs the
    // step, so other calendars' records are counted too.
    for (event_table.First(); !event_table.Eof(); ++item, event_table.Next()) {
      // Compares decoded text, so a Type stored in Windows-1252 can match a UTF-8 name. Records of
      // other calendars are passed over before the range test and never add to Skipped.
      if (rtl::DecodeUtf8OrWindows1252(fields.Type.AsString()) != calendar_name) continue;
      TEventCacheRec event = fields.Read();
      if (IsEventInRange(event)) {
        load.Events.push_back(std::move(event));
      } else {
        ++load.Skipped;
      }
    }
  } catch (const std::exception& e) {
    // The exception ends here, so the events gathered before it are still sorted below and
    // returned.
    load.CorruptItem = item;
    load.CorruptText = e.what();
  }

  std::stable_sort(
      load.Events.begin(), load.Events.end(),
      [](const TEventCacheRec& a, const TEventCacheRec& b) { return a.sortnum < b.sortnum; });
  if (!load.CorruptItem) load.Stamp = stamp;
  return load;
}

// A valid EventDate is demanded of every category, even of those placed by DayStr or DateStr
// alone.
bool IsEventInRange(const TEventCacheRec& event) {
  if (!IsEventCategory(event.Category) || !IsCalendarDate(event.EventDate)) return false;
  if (IsYearly(event.Category)) {
    // Only the presence of a day is tested, not whether the month has it: day 30 with MonthInt 2
    // passes and then falls on no day.
    return event.MonthInt >= 1 && event.MonthInt <= 12 && DecodeDayStr(event.DayStr);
  }
  if (IsDayOfMonthKind(event.Category)) return DecodeDayStr(event.DayStr).has_value();
  if (event.Category == kSpecialMonthly) return DecodeSpecialMonthly(event.DateStr).has_value();
  if (event.Category == kWeekly) return DecodeWeeklyDay(event.DateStr).has_value();
  // One-time, bi-weekly and four-weekly events are placed by EventDate, which was checked above.
  return true;
}

bool FallsOnDay(const TEventCacheRec& event, const TMonthLayout& month, int day) {
  // Also settles short months: a yearly 29 February or a monthly 31 finds no match where the month
  // ends earlier.
  if (day < 1 || day > month.MonthDays()) return false;
  if (IsYearly(event.Category)) {
    // An empty optional never equals a number, so a DayStr that does not decode gives false.
    return event.MonthInt == month.Month() && DecodeDayStr(event.DayStr) == day;
  }
  if (IsDayOfMonthKind(event.Category)) return DecodeDayStr(event.DayStr) == day;
  const TDateTime date = month.DateOf(day);
  switch (event.Category) {
    case kSpecialMonthly: {
      const auto nth = DecodeSpecialMonthly(event.DateStr);
      // The decoded numbers count from 0 and NthWeekdayDay takes them from 1: "00000013" has Week
      // 1 and Weekday 3, so the call asks for weekday 4 (Wednesday), occurrence 2.
      return nth && NthWeekdayDay(month, nth->Weekday + 1, nth->Week + 1) == day;
    }
    case kOneTime:
      return IsCalendarDate(event.EventDate) && rtl::DateOf(event.EventDate) == date;
    case kWeekly: {
      const auto weekday = DecodeWeeklyDay(event.DateStr);
      // DayOfWeek counts from 1 for Sunday, the stored digit from 0.
      return weekday && rtl::DayOfWeek(date) - 1 == *weekday;
    }
    case kBiWeekly:
      return IsCalendarDate(event.EventDate) && EveryNDays(event.EventDate, date, 14);
    case kEvery4Weeks:
      return IsCalendarDate(event.EventDate) && EveryNDays(event.EventDate, date, 28);
    default:
      return false;
  }
}

TEventDays EventDays(const TEventCacheRec& event, const TMonthLayout& month) {
  TEventDays result;
  // Days from `first` on, every `step` days, to the month's end.
  const auto add_from = [&](int first, int step) {
    // A first day of 0 adds nothing, which is how the value_or(0) calls below drop a day that does
    // not decode. Days rise from at least 1 to the month's end, so the 31 places suffice.
    for (int day = first; day >= 1 && day <= month.MonthDays(); day += step) {
      result.Days[result.Count++] = static_cast<std::uint8_t>(day);
      // Step 0 means a single day; without this exit the loop would store the same day again and
      // run past the array.
      if (step == 0) break;
    }
  };
  if (IsYearly(event.Category)) {
    if (event.MonthInt == month.Month()) add_from(DecodeDayStr(event.DayStr).value_or(0), 0);
    return result;
  }
  if (IsDayOfMonthKind(event.Category)) {
    add_from(DecodeDayStr(event.DayStr).value_or(0), 0);
    return result;
  }
  switch (event.Category) {
    case kSpecialMonthly:
      if (const auto nth = DecodeSpecialMonthly(event.DateStr)) {
        add_from(NthWeekdayDay(month, nth->Weekday + 1, nth->Week + 1), 0);
      }
      break;
    case kOneTime:
      if (IsCalendarDate(event.EventDate)) add_from(month.DayOfDate(event.EventDate), 0);
      break;
    case kWeekly:
      if (const auto weekday = DecodeWeeklyDay(event.DateStr)) {
        // Starts at the month's first such weekday: from day 3 the steps give 3, 10, 17, 24 and
        // 31.
        add_from(NthWeekdayDay(month, *weekday + 1, 1), 7);
      }
      break;
    case kBiWeekly:
    case kEvery4Weeks:
      if (IsCalendarDate(event.EventDate)) {
        const double period = event.Category == kBiWeekly ? 14 : 28;
        double offset = std::fmod(rtl::DateOf(event.EventDate) - month.DayOneDate(), period);
        // fmod keeps the sign of the dividend, so an event before the month gives a negative
        // offset. Ten days before day one with period 14 gives -10, then 4, so the first day shown
        // is 5; twenty days after day one gives 6, so days 7 and 21 are shown.
        if (offset < 0) offset += period;
        add_from(static_cast<int>(offset) + 1, static_cast<int>(period));
      }
      break;
    default:
      break;
  }
  return result;
}

}  // namespace vellora::app
