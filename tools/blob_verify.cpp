// blob_verify: checks the structure of a table's blob file (.BLB) and
// lists what is wrong with it, without changing it.
//
//   blob_verify [--block-size=N] [--encrypted] [--ref=RECORD:POSITION ...] FILE
//
// --block-size is the data file header's blob block size (default 512).
// Each --ref names a blob a record refers to; without any, chains are
// guessed from the blocks themselves (see engine/blob_verify.h).
// Exit status: 0 sound, 1 findings, 2 usage or read error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/blob_verify.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: blob_verify [--block-size=N] [--encrypted] [--ref=RECORD:POSITION ...] "
               "FILE\n");
  return 2;
}

bool ParseU32(const char* text, std::uint32_t& value, char stop = '\0') {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != stop || errno != 0 || v > 0xFFFFFFFFull || text[0] == '-') {
    return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellora::engine;
  TBlobVerifyOptions options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--block-size=", 13) == 0) {
      if (!ParseU32(a + 13, options.BlockSize)) return Usage();
    } else if (std::strcmp(a, "--encrypted") == 0) {
      options.Encrypted = true;
    } else if (std::strncmp(a, "--ref=", 6) == 0) {
      TBlobReference ref;
      const char* colon = std::strchr(a + 6, ':');
      if (colon == nullptr || !ParseU32(a + 6, ref.Record, ':') ||
          !ParseU32(colon + 1, ref.FirstBlock)) {
        return Usage();
      }
      options.UseReferences = true;
      options.References.push_back(ref);
    } else if (a[0] == '-' || path != nullptr) {
      return Usage();
    } else {
      path = a;
    }
  }
  if (path == nullptr) return Usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "blob_verify: cannot open %s\n", path);
    return 2;
  }
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "blob_verify: cannot read %s\n", path);
    return 2;
  }
  const TBlobVerifyReport report = VerifyBlobFile(image, options);
  for (const std::string& finding : report.Findings) std::printf("%s\n", finding.c_str());
  std::printf(
      "%s: %llu blocks, %llu chains in %llu blocks, %llu free, %llu unreferenced, %zu findings\n",
      path, static_cast<unsigned long long>(report.Blocks),
      static_cast<unsigned long long>(report.Chains),
      static_cast<unsigned long long>(report.ChainBlocks),
      static_cast<unsigned long long>(report.FreeBlocks),
      static_cast<unsigned long long>(report.Unreferenced), report.Findings.size());
  return report.Clean() ? 0 : 1;
}
