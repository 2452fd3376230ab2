// Engine sessions and start-up: the per-session context (error context,
// memory files, table passwords), the current session every engine call
// works on, the engine's zero-filling buffers, the engine settings and the
// byte scrambler of password-protected tables.
//
// Contract: the engine runs on one thread (debug builds assert it). While
// the engine is started exactly one session is current; it changes only
// through SetCurrentFileSession. Freeing the current session makes the
// start-up session current again (or none after shut-down), so the
// current session is never a dangling pointer. Passwords compare byte for
// byte and are never written to a log or trace.
//
// Who may call: the session component (start-up, shut-down, switching the
// current session) and every engine unit (CurrentFileSession, buffers,
// ScrambleBuffer, EngineSettings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_error.h"
#include "engine/memory_file.h"

namespace vellora::engine {

// The table passwords a session knows.
class TPasswordList {
 public:
  TPasswordList() = default;
  TPasswordList(const TPasswordList&) = delete;
  TPasswordList& operator=(const TPasswordList&) = delete;
  ~TPasswordList() { Clear(); }

  // Ignores an empty password and one already held.
  void Add(std::string_view password);
  // Removes the first equal entry; nothing when none.
  void Remove(std::string_view password);
  // Forgets every entry, last first.
  void Clear();
  // Byte-for-byte equality (so case matters).
  bool Find(std::string_view password) const;
  std::size_t Count() const { return entries_.size(); }

 private:
  std::vector<std::string> entries_;
};

class TFileSession {
 public:
  TFileSession() = default;
  TFileSession(const TFileSession&) = delete;
  TFileSession& operator=(const TFileSession&) = delete;
  // A session freed while current hands "current" back (see file comment).
  ~TFileSession();

  // Kept for the session component; the engine writes nothing there.
  std::string PrivateDir;
  TErrorContext ErrorContext;
  TMemoryFileList MemoryFiles;
  TPasswordList Passwords;

  void AddPassword(std::string_view password) { Passwords.Add(password); }
  void RemovePassword(std::string_view password) { Passwords.Remove(password); }
  void RemoveAllPasswords() { Passwords.Clear(); }
  bool FindPassword(std::string_view password) const { return Passwords.Find(password); }
};

// Starts the engine once: makes the start-up session current. Later calls
// do nothing.
void EngineInit();
// Frees the start-up session, leaves no session current and marks the
// engine stopped. Nothing when not started.
void EngineShutdown();
bool EngineInitialized();
// The session EngineInit made; null while the engine is stopped.
TFileSession* StartupFileSession() noexcept;
// The current session; raises 0x2A06 before EngineInit or when none is
// current.
TFileSession& CurrentFileSession();
// The current session or null; never raises.
TFileSession* CurrentFileSessionOrNull() noexcept;
// Makes `session` current (null allowed); checks nothing.
void SetCurrentFileSession(TFileSession* session) noexcept;
// A further session for a session component.
std::unique_ptr<TFileSession> CreateFileSession();
// Frees the session (nothing for null).
void FreeFileSession(std::unique_ptr<TFileSession>& session);
// PrivateDir of the current session; 0x2A06 when there is none.
void SetPrivateDir(std::string_view directory);
std::string GetPrivateDir();

// Asserts, in debug builds, that the engine is used from the thread that
// started it.
void AssertEngineThread();

// A uniform draw from 0 to range - 1 (0 for range 0) out of the engine's
// generator, seeded from the clock at the first draw. The lock protocol
// draws its read-lock bytes here.
std::uint32_t EngineRandom(std::uint32_t range);

// Engine settings. The scramble start keys are fixed per kind of use;
// tables written with given keys are read back only with the same keys.
struct TEngineSettings {
  // Start keys for the table password and the description in the data
  // file header.
  std::uint8_t PasswordKey1 = 0x5B;
  std::uint8_t PasswordKey2 = 0xC6;
  // Start keys for everything else of a protected table.
  std::uint8_t DataKey1 = 0x2D;
  std::uint8_t DataKey2 = 0x97;
};
TEngineSettings& EngineSettings();

// Scrambles (and, applied again with the same keys, restores) the bytes:
// each byte ^= key1 ^ key2, then key1 + 1 and key2 - 1, modulo 256. This
// hides the contents from casual reading; it is not a cipher.
void ScrambleBuffer(std::span<std::uint8_t> buffer, std::uint8_t key1, std::uint8_t key2);

// A zero-filled engine buffer. Allocation failure raises 0x2B08 and leaves
// the buffer as it was.
class EngineBuffer {
 public:
  EngineBuffer() = default;
  explicit EngineBuffer(std::size_t size) { Resize(size); }
  EngineBuffer(const EngineBuffer&) = delete;
  EngineBuffer& operator=(const EngineBuffer&) = delete;
  EngineBuffer(EngineBuffer&&) noexcept = default;
  EngineBuffer& operator=(EngineBuffer&&) noexcept = default;

  // Bytes added are zero.
  void Resize(std::size_t size);
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Runs `make` and turns an allocation failure into 0x2B08.
template <typename F>
auto EngineAllocate(F&& make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    RaiseEngineError(kErrOutOfMemory);
  } catch (const std::length_error&) {
    RaiseEngineError(kErrOutOfMemory);
  }
}

}  // namespace vellora::engine
