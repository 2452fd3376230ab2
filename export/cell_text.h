// Pure text helpers of the export writers. Texts are UTF-8; every length
// and every cut counts characters (code points), never bytes, so nothing
// splits a character; fixed-width layouts count display columns instead.
// Control characters are the ASCII bytes below 32. Any caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::exporter {

inline constexpr std::string_view kCrLf = "\r\n";

// Number of characters; an invalid byte counts as one.
std::size_t CharCount(std::string_view s);
// The first n characters of s.
std::string_view CutChars(std::string_view s, std::size_t n);

// Columns a character takes in a fixed-width font: 0 for combining marks,
// format controls (direction marks, joiners) and control characters, 2 for
// East Asian wide and full-width characters and emoji shown as pictures,
// else 1.
int CharDisplayWidth(char32_t cp);
// Columns of a text; an invalid byte takes one.
std::size_t DisplayWidth(std::string_view s);
// The longest start of s that takes at most width columns, with the
// zero-width characters that follow its last character.
std::string_view CutToDisplayWidth(std::string_view s, std::size_t width);

// A cell text as it arrives from the source: UTF-8, or else read as
// Windows-1252; a byte that code page leaves undefined is no character and
// becomes "?".
std::string DecodeCellText(std::string_view bytes);

// s without every character below 32.
std::string StripControlChars(std::string_view s);
// s with TAB replaced by tab_text, LF by lf_text and every other character
// below 32 dropped (so CR disappears).
std::string ConvertControlChars(std::string_view s, std::string_view tab_text,
                                std::string_view lf_text);
// s with only the characters that occur in allowed.
std::string KeepChars(std::string_view s, std::string_view allowed);
// s without the blanks and control characters at both ends.
std::string_view TrimText(std::string_view s);
bool IsBlankText(std::string_view s);
// s with e put before every occurrence of c.
std::string InsertBeforeChar(std::string_view s, char c, std::string_view e);
// Every occurrence of c doubled.
std::string DoubleChar(std::string_view s, char c);

// A line list as one text: each line followed by CR LF.
std::string LinesText(const std::vector<std::string>& lines);
// A text split into lines at CR LF, CR or LF; a final line end adds no line.
std::vector<std::string> SplitLines(std::string_view text);
// The list without its trailing blank lines.
std::vector<std::string> DropTrailingBlankLines(std::vector<std::string> lines);

}  // namespace vellora::exporter
