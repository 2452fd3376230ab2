// The date pattern the calendar writes dates with where they must read
// back in the user's locale: note filters, the event editor's and the
// notes window's date edits.
//
// Contract: GetDatePattern never fails. It takes the order of day, month
// and year from the short date format itself (leading text, native
// symbols and odd fields do not matter; the program's FormatSettings have
// Latin digits), and answers "mm/dd/yyyy" for month first and for a
// format that names no order, "dd" sep "mm" sep "yyyy" for day first and
// "yyyy" sep "mm" sep "dd" for year first, sep being the date separator.
// Who may call: anyone.
#pragma once

#include <string>

#include "platform/rtl/format_settings.h"

namespace vellora::app {

std::string GetDatePattern(const rtl::FormatSettings& fs);

}  // namespace vellora::app
