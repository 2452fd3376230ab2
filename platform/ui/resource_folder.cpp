/*
 * Builds a list of candidate folders in order of preference and answers the first that is a
 * directory. FindResourceFolder supplies the running program's path and the install data folder,
 * while SourceResourceFolder only joins a path and leaves any check to its caller.
 */
#include "platform/ui/resource_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/ui/build_folders.h"

namespace vellora::ui {

std::string FindResourceFolderFor(std::string_view name, const std::string& program,
                                  const std::string& install_data_dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> candidates;
  if (!program.empty()) {
    const fs::path beside = fs::path(program).parent_path();
    candidates.push_back(beside / ".." / "share" / "vellora" / name);
  }
  if (!program.empty()) candidates.push_back(fs::path(program).parent_path() / "resources" / name);
  if (!install_data_dir.empty()) candidates.push_back(fs::path(install_data_dir) / name);
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    // The error_code form makes a missing or unreadable candidate count as no folder instead of
    // throwing. Normalising turns /opt/v/bin/../share/vellora/help into /opt/v/share/vellora/help.
    if (fs::is_directory(candidate, error)) return candidate.lexically_normal().string();
  }
  return {};
}

std::string FindResourceFolder(std::string_view name) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return FindResourceFolderFor(name, error ? std::string() : program.string(),
                               build_folders::InstallData());
}

std::string SourceResourceFolder(std::string_view name) {
  return (std::filesystem::path(build_folders::SourceResources()) / name).string();
}

}  // namespace vellora::ui
