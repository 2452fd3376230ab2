// Blob file verifier: checks the structure of a whole blob file image
// without changing it, for tests, the repair tool and the blob_verify
// command.
//
// Contract: reads only the bytes it is given and never trusts them: every
// link is checked before it is followed and every block is visited at most
// once, so any image, however damaged, is checked in time linear in its
// size. The report lists one line per finding; an empty list means the file
// is sound: the header and block size are valid; the file is a whole number
// of blocks and ends at the header's end position; the free chain and every
// blob chain stay on block boundaries inside the file, are acyclic and
// have consistent back links; each chain's blocks belong to its record,
// carry used counts that fill every block but the last and sum to the
// total in the first block, and number exactly as many as the total needs;
// and no block is in two chains or in a chain and the free chain. Blocks
// reached by nothing (left behind by a repair, which drops the free chain)
// are counted, not reported.
//
// The chains are those of the references given (record number and first
// block, as the data file holds them). Without references the verifier
// takes every block outside the free chain whose back link is 0 for a
// chain's first block; that guess may report blocks a repair left behind.
//
// Who may call: anyone; it has no state and touches no file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vellora::engine {

struct TBlobReference {
  std::uint32_t Record = 0;      // owner expected in every block of the chain
  std::uint32_t FirstBlock = 0;  // 0: the field has no blob
};

struct TBlobVerifyOptions {
  std::uint32_t BlockSize = 512;  // as the data file header gives it; 0 means 512
  bool Encrypted = false;         // header and blocks are scrambled
  bool UseReferences = false;     // false: guess the chains (see above)
  std::vector<TBlobReference> References;
};

struct TBlobVerifyReport {
  std::vector<std::string> Findings;
  std::uint64_t Blocks = 0;        // whole blocks in the file
  std::uint64_t Chains = 0;        // chains checked
  std::uint64_t ChainBlocks = 0;   // blocks in chains
  std::uint64_t FreeBlocks = 0;    // blocks on the free chain
  std::uint64_t Unreferenced = 0;  // blocks reached by nothing
  bool Clean() const { return Findings.empty(); }
};

TBlobVerifyReport VerifyBlobFile(std::span<const std::uint8_t> image,
                                 const TBlobVerifyOptions& options);

}  // namespace vellora::engine
