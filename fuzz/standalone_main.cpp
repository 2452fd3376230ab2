// Standalone driver for fuzz targets when libFuzzer is not available (gcc
// builds). It runs every file of the given corpus folders through the
// target, then mutates those inputs (and random ones) for a bounded time.
// The mutation is seeded, so a failure repeats with the same arguments.
//
//   target [--seconds=N] [--seed=N] [corpus-dir-or-file ...]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

Input ReadWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Run(const Input& in) {
  // Copy into an exactly sized heap block so the sanitizer sees overreads.
  auto* buf = static_cast<uint8_t*>(std::malloc(in.empty() ? 1 : in.size()));
  if (!in.empty()) std::memcpy(buf, in.data(), in.size());
  LLVMFuzzerTestOneInput(buf, in.size());
  std::free(buf);
}

Input Mutate(const std::vector<Input>& corpus, std::mt19937_64& rng) {
  Input out;
  if (!corpus.empty() && rng() % 8 != 0) out = corpus[rng() % corpus.size()];
  else out.resize(rng() % 256);
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (!out.empty()) out[rng() % out.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // set a byte to an interesting value
        if (!out.empty()) {
          static const uint8_t kVals[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x20, '\'', '(', ')'};
          out[rng() % out.size()] = kVals[rng() % sizeof kVals];
        }
        break;
      case 2:  // random byte
        if (!out.empty()) out[rng() % out.size()] = static_cast<uint8_t>(rng());
        break;
      case 3:  // insert bytes
        if (out.size() < (1u << 20)) {
          size_t at = out.empty() ? 0 : rng() % (out.size() + 1);
          out.insert(out.begin() + static_cast<long>(at), 1 + rng() % 8, static_cast<uint8_t>(rng()));
        }
        break;
      case 4:  // erase bytes
        if (!out.empty()) {
          size_t at = rng() % out.size();
          size_t n = std::min<size_t>(out.size() - at, 1 + rng() % 16);
          out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
        }
        break;
      case 5:  // overwrite a 32-bit little-endian field with an edge value
        if (out.size() >= 4) {
          static const uint32_t kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 4096, 65535, 65536};
          uint32_t v = kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])];
          size_t at = rng() % (out.size() - 3);
          for (int b = 0; b < 4; ++b) out[at + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
        }
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  uint64_t seed = 1;
  std::vector<Input> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--seconds=", 0) == 0) {
      seconds = std::atof(a.c_str() + 10);
    } else if (a.rfind("--seed=", 0) == 0) {
      seed = std::strtoull(a.c_str() + 7, nullptr, 10);
    } else if (std::filesystem::is_directory(a)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(a))
        if (e.is_regular_file()) corpus.push_back(ReadWhole(e.path()));
    } else if (std::filesystem::is_regular_file(a)) {
      corpus.push_back(ReadWhole(a));
    } else {
      std::fprintf(stderr, "fuzz driver: no such corpus entry: %s\n", a.c_str());
      return 2;
    }
  }
  for (const auto& in : corpus) Run(in);
  std::mt19937_64 rng(seed);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    Run(Mutate(corpus, rng));
    ++runs;
  }
  std::printf("fuzz driver: %zu corpus inputs, %ld mutated runs, no crash\n", corpus.size(), runs);
  return 0;
}
