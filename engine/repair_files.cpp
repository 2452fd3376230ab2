#include "engine/repair_files.h"

#include <cstring>
#include <filesystem>
#include <utility>

namespace vellora::engine {
namespace {

// Copies an older version numbered ".BAK2", ".BAK3" ... for each repair.
constexpr int kOldNumberedCopies = 99;

std::string Reason(const os::EOsError& error) {
  if (error.Errno() == ELOOP) return "a link is in its place";
  if (error.Errno() == ENXIO || error.Errno() == EISDIR) return "it is not a regular file";
  if (error.ShareConflict()) return "another program has it open";
  return std::strerror(error.Errno());
}

// Removes an entry by its name without following a link there.
void RemoveEntry(const std::string& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

void TRepairCopies::Add(const std::string& path, const os::OsFile& source) {
  TEntry entry;
  entry.path = path;
  entry.identity = source.Identity();
  for (int attempt = 0;; ++attempt) {
    entry.copy = os::RandomSideName(path, ".repair-");
    try {
      entry.file = os::CopyToNewFileKept(source, entry.copy);
      break;
    } catch (const os::EOsError& error) {
      // A name someone took in the meantime: another random one.
      if (error.Errno() != EEXIST || attempt >= 10) throw;
    }
  }
  entries_.push_back(std::move(entry));
}

void TRepairCopies::AddByName(const std::string& path) {
  os::OpenOptions options;
  options.read_only = true;
  options.exclusive = true;
  const os::OsFile source = os::OsFile::Open(path, options);
  Add(path, source);
}

void TRepairCopies::AddAbsent(const std::string& path) {
  TEntry entry;
  entry.path = path;
  entries_.push_back(std::move(entry));
}

std::vector<std::string> TRepairCopies::PutBack() {
  std::vector<std::string> lines;
  for (TEntry& entry : entries_) {
    if (entry.copy.empty()) {
      // Made by the repair: it goes, unless it is not the repair's own
      // regular file (a link is never followed to delete what it leads to).
      if (os::KindOfEntry(entry.path) != os::EntryKind::kRegular) continue;
      try {
        os::DeleteFile(entry.path);
      } catch (const os::EOsError& error) {
        lines.push_back("The file " + entry.path + " the repair made could not be removed (" +
                        Reason(error) + ")");
      }
      continue;
    }
    std::string why;
    try {
      os::OpenOptions options;
      options.exclusive = true;
      os::OsFile target = os::OsFile::Open(entry.path, options);
      if (!target.Identity().SameFile(entry.identity)) {
        why = "another file is in its place";
      } else if (target.ReadOnly()) {
        why = "it cannot be written";
      } else {
        os::PutContentBack(target, entry.path, entry.file);
        target.Close();
      }
    } catch (const os::EOsError& error) {
      why = Reason(error);
    }
    if (why.empty()) {
      entry.file.Close();
      RemoveEntry(entry.copy);
      continue;
    }
    // The bytes from before the repair stay under a name the user sees.
    std::string copy = entry.copy;
    try {
      os::RenameOver(entry.copy, entry.path + ".BAK");
      copy = entry.path + ".BAK";
    } catch (const os::EOsError&) {
    }
    entry.file.Close();
    lines.push_back("The file " + entry.path + " could not be put back as it was (" + why +
                    "); its bytes from before the repair are kept in " + copy);
  }
  entries_.clear();
  return lines;
}

std::vector<std::string> TRepairCopies::Keep() {
  std::vector<std::string> names;
  for (TEntry& entry : entries_) {
    const std::string name = entry.path + ".BAK";
    for (int n = 2; n <= kOldNumberedCopies; ++n) {
      const std::string numbered = name + std::to_string(n);
      const os::EntryKind kind = os::KindOfEntry(numbered);
      if (kind == os::EntryKind::kRegular || kind == os::EntryKind::kLink) RemoveEntry(numbered);
    }
    if (entry.copy.empty()) {
      // No copy of a file the repair made: an earlier one would mix sets.
      const os::EntryKind kind = os::KindOfEntry(name);
      if (kind == os::EntryKind::kRegular || kind == os::EntryKind::kLink) RemoveEntry(name);
      continue;
    }
    entry.file.Close();
    try {
      os::RenameOver(entry.copy, name);
      names.push_back(name);
    } catch (const os::EOsError&) {
      // Something that is not a file holds the name: the copy keeps its own.
      names.push_back(entry.copy);
    }
  }
  entries_.clear();
  return names;
}

void TRepairCopies::Discard() noexcept {
  for (TEntry& entry : entries_) {
    if (entry.copy.empty()) continue;
    try {
      entry.file.Close();
    } catch (...) {
    }
    RemoveEntry(entry.copy);
  }
  entries_.clear();
}

}  // namespace vellora::engine
