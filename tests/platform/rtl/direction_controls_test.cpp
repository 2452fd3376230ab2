// Direction controls of foreign text closed at the end of their line.
#include "platform/rtl/direction_controls.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora::rtl {
namespace {

// The controls spelled out, so that a case reads as what it holds.
#define LRE "\u202A"
#define RLE "\u202B"
#define PDF "\u202C"
#define LRO "\u202D"
#define RLO "\u202E"
#define LRI "\u2066"
#define RLI "\u2067"
#define FSI "\u2068"
#define PDI "\u2069"

TEST(DirectionControlsTest, OpenControlsCloseAtTheEndOfTheirLineAndStrayPopsGo) {
  const struct Case {
    const char* text;
    const char* closed;
  } cases[] = {
      {"", ""},
      {"plain text, no controls", "plain text, no controls"},
      {"\xD8\xB9\xD9\x8A\xD8\xAF #3", "\xD8\xB9\xD9\x8A\xD8\xAF #3"},  // right-to-left letters
      {"Pay " RLO "rent", "Pay " RLO "rent" PDF},
      {"a " RLO "b\r\nc " LRE "d\ne", "a " RLO "b" PDF "\r\nc " LRE "d" PDF "\ne"},
      {RLO "x\rnext", RLO "x" PDF "\rnext"},
      {RLO "x\u2028y\u2029z\u0085w", RLO "x" PDF "\u2028y\u2029z\u0085w"},
      {"balanced " RLO "x" PDF " y", "balanced " RLO "x" PDF " y"},
      {"stray " PDF "pop " PDI "here", "stray pop here"},
      {RLI "open isolate", RLI "open isolate" PDI},
      {FSI "a" RLO "b", FSI "a" RLO "b" PDF PDI},          // innermost first
      {RLO FSI "a" PDF "b", RLO FSI "ab" PDI PDF},         // a pop inside an isolate
      {FSI "a" RLO "b" PDI "c", FSI "a" RLO "b" PDI "c"},  // the isolate's end closes both
      {RLE LRO "deep", RLE LRO "deep" PDF PDF},
      {"bad \xFF byte " RLO "x", "bad \xFF byte " RLO "x" PDF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CloseDirectionControls(c.text), c.closed);
    // Closed text is closed: a second pass changes nothing.
    EXPECT_EQ(CloseDirectionControls(c.closed), c.closed);
  }
}

TEST(DirectionControlsTest, ManyOpenOverridesAreAllClosed) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += RLO "x";
  std::string closed = text;
  for (int i = 0; i < 200; ++i) closed += PDF;
  EXPECT_EQ(CloseDirectionControls(text), closed);
}

}  // namespace
}  // namespace vellora::rtl
