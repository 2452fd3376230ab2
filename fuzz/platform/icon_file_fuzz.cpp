// Feeds arbitrary bytes to the icon list file reader and checks what it
// promises: nothing for a file that is not sound, else a list of 32 x 32
// icons that encodes back to exactly the same bytes. Each input is also
// tried with its checksum made right, so that mutations reach the checks
// behind the checksum.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ui/icon_list.h"

using namespace vellora::ui;

namespace {

void Check(const std::vector<std::uint8_t>& bytes) {
  std::optional<TIconList> list = DecodeIconFile(bytes);
  if (!list) return;
  if (list->Width() != 32 || list->Height() != 32 || list->Count() > kMaxIconFileCount) {
    std::abort();
  }
  if (EncodeIconFile(*list) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  Check(bytes);
  if (bytes.size() >= 4) {
    const std::uint32_t crc = IconFileChecksum(std::span(bytes).first(bytes.size() - 4));
    for (int i = 0; i < 4; ++i)
      bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    Check(bytes);
  }
  return 0;
}
