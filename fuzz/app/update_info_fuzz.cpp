// Fuzzes the reader of the update server's information file: a file it
// accepts is within the size limit, names a version that compares (with
// itself as the same, and with this program's version) and an https
// release page; reading is the same twice.
#include <cstdint>
#include <string_view>

#include "app/units/update_check.h"
#include "fuzz/app/fuzz_check.h"
#include "platform/net/network.h"

using namespace vellora;
using app::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr const char* kName = "update_info_fuzz";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto info = app::ParseUpdateInfo(text);
  const auto again = app::ParseUpdateInfo(text);
  Check(info.has_value() == again.has_value(), kName, "reading twice differs");
  if (!info) return 0;
  Check(static_cast<std::int64_t>(size) <= app::kInfoFileMaxBytes, kName,
        "a file over the limit was accepted");
  Check(info->version == again->version && info->page == again->page, kName,
        "reading twice differs");
  Check(app::CompareVersions(info->version, info->version) == 0, kName,
        "the version does not equal itself");
  Check(app::CompareVersions(info->version, app::kThisVersion).has_value(), kName,
        "the version does not compare with this program's");
  Check(net::IsHttpsUrl(info->page), kName, "the release page is not an https address");
  return 0;
}
