// index_verify: checks an index file's structure and lists what is wrong.
//
//   index_verify FILE.IDX [--scramble KEY1,KEY2] [--physical N]
//
// Exit status: 0 sound, 1 problems found, 2 usage or read error.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/index_verify.h"

namespace {

// Gives back 2 so that main can return it directly and end with the status for a usage error.
int Usage() {
  std::fprintf(stderr, "usage: index_verify FILE.IDX [--scramble KEY1,KEY2] [--physical N]\n");
  return 2;
}

// Accepts one whole number from 0 to 255 and leaves out untouched on failure. Base 0 lets the
// prefix choose the radix, so 0x1F gives 31 and 010 gives 8. Empty text needs its own test,
// because strtoul stops at once on the terminator and would otherwise pass as 0.
bool ParseByte(const std::string& text, std::uint8_t& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v > 255) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellora::engine;
  if (argc < 2) return Usage();
  std::string path;
  TIndexVerifyOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // For 0x1F,200 the split at the first comma gives 31 and 200. For 1,2,3 the second part is
    // 2,3, which ParseByte refuses at the leftover comma. An option given last without its value
    // matches no branch here and ends in Usage.
    if (arg == "--scramble" && i + 1 < argc) {
      const std::string v = argv[++i];
      const auto comma = v.find(',');
      TScrambleKeys keys;
      if (comma == std::string::npos || !ParseByte(v.substr(0, comma), keys.Key1) ||
          !ParseByte(v.substr(comma + 1), keys.Key2))
        return Usage();
      options.Scramble = keys;
    } else if (arg == "--physical" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || n > 0xFFFFFFFFul) return Usage();
      options.PhysicalRecordCount = static_cast<std::uint32_t>(n);
    } else if (path.empty() && !arg.starts_with("--")) {
      path = arg;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "index_verify: cannot open %s\n", path.c_str());
    return 2;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "index_verify: cannot read %s\n", path.c_str());
    return 2;
  }
  const TIndexVerifyReport report = VerifyIndexImage(bytes, options);
  for (const std::string& p : report.Problems) std::printf("%s\n", p.c_str());
  std::printf("%s: %u tree pages, %u free pages, %zu problems\n", path.c_str(), report.TreePages,
              report.FreePages, report.Problems.size());
  return report.Clean() ? 0 : 1;
}
