#include "app/units/reminders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/units/app_settings.h"
#include "app/units/month_fill.h"
#include "app/units/month_layout.h"
#include "app/units/paths.h"
#include "engine/kovrin_table.h"
#include "platform/os/whole_file.h"
#include "platform/ui/autostart_entries.h"
#include "platform/ui/settings_store.h"

// The build sets it (app/update.cmake); a build without it trusts no monitor.
#ifndef VELLORA_MONITOR_SHA256
#define VELLORA_MONITOR_SHA256 ""
#endif

namespace vellora::app {

namespace {
// The monitor program is a few megabytes; anything far larger is not it.
constexpr off_t kMaxMonitorBytes = 64 * 1024 * 1024;
constexpr std::size_t kMaxListFileBytes = 1 << 20;
}  // namespace
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The reading loop over the notes table: one record at most, the first of
// today's range.
std::vector<std::string> TodaysNote(engine::TKovrinTable& notes_table, TDateTime today) {
  const TDateTime day = rtl::DateOf(today);
  std::vector<std::string> lines;
  notes_table.SetRange({day}, {day});
  try {
    notes_table.First();
    if (!notes_table.Eof() && notes_table.FieldByName("Reminder").AsBoolean()) {
      lines = SplitLines(notes_table.FieldByName("Note").AsString());
    }
  } catch (...) {
    notes_table.CancelRange();
    throw;
  }
  notes_table.CancelRange();
  return lines;
}

TTodayLists CollectReminderPassLists(const TEventCache& events, std::vector<std::string> note,
                                     const TReminderPassInput& input) {
  int year = 0, month = 0, day = 0;
  rtl::DecodeDate(input.Today, year, month, day);
  const TMonthLayout layout(year, month, input.MondayStart);
  TMonthFillInput fill_input;
  fill_input.Switches = input.Switches;
  fill_input.Today = input.Today;
  fill_input.Format = input.Format;
  const TMonthFill fill = FillMonth(layout, events, fill_input);
  if (!input.ProgramFolder.empty()) {
    try {
      SaveTodayLists(input.ProgramFolder, layout, input.Today, fill);
    } catch (const std::exception&) {
      // Only the monitor program reads the files; the reminders shown now
      // come from memory and stay right.
    }
  }
  return TTodayLists{fill.TodayHolidays, fill.TodayEvents, std::move(note)};
}

std::optional<std::vector<std::string>> ReadListFile(const std::string& path) {
  // A regular file of sensible size only: nothing left at the name hangs
  // or floods the start.
  try {
    const std::vector<std::uint8_t> bytes = os::ReadWholeFile(path, kMaxListFileBytes);
    return SplitLines(std::string(bytes.begin(), bytes.end()));
  } catch (const os::EWholeFileError&) {
    return std::nullopt;
  }
}

TTodayLists ReadSavedTodayLists(const std::string& program_folder) {
  TTodayLists lists;
  auto holidays = ReadListFile(JoinPath(program_folder, kTodayHolidaysFile));
  auto events = ReadListFile(JoinPath(program_folder, kTodayEventsFile));
  if (holidays && events) {
    lists.Holidays = std::move(*holidays);
    lists.Events = std::move(*events);
  }
  return lists;
}

std::vector<std::string> ReminderCommand(const std::string& program_path) {
  return {program_path, kReminderArgument};
}

std::string MonitorPath(const std::string& program_folder) {
  return JoinPath(program_folder, kMonitorProgram);
}

bool SetLogOnReminders(bool enable, const std::string& program_path,
                       const std::string& program_folder, ui::TAutostartEntries& entries,
                       ui::TSettingsStore& settings, std::string* error) {
  return SetLogOnReminders(enable, program_path, program_folder, entries, settings, error,
                           TrustedMonitorSha256());
}

bool SetLogOnReminders(bool enable, const std::string& program_path,
                       const std::string& program_folder, ui::TAutostartEntries& entries,
                       ui::TSettingsStore& settings, std::string* error,
                       std::string_view trusted_sha256) {
  std::string why;
  if (!enable) {
    const bool done = entries.Remove(kMonitorEntry, &why) && entries.Remove(kReminderEntry, &why);
    if (!done && error != nullptr) *error = why;
    return done;
  }
  try {
    settings.WriteString(kFolderValue, program_folder);
  } catch (const ui::ESettingsError& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  // The monitor's entry only for the monitor we trust: the desktop starts
  // whatever the entry names at log-on, without our check.
  const std::string monitor = MonitorPath(program_folder);
  bool done = FileMatchesSha256(monitor, trusted_sha256)
                  ? entries.Write(kMonitorEntry, {monitor}, &why)
                  : entries.Remove(kMonitorEntry, &why);
  if (done) done = entries.Write(kReminderEntry, ReminderCommand(program_path), &why);
  if (!done) {
    // Neither entry is to stay after a failure; the failure reported is the
    // first one, a removal that fails as well adds nothing to it.
    std::string ignored;
    (void)entries.Remove(kMonitorEntry, &ignored);
    (void)entries.Remove(kReminderEntry, &ignored);
    if (error != nullptr) *error = why;
  }
  return done;
}

const std::string& TrustedMonitorSha256() {
  // Given at build time (the VELLORA_MONITOR_SHA256 cache setting), never
  // read from a file or the network: a value that came with the download
  // would prove nothing.
  static const std::string trusted = [] {
    std::string hex = VELLORA_MONITOR_SHA256;
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }();
  return trusted;
}

bool FileMatchesSha256(const std::string& path, std::string_view trusted_sha256) {
  if (trusted_sha256.empty()) return false;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return false;
  return hash.result().toHex().compare(
             QByteArray(trusted_sha256.data(), static_cast<qsizetype>(trusted_sha256.size())),
             Qt::CaseInsensitive) == 0;
}

bool StartMonitor(const std::string& program_folder) {
  return StartMonitor(program_folder, TrustedMonitorSha256());
}

bool StartMonitor(const std::string& program_folder, std::string_view trusted_sha256) {
  if (trusted_sha256.empty()) return false;
  // Opened once: checked and started from this same open file, so nothing
  // put at the name between the check and the start is run. Never through
  // a link at the name, and a FIFO does not block the open.
  const std::string monitor = MonitorPath(program_folder);
  const int fd = ::open(monitor.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0 ||
      st.st_size > kMaxMonitorBytes) {
    return false;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    hash.addData(QByteArrayView(buffer.data(), n));
  }
  if (hash.result().toHex().compare(
          QByteArray(trusted_sha256.data(), static_cast<qsizetype>(trusted_sha256.size())),
          Qt::CaseInsensitive) != 0) {
    return false;
  }
  // The started program reaches the file through the descriptor: it must
  // survive the exec, in the started process only (closed here after).
  if (::fcntl(fd, F_SETFD, 0) != 0) return false;
  const bool started =
      QProcess::startDetached(QStringLiteral("/proc/self/fd/%1").arg(fd), QStringList{},
                              QString::fromStdString(program_folder));
  return started;
}

std::vector<std::uint8_t> NoteReadBytes(TDateTime date) {
  const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(date));
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return bytes;
}

std::optional<TDateTime> NoteReadDate(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != 8) return std::nullopt;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

}  // namespace vellora::app
