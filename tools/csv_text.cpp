/*
 * Parses a stream into rows of fields one byte at a time, and turns rows back into text. The
 * reader takes its bytes from the stream's buffer through Get and Peek, and Get counts line feeds
 * inside quotes too, so error messages name physical lines. ReadRow settles how to parse a field
 * by its first byte and goes on until a separator other than a comma ends the record. WriteCsvRow
 * has AppendCsvRow build the whole record before it writes to the stream.
 */
#include "tools/csv_text.h"

#include <string_view>

#include "platform/rtl/text_encoding.h"

namespace vellora::tools {

namespace {

constexpr int kEof = std::char_traits<char>::eof();

bool NeedsQuotes(std::string_view text) {
  return text.empty() || text.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

int TCsvReader::Get() {
  const int c = in_.rdbuf()->sbumpc();
  if (c == '\n') ++line_;
  return c;
}

int TCsvReader::Peek() {
  return in_.rdbuf()->sgetc();
}

bool TCsvReader::ReadRow(TCsvRow& row) {
  row.clear();
  if (!started_) {
    started_ = true;
    // A byte order mark some spreadsheet programs put first.
    if (Peek() == 0xEF) {
      std::string bom;
      for (int i = 0; i < 3 && Peek() != kEof; ++i) bom.push_back(static_cast<char>(Get()));
      if (bom != "\xEF\xBB\xBF") {
        for (auto it = bom.rbegin(); it != bom.rend(); ++it) in_.rdbuf()->sputbackc(*it);
      }
    }
  }
  // Checked before any field is started, so a line end that closes the input does not produce one
  // more row.
  if (Peek() == kEof) {
    if (in_.bad()) throw ECsvError(line_, "read error");
    return false;
  }
  row_line_ = line_;
  // A record is bounded: input that never ends a field (a device, a
  // binary file) is refused instead of read into memory without limit.
  std::size_t taken = 0;
  // The count runs over the whole record, not one field, and a doubled quote counts as one byte.
  auto take = [&](TCsvField& field, int c) {
    if (++taken > kMaxCsvRecordBytes) {
      throw ECsvError(row_line_,
                      "record longer than " + std::to_string(kMaxCsvRecordBytes) + " bytes");
    }
    field.Text.push_back(static_cast<char>(c));
  };
  for (;;) {
    TCsvField field;
    int c = Peek();
    if (c == '"') {
      Get();
      // Kept because an unclosed field runs to the end of the input, where line_ would be far from
      // the opening quote.
      const std::int64_t opened = line_;
      for (;;) {
        c = Get();
        if (c == kEof) throw ECsvError(opened, "quoted field not closed");
        if (c == '"') {
          if (Peek() == '"') {
            Get();
            take(field, '"');
            continue;
          }
          break;
        }
        take(field, c);
      }
      c = Peek();
      if (c != ',' && c != '\r' && c != '\n' && c != kEof) {
        throw ECsvError(line_, "text after a closing quote");
      }
    } else {
      while (c != ',' && c != '\r' && c != '\n' && c != kEof) {
        if (c == '"') throw ECsvError(line_, "quote inside an unquoted field");
        take(field, Get());
        c = Peek();
      }
      // Set in the unquoted branch only: a,,"" gives the text a, a null and an empty text.
      field.Null = field.Text.empty();
    }
    if (!rtl::IsValidUtf8(field.Text)) throw ECsvError(line_, "text is not UTF-8");
    row.push_back(std::move(field));
    ++taken;
    // After a comma the loop always reads another field, so "a," at the end of the input gives two
    // fields, the second null.
    c = Get();
    if (c == ',') continue;
    if (c == '\r') {
      if (Peek() != '\n') throw ECsvError(line_, "CR without LF outside quotes");
      Get();
    }
    if (in_.bad()) throw ECsvError(line_, "read error");
    return true;  // LF, CR LF or the end of the input
  }
}

void AppendCsvRow(std::string& out, const TCsvRow& row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out.push_back(',');
    const TCsvField& f = row[i];
    if (f.Null) continue;
    if (!NeedsQuotes(f.Text)) {
      out += f.Text;
      continue;
    }
    out.push_back('"');
    for (char c : f.Text) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out += "\r\n";
}

void WriteCsvRow(std::ostream& out, const TCsvRow& row) {
  std::string text;
  AppendCsvRow(text, row);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write the output");
}

}  // namespace vellora::tools
