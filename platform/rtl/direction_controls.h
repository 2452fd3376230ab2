// Foreign text's writing direction kept to itself.
//
// A note or caption may hold right-to-left letters and the Unicode
// embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069).
// Laid out with the text around it, an override left open goes on turning
// around whatever follows on its line, or, where lines are joined by line
// separators (a tooltip), the lines below; even a closed one pulls the
// numbers after it ("#34") to its side. IsolateDirection closes what each
// line leaves open and wraps a line that holds right-to-left text or any
// direction control in FIRST STRONG ISOLATE .. POP DIRECTIONAL ISOLATE, so
// that the text around it sees one neutral character. Lines of plain
// left-to-right text come back unchanged.
// Pure; never throws; any caller.
#pragma once

#include <string>
#include <string_view>

namespace vellora::rtl {

// text (UTF-8), line by line (lines end at LF, CR, NEL, U+2028, U+2029 and
// the text's end): each pop (U+202C, U+2069) that has nothing open to close
// is left out; what the line leaves open is closed at its end, innermost
// first; and a line holding a direction control or a right-to-left letter
// becomes U+2068 + line + U+2069, unless it is one isolate already. Bytes
// that are not valid UTF-8 pass through unchanged. A second pass changes
// nothing.
std::string IsolateDirection(std::string_view text);

}  // namespace vellora::rtl
