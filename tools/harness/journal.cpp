/*
 * Appends text lines to a journal file through plain system calls and builds the JSON that goes
 * into them. RowJson uses JsonString for its texts and MemoJson for the memo, which is recorded by
 * size and checksum instead of content.
 */
#include "tools/harness/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vellora::harness {

Journal::Journal(const std::string& path) : path_(path) {
  // O_APPEND puts each write at the present end of the file, so earlier lines are kept when a
  // journal is reopened.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot open journal " + path + ": " + strerror(errno));
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::Write(const std::string& line) {
  // Line and newline are joined first so that one write call can carry both.
  const std::string whole = line + "\n";
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(fd_, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write journal " + path_);
    // A short write continues with the remaining bytes.
    done += static_cast<std::size_t>(n);
  }
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  // With a signed char, bytes from 0x80 up would be negative and pass the test for control
  // characters; unsigned, they are copied unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string MemoJson(const std::string& memo) {
  if (memo.empty()) return "null";
  return "{\"size\": " + std::to_string(memo.size()) +
         ", \"crc32\": " + std::to_string(Crc32(memo)) + "}";
}

std::string RowJson(const EventRow& row, bool with_memo) {
  std::string out =
      "{\"sortnum\": " + std::to_string(row.sortnum) + ", \"Type\": " + JsonString(row.type) +
      ", \"title\": " + (row.title.empty() ? std::string("null") : JsonString(row.title));
  if (with_memo) out += ", \"Note\": " + MemoJson(row.memo);
  return out + "}";
}

}  // namespace vellora::harness
