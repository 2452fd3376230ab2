// Explicit direction controls in text from outside the program.
//
// A note or caption may hold the Unicode embeddings, overrides and
// isolates (U+202A..U+202E, U+2066..U+2069). Left open, one of them goes on
// reordering whatever is drawn after it on the same line or, where lines
// are joined by line separators (a tooltip), in the lines below: a
// right-to-left override in a note turns the rest of the hint around.
// CloseDirectionControls gives the text back with every such control closed
// where its own line ends, and with closing controls that close nothing
// dropped; text without direction controls comes back unchanged.
// Pure; never throws; any caller.
#pragma once

#include <string>
#include <string_view>

namespace vellora::rtl {

// text (UTF-8) with each line's open embeddings, overrides and isolates
// closed at the end of that line (before LF, CR, NEL, U+2028, U+2029 and
// the end of the text), innermost first, and with each pop (U+202C,
// U+2069) that has nothing open to close left out. Bytes that are not
// valid UTF-8 pass through unchanged.
std::string CloseDirectionControls(std::string_view text);

}  // namespace vellora::rtl
