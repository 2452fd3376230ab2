#include "platform/ui/settings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <QFileDevice>
#include <QIODevice>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QSysInfo>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/ui/qt_text.h"
#include "platform/ui/xdg_config_home.h"

namespace vellora::ui {
namespace {

// The file is INI text of our own dialect, read and written through
// QSettings (which keeps its cache, its lock and its atomic replace):
//
//   Font Size=8              values of the top level come first
//   [2week]                  then one section per subkey
//   Font Size=10
//
// Blanks around names and values are not part of them; a backslash escapes
// what would be read otherwise: \\ \n \r \t, \s for a blank at either end,
// and in names "=", "]" and a leading "[", ";" or "#". Lines starting with
// ";" or "#" are comments; lines that are none of these are skipped.
//
// It is a format of our own rather than QSettings' IniFormat because that
// one does not report a write the disk refuses part of (full disk, quota,
// file size limit): it installs the cut-off file and answers NoError,
// losing every value past the cut. Ours flushes the data itself and
// reports the failure, and QSettings then keeps the old file.

QByteArray Escape(const QString& text, bool name) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool edge = i == 0 || i + 1 == text.size();
    if (c == u'\\') {
      out += u"\\\\";
    } else if (c == u'\n') {
      out += u"\\n";
    } else if (c == u'\r') {
      out += u"\\r";
    } else if (c == u'\t') {
      out += u"\\t";
    } else if (c == u' ' && edge) {
      out += u"\\s";
    } else if (name &&
               (c == u'=' || c == u']' || (i == 0 && (c == u'[' || c == u';' || c == u'#')))) {
      out += u'\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out.toUtf8();
}

QString Unescape(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const QChar c = text[++i];
    if (c == u'n') {
      out += u'\n';
    } else if (c == u'r') {
      out += u'\r';
    } else if (c == u't') {
      out += u'\t';
    } else if (c == u's') {
      out += u' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The first unescaped c in line at or after from; -1 when there is none.
qsizetype FindUnescaped(const QString& line, QChar c, qsizetype from) {
  for (qsizetype i = from; i < line.size(); ++i) {
    if (line[i] == u'\\') {
      ++i;
    } else if (line[i] == c) {
      return i;
    }
  }
  return -1;
}

// Where the name of a line ends.
qsizetype NameEnd(const QString& line) {
  return FindUnescaped(line, u'=', 0);
}
// Where the "[section]" of a line closes.
qsizetype SectionEnd(const QString& line) {
  return FindUnescaped(line, u']', 1);
}

bool ReadSettings(QIODevice& device, QSettings::SettingsMap& map) {
  QString section;
  const QList<QByteArray> lines = device.readAll().split('\n');
  for (const QByteArray& raw : lines) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line[0] == u';' || line[0] == u'#') continue;
    if (line[0] == u'[') {
      if (const qsizetype end = SectionEnd(line); end == line.size() - 1) {
        section = Unescape(line.mid(1, end - 1).trimmed());
      }
      continue;
    }
    const qsizetype eq = NameEnd(line);
    if (eq <= 0) continue;
    const QString name = Unescape(line.left(eq).trimmed());
    if (name.isEmpty()) continue;
    map.insert(section.isEmpty() ? name : section + u'/' + name,
               Unescape(line.mid(eq + 1).trimmed()));
  }
  return true;
}

bool WriteSettings(QIODevice& device, const QSettings::SettingsMap& map) {
  std::map<QString, std::vector<std::pair<QString, QString>>> sections;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    const qsizetype slash = it.key().lastIndexOf(u'/');
    sections[slash < 0 ? QString() : it.key().left(slash)].emplace_back(it.key().mid(slash + 1),
                                                                        it.value().toString());
  }
  QByteArray text;
  for (const auto& [section, values] : sections) {  // "" sorts first
    if (!section.isEmpty()) text += (text.isEmpty() ? "[" : "\n[") + Escape(section, true) + "]\n";
    for (const auto& [name, value] : values) {
      text += Escape(name, true) + '=' + Escape(value, false) + '\n';
    }
  }
  if (device.write(text) != text.size()) return false;
  // The device buffers; a write the disk refuses shows only here.
  auto* file = qobject_cast<QFileDevice*>(&device);
  return file == nullptr || file->flush();
}

QSettings::Format SettingsFormat() {
  static const QSettings::Format format =
      QSettings::registerFormat(QStringLiteral("ini"), ReadSettings, WriteSettings);
  return format;
}

// Decimal text, blanks around it allowed; anything else is not a number.
std::optional<int> ParseInteger(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

// "" when path is missing or a regular file within the limit (links are
// followed: the settings folder is the user's own); the reason otherwise.
std::string ProblemOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return "Settings file " + path + ": not a regular file";
  if (static_cast<std::uintmax_t>(st.st_size) > TSettingsStore::kMaxSettingsFileSize) {
    return "Settings file " + path + ": the file is too large (" + std::to_string(st.st_size) +
           " bytes)";
  }
  return {};
}

bool ProcessAlive(qint64 pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

namespace detail {

bool TakeOverAbandonedLock(const std::string& lock_path) {
  struct stat st {};
  if (::lstat(lock_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  QLockFile lock(ToQ(lock_path));
  qint64 pid = 0;
  QString host, app;
  if (lock.getLockInfo(&pid, &host, &app)) {
    // Only a process of this machine can be asked whether it still runs.
    if (host != QSysInfo::machineHostName() || ProcessAlive(pid)) return false;
    return lock.removeStaleLockFile();
  }
  if (st.st_size != 0) return false;
  // Empty: its writer was stopped between making the file and filling it
  // in, which takes it no time at all. A file made a moment ago may still
  // be filled, so it gets that moment; then, as long as nobody holds it
  // open locked, it is taken over (the settings lock would wait 30 s).
  const auto made = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  const auto age = std::chrono::system_clock::now() - made;
  if (age >= std::chrono::nanoseconds(0) && age < kFillingMoment) {
    std::this_thread::sleep_for(kFillingMoment - age);
    struct stat again {};
    if (::lstat(lock_path.c_str(), &again) != 0 || again.st_size != 0 ||
        again.st_ino != st.st_ino) {
      return false;
    }
  }
  return lock.removeStaleLockFile();
}

}  // namespace detail

// Every operation opens the file anew: a QSettings object keeps the first
// error it met for its whole life, so one failed write would make every
// later one look failed too. The objects share one cache per file, so this
// costs no reading.
struct TSettingsStore::Impl {
  std::string path;
  std::string group;  // "" or "2week/" (with the separator)

  QString Key(const std::string& name) const { return ToQ(group + name); }

  bool Contains(const std::string& name) const {
    if (!ProblemOf(path).empty()) return false;
    return QSettings(ToQ(path), SettingsFormat()).contains(Key(name));
  }

  // The stored text; nullopt when the value is missing.
  std::optional<QString> Text(const std::string& name) const {
    if (!ProblemOf(path).empty()) return std::nullopt;
    const QVariant v = QSettings(ToQ(path), SettingsFormat()).value(Key(name));
    if (!v.isValid()) return std::nullopt;
    return v.toString();
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw ESettingsError("Settings file " + path + ": " + what);
  }

  // QSettings says little about why a write failed, so the usual reasons
  // are looked for first, to be named in the message.
  void CheckWritable() const {
    if (const std::string problem = ProblemOf(path); !problem.empty()) {
      throw ESettingsError(problem);
    }
    const std::filesystem::path file(path);
    const std::filesystem::path dir = file.parent_path();
    std::error_code ec;
    // A folder of the user's own: nobody else reads the settings.
    if (std::filesystem::create_directories(dir, ec) && !ec) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    if (ec) Fail("cannot create the folder " + dir.string() + ": " + ec.message());
    if (!std::filesystem::is_directory(dir, ec)) {
      Fail("cannot create the folder " + dir.string() + ": not a folder");
    }
    if (::access(dir.c_str(), W_OK) != 0) {
      Fail("the folder " + dir.string() + " is not writable: " + ErrnoText(errno));
    }
    if (std::filesystem::exists(file, ec)) {
      if (!std::filesystem::is_regular_file(file, ec)) Fail("not a regular file");
      if (::access(file.c_str(), W_OK) != 0) Fail("not writable: " + ErrnoText(errno));
    }
  }

  // Stores name := value (nullopt removes it) and writes the file at once.
  void Put(const std::string& name, const std::optional<QString>& value) {
    CheckWritable();
    // A writer killed while it held the lock left it behind.
    (void)detail::TakeOverAbandonedLock(path + ".lock");
    QSettings settings(ToQ(path), SettingsFormat());
    const QString key = Key(name);
    const QVariant before = settings.value(key);
    if (value) {
      settings.setValue(key, *value);
    } else {
      settings.remove(key);
    }
    settings.sync();
    std::error_code ec;
    if (settings.status() == QSettings::NoError && std::filesystem::is_regular_file(path, ec)) {
      return;
    }
    // Take the change back, so that a later write to this file (by any
    // store: QSettings shares one cache per file) does not store it after
    // the caller was told it failed.
    if (before.isValid()) {
      settings.setValue(key, before);
    } else {
      settings.remove(key);
    }
    Fail("cannot be written (is the disk full?)");
  }
};

TSettingsStore::TSettingsStore(const std::string& subkey) {
  std::string group = subkey;
  for (char& c : group) {
    if (c == '\\') c = '/';
  }
  while (!group.empty() && group.front() == '/') group.erase(0, 1);
  while (!group.empty() && group.back() == '/') group.pop_back();
  if (!group.empty()) group += '/';
  impl_ = std::make_unique<Impl>(Impl{FilePath(), group});
}

TSettingsStore::~TSettingsStore() = default;

std::string TSettingsStore::FilePath() {
  return detail::XdgConfigHome() + "/vellora/vellora.ini";
}

std::string TSettingsStore::FileProblem() {
  return ProblemOf(FilePath());
}

bool TSettingsStore::ValueExists(const std::string& name) const {
  return impl_->Contains(name);
}

std::string TSettingsStore::ReadString(const std::string& name, const std::string& dflt) const {
  const std::optional<QString> text = impl_->Text(name);
  return text ? text->toStdString() : dflt;
}

int TSettingsStore::ReadInteger(const std::string& name, int dflt) const {
  const std::optional<QString> text = impl_->Text(name);
  if (!text) return dflt;
  return ParseInteger(*text).value_or(dflt);
}

bool TSettingsStore::ReadBool(const std::string& name, bool dflt) const {
  const std::optional<QString> text = impl_->Text(name);
  if (!text) return dflt;
  const std::optional<int> value = ParseInteger(*text);
  return value ? *value != 0 : dflt;
}

std::optional<std::vector<std::uint8_t>> TSettingsStore::ReadBinary(const std::string& name) const {
  const std::optional<QString> text = impl_->Text(name);
  if (!text) return std::nullopt;
  const QString hex = text->trimmed();
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(hex.size() / 2));
  for (qsizetype i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i].unicode());
    const int low = HexDigit(hex[i + 1].unicode());
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

void TSettingsStore::WriteString(const std::string& name, const std::string& value) {
  impl_->Put(name, ToQ(value));
}

void TSettingsStore::WriteInteger(const std::string& name, int value) {
  impl_->Put(name, QString::number(value));
}

void TSettingsStore::WriteBool(const std::string& name, bool value) {
  impl_->Put(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TSettingsStore::WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(value.size() * 2);
  for (const std::uint8_t b : value) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  impl_->Put(name, ToQ(hex));
}

void TSettingsStore::DeleteValue(const std::string& name) {
  if (!ValueExists(name)) return;
  impl_->Put(name, std::nullopt);
}

}  // namespace vellora::ui
