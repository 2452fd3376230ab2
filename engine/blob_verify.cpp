/*
 * Checks a blob file image by claiming its blocks one at a time: state_ holds one entry per whole
 * block, and a walk along a chain marks each block it enters. The header is decoded first, since
 * it supplies the free chain's head and part of the limit for valid links. The free chain is
 * walked next, then the blob chains, so that a blob running into a free block is noticed. Findings
 * are collected as text, and the walk goes on wherever the next step still has something sound to
 * stand on.
 */
#include "engine/blob_verify.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/blob_format.h"
#include "engine/session.h"

namespace vellora::engine {

namespace {

// Both markers are negative because chain numbers start at 0, so one signed entry tells the three
// cases apart.
constexpr std::int64_t kUnclaimed = -1;
constexpr std::int64_t kFree = -2;

class Verifier {
 public:
  Verifier(std::span<const std::uint8_t> image, const TBlobVerifyOptions& options)
      : image_(image), options_(options), block_size_(EffectiveBlobBlockSize(options.BlockSize)) {}

  TBlobVerifyReport Run() {
    // Has to come before the divisions by the block size further down.
    if (!IsValidBlobBlockSize(block_size_)) {
      Find("block size " + std::to_string(block_size_) + " is outside " +
           std::to_string(kMinBlobBlockSize) + ".." + std::to_string(kMaxBlobBlockSize));
      return std::move(report_);
    }
    if (image_.size() < kBlobHeaderSize) {
      Find("file of " + std::to_string(image_.size()) + " bytes is shorter than its header");
      return std::move(report_);
    }
    std::array<std::uint8_t, kBlobHeaderSize> header_bytes{};
    // Unscrambling works in place and the image is read-only, so it is done on a copy.
    std::copy_n(image_.begin(), kBlobHeaderSize, header_bytes.begin());
    if (options_.Encrypted) {
      ScrambleBuffer(header_bytes, EngineSettings().DataKey1, EngineSettings().DataKey2);
    }
    const TBlobFileHeader header = DecodeBlobFileHeader(header_bytes);
    if (header.Version != kBlobFileVersion) {
      Find("version " + std::to_string(header.Version) + " instead of " +
           std::to_string(kBlobFileVersion));
    }
    const std::uint64_t body = image_.size() - kBlobHeaderSize;
    // Only whole blocks count: a body of 1300 bytes with blocks of 512 gives 2 blocks and a
    // finding for the 276 left over.
    report_.Blocks = body / block_size_;
    if (body % block_size_ != 0) {
      Find("file ends in a partial block of " + std::to_string(body % block_size_) + " bytes");
    }
    const std::uint64_t file_end = kBlobHeaderSize + report_.Blocks * block_size_;
    if (!IsValidEndPosition(header.EndPosition, block_size_)) {
      Find("end position " + std::to_string(header.EndPosition) + " is not a block boundary");
    } else if (header.EndPosition != file_end) {
      Find("end position " + std::to_string(header.EndPosition) + " differs from the file's " +
           std::to_string(file_end));
    }
    // Links must name a block that both the header and the file hold.
    limit_ = std::min<std::uint64_t>(file_end, header.EndPosition);
    state_.assign(report_.Blocks, kUnclaimed);

    CheckFreeChain(header.FreeHead);
    if (options_.UseReferences) {
      for (const TBlobReference& ref : options_.References) {
        CheckChain(ref.FirstBlock, ref.Record, true);
      }
    } else {
      for (std::uint64_t i = 0; i < report_.Blocks; ++i) {
        const std::uint32_t pos = static_cast<std::uint32_t>(kBlobHeaderSize + i * block_size_);
        // The order of the tests matters: the limit keeps out blocks the header does not cover,
        // and the state skips those an earlier chain or the free chain has claimed.
        if (pos < limit_ && state_[i] == kUnclaimed && Block(pos).Previous == 0) {
          CheckChain(pos, 0, false);
        }
      }
    }
    // Blocks beyond the header's end position were never claimed, so they count here too.
    for (std::int64_t s : state_) {
      if (s == kUnclaimed) ++report_.Unreferenced;
    }
    return std::move(report_);
  }

 private:
  void Find(std::string text) { report_.Findings.push_back(std::move(text)); }

  // The position must have passed IsBlock: one below the header would wrap round. With blocks of
  // 512, the position 1024 bytes after the header has index 2.
  std::uint64_t Index(std::uint64_t pos) const { return (pos - kBlobHeaderSize) / block_size_; }

  bool IsBlock(std::uint64_t pos) const { return IsBlockPosition(pos, block_size_, limit_); }

  // Copies without a bounds check, so callers test the position first.
  TBlockHeader Block(std::uint64_t pos) const {
    std::array<std::uint8_t, kBlobBlockHeaderSize> bytes{};
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(pos), kBlobBlockHeaderSize,
                bytes.begin());
    if (options_.Encrypted) {
      ScrambleBuffer(bytes, EngineSettings().DataKey1, EngineSettings().DataKey2);
    }
    return DecodeBlockHeader(bytes);
  }

  void CheckFreeChain(std::uint32_t head) {
    std::uint64_t pos = head;
    // Each pass either marks one more block or returns, so a loop in the links cannot keep this
    // running.
    while (pos != 0) {
      if (!IsBlock(pos)) {
        Find("free chain links to " + std::to_string(pos) + ", which is not a block");
        return;
      }
      std::int64_t& s = state_[Index(pos)];
      if (s == kFree) {
        Find("free chain loops back to block " + std::to_string(pos));
        return;
      }
      s = kFree;
      ++report_.FreeBlocks;
      pos = Block(pos).Next;
    }
  }

  void CheckChain(std::uint32_t first, std::uint32_t record, bool record_known) {
    if (first == 0) return;
    const std::int64_t chain = static_cast<std::int64_t>(report_.Chains++);
    std::string who = "blob at " + std::to_string(first);
    if (record_known) who = "record " + std::to_string(record) + ", " + who;
    if (!IsBlock(first)) {
      Find(who + ": not a block position");
      return;
    }
    const std::uint32_t data_size = BlobDataSize(block_size_);
    const TBlockHeader head = Block(first);
    // Without a reference the first block names the owner, and the later blocks are held against
    // it.
    if (!record_known) record = head.Owner;
    std::uint64_t pos = first;
    std::uint64_t previous = 0;
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    while (true) {
      std::int64_t& s = state_[Index(pos)];
      if (s == kFree) {
        Find(who + ": block " + std::to_string(pos) + " is also on the free chain");
        break;
      }
      // Tested before the general case below: the chain's own number is also 0 or more, and a loop
      // would be reported as a block shared with another chain.
      if (s == chain) {
        Find(who + ": chain loops back to block " + std::to_string(pos));
        break;
      }
      if (s >= 0) {
        Find(who + ": block " + std::to_string(pos) + " is also in another chain");
        break;
      }
      s = chain;
      ++report_.ChainBlocks;
      ++count;
      const TBlockHeader h = pos == first ? head : Block(pos);
      const std::string at = who + ": block " + std::to_string(pos);
      if (h.Owner != record) {
        Find(at + " belongs to record " + std::to_string(h.Owner));
      }
      if (h.Previous != previous) {
        Find(at + " links back to " + std::to_string(h.Previous) + " instead of " +
             std::to_string(previous));
      }
      if (pos != first && h.Total != 0) {
        Find(at + " carries a total size though it is not the first");
      }
      if (h.Used == 0 || h.Used > data_size) {
        Find(at + " has a used count of " + std::to_string(h.Used));
      }
      sum += h.Used;
      // Leaves before the fullness test, because the last block may be partly filled.
      if (h.Next == 0) break;
      if (h.Used != data_size) {
        Find(at + " is not full, yet the chain goes on");
      }
      // The next pass indexes state_ and reads the block unchecked, so a bad link has to stop the
      // walk here.
      if (!IsBlock(h.Next)) {
        Find(at + " links to " + std::to_string(h.Next) + ", which is not a block");
        break;
      }
      previous = pos;
      pos = h.Next;
    }
    if (head.Total == 0) Find(who + ": total size is 0");
    // Also runs after a walk that broke off. The sum and count then cover just the blocks walked,
    // so one bad link can bring several findings.
    if (sum != head.Total) {
      Find(who + ": used counts sum to " + std::to_string(sum) + ", total size is " +
           std::to_string(head.Total));
    }
    // If a block held 500 data bytes, a total of 1200 would need 3 blocks, used 500, 500 and 200.
    const std::uint64_t expected = BlobBlockCount(head.Total, block_size_);
    if (count != expected) {
      Find(who + ": " + std::to_string(count) + " blocks where the total size needs " +
           std::to_string(expected));
    }
  }

  std::span<const std::uint8_t> image_;
  // A reference, as image_ is a view: both must outlive the verifier, which VerifyBlobFile ensures
  // by using it within a single call.
  const TBlobVerifyOptions& options_;
  std::uint32_t block_size_;
  std::uint64_t limit_ = 0;
  // Per block: kUnclaimed, kFree, or the number of the chain holding it.
  std::vector<std::int64_t> state_;
  TBlobVerifyReport report_;
};

}  // namespace

TBlobVerifyReport VerifyBlobFile(std::span<const std::uint8_t> image,
                                 const TBlobVerifyOptions& options) {
  return Verifier(image, options).Run();
}

}  // namespace vellora::engine
