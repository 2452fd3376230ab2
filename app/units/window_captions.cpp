/*
 * Joins fixed text, the folder's long path and the calendar's name into one caption string.
 */
#include "app/units/window_captions.h"

#include "app/units/paths.h"

namespace vellora::app {

std::string MainWindowCaption(const std::string& database_path, const std::string& calendar) {
  return "Vellora - " + GetLongPathName(database_path) + "/event.dat - " + calendar + " Calendar";
}

}  // namespace vellora::app
