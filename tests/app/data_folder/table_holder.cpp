// Another copy of the program: opens one calendar table of a folder shared,
// as the program does, says "open" and keeps it open until a line (or the
// end) arrives on its standard input.
// Usage: table_holder FOLDER event|notes|gray
#include <iostream>
#include <string>

#include "app/units/calendar_tables.h"

int main(int argc, char** argv) {
  using vellora::app::TCalendarTable;
  if (argc != 3) {
    std::cerr << "usage: table_holder FOLDER event|notes|gray\n";
    return 2;
  }
  const std::string kind = argv[2];
  const TCalendarTable which = kind == "event"   ? TCalendarTable::Event
                               : kind == "notes" ? TCalendarTable::Notes
                                                 : TCalendarTable::Gray;
  try {
    vellora::app::TCalendarTables tables;
    vellora::app::TCalendarOpenOptions options;
    options.folder = argv[1];
    vellora::app::OpenCalendarTable(tables.Table(which), which, options);
    std::cout << "open" << std::endl;
    std::string line;
    std::getline(std::cin, line);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
