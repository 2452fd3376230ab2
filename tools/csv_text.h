// Comma-separated values as the table utility reads and writes them: the
// common RFC 4180 form in UTF-8.
//
// Contract:
//  * Fields are separated by commas; a record ends with CR LF or LF (the
//    writer writes CR LF). A field that holds a comma, a double quote, CR
//    or LF is enclosed in double quotes, with each quote inside doubled;
//    quoted fields may span lines and keep their line ends as written.
//  * Null and empty text differ: an unquoted empty field is null, a quoted
//    empty field ("") is an empty text. The writer writes null as nothing
//    and empty text as "", and quotes nothing else that does not need it,
//    so reading what it wrote gives back the same rows, and writing rows
//    read from its own output gives back the same bytes.
//  * An empty line is a record of one null field.
//  * The reader refuses what it cannot read unambiguously, with the line
//    number: bytes that are not UTF-8, a quote inside an unquoted field,
//    text after a closing quote, a quoted field still open at the end of
//    the input. A UTF-8 byte order mark at the very start is skipped.
//
// Who may call: the table utility and its tests; one reader per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::tools {

struct TCsvField {
  std::string Text;
  bool Null = false;

  static TCsvField Value(std::string text) { return TCsvField{std::move(text), false}; }
  static TCsvField NullValue() { return TCsvField{{}, true}; }
  bool operator==(const TCsvField&) const = default;
};
using TCsvRow = std::vector<TCsvField>;

class ECsvError : public std::runtime_error {
 public:
  ECsvError(std::int64_t line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
  std::int64_t Line() const { return line_; }

 private:
  std::int64_t line_;
};

// The most bytes one record may hold (its fields and separators).
inline constexpr std::size_t kMaxCsvRecordBytes = std::size_t{64} << 20;

class TCsvReader {
 public:
  explicit TCsvReader(std::istream& in) : in_(in) {}
  TCsvReader(const TCsvReader&) = delete;
  TCsvReader& operator=(const TCsvReader&) = delete;

  // Reads the next record into row; false at the end of the input (row is
  // then empty). Raises ECsvError on malformed input or a read failure.
  bool ReadRow(TCsvRow& row);
  // The line on which the last record read began (1-based).
  std::int64_t RowLine() const { return row_line_; }

 private:
  int Get();
  int Peek();

  std::istream& in_;
  std::int64_t line_ = 1;
  std::int64_t row_line_ = 0;
  bool started_ = false;
};

// Appends one record, ended by CR LF.
void AppendCsvRow(std::string& out, const TCsvRow& row);
// Writes one record; raises std::runtime_error when the stream fails.
void WriteCsvRow(std::ostream& out, const TCsvRow& row);

}  // namespace vellora::tools
