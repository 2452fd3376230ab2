/*
 * Holds the one TGlobals object, built on the first call.
 */
#include "app/units/globals.h"

namespace vellora::app {

TGlobals& Globals() {
  static TGlobals globals;
  return globals;
}

}  // namespace vellora::app
