#include "app/units/data_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "app/units/calendar_list.h"
#include "app/units/paths.h"
#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "platform/os/os_error.h"
#include "platform/os/whole_file.h"

namespace vellora::app {
namespace fs = std::filesystem;

namespace {

std::string BaseName(const std::string& path) {
  return fs::path(path).filename().string();
}

// A hidden name beside target, random so that nobody can plant anything
// there beforehand; the caller still creates it exclusively.
std::string SideName(const std::string& target, const char* tag) {
  return os::RandomSideName(target, tag);
}

// Only regular files are copied, and a name that is a link or anything
// else is refused by name: a link would carry a file from outside the two
// folders into them (or out of them).
std::string NotRegularMessage(const std::string& path) {
  return "\"" + path + "\" is a link or not a regular file; nothing was copied.";
}

struct TCopyItem {
  std::string source;
  std::string target;
  std::string temp;
};

TDataOutcome FailedWith(std::string message) {
  return {TDataStatus::Failed, std::move(message)};
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

std::vector<std::string> TableFileNames(TCalendarTable which) {
  std::string base = CalendarTableName(which);
  base.erase(base.rfind('.'));
  return {base + ".dat", base + ".IDX", base + ".BLB"};
}

std::vector<std::string> AllTableFileNames() {
  std::vector<std::string> names;
  for (TCalendarTable which :
       {TCalendarTable::Event, TCalendarTable::Notes, TCalendarTable::Gray}) {
    for (std::string& name : TableFileNames(which)) names.push_back(std::move(name));
  }
  return names;
}

std::string FileInFolder(const std::string& folder, const std::string& name) {
  const std::string path = JoinPath(folder, name);
  return os::ResolveFileName(path).value_or(path);
}

std::optional<std::string> RefusedTableFile(const std::string& folder, TCalendarTable which) {
  for (const std::string& name : TableFileNames(which)) {
    const std::string path = FileInFolder(folder, name);
    const os::EntryKind kind = os::KindOfEntry(path);
    if (kind == os::EntryKind::kLink || kind == os::EntryKind::kOther) return path;
    // kFolder: refused by the table layer with its own message.
  }
  return std::nullopt;
}

std::string RefusedTableFileMessage(const std::string& path) {
  return "\"" + path + "\" is a link or not a regular file; the calendar does not use it.";
}

TDataOutcome TTableHold::Take(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = FileInFolder(folder, name);
    if (!os::FileExists(path) || Find(path) != nullptr) continue;
    try {
      os::OpenOptions options;
      options.exclusive = true;
      files_.emplace_back(path, os::OsFile::Open(path, options));
    } catch (const os::EOsError& e) {
      if (e.ShareConflict()) return {TDataStatus::InUse, {}};
      return FailedWith(e.what());
    }
  }
  return {};
}

const os::OsFile* TTableHold::Find(const std::string& path) const {
  for (const auto& [held_path, file] : files_) {
    if (held_path == path) return &file;
  }
  return nullptr;
}

TDataOutcome CopyBackupSet(
    const TBackupPlan& plan,
    const std::function<bool(const std::vector<std::string>&)>& confirm_replace) {
  std::vector<TCopyItem> items;
  std::string refused;
  auto add = [&](const std::string& source, const std::string& target_folder) {
    const std::string target = FileInFolder(target_folder, BaseName(source));
    const os::EntryKind kind = os::KindOfEntry(target);
    if (kind != os::EntryKind::kMissing && kind != os::EntryKind::kRegular && refused.empty()) {
      refused = target;
    }
    items.push_back({source, target, SideName(target, ".vellora-new-")});
  };
  // Present: a regular file to copy. A link or other kind is refused.
  auto present = [&](const std::string& source) {
    const os::EntryKind kind = os::KindOfEntry(source);
    if (kind != os::EntryKind::kMissing && kind != os::EntryKind::kRegular && refused.empty()) {
      refused = source;
    }
    return kind == os::EntryKind::kRegular;
  };
  for (const std::string& name : AllTableFileNames()) {
    const std::string source = FileInFolder(plan.source_folder, name);
    if (present(source)) {
      add(source, plan.target_folder);
    } else if (name.ends_with(".dat") && refused.empty()) {
      return FailedWith("File not found: " + source);
    }
  }
  const std::string list = FileInFolder(plan.source_folder, kCalendarListName);
  if (present(list)) {
    add(list, plan.target_folder);
    if (!plan.extra_list_target.empty() &&
        GetLongPathName(plan.extra_list_target) != GetLongPathName(plan.target_folder)) {
      add(list, plan.extra_list_target);
    }
  }
  if (!plan.icon_source_folder.empty()) {
    const std::string icons = FileInFolder(plan.icon_source_folder, kIconFileName);
    if (present(icons)) add(icons, plan.icon_target_folder);
  }
  if (!refused.empty()) return FailedWith(NotRegularMessage(refused));

  // Both sides' tables stay ours until every file is in place.
  TTableHold sources;
  TTableHold targets;
  for (auto [hold, folder] :
       {std::pair{&sources, &plan.source_folder}, std::pair{&targets, &plan.target_folder}}) {
    TDataOutcome taken = hold->Take(*folder, AllTableFileNames());
    if (!taken.Ok()) return taken;
  }

  std::vector<std::string> existing;
  for (const TCopyItem& item : items) {
    if (os::FileExists(item.target)) existing.push_back(item.target);
  }
  if (!existing.empty() && confirm_replace && !confirm_replace(existing)) {
    return {TDataStatus::Cancelled, {}};
  }

  std::vector<std::string> written;
  auto discard = [&] {
    for (const std::string& temp : written) RemoveQuietly(temp);
  };
  for (const TCopyItem& item : items) {
    try {
      // The temporary name is made new here, never through a link (the copy
      // refuses an existing entry), and is only ever removed once it is ours.
      if (const os::OsFile* held = sources.Find(item.source)) {
        os::CopyToNewFile(*held, item.temp);
      } else {
        os::OpenOptions options;
        options.read_only = true;
        os::CopyToNewFile(os::OsFile::Open(item.source, options), item.temp);
      }
      written.push_back(item.temp);
    } catch (const std::exception& e) {
      discard();
      return FailedWith("Could not copy " + item.source + " to " + item.target + ": " + e.what());
    }
  }
  // The old files stay reachable under a second name until every new one
  // is in place, so a rename failing halfway can put the old set back.
  std::vector<std::pair<std::string, std::string>> kept;  // target, old copy
  auto drop_kept = [&] {
    for (const auto& entry : kept) RemoveQuietly(entry.second);
  };
  for (const TCopyItem& item : items) {
    if (!os::FileExists(item.target)) continue;
    const std::string old = SideName(item.target, ".vellora-old-");
    std::error_code error;
    fs::create_hard_link(item.target, old, error);
    if (error) {
      drop_kept();
      discard();
      return FailedWith("Could not replace " + item.target + ": " + error.message());
    }
    kept.emplace_back(item.target, old);
  }
  std::vector<std::string> placed;
  for (const TCopyItem& item : items) {
    std::error_code error;
    fs::rename(item.temp, item.target, error);
    if (error) {
      const std::string message = "Could not replace " + item.target + ": " + error.message();
      for (const std::string& target : placed) RemoveQuietly(target);
      for (const auto& [target, old] : kept) fs::rename(old, target, error);
      drop_kept();  // a rename between two links of one file leaves the old name
      discard();
      return FailedWith(message);
    }
    placed.push_back(item.target);
  }
  drop_kept();
  return {};
}

namespace {

// A calendar table's index file is small; a larger one is not read whole.
constexpr std::size_t kMaxIndexBytes = std::size_t{256} << 20;

// A file of the private scratch folder, which only this user can enter.
std::vector<std::uint8_t> ReadScratch(const std::string& path) {
  try {
    return os::ReadWholeFile(path, kMaxIndexBytes, os::TLinks::Refuse);
  } catch (const os::EWholeFileError&) {
    return {};
  }
}

// Up to count bytes of an open table file from its start.
std::vector<std::uint8_t> ReadHead(const os::OsFile& file, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

// The table file at path, held exclusively, never through a link another
// user of a shared folder left at the name; nullopt when it cannot be.
std::optional<os::OsFile> HoldTableFile(const std::string& path) {
  try {
    os::OpenOptions options;
    options.exclusive = true;
    return os::OsFile::Open(path, options);
  } catch (const os::EOsError&) {
    return std::nullopt;
  }
}

// Makes the index file at path hold bytes, through a descriptor opened
// without following a link and never emptying the file first.
bool PutIndexBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::optional<os::OsFile> file = HoldTableFile(path);
  if (!file || file->ReadOnly()) return false;
  try {
    os::PutContentBack(*file, path, bytes);
    file->Close();
    return true;
  } catch (const os::EOsError&) {
    return false;
  }
}

// A fresh folder only this user can enter, removed with its files.
struct TPrivateFolder {
  TPrivateFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vellora-index-XXXXXX").string();
    if (!ec && ::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TPrivateFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  std::string path;
};

// The calendar holds its tables' definitions. Where the repair could not
// settle a table whose data file has exactly the fields they define, the
// index file may be the only hopeless part (an index descriptor lost its
// fields): it is made anew from the definitions, every key is rebuilt
// from the records, and the damaged index file is kept beside the table
// under a hidden name. Answers whether the table is repaired; when not,
// the index file is as it was.
bool RebuildIndexFromDefinitions(engine::TKovrinTable& table, TCalendarTable which,
                                 const std::string& folder) {
  const std::vector<std::string> names = TableFileNames(which);
  const std::string dat = FileInFolder(folder, names[0]);
  const std::string idx = FileInFolder(folder, names[1]);
  if (os::KindOfEntry(dat) != os::EntryKind::kRegular ||
      os::KindOfEntry(idx) != os::EntryKind::kRegular) {
    return false;
  }
  TPrivateFolder scratch;
  if (scratch.path.empty()) return false;
  std::vector<std::uint8_t> fresh_dat;
  std::vector<std::uint8_t> fresh_idx;
  {
    engine::TKovrinTable fresh;
    fresh.SetDatabaseName(scratch.path);
    fresh.SetTableName(CalendarTableName(which));
    DefineCalendarTable(fresh, which);
    fresh.CreateTable();
    fresh_dat = ReadScratch(FileInFolder(scratch.path, names[0]));
    fresh_idx = ReadScratch(FileInFolder(scratch.path, names[1]));
  }
  if (fresh_dat.size() <= engine::kDataHeaderSize || fresh_idx.empty()) return false;
  std::vector<std::uint8_t> old_idx;
  const std::string kept =
      (fs::path(idx).parent_path() / ("." + BaseName(idx) + ".damaged")).string();
  bool made_kept = false;
  {
    // Both files are read through descriptors opened without following a
    // link, and held while they are read and the index is written.
    std::optional<os::OsFile> dat_file = HoldTableFile(dat);
    std::optional<os::OsFile> idx_file = HoldTableFile(idx);
    if (!dat_file || !idx_file) return false;
    try {
      // The field descriptors follow the data header; an empty table's
      // data file is the header and the descriptors. A table of other
      // fields is not the one the definitions describe.
      const std::vector<std::uint8_t> head = ReadHead(*dat_file, fresh_dat.size());
      if (head.size() < fresh_dat.size() ||
          !std::equal(fresh_dat.begin() + engine::kDataHeaderSize, fresh_dat.end(),
                      head.begin() + engine::kDataHeaderSize)) {
        return false;
      }
      if (idx_file->Size() > kMaxIndexBytes) return false;
      old_idx = ReadHead(*idx_file, static_cast<std::size_t>(idx_file->Size()));
      // One copy of the damaged index, under a fixed hidden name, made from
      // the file read here: the first repair's copy is the one worth
      // keeping.
      if (os::KindOfEntry(kept) == os::EntryKind::kMissing) {
        os::CopyToNewFileKept(*idx_file, kept).Close();
        made_kept = true;
      }
      if (idx_file->ReadOnly()) return false;
      os::PutContentBack(*idx_file, idx, fresh_idx);
    } catch (const os::EOsError&) {
      if (!old_idx.empty()) PutIndexBytes(idx, old_idx);
      if (made_kept) RemoveQuietly(kept);
      return false;
    }
  }
  bool repaired = false;
  try {
    repaired = table.RepairTable() != engine::TRepairResult::kNotFixed;
  } catch (const std::exception&) {
    repaired = false;
  }
  if (!repaired) {
    PutIndexBytes(idx, old_idx);
    if (made_kept) RemoveQuietly(kept);
  }
  return repaired;
}

}  // namespace

TDataOutcome RepairCalendarTable(engine::TKovrinTable& table, TCalendarTable which,
                                 const std::string& folder) {
  auto in_use = [&] {
    TTableHold probe;
    return probe.Take(folder, TableFileNames(which)).status == TDataStatus::InUse;
  };
  table.Close();
  if (in_use()) return {TDataStatus::InUse, {}};
  // A file the repair could not put back as it was is named, with the copy
  // that holds its bytes from before the repair.
  std::string not_back;
  const auto log = table.OnRepairLog;
  table.OnRepairLog = [&](engine::TKovrinTable& t, const std::string& line) {
    if (line.starts_with("The file ") && line.find(" could not be ") != std::string::npos) {
      not_back += "\n" + line;
    }
    if (log) log(t, line);
  };
  struct TRestoreLog {
    engine::TKovrinTable& table;
    const engine::TLogEvent& log;
    ~TRestoreLog() { table.OnRepairLog = log; }
  } restore{table, log};
  try {
    if (table.RepairTable() == engine::TRepairResult::kNotFixed &&
        !RebuildIndexFromDefinitions(table, which, folder)) {
      if (!not_back.empty()) {
        return FailedWith("The table could not be repaired, and not every file could be put back:" +
                          not_back);
      }
      return FailedWith(
          "The table could not be repaired; its files are as they were before the repair.");
    }
  } catch (const std::exception& e) {
    // Access denied is also what a missing permission gives: only a table
    // someone holds is "in use".
    if (in_use()) return {TDataStatus::InUse, {}};
    return FailedWith(e.what() + not_back);
  }
  return {};
}

TDataOutcome ClearTables(const std::string& folder) {
  TTableHold hold;
  if (TDataOutcome taken = hold.Take(folder, AllTableFileNames()); !taken.Ok()) return taken;
  std::vector<std::pair<std::string, std::string>> moved;
  for (const std::string& name : AllTableFileNames()) {
    const std::string path = FileInFolder(folder, name);
    if (!os::FileExists(path)) continue;
    const std::string aside = SideName(path, ".vellora-old-");
    std::error_code error;
    fs::rename(path, aside, error);
    if (error) {
      const std::string message = "Could not delete " + path + ": " + error.message();
      for (const auto& [back, from] : moved) fs::rename(from, back, error);
      return FailedWith(message);
    }
    moved.emplace_back(path, aside);
  }
  for (const auto& entry : moved) RemoveQuietly(entry.second);
  return {};
}

}  // namespace vellora::app
