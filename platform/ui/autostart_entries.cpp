#include "platform/ui/autostart_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/os/whole_file.h"
#include "platform/ui/xdg_config_home.h"

namespace vellora::ui {
namespace {

std::string ErrnoText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// One argument of an Exec line: always in double quotes, so blanks and the
// characters a shell would act on stay literal; inside the quotes '"', '`',
// '$' and '\' take a backslash, and '%' is doubled so that it is not read
// as a field code.
std::string QuoteExecArgument(const std::string& arg) {
  std::string out = "\"";
  for (const char c : arg) {
    switch (c) {
      case '"':
      case '`':
      case '$':
      case '\\':
        out += '\\';
        out += c;
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

// The escapes of a string value in a desktop file, applied on top of the
// Exec quoting (so a literal backslash of an argument becomes four).
std::string EscapeValue(const std::string& value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnescapeValue(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (const char c = value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:  // not a string escape: left for the Exec unquoting
        out += '\\';
        out += c;
    }
  }
  return out;
}

// Splits an (unescaped) Exec value into arguments; nullopt when a quote is
// left open. Field codes other than "%%" stand for nothing here: our entries
// never hold them, and no file or address is passed at log-on.
std::optional<std::vector<std::string>> SplitExec(const std::string& exec) {
  std::vector<std::string> argv;
  std::string arg;
  bool in_arg = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::strchr("\"`$\\", exec[i + 1]) != nullptr) {
        arg += exec[++i];
      } else if (c == '%' && i + 1 < exec.size()) {
        if (exec[++i] == '%') arg += '%';
      } else {
        arg += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_arg) argv.push_back(std::move(arg));
      arg.clear();
      in_arg = false;
      continue;
    }
    if (c == '%' && i + 1 < exec.size()) {
      // A field code alone expands to no argument at all.
      if (exec[++i] != '%') continue;
      arg += '%';
    } else if (c == '"') {
      quoted = true;
    } else {
      arg += c;
    }
    in_arg = true;
  }
  if (quoted) return std::nullopt;
  if (in_arg) argv.push_back(std::move(arg));
  return argv;
}

// A log-on entry is a few lines; anything larger is not one of ours.
constexpr std::size_t kMaxEntryFileSize = 64 * 1024;

// The Exec value of the file's [Desktop Entry] group. Read whole through
// the file layer: a FIFO or a huge file at the entry's name neither hangs
// nor exhausts the program, and reads as no entry.
std::optional<std::string> ReadExec(const std::string& path) {
  std::string text;
  try {
    const std::vector<std::uint8_t> bytes = os::ReadWholeFile(path, kMaxEntryFileSize);
    text.assign(bytes.begin(), bytes.end());
  } catch (const os::EWholeFileError&) {
    return std::nullopt;
  }
  std::istringstream in(text);
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key != "Exec") continue;
    const std::size_t start = line.find_first_not_of(' ', eq + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return std::nullopt;
}

}  // namespace

std::string TAutostartEntries::Folder() {
  return detail::XdgConfigHome() + "/autostart";
}

std::string TAutostartEntries::FilePath(const std::string& name) {
  // Letters and digits only, so no name reaches outside the folder.
  std::string base;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      base += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      base += c;
    } else {
      base += '-';
    }
  }
  return Folder() + "/" + base + ".desktop";
}

bool TAutostartEntries::Exists(const std::string& name) const {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(FilePath(name), ec);
}

std::vector<std::string> TAutostartEntries::Command(const std::string& name) const {
  if (name.empty()) return {};
  const std::optional<std::string> exec = ReadExec(FilePath(name));
  if (!exec) return {};
  return SplitExec(UnescapeValue(*exec)).value_or(std::vector<std::string>{});
}

bool TAutostartEntries::Write(const std::string& name, const std::vector<std::string>& argv,
                              std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (name.empty()) {
    *error = "An entry needs a name.";
    return false;
  }
  if (argv.empty() || argv[0].empty()) {
    *error = "The entry " + name + " needs a program to run.";
    return false;
  }
  std::string exec;
  for (const std::string& arg : argv) {
    if (!exec.empty()) exec += ' ';
    exec += QuoteExecArgument(arg);
  }
  std::string content = "[Desktop Entry]\nType=Application\n";
  content += "Name=" + EscapeValue(name) + "\n";
  content += "Exec=" + EscapeValue(exec) + "\n";
  content += "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  const std::string folder = Folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    *error = "Cannot create the folder " + folder + ": " + ec.message();
    return false;
  }
  // The desktop session starting meanwhile sees the old entry or the new,
  // never a part of one.
  try {
    os::WriteFileAtomically(FilePath(name), content);
    return true;
  } catch (const os::EWholeFileError& e) {
    *error = e.what();
    return false;
  }
}

bool TAutostartEntries::Remove(const std::string& name, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (name.empty()) return true;
  const std::string path = FilePath(name);
  // ENOTDIR: a file stands where the folder would be, so no entry can.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    *error = ErrnoText("Cannot remove " + path, errno);
    return false;
  }
  return true;
}

}  // namespace vellora::ui
