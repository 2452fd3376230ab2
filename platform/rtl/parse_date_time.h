// Text to dates and times.
//
// A date is two or three groups of Latin digits separated by the settings'
// date separator, in the order of GetDateOrder(short date format). With two
// groups the year is `current_year`. A year of one or two digits lands in
// the window [current_year - 50, current_year + 49]; three or more digits
// are taken as written. A time is hour[:minute[:second[.msec]]] with the
// settings' time separator, optionally followed or preceded by the AM or PM
// text of the settings, or "AM"/"PM" (any case); with one of them the hour
// must be 0..12. A date-time is a date, blanks and an optional time, or a
// time alone. Surrounding blanks are allowed; anything else left over fails.
// The plain forms throw EConvertError ("'text' is not a valid date" / time /
// date and time); Try forms return false and leave `out` unchanged.
// `current_year` defaults to the machine's year; tests pass one.
#pragma once

#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vellora::rtl {

bool TryStrToDate(std::string_view text, TDateTime& out, const FormatSettings& fs,
                  int current_year = CurrentYear());
TDateTime StrToDate(std::string_view text, const FormatSettings& fs,
                    int current_year = CurrentYear());
bool TryStrToTime(std::string_view text, TDateTime& out, const FormatSettings& fs);
TDateTime StrToTime(std::string_view text, const FormatSettings& fs);
bool TryStrToDateTime(std::string_view text, TDateTime& out, const FormatSettings& fs,
                      int current_year = CurrentYear());
TDateTime StrToDateTime(std::string_view text, const FormatSettings& fs,
                        int current_year = CurrentYear());

}  // namespace vellora::rtl
