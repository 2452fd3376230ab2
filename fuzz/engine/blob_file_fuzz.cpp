// Fuzz target over blob files. The input is one configuration byte, one
// byte steering the writes, then the file image. Each run:
//  1. uses the file as a table would: opens blobs at the first block
//     positions, reads them, rewrites some, writes everything back;
//  2. verifies it in repair mode (which must leave the file unchanged),
//     then repairs it, checking every candidate blob as a live or a
//     deleted record's: afterwards the verifier must find nothing;
//  3. rewrites the repaired blobs normally: the file must stay sound.
// Engine errors are expected on damaged files; a crash, a sanitizer
// report or an unsound file after repair is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/blob_file.h"
#include "engine/blob_verify.h"
#include "engine/session.h"

namespace {

using namespace vellora::engine;

class FuzzRecords : public TBlobRecordAccess {
 public:
  std::string DataFileName() const override { return "fuzz.DAT"; }
  std::uint32_t BlobBlockSize() const override { return block_size; }
  bool Encrypted() const override { return encrypted; }
  bool StrictChangeDetection() const override { return false; }
  bool EnterReadBracket() override { return false; }
  void PutBlobReference(std::span<std::uint8_t>, std::uint16_t, std::int32_t) override {}
  bool RepairMode() const override { return repair; }
  void RepairLog(std::string_view) override {}

  std::uint32_t block_size = 512;
  bool encrypted = false;
  bool repair = false;
};

constexpr std::uint32_t kBlockSizes[] = {512, 64, 100, 1024, 4096, 65535, 0, 200};
constexpr int kCandidates = 12;

struct Candidate {
  std::uint32_t position;
  std::uint32_t record;
};

// Rewrites a blob with `size` bytes derived from `seed`; answers the new
// reference, or the old one when the engine refuses.
std::uint32_t Rewrite(TBlobFile& blob, std::uint32_t ref, std::uint32_t record, std::size_t size,
                      std::uint8_t seed) {
  try {
    int h = 0;
    if (blob.OpenBlob(ref, 1, record, TBlobOpenMode::ReadWrite, h) != 0) return ref;
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
    if (blob.TruncateBlob(h, 0) != 0 ||
        blob.WriteBlob(h, 0, static_cast<std::int64_t>(size), bytes.data()) != 0) {
      std::uint32_t kept = ref;
      // The refusal is the answer; closing only gives the handle back.
      (void)blob.CloseBlob(h, kept);
      return ref;
    }
    blob.AssignBlobRecord(record);
    blob.FlushBlobs();
    // No record to write here: the replaced chain may go at once.
    blob.FreeReplacedChains();
    std::uint32_t first = ref;
    return blob.CloseBlob(h, first) == 0 ? first : ref;
  } catch (const EKovrinEngineError&) {
    // Open blobs of a failed post are dropped as the data file would.
    for (int h = 1; h <= kMaxOpenBlobs; ++h) {
      std::uint32_t ignored = 0;
      // Most of these handles are not open: refusing them is expected.
      (void)blob.CloseBlob(h, ignored);
    }
    return ref;
  }
}

[[noreturn]] void Unsound(const char* phase, const TBlobVerifyReport& report) {
  std::fprintf(stderr, "blob file unsound after %s:\n", phase);
  for (const auto& f : report.Findings) std::fprintf(stderr, "  %s\n", f.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  EngineInit();
  FuzzRecords records;
  records.block_size = kBlockSizes[data[0] & 7];
  records.encrypted = (data[0] & 8) != 0;
  const bool shared = (data[0] & 16) != 0;
  const std::uint8_t steer = data[1];
  const std::span<const std::uint8_t> image(data + 2, size - 2);
  const std::uint32_t block = EffectiveBlobBlockSize(records.block_size);

  TBlobFile blob(records);
  blob.SetInMemory(true);
  blob.SetExclusive(true);
  blob.SetFileName("fuzz");
  blob.CreateFile();
  if (!image.empty()) blob.WriteAt(0, image.data(), image.size());
  blob.CloseFile();
  blob.SetExclusive(!shared);

  // Candidate blobs: the first blocks of the file, owned by whichever
  // record their block header names.
  std::vector<Candidate> candidates;
  for (int k = 0; k < kCandidates; ++k) {
    const std::uint64_t position = kBlobHeaderSize + std::uint64_t{block} * k;
    if (position >= image.size()) break;
    std::vector<std::uint8_t> head(kBlobBlockHeaderSize, 0);
    for (std::size_t i = 0; i < head.size() && position + i < image.size(); ++i) {
      head[i] = image[position + i];
    }
    if (records.encrypted) {
      ScrambleBuffer(head, EngineSettings().DataKey1, EngineSettings().DataKey2);
    }
    candidates.push_back({static_cast<std::uint32_t>(position), DecodeBlockHeader(head).Owner});
  }

  // 1. Ordinary use.
  try {
    blob.OpenFile();
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const Candidate& c = candidates[k];
      int h = 0;
      if (blob.OpenBlob(c.position, 1, c.record, TBlobOpenMode::ReadOnly, h) == 0) {
        std::int64_t n = 0;
        if (blob.GetBlobSize(h, n) == 0) {
          std::vector<std::uint8_t> out(static_cast<std::size_t>(n) + 1);
          std::int64_t got = 0;
          // Damaged input may refuse the read: that is an answer, not a
          // fault; only the verify below judges the file.
          (void)blob.ReadBlob(h, 0, n + 1, out.data(), got);
        }
        std::uint32_t first = 0;
        // A blob opened read-only has nothing to lose at its close.
        (void)blob.CloseBlob(h, first);
      }
      if ((steer >> (k % 8)) & 1) {
        Rewrite(blob, c.position, c.record, (steer + k * 37) % (3 * block), steer);
      }
    }
    blob.FlushBlocks();
    blob.WriteHeader(false);
  } catch (const EKovrinEngineError&) {
  }
  blob.CloseFile();

  // 2. Verify (nothing may change), then repair.
  blob.SetExclusive(true);
  records.repair = true;
  blob.OpenFile();
  const auto& file = *blob.MemoryFile();
  const std::vector<std::uint8_t> before(file.Data(), file.Data() + file.Size());
  blob.RepairBlobHeader(true);
  for (const Candidate& c : candidates) {
    std::uint32_t ref = c.position;
    blob.CheckRecordBlob(c.record, ref);
  }
  blob.FlushBlocks();
  blob.WriteHeader(false);
  if (std::vector<std::uint8_t>(file.Data(), file.Data() + file.Size()) != before) {
    std::fprintf(stderr, "verifying changed the file\n");
    std::abort();
  }

  blob.RepairBlobHeader(false);
  std::vector<TBlobReference> live;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    std::uint32_t ref = candidates[k].position;
    if ((steer >> (k % 8)) & 2) {
      blob.FreeBlobChain(ref, candidates[k].record);
    } else {
      blob.CheckRecordBlob(candidates[k].record, ref);
      live.push_back({candidates[k].record, ref});
    }
  }
  blob.FlushBlocks();
  blob.WriteHeader(false);
  TBlobVerifyOptions options;
  options.BlockSize = records.block_size;
  options.Encrypted = records.encrypted;
  options.UseReferences = true;
  options.References = live;
  const auto repaired =
      VerifyBlobFile({file.Data(), static_cast<std::size_t>(file.Size())}, options);
  if (!repaired.Clean()) Unsound("repair", repaired);

  // 3. Ordinary writes on the repaired file keep it sound.
  records.repair = false;
  for (std::size_t k = 0; k < live.size(); ++k) {
    live[k].FirstBlock =
        Rewrite(blob, live[k].FirstBlock, live[k].Record, (steer * 13 + k * 101) % (4 * block),
                static_cast<std::uint8_t>(k));
  }
  blob.FlushBlocks();
  blob.WriteHeader(false);
  options.References = live;
  const auto rewritten =
      VerifyBlobFile({file.Data(), static_cast<std::size_t>(file.Size())}, options);
  if (!rewritten.Clean()) Unsound("rewriting the repaired file", rewritten);
  blob.CloseFile();
  blob.DeleteFile();
  return 0;
}
