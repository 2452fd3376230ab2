// Run from the bin folder of an installed copy, beside the installed
// calendar: opens the almanac's city list in the real window and checks
// that the list, the help pages and the pictures are read from the install
// prefix (never from the source tree). Prints what it found; exit status 0
// when everything came from the prefix and the list holds cities.
// usage: installed_copy_probe PREFIX
#include <QApplication>
#include <QListWidget>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/units/city_list.h"
#include "app/windows/almanac_window.h"
#include "platform/ui/help_window.h"
#include "platform/ui/icon_list.h"

namespace {

bool Under(const std::string& path, const std::string& prefix, const char* what) {
  const std::string canonical = std::filesystem::weakly_canonical(path).string();
  const bool inside = canonical.rfind(prefix + "/", 0) == 0;
  std::printf("%s: %s%s\n", what, canonical.c_str(), inside ? "" : "  <- not under the prefix");
  return inside;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PREFIX\n", argv[0]);
    return 2;
  }
  const std::string prefix = std::filesystem::canonical(argv[1]).string();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  using namespace vellora;
  bool ok = Under(app::CityFilePath(""), prefix, "city list");
  ok = Under(ui::HelpFolder(), prefix, "help pages") && ok;
  ok = Under(ui::IconFolder(), prefix, "pictures") && ok;
  app::TFormAlmanac form(2026, 6);
  form.SelectYourCity1Click();
  const int cities = form.ListBox1->count();
  std::printf("Select A City lists %d cities\n", cities);
  const auto washington = form.ListBox1->findItems("Washington", Qt::MatchStartsWith);
  if (cities < 100 || washington.isEmpty()) ok = false;
  return ok ? 0 : 1;
}
