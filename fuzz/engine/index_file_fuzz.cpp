// Fuzz target: an index file image, opened, verified and worked on. Every
// damage must end in an engine error, never in a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "engine/engine_error.h"
#include "engine/index_file.h"
#include "engine/index_verify.h"

namespace {

using namespace vellora::engine;

// Holds the index image in a byte vector, so the engine reads and writes the fuzz input directly
// and the caller can verify Bytes afterwards.
class TStorage : public TIndexStorage {
 public:
  std::vector<std::uint8_t> Bytes;
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Returning here first also keeps the subtraction below from wrapping. A read across the end
    // is short: with 100 bytes held, 64 asked for at offset 80 give 20.
    if (offset >= Bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), Bytes.size() - offset);
    std::memcpy(out.data(), Bytes.data() + offset, n);
    return n;
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    // Caps the image at 16 MiB, so a far offset taken from a damaged page ends in an engine error
    // instead of a huge allocation.
    if (offset + data.size() > (1u << 24)) RaiseEngineError(kErrWrite, "fuzz");
    // A write beyond the end fills the gap with zeros; one inside the image leaves its size alone.
    if (Bytes.size() < offset + data.size()) Bytes.resize(offset + data.size(), 0);
    std::memcpy(Bytes.data() + offset, data.data(), data.size());
  }
  void Truncate(std::uint64_t size) override { Bytes.resize(size, 0); }
  std::uint64_t Size() override { return Bytes.size(); }
  bool Exclusive() const override { return true; }
};

class TTable : public TIndexTable {
 public:
  bool Repair = false;
  std::optional<TScrambleKeys> Keys;
  std::string DataFileName() const override { return "FUZZ.DAT"; }
  bool StrictChangeDetection() const override { return false; }
  std::optional<TScrambleKeys> ScrambleKeys() const override { return Keys; }
  bool BeginReadBracket() override { return false; }
  std::optional<TIndexFieldInfo> Field(int n) const override {
    if (n < 1 || n > 8) return std::nullopt;
    return TIndexFieldInfo{static_cast<std::uint8_t>(n == 3 ? 3 : 9),
                           static_cast<std::uint8_t>(n * 3), 0};
  }
  std::uint32_t PhysicalRecordCount() const override { return 0; }
  bool RepairMode() const override { return Repair; }
  void RepairLog(std::string_view) override {}
};

template <class F>
void Try(F&& f) {
  // Catches engine errors alone, so any other exception still ends the run as a finding. Separate
  // calls let later steps run after an earlier one has failed.
  try {
    f();
  } catch (const EKovrinEngineError&) {
  }
}

void Exercise(TIndexFile& f, const std::uint8_t* data, std::size_t size) {
  for (int s = 0; s < kSlotCount; ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    if (!SlotInUse(f.Header(), s) || !f.SlotUsable(slot)) continue;
    const std::size_t k = f.Descriptor(s).KeySize;
    Try([&] {
      f.SelectIndexNumber(slot);
      f.First();
      f.MoveBy(3);
      (void)f.CurrentKey();
      f.GotoPosition(5);
      (void)f.CurrentRecord();
      (void)f.GetContiguousCount(10, true);
      f.Last();
      f.MoveBy(-2);
    });
    for (std::size_t i = 0; i < 6; ++i) {
      std::vector<std::uint8_t> key(k, 0);
      // Each round starts 31 bytes further into the input and wraps: with size 100, i = 2 and j =
      // 50 the byte is data[12]. An empty input gives zeros.
      for (std::size_t j = 0; j < k; ++j) key[j] = size ? data[(i * 31 + j) % size] : 0;
      // First bytes 0, 40, 80 up to 200 spread the six keys out.
      key[0] = static_cast<std::uint8_t>(i * 40);
      Try([&] { (void)f.FindKey(key, k, true); });
      Try([&] { f.InsertKey(slot, key, static_cast<std::uint32_t>(i + 1)); });
      // Deleting in rounds 0, 2 and 4 leaves the inserts of the odd rounds in the tree for the
      // range walk below.
      if (i % 2 == 0) Try([&] { f.DeleteKey(slot, key); });
    }
    Try([&] {
      f.SetRangeStart(std::vector<std::uint8_t>(k, 0x10));
      f.SetRangeEnd(std::vector<std::uint8_t>(k, 0xE0));
      f.ActivateRange();
      f.First();
      (void)f.GetRecordCount();
      f.CancelRange();
    });
  }
  Try([&] {
    // Both writes share one Try, so a failed flush also skips the header.
    f.FlushPages();
    f.WriteHeader(false);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 24 * kIndexPageSize) return 0;
  (void)VerifyIndexImage(std::span(data, size));
  // Each pass gets a new table and a new copy of the input, so what the first pass wrote cannot
  // reach the second.
  for (int repair = 0; repair < 2; ++repair) {
    TTable table;
    table.Repair = repair == 1;
    TStorage storage;
    storage.Bytes.assign(data, data + size);
    TIndexFile f(table, storage);
    try {
      f.OpenFile();
    } catch (const EKovrinEngineError&) {
      continue;
    }
    if (repair == 1) {
      Try([&] {
        f.RepairIndexHeader();
        if (size % 2 == 0) f.InitHeader();
      });
    }
    Exercise(f, data, size);
    // Whatever the operations wrote must still open or fail cleanly.
    (void)VerifyIndexImage(storage.Bytes);
  }
  return 0;
}
