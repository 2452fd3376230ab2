// Foreign text's writing direction kept to its own line.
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
#define ARABIC "\xD8\xB9\xD9\x8A\xD8\xAF"  // three right-to-left letters
#define HEBREW "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"

TEST(DirectionControlsTest, EachLineIsClosedAndIsolatedWhenItHasADirectionOfItsOwn) {
  const struct Case {
    const char* text;
    const char* isolated;
  } cases[] = {
      // Left-to-right text without controls, as it was.
      {"", ""},
      {"plain text, #34, no controls", "plain text, #34, no controls"},
      {"two\r\nlines\n", "two\r\nlines\n"},
      // Right-to-left letters: isolated, line by line.
      {ARABIC " #3", FSI ARABIC " #3" PDI},
      {"a\n" HEBREW "\nb", "a\n" FSI HEBREW PDI "\nb"},
      // An override left open: closed at its line's end.
      {"Pay " RLO "rent", FSI "Pay " RLO "rent" PDF PDI},
      {"a " RLO "b\r\nc " LRE "d\ne",
       FSI "a " RLO "b" PDF PDI "\r\n" FSI "c " LRE "d" PDF PDI "\ne"},
      {RLO "x\rnext", FSI RLO "x" PDF PDI "\rnext"},
      {RLO "x\u2028y\u2029z\u0085w", FSI RLO "x" PDF PDI "\u2028y\u2029z\u0085w"},
      {"balanced " RLO "x" PDF " y", FSI "balanced " RLO "x" PDF " y" PDI},
      // Pops that close nothing go; the line has no direction left.
      {"stray " PDF "pop " PDI "here", "stray pop here"},
      // Isolates: closed, innermost first; a line that is one isolate stays.
      {RLI "open isolate", RLI "open isolate" PDI},
      {FSI "a" PDI, FSI "a" PDI},
      {FSI "a" PDI "b", FSI FSI "a" PDI "b" PDI},
      {FSI "a" RLO "b", FSI "a" RLO "b" PDF PDI},
      {RLO FSI "a" PDF "b", FSI RLO FSI "ab" PDI PDF PDI},         // a pop inside an isolate
      {FSI "a" RLO "b" PDI "c", FSI FSI "a" RLO "b" PDI "c" PDI},  // its end closes both
      {RLE LRO "deep", FSI RLE LRO "deep" PDF PDF PDI},
      {"bad \xFF byte " RLO "x", FSI "bad \xFF byte " RLO "x" PDF PDI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsolateDirection(c.text), c.isolated);
    // Isolated text stays as it is.
    EXPECT_EQ(IsolateDirection(c.isolated), c.isolated);
  }
}

TEST(DirectionControlsTest, ManyOpenOverridesAreAllClosed) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += RLO "x";
  std::string closed = FSI + text;
  for (int i = 0; i < 200; ++i) closed += PDF;
  EXPECT_EQ(IsolateDirection(text), closed + PDI);
}

}  // namespace
}  // namespace vellora::rtl
