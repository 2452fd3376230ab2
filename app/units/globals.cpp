#include "app/units/globals.h"

namespace vellora::app {

TGlobals& Globals() {
  static TGlobals globals;
  return globals;
}

THolidaySwitches ParseHolidaySwitches(const std::string& text) {
  THolidaySwitches switches{};
  for (std::size_t i = 1; i < switches.size(); ++i) {
    switches[i] = i <= text.size() && text[i - 1] == '1';
  }
  return switches;
}

std::string FormatHolidaySwitches(const THolidaySwitches& switches) {
  std::string text;
  for (std::size_t i = 1; i < switches.size(); ++i) text += switches[i] ? '1' : '0';
  return text;
}

}  // namespace vellora::app
