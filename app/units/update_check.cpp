/*
 * Decides what the user is told about upgrades, from text and a finished fetch result alone.
 * JudgeUpdateAnswer takes the answer for the address InfoFileUrl builds, sorts out the failed
 * fetches, then has the body parsed and its version compared with this program's. VersionParts
 * reads version numbers for both the parser and the comparison, so a version that parses can also
 * be compared. Failure travels as an empty optional until the verdict turns it into an outcome,
 * and no state is kept between calls.
 */
#include "app/units/update_check.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vellora::app {
namespace {

constexpr std::size_t kMaxVersionParts = 4;
// Nine digits keep a part below 1000000000, which fits a long even where that has 32 bits.
constexpr std::size_t kMaxPartDigits = 9;

// The numbers of a version; nothing when text is not one.
std::optional<std::vector<long>> VersionParts(std::string_view text) {
  std::vector<long> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The empty test refuses "", "4." and "4..9"; the digit test refuses a minus sign, which
    // from_chars alone would accept.
    if (part.empty() || part.size() > kMaxPartDigits ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (parts.size() > kMaxVersionParts) return std::nullopt;
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

std::optional<TUpdateInfo> ParseUpdateInfo(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(kInfoFileMaxBytes)) return std::nullopt;
  std::optional<std::string> version;
  std::optional<std::string> page;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // After a last line without a line break this is one past the end of text; the loop condition
    // stops before start is used again.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, equals);
    // Only the first "=" separates, so a page address may hold more of them. Spaces are kept:
    // "version =4.10" has the unknown name "version ".
    const std::string value(line.substr(equals + 1));
    std::optional<std::string>* field = name == "version" ? &version
                                        : name == "page"  ? &page
                                                          : nullptr;
    if (field == nullptr) continue;
    // A field given an empty value counts as set too, so a second line for it is refused and never
    // replaces the first.
    if (field->has_value()) return std::nullopt;
    *field = value;
  }
  if (!version || !page || !VersionParts(*version) || !net::IsHttpsUrl(*page)) {
    return std::nullopt;
  }
  return TUpdateInfo{*version, *page};
}

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
  auto left = VersionParts(a);
  auto right = VersionParts(b);
  if (!left || !right) return std::nullopt;
  // The shorter version is filled up with zeros, so "4.9" against "4.9.0" compares 4, 9, 0 on both
  // sides and gives 0.
  const std::size_t n = std::max(left->size(), right->size());
  left->resize(n, 0);
  right->resize(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if ((*left)[i] != (*right)[i]) return (*left)[i] < (*right)[i] ? -1 : 1;
  }
  return 0;
}

std::string UpdateServerFileUrl(const std::string& update_server, const std::string& name) {
  // All trailing slashes go, not just one; name is appended as it stands, without escaping.
  std::string url = update_server;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/Exes/" + name;
}

std::string InfoFileUrl(const std::string& update_server) {
  return UpdateServerFileUrl(update_server, "calendar.inf");
}

TUpdateVerdict JudgeUpdateAnswer(const net::TFetchResult& answer, const std::string& info_url,
                                 std::string_view this_version) {
  TUpdateVerdict verdict;
  switch (answer.status) {
    case net::TFetchStatus::NetworkError:
    case net::TFetchStatus::Refused:
      verdict.outcome = TUpdateOutcome::HostUnreachable;
      verdict.host = net::HostOf(info_url);
      // Keeps the message from naming nothing when no host can be read from the address.
      if (verdict.host.empty()) verdict.host = info_url;
      return verdict;
    case net::TFetchStatus::Ok:
      break;
    case net::TFetchStatus::HttpError:
    case net::TFetchStatus::TooLarge:
    case net::TFetchStatus::Incomplete:
    case net::TFetchStatus::SinkFailed:
      verdict.outcome = TUpdateOutcome::NoInfoFile;
      return verdict;
  }
  const std::optional<TUpdateInfo> info = ParseUpdateInfo(answer.body);
  // Empty when the file does not parse or this_version is not a version number. A value here
  // implies that info is set, which the UpgradeAvailable branch relies on.
  const std::optional<int> order =
      info ? CompareVersions(info->version, this_version) : std::nullopt;
  if (!order) {
    verdict.outcome = TUpdateOutcome::NoInfoFile;
  } else if (*order > 0) {
    verdict.outcome = TUpdateOutcome::UpgradeAvailable;
    verdict.info = *info;
  } else {
    verdict.outcome = TUpdateOutcome::NoUpdate;
  }
  return verdict;
}

}  // namespace vellora::app
