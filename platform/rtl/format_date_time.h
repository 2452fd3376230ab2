// Dates and times as text.
//
// FormatDateTime understands (letters in any case): c (short date, then the
// long time when the time is not midnight), d, dd, ddd (short day name),
// dddd (long day name), ddddd (short date), dddddd (long date), m, mm, mmm,
// mmmm (month, or minutes when m or mm follows an hour token), y/yy (two
// digits), yyy/yyyy (four digits), h, hh, n, nn, s, ss, z, zzz, t (short
// time), tt (long time), am/pm, a/p, ampm (the settings' AM and PM texts),
// '/' (date separator), ':' (time separator), and text in single or double
// quotes. Hours are 12-hour when an am/pm token follows in the format. Other
// characters are copied. An empty format means "c". Digits are always Latin.
// Throws EConvertError for a value outside the date range.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vellora::rtl {

std::string FormatDateTime(std::string_view format, TDateTime value, const FormatSettings& fs);
// Short date format.
std::string DateToStr(TDateTime value, const FormatSettings& fs);
// Long time format.
std::string TimeToStr(TDateTime value, const FormatSettings& fs);
// Short date, then the long time unless the time is midnight.
std::string DateTimeToStr(TDateTime value, const FormatSettings& fs);

}  // namespace vellora::rtl
