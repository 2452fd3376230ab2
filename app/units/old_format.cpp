/*
 * Converts the old edition's event, notes and gray-day files into records of the present tables.
 * ConvertOldFile drives each conversion: it checks the table, moves the old file into the old-data
 * folder, reads it there and passes the bytes to a parser, whose items AppendRecord stores one at
 * a time. The parsers work on bytes alone, without table or disk, and count what they cannot read.
 * A bad item is skipped without stopping the rest, and ConversionMessage turns the outcome and the
 * counts into text for the user.
 */
#include "app/units/old_format.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "app/units/calendar_tables.h"
#include "app/units/paths.h"
#include "engine/engine_error.h"
#include "platform/os/whole_file.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::app {

namespace {

namespace fs = std::filesystem;

// Old files are small (the largest, gray.dat, is about 100 KB); anything
// far beyond that is not one of them.
constexpr std::size_t kMaxOldFileSize = 64u << 20;

// Builds the number from the highest byte down, so the file's little-endian order is read the same
// on any machine: bytes 1, 2, 0, 0 give 2 * 256 + 1 = 513. The caller must make sure that four
// bytes exist from at on; nothing is checked here.
std::int32_t ReadInt32(std::span<const std::uint8_t> r, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | r[at + static_cast<std::size_t>(i)];
  return static_cast<std::int32_t>(v);
}

// Collects eight little-endian bytes as ReadInt32 does and takes them as the bit pattern of a
// double. The result can be a NaN or an infinity, which the caller has to refuse.
double ReadDouble(std::span<const std::uint8_t> r, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | r[at + static_cast<std::size_t>(i)];
  return std::bit_cast<double>(v);
}

// A length byte and up to capacity characters; the length is clamped to
// the capacity the layout gives the text.
std::string_view ShortString(std::span<const std::uint8_t> r, std::size_t at,
                             std::size_t capacity) {
  // A length byte of 200 in a field of capacity 57 gives 57 characters, so damaged data cannot
  // make the text run into the fields behind it. The view points into the record and is valid as
  // long as its bytes are.
  const std::size_t length = std::min<std::size_t>(r[at], capacity);
  return {reinterpret_cast<const char*>(r.data() + at + 1), length};
}

// Decoded text cut to the field's bytes without splitting a character.
std::string FieldText(std::string_view raw, std::size_t field_size) {
  // Decoding comes before the cut because a Windows-1252 character above ASCII takes two or three
  // bytes in UTF-8; text that fitted in the old record may be too long afterwards.
  return std::string(rtl::Utf8Prefix(rtl::DecodeUtf8OrWindows1252(raw), field_size));
}

bool FitsSmallint(std::int32_t v) {
  return v >= std::numeric_limits<std::int16_t>::min() &&
         v <= std::numeric_limits<std::int16_t>::max();
}

bool AllDigits(std::string_view s) {
  // An empty text is refused because the callers pass accepted text to std::stoi, which throws
  // when there are no digits.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads one record at fixed offsets, the last byte used being 151, so r must hold at least 152
// bytes. On false, e may be partly filled and must be dropped, as ParseOldEvents does.
bool ReadOldEvent(std::span<const std::uint8_t> r, TOldEvent& e) {
  e.Category = ReadInt32(r, 4);
  if (e.Category < 1 || e.Category > 12) return false;
  const double date = ReadDouble(r, 8);
  const double time = ReadDouble(r, 16);
  // A NaN makes both time comparisons false and would slip through them, hence the isfinite tests.
  // The time has to be a fraction of a day, from 0 up to but not including 1.
  if (!std::isfinite(date) || !std::isfinite(time) || time < 0 || time >= 1) return false;
  if (date < rtl::kMinDateTime || date > rtl::kMaxDateTime) return false;
  // The date's whole part is its day (before 30 December 1899 it counts
  // backwards while a fraction counts forwards, so a plain sum would move
  // the day).
  e.EventDate = rtl::CombineDateTime(std::trunc(date), time);
  // The decoded parts are not used; the call serves to refuse a value that is no date.
  rtl::DateTimeParts parts;
  if (!rtl::TryDecodeDateTime(e.EventDate, parts)) return false;
  const std::string_view date_str = ShortString(r, 24, 8);
  if (date_str.size() != 8 || !AllDigits(date_str)) return false;
  e.DateStr = std::string(date_str);
  // The date digits read as a number, plus 7 for category 7: "19991231" gives 19991231, or
  // 19991238 in that category. Eight digits at most keep the sum well inside an int.
  e.SortNum = std::stoi(e.DateStr) + (e.Category == 7 ? 7 : 0);
  const std::int32_t year = ReadInt32(r, 36);
  const std::int32_t month = ReadInt32(r, 40);
  const std::int32_t font_size = ReadInt32(r, 112);
  // These values are checked here so that one out of range rejects the record during parsing,
  // before anything is appended.
  if (!FitsSmallint(year) || !FitsSmallint(month) || !FitsSmallint(font_size)) return false;
  e.YearInt = year;
  e.MonthInt = month;
  e.DayStr = FieldText(ShortString(r, 44, 2), kDayStrFieldSize);
  e.UseYear = r[47] != 0;
  e.ShowTime = r[48] != 0;
  e.SpecialMonthly = r[49] != 0;
  e.Title = FieldText(ShortString(r, 50, 57), kTitleFieldSize);
  e.FontStyle = r[108];
  e.FontSize = font_size;
  e.FontColor = ReadInt32(r, 116);
  e.FontName = FieldText(ShortString(r, 120, 31), kFontNameFieldSize);
  return true;
}

// Lines of a CR LF (or LF) text; a final line without its end counts.
std::vector<std::string_view> SplitLines(std::span<const std::uint8_t> bytes) {
  // The views point into bytes, which must outlive them. A text that ends in a line end gives no
  // extra empty line, and an empty line between two others is kept, because ParseOldNotes counts
  // it.
  std::vector<std::string_view> lines;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The cast matters where char is signed: the byte is then negative, and comparing a char with
// plain 0x9B would never match.
constexpr char kNoteHeader = static_cast<char>(0x9B);
constexpr char kReminderMark = '\x03';

bool IsHeader(std::string_view line) {
  return !line.empty() && line.front() == kNoteHeader;
}

// The count line: a non-negative number, the reminder mark last.
bool ReadCountLine(std::string_view line, int& count, bool& reminder) {
  // The mark is taken off before the spaces, so a line of a space, 12, a space and the mark gives
  // count 12 with a reminder. A mark followed by a space is not recognised, and the line fails the
  // digit test.
  reminder = !line.empty() && line.back() == kReminderMark;
  if (reminder) line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  // Nine digits give at most 999999999, which fits an int, so std::stoi cannot overflow.
  if (line.size() > 9 || !AllDigits(line)) return false;
  count = std::stoi(std::string(line));
  return true;
}

// Takes up to ten characters after the header byte and puts the current date separator in place of
// each non-digit: 12.31.1999 becomes 12/31/1999 when the separator is a slash. The order of day,
// month and year is left to the format settings. Callers pass a line that IsHeader accepted, so it
// is not empty and substr(1) cannot throw. Inside this function fs is the settings, not the
// namespace alias.
bool ReadNoteDate(std::string_view header, const rtl::FormatSettings& fs, rtl::TDateTime& date) {
  std::string text(header.substr(1, 10));
  for (char& c : text) {
    if (c < '0' || c > '9') c = fs.date_separator;
  }
  return rtl::TryStrToDate(text, date, fs);
}

// Only a regular file within the limit is read: a FIFO or a huge file left
// in the folder must not hang or exhaust the start.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  try {
    bytes = os::ReadWholeFile(path, kMaxOldFileSize, os::TLinks::Refuse);
    return true;
  } catch (const os::EWholeFileError& e) {
    error = e.what();
    return false;
  }
}

bool Writable(engine::TKovrinTable& table) {
  return table.Active() && table.CanModify();
}

// Appends one record through fill; a record the table refuses is
// cancelled and counted as skipped.
template <typename Fill>
void AppendRecord(engine::TKovrinTable& table, TConversionResult& result, Fill fill) {
  try {
    table.Append();
    fill();
    table.Post();
    // Counted after Post, so a record that fails at any earlier step is counted as skipped and not
    // as converted.
    ++result.converted;
  } catch (const std::exception&) {
    ++result.skipped;
    // Cancel may throw as well; caught here, it cannot end the conversion of the records that
    // follow.
    try {
      if (table.State() == db::TDataSetState::dsInsert) table.Cancel();
    } catch (const std::exception&) {
      // The record was never stored; the next Append starts afresh.
    }
  }
}

// Moves the old file away, reads it and hands its bytes to convert.
template <typename Convert>
TConversionResult ConvertOldFile(const std::string& program_folder, const char* file_name,
                                 engine::TKovrinTable& table, Convert convert) {
  TConversionResult result;
  const std::string source = JoinPath(program_folder, file_name);
  std::error_code ec;
  if (!fs::exists(source, ec)) return result;
  // Tested before the move: with a table that cannot be written, the old file stays where it is
  // and a later run can still convert it.
  if (!Writable(table)) {
    result.outcome = TConversionResult::TOutcome::NotWritable;
    result.old_file = source;
    return result;
  }
  // Moving before reading keeps the records from being added twice: a second run, or another copy
  // running at the same time, no longer finds the file. It also means that a conversion broken off
  // half way is not repeated.
  const std::string moved = MoveIntoOldData(program_folder, file_name, result.error);
  if (moved.empty()) {
    if (result.error.empty()) return result;  // another copy took it
    result.outcome = TConversionResult::TOutcome::NotMoved;
    result.old_file = source;
    return result;
  }
  result.old_file = moved;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(moved, bytes, result.error)) {
    result.outcome = TConversionResult::TOutcome::Unreadable;
    return result;
  }
  // Set before convert runs, so Converted means that the file was read, even if each of its
  // records was skipped; the counts tell the rest.
  result.outcome = TConversionResult::TOutcome::Converted;
  convert(std::span<const std::uint8_t>(bytes), result);
  return result;
}

// Puts the local time between stem and extension, and the attempt number from 1 on: gray.dat gives
// gray-STAMP.dat at first and gray-STAMP-2.dat for attempt 2. The number tells apart names made
// within the same second.
std::string UniqueOldDataName(const std::string& file_name, int attempt) {
  const fs::path name(file_name);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string unique = name.stem().string() + "-" + stamp;
  if (attempt > 0) unique += "-" + std::to_string(attempt);
  return unique + name.extension().string();
}

}  // namespace

TParsed<TOldEvent> ParseOldEvents(std::span<const std::uint8_t> bytes) {
  TParsed<TOldEvent> parsed;
  // The division counts whole records; a remainder at the end is counted as one skipped record
  // after the loop.
  const std::size_t whole = bytes.size() / kOldEventRecordSize;
  for (std::size_t i = 0; i < whole; ++i) {
    TOldEvent e;
    if (ReadOldEvent(bytes.subspan(i * kOldEventRecordSize, kOldEventRecordSize), e)) {
      parsed.items.push_back(std::move(e));
    } else {
      ++parsed.skipped;
    }
  }
  if (bytes.size() % kOldEventRecordSize != 0) ++parsed.skipped;
  return parsed;
}

// Walks the lines with one index: a header with the date, a count line, then that many text lines.
// Whatever goes wrong, the index stays on the first line not yet used, so the search for the next
// header resumes there.
TParsed<TOldNote> ParseOldNotes(std::span<const std::uint8_t> bytes,
                                const rtl::FormatSettings& fs) {
  TParsed<TOldNote> parsed;
  const std::vector<std::string_view> lines = SplitLines(bytes);
  std::size_t i = 0;
  while (i < lines.size()) {
    // Lines outside a note carry nothing.
    if (!IsHeader(lines[i])) {
      ++i;
      continue;
    }
    const std::string_view header = lines[i++];
    int count = 0;
    TOldNote note;
    // The failing line is not stepped over: if it is itself a header, the outer loop starts a note
    // with it.
    if (i >= lines.size() || !ReadCountLine(lines[i], count, note.Reminder)) {
      ++parsed.skipped;
      continue;
    }
    ++i;
    std::string text;
    int taken = 0;
    // A header among the text lines starts the next note, as the old
    // edition read it; the note it cuts short is lost.
    while (taken < count && i < lines.size() && !IsHeader(lines[i])) {
      // Empty lines are left out of the text but still use up the count: a count of 3 with the
      // lines a, empty, b gives a and b on two lines.
      if (!lines[i].empty()) {
        text.append(lines[i]);
        text += "\r\n";
      }
      ++taken;
      ++i;
    }
    // Too few lines, whether from a new header or the end of the file, and an unreadable date both
    // lose the note; it counts as one skipped.
    if (taken < count || !ReadNoteDate(header, fs, note.NoteDate)) {
      ++parsed.skipped;
      continue;
    }
    // Each stored line added CR LF, so a text that is not empty has at least those two characters
    // to take off.
    if (!text.empty()) text.resize(text.size() - 2);
    note.Note = rtl::DecodeUtf8OrWindows1252(text);
    parsed.items.push_back(std::move(note));
  }
  return parsed;
}

// Each record is a month drawn as a grid of 7 columns by 6 rows, and a cell holding 1 is a gray
// day. Days come out column by column within a month, so they are not in date order.
TParsed<rtl::TDateTime> ParseOldGray(std::span<const std::uint8_t> bytes) {
  TParsed<rtl::TDateTime> parsed;
  const std::size_t records = bytes.size() / kOldGrayRecordSize;
  // Counting starts at 1, so the record at offset 0 is passed over and record 1 is January 1900.
  for (int n = 1; n <= kOldGrayMonths; ++n) {
    if (static_cast<std::size_t>(n) >= records) {
      // A record cut short by the file's end does not read.
      if (static_cast<std::size_t>(n) == records && bytes.size() % kOldGrayRecordSize != 0) {
        ++parsed.skipped;
      }
      break;
    }
    const auto record =
        bytes.subspan(static_cast<std::size_t>(n) * kOldGrayRecordSize, kOldGrayRecordSize);
    // For n = 14 this gives 1900 + 13 / 12 = 1901 and 13 % 12 + 1 = 2, February 1901.
    const int year = 1900 + (n - 1) / 12;
    const int month = (n - 1) % 12 + 1;
    const rtl::TDateTime first = rtl::EncodeDate(year, month, 1);
    const int column = rtl::DayOfWeek(first) - 1;
    const int days = rtl::DaysInMonth(year, month);
    for (int c = 0; c < 7; ++c) {
      for (int r = 0; r < 6; ++r) {
        if (record[static_cast<std::size_t>(c * 6 + r)] != 1) continue;
        // Cells are stored a column at a time, hence c * 6 + r above. With column 3 for the first
        // of the month, row 0 column 3 gives 0 + 3 + 1 - 3 = day 1, and row 1 column 0 gives 7 + 0
        // + 1 - 3 = day 5. Cells before the first or after the last day fall outside the range and
        // are dropped.
        const int day = r * 7 + c + 1 - column;
        if (day >= 1 && day <= days) parsed.items.push_back(first + day - 1);
      }
    }
  }
  return parsed;
}

// Answers the new path, or an empty string. An empty string with an empty error means that the
// source was gone, which ConvertOldFile treats as nothing to do; with an error text the move
// failed.
std::string MoveIntoOldData(const std::string& program_folder, const std::string& file_name,
                            std::string& error) {
  error.clear();
  const std::string source = JoinPath(program_folder, file_name);
  const std::string folder = JoinPath(program_folder, kOldDataFolder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder + ": " + ec.message();
    return "";
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string target = JoinPath(folder, UniqueOldDataName(file_name, attempt));
    // RENAME_NOREPLACE makes the check for a free name and the move one step, so a file already in
    // the folder is not overwritten even when two copies run at once. A taken name gives EEXIST
    // and the next attempt.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return target;
    }
    // Saved at once, because later library calls may change errno.
    const int err = errno;
    if (err == EEXIST) continue;
    if (err == ENOENT) return "";
    if (err == EINVAL || err == ENOSYS) {
      // A file system without the no-replace rename: a name that no file
      // has is still never replaced, and a source another copy moved first
      // fails with ENOENT as above.
      if (fs::exists(target, ec)) continue;
      if (std::rename(source.c_str(), target.c_str()) == 0) return target;
      if (errno == ENOENT) return "";
      error = std::strerror(errno);
      return "";
    }
    error = std::strerror(err);
    return "";
  }
  error = "no free name in " + folder;
  return "";
}

TConversionResult ConvertMaindatabase(const std::string& program_folder,
                                      engine::TKovrinTable& events,
                                      const std::string& calendar_name) {
  return ConvertOldFile(program_folder, kOldEventFile, events,
                        [&](std::span<const std::uint8_t> bytes, TConversionResult& result) {
                          TParsed<TOldEvent> parsed = ParseOldEvents(bytes);
                          // Records the parser refused and records the table refuses end up in the
                          // same count, which is the number the user is told.
                          result.skipped += parsed.skipped;
                          for (const TOldEvent& e : parsed.items) {
                            AppendRecord(events, result, [&] {
                              events.FieldByName("Type").SetAsString(calendar_name);
                              events.FieldByName("sortnum").SetAsInteger(e.SortNum);
                              events.FieldByName("Category").SetAsInteger(e.Category);
                              events.FieldByName("EventDate").SetAsDateTime(e.EventDate);
                              events.FieldByName("DateStr").SetAsString(e.DateStr);
                              events.FieldByName("YearInt").SetAsInteger(e.YearInt);
                              events.FieldByName("MonthInt").SetAsInteger(e.MonthInt);
                              events.FieldByName("DayStr").SetAsString(e.DayStr);
                              events.FieldByName("UseYear").SetAsBoolean(e.UseYear);
                              events.FieldByName("ShowTime").SetAsBoolean(e.ShowTime);
                              // ReadOldEvent takes no reminder from the old record, so converted
                              // events start without one.
                              events.FieldByName("Remind").SetAsBoolean(false);
                              events.FieldByName("SpecialMonthly").SetAsBoolean(e.SpecialMonthly);
                              events.FieldByName("title").SetAsString(e.Title);
                              events.FieldByName("Evtfontstyle").SetAsInteger(e.FontStyle);
                              events.FieldByName("Evtfontsize").SetAsInteger(e.FontSize);
                              events.FieldByName("Evtfontcolor").SetAsInteger(e.FontColor);
                              events.FieldByName("Evtfontname").SetAsString(e.FontName);
                            });
                          }
                        });
}

// The format settings decide how the dates in the note headers are read; a note whose date does
// not parse under them is skipped. Converted notes go to the calendar "Main".
TConversionResult Convertnotesdatabase(const std::string& program_folder,
                                       engine::TKovrinTable& notes, const rtl::FormatSettings& fs) {
  return ConvertOldFile(program_folder, kOldNotesFile, notes,
                        [&](std::span<const std::uint8_t> bytes, TConversionResult& result) {
                          TParsed<TOldNote> parsed = ParseOldNotes(bytes, fs);
                          result.skipped += parsed.skipped;
                          for (const TOldNote& n : parsed.items) {
                            AppendRecord(notes, result, [&] {
                              notes.FieldByName("Type").SetAsString("Main");
                              notes.FieldByName("NoteDate").SetAsDateTime(n.NoteDate);
                              notes.FieldByName("Note").SetAsString(n.Note);
                              notes.FieldByName("Reminder").SetAsBoolean(n.Reminder);
                            });
                          }
                        });
}

// Stores one record per gray day, for the calendar "Main".
TConversionResult ConvertGray(const std::string& program_folder, engine::TKovrinTable& gray) {
  return ConvertOldFile(program_folder, kOldGrayFile, gray,
                        [&](std::span<const std::uint8_t> bytes, TConversionResult& result) {
                          TParsed<rtl::TDateTime> parsed = ParseOldGray(bytes);
                          result.skipped += parsed.skipped;
                          for (rtl::TDateTime day : parsed.items) {
                            AppendRecord(gray, result, [&] {
                              gray.FieldByName("GrayDate").SetAsDateTime(day);
                              gray.FieldByName("Type").SetAsString("Main");
                            });
                          }
                        });
}

// An empty text means that there is nothing to tell the user: no file, a table that could not be
// written, or a conversion in which nothing was skipped.
std::string ConversionMessage(TOldFileKind kind, const TConversionResult& result) {
  using O = TConversionResult::TOutcome;
  const char* what = kind == TOldFileKind::Events  ? "events"
                     : kind == TOldFileKind::Notes ? "notes"
                                                   : "gray days";
  switch (result.outcome) {
    case O::NoFile:
    case O::NotWritable:
      return "";
    case O::NotMoved:
      return "The old file " + result.old_file + " could not be moved into the " + kOldDataFolder +
             " folder (" + result.error + "); it was not converted.";
    case O::Unreadable:
      return "The old file " + result.old_file + " could not be read (" + result.error +
             "); it was not converted.";
    case O::Converted:
      if (result.skipped == 0) return "";
      return std::string("One or more ") + what + " not converted.\n" +
             std::to_string(result.skipped) + " of the old " + what +
             " could not be read or stored; the old file is kept as " + result.old_file + ".";
  }
  // Each named outcome returns above; this answers a value outside the enumeration.
  return "";
}

}  // namespace vellora::app
