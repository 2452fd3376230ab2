/*
 * Keeps one process-wide record of the owned start-up session, a non-owning pointer to the current
 * session and the engine's thread, which start-up, shut-down and session switching share.
 * EngineInit has to run before CurrentFileSession, through which the private directory calls also
 * go. Session destructors update the same record, so freeing a session can change which one is
 * current. The random generator and the settings are separate statics that need no started engine.
 */
#include "engine/session.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <random>
#include <thread>

namespace vellora::engine {
namespace {

struct EngineState {
  bool initialized = false;
  std::unique_ptr<TFileSession> startup_session;
  TFileSession* current = nullptr;
  std::thread::id thread;
};

EngineState& State() {
  static EngineState state;
  return state;
}

}  // namespace

void TPasswordList::Add(std::string_view password) {
  if (password.empty() || Find(password)) return;
  entries_.emplace_back(password);
}

void TPasswordList::Remove(std::string_view password) {
  auto it = std::find(entries_.begin(), entries_.end(), password);
  if (it != entries_.end()) entries_.erase(it);
}

void TPasswordList::Clear() {
  while (!entries_.empty()) entries_.pop_back();
}

bool TPasswordList::Find(std::string_view password) const {
  return std::find(entries_.begin(), entries_.end(), password) != entries_.end();
}

TFileSession::~TFileSession() {
  EngineState& s = State();
  if (s.current == this) {
    // During EngineShutdown, reset() has already nulled startup_session when this runs, so current
    // becomes null rather than the session being destroyed.
    s.current = (s.startup_session.get() != this) ? s.startup_session.get() : nullptr;
  }
}

void AssertEngineThread() {
  // Passes on any thread while the engine is stopped, since thread is only meaningful after
  // EngineInit.
  assert(!State().initialized || State().thread == std::this_thread::get_id());
}

void EngineInit() {
  EngineState& s = State();
  if (s.initialized) return;
  // Allocated before anything else is set: if this raises, initialized stays false and a later
  // call can try again.
  s.startup_session = EngineAllocate([] { return std::make_unique<TFileSession>(); });
  s.current = s.startup_session.get();
  s.thread = std::this_thread::get_id();
  s.initialized = true;
}

void EngineShutdown() {
  EngineState& s = State();
  if (!s.initialized) return;
  AssertEngineThread();
  s.startup_session.reset();
  s.current = nullptr;
  s.initialized = false;
}

bool EngineInitialized() {
  return State().initialized;
}

TFileSession* StartupFileSession() noexcept {
  return State().initialized ? State().startup_session.get() : nullptr;
}

TFileSession& CurrentFileSession() {
  AssertEngineThread();
  TFileSession* session = State().current;
  if (!State().initialized || session == nullptr) RaiseEngineErrorCode(kErrNotInitialized);
  return *session;
}

TFileSession* CurrentFileSessionOrNull() noexcept {
  return State().initialized ? State().current : nullptr;
}

void SetCurrentFileSession(TFileSession* session) noexcept {
  AssertEngineThread();
  State().current = session;
}

std::unique_ptr<TFileSession> CreateFileSession() {
  return EngineAllocate([] { return std::make_unique<TFileSession>(); });
}

void FreeFileSession(std::unique_ptr<TFileSession>& session) {
  session.reset();
}

void SetPrivateDir(std::string_view directory) {
  CurrentFileSession().PrivateDir.assign(directory);
}

std::string GetPrivateDir() {
  return CurrentFileSession().PrivateDir;
}

std::uint32_t EngineRandom(std::uint32_t range) {
  static std::mt19937 generator(
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Without this, range - 1 would wrap to the largest 32-bit value and the draw would span
  // everything.
  if (range == 0) return 0;
  return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(generator);
}

TEngineSettings& EngineSettings() {
  static TEngineSettings settings;
  return settings;
}

void ScrambleBuffer(std::span<std::uint8_t> buffer, std::uint8_t key1, std::uint8_t key2) {
  for (std::uint8_t& b : buffer) {
    // The mask depends on the position: keys 0x2D and 0x97 give 0xBA for the first byte, then 0x2E
    // and 0x96 give 0xB8. Restoring must therefore start at the same byte as scrambling did.
    b = static_cast<std::uint8_t>(b ^ key1 ^ key2);
    ++key1;
    --key2;
  }
}

void EngineBuffer::Resize(std::size_t size) {
  EngineAllocate([&] {
    bytes_.resize(size);
    return 0;
  });
}

}  // namespace vellora::engine
