// Golden bytes of a small index file, read back by an independent reader
// written in Python from the byte layout alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/index_verify.h"
#include "tests/engine/index_test_support.h"
#include "tests/support/test_paths.h"

namespace vellora::engine::testing {
namespace {

// Builds an index image in memory from a fixed sequence of inserts and deletes and compares it
// byte for byte with a stored golden file. A second test loads that file, has the engine and a
// Python reader each dump it as text, and expects equal texts. The first test notices a change in
// what the engine writes; the second notices a layout mistake that the engine's own writing and
// reading would share. Both use the same stored file, so updating it in the first test also
// changes the input of the second.
const std::string kGoldenPath = std::string(VELLORA_SOURCE_DIR) + "/tests/engine/data/index_golden.IDX";

// A file that cannot be opened gives an empty vector, not an exception, so callers check for empty
// first.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Flipping the sign bit and storing the high byte first makes unsigned byte order match signed
// order; the leading 1 marks a value that is present. Record 1 has the primary value 3 - 500 =
// -497, FFFFFE0F, which becomes 01 7F FF FE 0F and sorts below the 01 80 00 00 00 of zero.
std::vector<std::uint8_t> IntKey(std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
  return {1, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

// The vector starts as zeros, so a shorter string comes out padded to the fixed width. s may have
// at most size bytes, since the copy goes by its length.
std::vector<std::uint8_t> StringKey(const std::string& s, std::size_t size) {
  std::vector<std::uint8_t> k(size + 1, 0);
  k[0] = 1;
  std::copy(s.begin(), s.end(), k.begin() + 1);
  return k;
}

std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A table of 400 records with an integer primary key, three string
// indexes in modes 1, 2 and 3 (two with a record id suffix) and the
// system index; then 250 records deleted, so pages merge and free lists
// form.
void BuildGolden(TMemIndexStorage& storage, TFakeIndexTable& table) {
  table.Fields[1] = {6, 4, 9};    // integer
  table.Fields[2] = {1, 11, 14};  // string of 10
  TIndexFile f(table, storage);
  f.CreateFile();
  f.DefinePrimaryIndex(Descriptor("", {1}, 1, 0));
  f.AddIndexDesc(Descriptor("Name", {2}, 0, 1));
  f.AddIndexDesc(Descriptor("NameT", {2}, 1, 2));
  f.AddIndexDesc(Descriptor("Both", {2, 1}, 0, 3));
  // Answers one key per entry of slots, in the same order. Slots 1 and 3 are not unique, so their
  // keys end in the four id bytes without the marker: records 1 and 38 are both named n1xx, and in
  // slot 1 only those bytes tell them apart.
  auto keys = [](int i) {
    const std::string name = "n" + std::to_string(i % 37) + (i % 5 == 0 ? "" : "xx");
    const std::vector<std::uint8_t> id = IntKey(i);
    std::vector<std::vector<std::uint8_t>> k;
    k.push_back(IntKey(i * 3 - 500));
    k.push_back(Cat(StringKey(name, 11), {id.begin() + 1, id.end()}));
    k.push_back(StringKey(name + std::to_string(i), 11));
    k.push_back(Cat(Cat(StringKey(name, 11), IntKey(i)), {id.begin() + 1, id.end()}));
    k.push_back(Cat({0}, {id.begin() + 1, id.end()}));
    return k;
  };
  const std::uint8_t slots[] = {0, 1, 2, 3, kSystemSlot};
  for (int i = 1; i <= 400; ++i) {
    auto k = keys(i);
    for (int s = 0; s < 5; ++s) f.InsertKey(slots[s], k[s], static_cast<std::uint32_t>(i));
    f.IncrementRecordCount();
  }
  for (int i = 1; i <= 400; ++i) {
    // Of records 1 to 250 the 31 multiples of 8 stay, so 219 are deleted and 181 of the 400
    // remain.
    if (i % 8 == 0 || i > 250) continue;
    auto k = keys(i);
    for (int s = 0; s < 4; ++s) f.DeleteKey(slots[s], k[s]);
    // The system index keeps an entry for a deleted record: the first byte goes from 0 to 1 under
    // the same record number, so it still holds 400 keys.
    auto deleted = k[4];
    deleted[0] = 1;
    f.ReplaceKey(kSystemSlot, k[4], deleted, static_cast<std::uint32_t>(i));
    f.DecrementRecordCount();
  }
  f.FlushPages();
  f.WriteHeader(true);
}

// The engine's view in the reader's output form.
std::string EngineDump(TMemIndexStorage& storage, TFakeIndexTable& table) {
  TIndexFile f(table, storage);
  f.OpenFile();
  const TIndexHeader& h = f.Header();
  std::ostringstream out;
  out << "version " << int(h.Version) << "\nend " << h.EndPosition << "\nrecords " << h.RecordCount
      << "\nnoprimary " << int(h.NoPrimaryKey) << "\n";
  std::vector<int> slots;
  for (int s = 0; s <= h.SecondaryCount; ++s) slots.push_back(s);
  slots.push_back(kSystemSlot);
  for (int s : slots) {
    const TIndexDescriptor& d = h.Slots[s];
    out << "slot " << s << " name=" << d.Name << " K=" << d.KeySize
        << " mode=" << int(d.Compression) << " unique=" << int(d.Unique) << " root=" << d.Root
        << " free=";
    // Each free page stores the position of the next one at byte 7, and 0 ends the chain.
    for (std::uint32_t pos = d.FreeHead; pos != 0; pos = GetU32(&storage.Bytes[pos + 7]))
      out << pos << (GetU32(&storage.Bytes[pos + 7]) != 0 ? "," : "");
    out << "\n";
    const std::uint32_t total = f.KeyTotal(static_cast<std::uint8_t>(s));
    for (std::uint32_t n = 1; n <= total; ++n) {
      auto [key, rec] = f.EntryAt(static_cast<std::uint8_t>(s), n);
      static const char* hex = "0123456789abcdef";
      for (std::uint8_t b : key) out << hex[b >> 4] << hex[b & 15];
      out << " " << rec << "\n";
    }
  }
  return out.str();
}

std::string RunReader(const std::string& path) {
  const std::string cmd = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                          "/tests/engine/index_file_reader.py " + path;
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "cannot run the reader";
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  // The status becomes part of the text, so a failed reader run cannot compare equal to the
  // engine's dump.
  if (status != 0) out += "\nreader exit status " + std::to_string(status);
  return out;
}

TEST(IndexGolden, BuildMatchesGoldenBytes) {
  TMemIndexStorage storage;
  TFakeIndexTable table;
  BuildGolden(storage, table);
  if (std::getenv("VELLORA_UPDATE_GOLDEN") != nullptr) {
    // The temporary stream closes at the end of this statement, so the read below sees the
    // complete new file.
    std::ofstream(kGoldenPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(storage.Bytes.data()),
               static_cast<std::streamsize>(storage.Bytes.size()));
  }
  const std::vector<std::uint8_t> golden = ReadFile(kGoldenPath);
  ASSERT_FALSE(golden.empty()) << "missing " << kGoldenPath;
  EXPECT_TRUE(golden == storage.Bytes) << "index file bytes differ from the golden file";
  const TIndexVerifyReport report = VerifyIndexImage(golden);
  EXPECT_TRUE(report.Clean()) << report.Problems.front();
  // Guards the fixture itself: without free pages the golden file would no longer cover free
  // lists.
  EXPECT_GT(report.FreePages, 0u);
}

TEST(IndexGolden, IndependentReaderAgreesWithEngine) {
  TMemIndexStorage storage;
  storage.Bytes = ReadFile(kGoldenPath);
  ASSERT_FALSE(storage.Bytes.empty());
  TFakeIndexTable table;
  const std::string engine = EngineDump(storage, table);
  const std::string reader = RunReader(kGoldenPath);
  EXPECT_EQ(reader, engine);
  // The dump covers every index with its entries.
  EXPECT_NE(engine.find("slot 3 name=Both K=21 mode=3"), std::string::npos);
  EXPECT_NE(engine.find("slot 31 name=Sys Deleted K=5 mode=0"), std::string::npos);
}

}  // namespace
}  // namespace vellora::engine::testing
