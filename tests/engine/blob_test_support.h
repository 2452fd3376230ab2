// Test support for the blob file: a scripted stand-in for the data file
// (TBlobRecordAccess) and a small table that posts and reads blobs the way
// the record operations do, on an in-memory blob file whose image the
// tests can inspect and damage.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/blob_file.h"
#include "engine/blob_verify.h"
#include "engine/engine_error.h"
#include "engine/session.h"

namespace vellora::engine::testing {

using Bytes = std::vector<std::uint8_t>;

class FakeRecords : public TBlobRecordAccess {
 public:
  std::string DataFileName() const override { return "notes.DAT"; }
  std::uint32_t BlobBlockSize() const override { return block_size; }
  bool Encrypted() const override { return encrypted; }
  bool StrictChangeDetection() const override { return strict; }
  bool EnterReadBracket() override {
    ++bracket_entries;
    if (!report_change || blob == nullptr) return false;
    report_change = false;
    blob->HeaderChanged();
    blob->InvalidateBlocks();
    return true;
  }
  // Record buffers of these tests hold one 4-byte reference per field.
  void PutBlobReference(std::span<std::uint8_t> record_buffer, std::uint16_t field,
                        std::int32_t reference) override {
    const std::size_t at = (field - 1u) * 4u;
    for (int i = 0; i < 4; ++i) {
      record_buffer[at + i] =
          static_cast<std::uint8_t>(static_cast<std::uint32_t>(reference) >> (8 * i));
    }
  }
  bool RepairMode() const override { return repair; }
  void RepairLog(std::string_view line) override { log.emplace_back(line); }

  std::uint32_t block_size = 512;
  bool encrypted = false;
  bool strict = false;
  bool repair = false;
  bool report_change = false;
  int bracket_entries = 0;
  TBlobFile* blob = nullptr;
  std::vector<std::string> log;
};

inline Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return b;
}

// One blob file, in memory, exclusive (as repair and single-user tables
// open it).
class BlobTable {
 public:
  explicit BlobTable(std::uint32_t block_size = 512, bool encrypted = false) {
    EngineInit();
    static int counter = 0;
    name_ = "blobtest" + std::to_string(++counter);
    records.block_size = block_size;
    records.encrypted = encrypted;
    records.blob = &blob;
    blob.SetInMemory(true);
    blob.SetExclusive(true);
    blob.SetFileName(name_);
    blob.CreateFile();
    blob.WriteHeader(true);
  }
  ~BlobTable() {
    try {
      blob.CloseFile();
      blob.DeleteFile();
    } catch (...) {
    }
  }
  BlobTable(const BlobTable&) = delete;
  BlobTable& operator=(const BlobTable&) = delete;

  // Replaces the blob a record's field refers to, as posting a record
  // does, and writes everything back. Answers the new reference.
  std::uint32_t Put(std::uint32_t record, std::uint32_t first, const Bytes& content) {
    int h = 0;
    EXPECT_EQ(blob.OpenBlob(first, 1, record, TBlobOpenMode::ReadWrite, h), 0);
    EXPECT_EQ(blob.TruncateBlob(h, 0), 0);
    EXPECT_EQ(blob.WriteBlob(h, 0, static_cast<std::int64_t>(content.size()), content.data()), 0);
    blob.AssignBlobRecord(record);
    blob.FlushBlobs();
    std::uint32_t ref = 0;
    EXPECT_EQ(blob.CloseBlob(h, ref), 0);
    Commit();
    return ref;
  }

  Bytes Get(std::uint32_t record, std::uint32_t first) {
    int h = 0;
    const TErrorCode code = blob.OpenBlob(first, 1, record, TBlobOpenMode::ReadOnly, h);
    EXPECT_EQ(code, 0);
    if (code != 0) return {};
    std::int64_t size = 0;
    EXPECT_EQ(blob.GetBlobSize(h, size), 0);
    Bytes out(static_cast<std::size_t>(size));
    std::int64_t got = 0;
    EXPECT_EQ(blob.ReadBlob(h, 0, size, out.data(), got), 0);
    std::uint32_t ref = 0;
    EXPECT_EQ(blob.CloseBlob(h, ref), 0);
    return out;
  }

  // Blocks first, then (where the data file writes its records) the
  // chains they replaced are freed, then the header: the order the data
  // file writes back in.
  void Commit() {
    blob.FlushBlocks();
    blob.FreeReplacedChains();
    blob.FlushBlocks();
    blob.WriteHeader(false);
  }

  TMemoryFile& File() const { return *blob.MemoryFile(); }
  std::span<const std::uint8_t> Image() const {
    return {File().Data(), static_cast<std::size_t>(File().Size())};
  }
  Bytes ImageCopy() const { return Bytes(Image().begin(), Image().end()); }
  // Overwrites bytes of the file beneath the cache (which the caller then
  // drops with InvalidateBlocks or a reopen).
  void Poke(std::uint32_t position, const Bytes& bytes) {
    blob.WriteAt(position, bytes.data(), bytes.size());
  }
  void PokeU32(std::uint32_t position, std::uint32_t value) {
    Poke(position,
         {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
  }
  void Reopen() {
    blob.CloseFile();
    blob.OpenFile();
  }

  TBlobVerifyReport Verify(const std::vector<TBlobReference>& refs) const {
    TBlobVerifyOptions options;
    options.BlockSize = records.block_size;
    options.Encrypted = records.encrypted;
    options.UseReferences = true;
    options.References = refs;
    return VerifyBlobFile(Image(), options);
  }

  FakeRecords records;
  TBlobFile blob{records};

 private:
  std::string name_;
};

inline std::string Findings(const TBlobVerifyReport& report) {
  std::string all;
  for (const auto& f : report.Findings) all += f + "\n";
  return all;
}

// Runs `action` and answers the engine code it raised, 0 when none.
template <typename F>
TErrorCode RaisedCode(F&& action) {
  try {
    action();
  } catch (const EKovrinEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace vellora::engine::testing
