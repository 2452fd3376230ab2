// TRepairCopies: the copies a repair makes of a table's files before its
// first write, and what becomes of them when the repair ends.
//
// Contract:
//  * Each copy is read from the table file's open descriptor into a new
//    hidden file beside it, created exclusively (never through a link
//    another user of the folder planted), with no more read access than the
//    file itself. The copy stays open: putting back reads that descriptor,
//    never the copy's name.
//  * PutBack opens each table file again without following a link, checks
//    that it is still the file that was copied (same device and inode) and
//    holds it exclusively, then writes only what differs, never emptying it
//    first (os::PutContentBack): a failure leaves the old or the new bytes
//    of the repair, and the copy under a visible name. Every file it cannot
//    put back is named in its answer with the reason and where the copy is.
//  * Keep (the repair mended) leaves one set: each copy becomes
//    "<file>.BAK", replacing the set of an earlier repair and the numbered
//    sets (".BAK2" ...) older versions left. Discard (nothing mended, or
//    everything put back) removes the copies.
// Who may call: TDataFile's repair, on the engine thread.
#pragma once

#include <string>
#include <vector>

#include "platform/os/file.h"

namespace vellora::engine {

class TRepairCopies {
 public:
  TRepairCopies() = default;
  TRepairCopies(const TRepairCopies&) = delete;
  TRepairCopies& operator=(const TRepairCopies&) = delete;

  // Copies the file open in source, named path on disk. Throws os::EOsError
  // (nothing of this copy is left then).
  void Add(const std::string& path, const os::OsFile& source);
  // The same for a table file that is not open: opened by name without
  // following a link and checked to be a regular file first.
  void AddByName(const std::string& path);
  // A file that did not exist before the repair, which the repair may make:
  // putting back removes it.
  void AddAbsent(const std::string& path);
  bool Empty() const { return entries_.empty(); }

  // Puts every file back as it was. Answers one line for each file that
  // could not be put back, naming it, the reason and the copy kept; empty
  // when everything is as it was (the copies are gone then).
  [[nodiscard]] std::vector<std::string> PutBack();
  // The repair mended: the copies become "<file>.BAK". Answers the names
  // the copies have now, the data file's first.
  [[nodiscard]] std::vector<std::string> Keep();
  // Removes the copies.
  void Discard() noexcept;

 private:
  struct TEntry {
    std::string path;  // the table file as named on disk
    std::string copy;  // empty for a file that was absent
    os::OsFile file;   // the copy, open
    os::FileIdentity identity;
  };
  std::vector<TEntry> entries_;
};

}  // namespace vellora::engine
