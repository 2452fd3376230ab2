// Conversion of the older edition's data files, found in the program
// folder at start, into the calendar's tables: event.db (fixed records of
// events), allnotes.dat (day notes as text) and gray.dat (a byte grid per
// month of gray days).
//
// Contract:
//  * A conversion runs once and trusts nothing. The old file is first moved
//    into ProgramFolder/OldData under a name no other file has (an atomic
//    rename that never replaces a file), and is read from there; a second
//    start, or a second copy of the program starting at the same moment,
//    finds nothing left to convert. A file that cannot be moved is not
//    converted; the file stays where it is. A table that cannot be written
//    (read-only) converts nothing and leaves the old file in place.
//  * Parsing never fails on content: length bytes above their field's
//    capacity are clamped, text is decoded as UTF-8 or else Windows-1252
//    and cut to the field's size at a character boundary, and a record that
//    does not read (category outside 1..12, a date that is no day, a date
//    string that is not 8 digits, a number that does not fit its field, a
//    note whose count line is no number or whose lines run out, a truncated
//    record) is skipped and counted. Records that the table refuses are
//    counted the same way.
//  * Old events take the current calendar's name; old notes and gray days
//    go to "Main".
// Who may call: the main window at start (after the tables are open), the
// fuzz targets (the Parse functions) and tests. No Qt, no display.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/kovrin_table.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vellora::app {

inline constexpr const char* kOldEventFile = "event.db";
inline constexpr const char* kOldNotesFile = "allnotes.dat";
inline constexpr const char* kOldGrayFile = "gray.dat";
inline constexpr const char* kOldDataFolder = "OldData";
inline constexpr std::size_t kOldEventRecordSize = 152;
inline constexpr std::size_t kOldGrayRecordSize = 42;
inline constexpr int kOldGrayMonths = 2400;  // January 1900 to December 2099

struct TOldEvent {
  int Category = 0;
  rtl::TDateTime EventDate = 0;  // date plus time of day
  std::string DateStr;           // 8 digits
  std::int32_t SortNum = 0;      // DateStr as a number, + 7 for category 7
  int YearInt = 0;
  int MonthInt = 0;
  std::string DayStr;
  bool UseYear = false;
  bool ShowTime = false;
  bool SpecialMonthly = false;
  std::string Title;
  int FontStyle = 0;
  int FontSize = 0;
  std::int32_t FontColor = 0;
  std::string FontName;
};

struct TOldNote {
  rtl::TDateTime NoteDate = 0;
  std::string Note;  // lines joined by CR LF, no final CR LF
  bool Reminder = false;
};

template <typename T>
struct TParsed {
  std::vector<T> items;
  int skipped = 0;
};

TParsed<TOldEvent> ParseOldEvents(std::span<const std::uint8_t> bytes);
// The notes' dates are read in the order of fs's short date format, with
// every character that is not a digit taken as the date separator.
TParsed<TOldNote> ParseOldNotes(std::span<const std::uint8_t> bytes, const rtl::FormatSettings& fs);
// The gray days as whole-day dates, in file order.
TParsed<rtl::TDateTime> ParseOldGray(std::span<const std::uint8_t> bytes);

struct [[nodiscard]] TConversionResult {
  enum class TOutcome {
    NoFile,       // nothing to convert
    NotWritable,  // the table is closed or read-only; the old file stays
    NotMoved,     // the old file could not be moved; it stays
    Unreadable,   // moved, but could not be read; it stays in OldData
    Converted,    // read and written (see skipped)
  };
  TOutcome outcome = TOutcome::NoFile;
  int converted = 0;
  int skipped = 0;
  std::string old_file;  // where the old file is now (OldData) or stayed
  std::string error;     // the reason for NotMoved and Unreadable
};

// Moves program_folder/file_name to a new name in program_folder/OldData
// (created when missing) and answers the new path. "" with error empty
// when there is no such file (also when another process moved it first);
// "" with error set when it could not be moved.
std::string MoveIntoOldData(const std::string& program_folder, const std::string& file_name,
                            std::string& error);

// Each requires its table open (as OpenCalendarTable leaves it) and does
// nothing but answer NotWritable when the table cannot be written.
TConversionResult ConvertMaindatabase(const std::string& program_folder,
                                      engine::TKovrinTable& events,
                                      const std::string& calendar_name);
TConversionResult Convertnotesdatabase(const std::string& program_folder,
                                       engine::TKovrinTable& notes, const rtl::FormatSettings& fs);
TConversionResult ConvertGray(const std::string& program_folder, engine::TKovrinTable& gray);

// What to tell the user about one conversion; "" when there is nothing to
// say. The notes' text begins "One or more notes not converted.".
enum class TOldFileKind { Events, Notes, Gray };
std::string ConversionMessage(TOldFileKind kind, const TConversionResult& result);

}  // namespace vellora::app
