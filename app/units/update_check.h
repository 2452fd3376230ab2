// The update check's rules, without a window: the information file's
// address and format, the comparison of version numbers, and what an answer
// of the update server means for the user.
//
// The information file is plain UTF-8 text of "name=value" lines (blank
// lines and lines starting with "#" are skipped, a CR before the line end is
// dropped, unknown names are ignored so later files stay readable):
//     version=4.10
//     page=https://www.vellora.example/download/
// "version" is one to four dot-separated decimal numbers; "page", the
// release page the upgrade opens, is an https:// address. Both must be
// there, once each. The program never replaces itself: the user installs
// the new version from that page (or the package manager does).
//
// Contract:
//  * ParseUpdateInfo answers nothing for a text over kInfoFileMaxBytes, a
//    line without "=", a missing or repeated field, or a field that does not
//    read as described above.
//  * CompareVersions compares number by number ("4.10" is newer than
//    "4.9"; "4.9" and "4.9.0" are the same).
//  * JudgeUpdateAnswer: no answer from the server (refused, unknown host,
//    untrusted certificate, timeout, not an https server) is
//    HostUnreachable; an error status, a cut or over-long file, or one that
//    does not parse is NoInfoFile; a newer version is UpgradeAvailable; the
//    same or an older one NoUpdate.
// Who may call: the update window and tests; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/network.h"

namespace vellora::app {

// This program's version, as the update server's file is compared with.
inline constexpr const char* kThisVersion = "4.9";
inline constexpr std::int64_t kInfoFileMaxBytes = 64 * 1024;

struct TUpdateInfo {
  std::string version;
  std::string page;
};

std::optional<TUpdateInfo> ParseUpdateInfo(std::string_view text);

// <0 when a is older than b, 0 when the same, >0 when newer; nothing when
// either is not a version number.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

// The address of a file the update server keeps: update_server + "/Exes/"
// + name (one "/" between them, whatever update_server ends with).
std::string UpdateServerFileUrl(const std::string& update_server, const std::string& name);
// The information file's address ("calendar.inf").
std::string InfoFileUrl(const std::string& update_server);

enum class [[nodiscard]] TUpdateOutcome { NoUpdate, HostUnreachable, NoInfoFile, UpgradeAvailable };

struct TUpdateVerdict {
  TUpdateOutcome outcome = TUpdateOutcome::NoInfoFile;
  std::string host;  // HostUnreachable: the server's host
  TUpdateInfo info;  // UpgradeAvailable: the newer version and its page
};

TUpdateVerdict JudgeUpdateAnswer(const net::TFetchResult& answer, const std::string& info_url,
                                 std::string_view this_version = kThisVersion);

}  // namespace vellora::app
