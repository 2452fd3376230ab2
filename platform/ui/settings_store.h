// The calendar's settings: named values (fonts, colours, window sizes,
// options, folders) kept per user in one INI file (QSettings) at
// $XDG_CONFIG_HOME/vellora/vellora.ini (~/.config when unset). Every value
// is stored as text in the file's top level, or in a named group of values
// (the subkey, such as "2week"), which is a section of its own. Names hold
// no "/" or "\" (those separate subkeys).
//
// Contract: reads never fail: a value that is missing or does not read as
// its kind yields the caller's default. A settings file that is not a
// regular file (a FIFO would hang the read) or is larger than
// kMaxSettingsFileSize is not read at all: every value reads as its default,
// FileProblem() says why and writes are refused with that reason. Integers
// are decimal text; a Boolean reads true for any number other than 0; binary
// values are hex text of their bytes. Writes go to disk at once and throw
// ESettingsError, with the file's path and the reason, when they cannot be
// stored. A settings lock left behind by a writer that was killed is taken
// over at once, never waited out.
// Who may call: the windows and the plain units that keep options (the app
// settings, the reminder pass, the update check), on the GUI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::ui {

namespace detail {

// How long an empty settings lock is given to be filled in by its maker.
inline constexpr std::chrono::milliseconds kFillingMoment{1000};

// Removes the settings lock file at lock_path when the writer that made it
// is gone: it names a process of this machine that no longer runs, or it
// is empty (its writer died before filling it in) and no process holds it
// locked. True when it was removed. Every write calls it first, so a lock
// left by a killed copy never makes the next one wait for it.
[[nodiscard]] bool TakeOverAbandonedLock(const std::string& lock_path);

}  // namespace detail

class ESettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSettingsStore {
 public:
  // The settings of the program; subkey "" is the top level, "2week" a
  // subkey (a leading "\" or "/" is ignored).
  explicit TSettingsStore(const std::string& subkey = "");
  ~TSettingsStore();
  TSettingsStore(const TSettingsStore&) = delete;
  TSettingsStore& operator=(const TSettingsStore&) = delete;

  // The settings file's path.
  static std::string FilePath();

  // Why the settings file cannot be used ("" when it can, or is missing):
  // the message names the file.
  static std::string FileProblem();
  static constexpr std::uintmax_t kMaxSettingsFileSize = 4u << 20;

  bool ValueExists(const std::string& name) const;
  std::string ReadString(const std::string& name, const std::string& dflt) const;
  int ReadInteger(const std::string& name, int dflt) const;
  bool ReadBool(const std::string& name, bool dflt) const;
  std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& name) const;

  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int value);
  void WriteBool(const std::string& name, bool value);  // "1" or "0"
  void WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value);
  void DeleteValue(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellora::ui
