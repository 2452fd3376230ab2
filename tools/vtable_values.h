// Field values as text in the table utility's CSV files, one fixed form
// per field type, independent of any locale:
//
//   string, memo, fmtmemo          the text itself (UTF-8)
//   smallint, integer, word, autoinc   decimal, e.g. -42
//   boolean                        true | false (case ignored when read)
//   float, currency                the shortest decimal that reads back to
//                                  the same double, e.g. 0.1, 1e+300
//   bcd                            decimal with up to 4 decimals, no
//                                  trailing zeros, e.g. -12.5
//   date                           yyyy-mm-dd
//   time                           hh:mm:ss or hh:mm:ss.zzz
//   datetime                       yyyy-mm-dd hh:mm:ss or ... hh:mm:ss.zzz
//   bytes, varbytes, blob, graphic, typedbinary   lower-case hexadecimal
//
// The writer writes exactly these forms, so a value read and written again
// keeps its text when it was given in this form. A null value is a null CSV
// field. The table itself stores an empty or all-blank string as null and
// drops a string's trailing blanks (so they do not come back); a varbytes
// field of size n holds its length in 2 bytes and at most n - 2 bytes.
//
// Contract: SetFieldText refuses (std::runtime_error naming the field) a
// text that is not of the field's form or does not fit it: a number out of
// range, a string or bytes longer than the field's size in bytes (never cut
// silently), an impossible date. Who may call: the table utility and its
// tests, on an open dataset in a state that allows reading or writing.
#pragma once

#include <optional>
#include <string>

#include "platform/db/field.h"

namespace vellora::tools {

// The field's value in its text form; nullopt for null.
std::optional<std::string> FieldText(const db::TField& field);
// Stores the text (nullopt stores null).
void SetFieldText(db::TField& field, const std::optional<std::string>& text);
// The text as a key value for the field (Locate, key and range values):
// text for strings, whole numbers, doubles for the other numbers and for
// dates and times (TDateTime), Booleans; null for nullopt.
db::TVarValue KeyValueOf(const db::TField& field, const std::optional<std::string>& text);

}  // namespace vellora::tools
