// A second copy of the calendar's start, for the test of two copies starting
// at once: waits until its "go" descriptor closes, then makes and opens the
// three tables in the folder and converts the old files there, as the main
// window's creation does (under the same start-up lock).
//   convert_helper FOLDER FD
// Exit status 0 when every step ran (a table another copy was creating at
// the same moment counts as made), 1 otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/units/calendar_tables.h"
#include "app/units/old_format.h"
#include "app/units/paths.h"

int main(int argc, char** argv) {
  using namespace vellora::app;
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  char byte = 0;
  while (read(std::atoi(argv[2]), &byte, 1) > 0) {
  }
  try {
    const TStartupLock one_at_a_time(folder);
    TCalendarTables tables;
    for (TCalendarTable which :
         {TCalendarTable::Event, TCalendarTable::Notes, TCalendarTable::Gray}) {
      try {
        MakeCalendarTable(tables.Table(which), which, folder);
      } catch (const std::exception&) {
        // The other copy holds it open: it exists.
      }
      TCalendarOpenOptions o;
      o.folder = folder;
      OpenCalendarTable(tables.Table(which), which, o);
    }
    // Under the start-up lock the other copy has converted a file or left
    // it: only nothing to do or a conversion counts as a step that ran.
    for (const TConversionResult& r :
         {ConvertMaindatabase(folder, tables.Table1, "Main"),
          Convertnotesdatabase(folder, tables.Table2, vellora::rtl::UsFormatSettings()),
          ConvertGray(folder, tables.Table3)}) {
      if (r.outcome != TConversionResult::TOutcome::NoFile &&
          r.outcome != TConversionResult::TOutcome::Converted) {
        std::fprintf(stderr, "convert_helper: %s not converted: %s\n", r.old_file.c_str(),
                     r.error.c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "convert_helper: %s\n", e.what());
    return 1;
  }
  return 0;
}
