// Index file verifier: checks every structural invariant of an index file
// image without trusting any of it.
//
// Contract: VerifyIndexImage never raises for damage and never reads out
// of bounds; it answers a list of problems (empty when the file is sound).
// Checked: header fields within their limits; every page aligned, inside
// the file and reached exactly once across all trees and free lists; page
// kinds by depth and one leaf depth per tree; entry counts within capacity
// (packed size for compressed leaves); sibling chains in tree order; keys
// strictly increasing within pages and along the leaves; every interior
// key equal to its child's first key and carrying its child's subtree
// count; root totals equal to the live record count; free lists acyclic,
// made of free pages and disjoint from the trees.
//
// Who may call: tests, the index_verify tool, repair diagnostics.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/index_file.h"

namespace vellora::engine {

struct TIndexVerifyOptions {
  // Start keys when the file is scrambled.
  std::optional<TScrambleKeys> Scramble;
  // When set, the system index must hold this many entries (one per
  // physical record of a table with a primary key).
  std::optional<std::uint32_t> PhysicalRecordCount;
};

struct TIndexVerifyReport {
  std::vector<std::string> Problems;
  std::uint32_t TreePages = 0;
  std::uint32_t FreePages = 0;
  bool Clean() const { return Problems.empty(); }
};

TIndexVerifyReport VerifyIndexImage(std::span<const std::uint8_t> file,
                                    const TIndexVerifyOptions& options = {});

}  // namespace vellora::engine
