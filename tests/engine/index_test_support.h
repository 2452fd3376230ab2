// Fakes for index file tests: a byte-vector storage and a scripted table.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/index_file.h"

namespace vellora::engine::testing {

class TMemIndexStorage : public TIndexStorage {
 public:
  std::vector<std::uint8_t> Bytes;
  bool IsExclusive = true;
  // Fails the n-th write from now (1 = the next), when set.
  int FailWriteAfter = 0;
  int Writes = 0;

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= Bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), Bytes.size() - offset);
    std::memcpy(out.data(), Bytes.data() + offset, n);
    return n;
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    ++Writes;
    if (FailWriteAfter > 0 && --FailWriteAfter == 0) RaiseEngineError(kErrWrite, "test");
    if (Bytes.size() < offset + data.size()) Bytes.resize(offset + data.size(), 0);
    std::memcpy(Bytes.data() + offset, data.data(), data.size());
  }
  void Truncate(std::uint64_t size) override { Bytes.resize(size, 0); }
  std::uint64_t Size() override { return Bytes.size(); }
  bool Exclusive() const override { return IsExclusive; }
};

class TFakeIndexTable : public TIndexTable {
 public:
  std::string Name = "TEST.DAT";
  bool Strict = true;
  std::optional<TScrambleKeys> Keys;
  std::map<int, TIndexFieldInfo> Fields;
  std::uint32_t Physical = 0;
  bool Repair = false;
  std::vector<std::string> Log;
  // Called by BeginReadBracket; answers whether a change was absorbed.
  std::function<bool()> OnBeginRead;
  int ChangesAbsorbed = 0;

  std::string DataFileName() const override { return Name; }
  bool StrictChangeDetection() const override { return Strict; }
  std::optional<TScrambleKeys> ScrambleKeys() const override { return Keys; }
  bool BeginReadBracket() override {
    const bool changed = OnBeginRead ? OnBeginRead() : false;
    if (changed) ++ChangesAbsorbed;
    return changed;
  }
  std::optional<TIndexFieldInfo> Field(int n) const override {
    auto it = Fields.find(n);
    if (it == Fields.end()) return std::nullopt;
    return it->second;
  }
  std::uint32_t PhysicalRecordCount() const override { return Physical; }
  bool RepairMode() const override { return Repair; }
  void RepairLog(std::string_view line) override { Log.emplace_back(line); }
};

// Runs f and answers the engine error code it raised, 0 when none.
template <class F>
int EngineCode(F&& f) {
  try {
    f();
  } catch (const EKovrinEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace vellora::engine::testing

namespace vellora::engine::testing {

// Gives the table fields 1.. whose parts (size + 1 each) add up to
// key_part bytes, and answers the field numbers.
inline std::vector<std::uint16_t> AddKeyFields(TFakeIndexTable& t, std::size_t key_part) {
  std::vector<std::uint16_t> numbers;
  int next = static_cast<int>(t.Fields.size()) + 1;
  while (key_part > 0) {
    const std::size_t part = std::min<std::size_t>(key_part, 251);
    t.Fields[next] = TIndexFieldInfo{9, static_cast<std::uint8_t>(part - 1), 0};
    numbers.push_back(static_cast<std::uint16_t>(next++));
    key_part -= part;
  }
  return numbers;
}

inline TIndexDescriptor Descriptor(std::string name, const std::vector<std::uint16_t>& fields,
                                   std::uint8_t unique, std::uint8_t mode) {
  TIndexDescriptor d;
  d.Name = std::move(name);
  d.Unique = unique;
  d.Compression = mode;
  d.FieldCount = static_cast<std::uint8_t>(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) d.FieldNumbers[i] = fields[i];
  return d;
}

// Creates an index file with one index of key size k in the given mode:
// the primary index (slot 0), or with suffix a non-unique secondary index
// (slot 1) in a table without primary key. Answers the slot.
inline std::uint8_t CreateSingleIndex(TFakeIndexTable& t, TMemIndexStorage& s, TIndexFile& f,
                                      std::uint16_t k, std::uint8_t mode, bool suffix) {
  s.IsExclusive = true;
  f.CreateFile();
  if (!suffix) {
    f.DefinePrimaryIndex(Descriptor("", AddKeyFields(t, k), 1, mode));
  } else {
    f.DefinePrimaryIndex(TIndexDescriptor{});
    f.AddIndexDesc(Descriptor("Sec", AddKeyFields(t, k - 4u), 0, mode));
  }
  f.WriteHeader(true);
  return suffix ? 1 : 0;
}

}  // namespace vellora::engine::testing
