// Differential test of the B-tree: random inserts and deletes, growing to
// a target and shrinking to empty again, each step compared with a
// std::map model and checked by the verifier.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "engine/index_verify.h"
#include "tests/engine/index_test_support.h"

namespace vellora::engine::testing {
namespace {

struct TPropertyConfig {
  std::uint16_t KeySize;
  std::uint8_t Mode;
  bool Suffix;
  int Operations;
  std::uint32_t Seed;
};

std::string Describe(const TPropertyConfig& c) {
  std::ostringstream s;
  s << "K=" << c.KeySize << " mode=" << int(c.Mode) << (c.Suffix ? " suffix" : "")
    << " seed=" << c.Seed;
  return s.str();
}

// Keys with long shared prefixes (more than 255 bytes for large keys),
// trailing zeros of varying length, and suffixes that may be zero, so
// every compression rule is exercised.
std::vector<std::uint8_t> MakeKey(std::uint32_t id, std::size_t k, bool suffix) {
  std::vector<std::uint8_t> key(k, 0);
  const std::size_t part = suffix ? k - 4 : k;
  const std::size_t filler = part >= 600 ? 300 : (part > 4 ? (part - 4) / 2 : 0);
  for (std::size_t i = 0; i < filler; ++i) key[i] = 0x41;
  // The id, big-endian, as much of it as fits.
  const std::size_t id_len = std::min<std::size_t>(4, part - filler);
  for (std::size_t i = 0; i < id_len; ++i)
    key[filler + i] = static_cast<std::uint8_t>(id >> (8 * (id_len - 1 - i)));
  std::uint32_t h = id * 2654435761u;
  const std::size_t rest = part - filler - id_len;
  const std::size_t tail = rest == 0 ? 0 : h % (rest + 1);
  for (std::size_t i = 0; i < tail; ++i)
    key[filler + id_len + i] = static_cast<std::uint8_t>((h >> (i % 24)) | 1);
  if (suffix) {
    const std::uint32_t sfx = (id % 3 == 0) ? 0 : id * 7;
    for (int i = 0; i < 4; ++i) key[k - 4 + i] = static_cast<std::uint8_t>(sfx >> (8 * (3 - i)));
  }
  return key;
}

void RunProperty(const TPropertyConfig& c) {
  SCOPED_TRACE(Describe(c));
  TFakeIndexTable table;
  TMemIndexStorage storage;
  TIndexFile file(table, storage);
  const std::uint8_t slot = CreateSingleIndex(table, storage, file, c.KeySize, c.Mode, c.Suffix);
  const std::size_t k = c.KeySize;
  // Domain of ids: large keys keep the tree small enough to verify at
  // every step, yet several levels deep.
  const std::uint32_t domain = k > 500 ? 160 : 3000;
  const std::size_t target = std::min<std::size_t>(domain / 4, c.Operations / 12);
  std::mt19937 rng(c.Seed);
  std::map<std::vector<std::uint8_t>, std::uint32_t> model;
  bool growing = true;
  int emptied = 0;
  for (int step = 0; step < c.Operations; ++step) {
    if (growing && model.size() >= target) growing = false;
    if (!growing && model.empty()) {
      growing = true;
      ++emptied;
    }
    const bool insert = model.empty() || (rng() % 100) < (growing ? 70u : 30u);
    const std::uint32_t id = rng() % domain;
    std::vector<std::uint8_t> key = MakeKey(id, k, c.Suffix);
    if (insert) {
      const bool exists = model.count(key) != 0;
      const int code = EngineCode([&] { file.InsertKey(slot, key, id + 1); });
      ASSERT_EQ(code, exists ? kErrDuplicateKey : 0) << "step " << step;
      if (!exists) {
        model[key] = id + 1;
        file.IncrementRecordCount();
      }
    } else {
      const bool pick_existing = (rng() % 10) != 0;
      if (pick_existing) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        key = it->first;
      }
      const bool exists = model.count(key) != 0;
      const int code = EngineCode([&] { file.DeleteKey(slot, key); });
      ASSERT_EQ(code, exists ? 0 : kErrKeyNotFound) << "step " << step;
      if (exists) {
        model.erase(key);
        file.DecrementRecordCount();
      }
    }
    file.FlushPages();
    file.WriteHeader(false);
    const TIndexVerifyReport report = VerifyIndexImage(storage.Bytes);
    ASSERT_TRUE(report.Clean()) << "step " << step << ": " << report.Problems.front();
    ASSERT_EQ(file.KeyTotal(slot), model.size()) << "step " << step;
    if (step % 97 == 0 || model.empty()) {
      std::uint32_t n = 1;
      for (const auto& [mk, rec] : model) {
        auto [fk, frec] = file.EntryAt(slot, n++);
        ASSERT_EQ(fk, mk) << "step " << step << " entry " << n - 1;
        ASSERT_EQ(frec, rec);
      }
    }
  }
  EXPECT_GE(emptied, 1) << "the run never emptied the index";
}

std::vector<TPropertyConfig> Configs(int operations, bool all_large_sizes) {
  std::vector<std::uint16_t> sizes{5, 9, 13};
  if (all_large_sizes) {
    for (std::uint16_t k = 1011; k <= 1036; ++k) sizes.push_back(k);
  } else {
    sizes.insert(sizes.end(), {1011, 1016, 1036});
  }
  std::vector<TPropertyConfig> out;
  std::uint32_t seed = 1;
  for (std::uint16_t k : sizes)
    for (std::uint8_t mode = 0; mode <= 3; ++mode)
      for (bool suffix : {false, true}) {
        if (suffix && k < 5) continue;
        out.push_back({k, mode, suffix, operations, seed++});
      }
  return out;
}

#ifndef VELLORA_PROPERTY_LONG
// The suite's run: every mode, small and large keys, with and without a
// record id suffix.
TEST(IndexProperty, RandomInsertDeleteMatchesModel) {
  for (const TPropertyConfig& c : Configs(1500, false)) {
    RunProperty(c);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

#else
// The full run (label long): 10,000 operations per configuration, every
// key size from 1011 to 1036. VELLORA_PROPERTY_OPS overrides the count.
TEST(IndexPropertyLong, TenThousandOperationsPerConfiguration) {
  int ops = 10000;
  if (const char* env = std::getenv("VELLORA_PROPERTY_OPS")) ops = std::atoi(env);
  for (const TPropertyConfig& c : Configs(ops, true)) {
    RunProperty(c);
    if (::testing::Test::HasFatalFailure()) return;
  }
}
#endif

}  // namespace
}  // namespace vellora::engine::testing
