// Where the resources are found: an installed copy under any prefix, the
// configured install prefix, a build with its resources beside the
// program, and nothing found.
#include "platform/ui/resource_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vellora::ui {
namespace {

namespace fs = std::filesystem;

TEST(ResourceFolder, InstalledThenBesideTheProgramThenInstallPrefix) {
  const fs::path root =
      fs::path(::testing::TempDir()) / ("vellora_resources_" + std::to_string(getpid()));
  fs::remove_all(root);
  const auto make = [&](const std::string& folder) {
    fs::create_directories(root / folder);
    return (root / folder).string();
  };
  const std::string moved = make("moved/share/vellora/city");  // an install moved elsewhere
  make("moved/bin");
  const std::string configured = make("usr/share/vellora");
  make("usr/share/vellora/city");
  const std::string beside = make("build/app/resources/city");
  make("bare/bin");
  struct Case {
    std::string program;
    std::string install_data_dir;
    std::string found;
  } cases[] = {
      {(root / "moved/bin/vellora").string(), configured, moved},
      {(root / "bare/bin/vellora").string(), configured, configured + "/city"},
      {(root / "build/app/vellora").string(), (root / "nowhere").string(), beside},
      {(root / "build/app/vellora").string(), configured, beside},
      {(root / "bare/bin/vellora").string(), (root / "nowhere").string(), ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindResourceFolderFor("city", c.program, c.install_data_dir), c.found)
        << c.program << " " << c.install_data_dir;
  }
  EXPECT_EQ(FindResourceFolderFor("help", (root / "moved/bin/vellora").string(), configured), "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace vellora::ui
