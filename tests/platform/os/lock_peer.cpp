// A second process for the cross-process tests of the file layer. It reads
// one command a line from stdin and answers one line on stdout:
//   open PATH shared|exclusive|readonly -> "ok RO RODISK FDRO" | "err CODE ERRNO SHARE"
//   create PATH                         -> "ok" | "err ..."
//   lock|unlock|probe OFFSET LENGTH     -> granted|held|own|notheld|invalid|unavailable|failed
//   write OFFSET TEXT                   -> "ok" | "err ..."
//   close                               -> "ok"
//   setuid UID                          -> "ok" | "err ERRNO"   (drop root for good)
//   fds PATH                            -> "count N": descriptors open on PATH
//   ping                                -> "pong"
// It exits at end of input or on "exit". By hand, it can hold locks while
// lslocks looks: (echo "open f shared"; echo "lock 2147483647 1"; sleep 60) | os_lock_peer
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/os/file.h"

namespace {

using vellora::os::EOsError;
using vellora::os::LockResult;
using vellora::os::LockStatus;
using vellora::os::OsFile;

std::string Name(const LockResult& r) {
  switch (r.status) {
    case LockStatus::kGranted:
      return "granted";
    case LockStatus::kHeldByOther:
      return "held";
    case LockStatus::kOverlapsOwn:
      return "own";
    case LockStatus::kNotHeld:
      return "notheld";
    case LockStatus::kInvalid:
      return "invalid";
    case LockStatus::kUnavailable:
      return "unavailable";
    case LockStatus::kFailed:
      return "failed " + std::to_string(r.err);
  }
  return "?";
}

std::string Error(const EOsError& e) {
  return "err " + std::to_string(e.Code()) + " " + std::to_string(e.Errno()) + " " +
         (e.ShareConflict() ? "1" : "0");
}

int CountDescriptorsOn(const std::string& path) {
  std::error_code ec;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    const auto points_to = std::filesystem::read_symlink(entry.path(), link_ec);
    if (!link_ec && points_to == target) ++count;
  }
  return count;
}

}  // namespace

int main() {
  OsFile file;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string reply;
    try {
      if (command == "open") {
        std::string path, mode;
        in >> path >> mode;
        file =
            OsFile::Open(path, {.read_only = mode == "readonly", .exclusive = mode == "exclusive"});
        reply = std::string("ok ") + (file.ReadOnly() ? "1 " : "0 ") +
                (file.ReadOnlyOnDisk() ? "1 " : "0 ") + (file.DescriptorReadOnly() ? "1" : "0");
      } else if (command == "create") {
        std::string path;
        in >> path;
        file = OsFile::Create(path);
        reply = "ok";
      } else if (command == "lock" || command == "unlock" || command == "probe") {
        std::uint64_t offset = 0, length = 0;
        in >> offset >> length;
        reply = Name(command == "lock"     ? file.Lock(offset, length)
                     : command == "unlock" ? file.Unlock(offset, length)
                                           : file.Probe(offset, length));
      } else if (command == "write") {
        std::uint64_t offset = 0;
        std::string text;
        in >> offset >> text;
        file.WriteAt(offset, text.data(), text.size());
        reply = "ok";
      } else if (command == "close") {
        file.Close();
        reply = "ok";
      } else if (command == "setuid") {
        uid_t uid = 0;
        in >> uid;
        reply = (setgid(uid) == 0 && setuid(uid) == 0) ? "ok" : "err " + std::to_string(errno);
      } else if (command == "fds") {
        std::string path;
        in >> path;
        reply = "count " + std::to_string(CountDescriptorsOn(path));
      } else if (command == "ping") {
        reply = "pong";
      } else if (command == "exit") {
        break;
      } else {
        reply = "unknown";
      }
    } catch (const EOsError& e) {
      reply = Error(e);
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
