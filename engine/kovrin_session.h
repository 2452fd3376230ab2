// Sessions: TKovrinSession owns one engine session (TFileSession) while it
// is active, keeps the table passwords, asks for missing ones, and keeps the
// list of its TKovrinDatabase components. TKovrinSessionList (Sessions())
// holds every session, the default session "Default" among them.
//
// Contract:
// - Sessions() is made on first use together with the default session,
//   which is the first session: starting it starts the engine (EngineInit)
//   and takes the engine's start-up session (StartupFileSession); stopping it shuts the engine
//   down. Every other session makes an engine session of its own and
//   starts the default session first.
// - Session names compare ignoring ASCII case; an empty name finds the
//   default session.
// - A session is active exactly while it holds its engine session.
//   MakeCurrent starts an inactive session and makes its engine session the
//   current one; every engine call that follows works on it.
// - Passwords reach the engine session only through AddPassword (cut to 255
//   bytes, never inside a UTF-8 character). Nothing here writes a password
//   to a log, a message or an exception.
// - GetPassword is the engine's request for a missing table password:
//   OnPassword when assigned, else the password dialog installed with
//   SetPasswordDialog (the application installs the real one; without one
//   the answer is false and the engine reports the missing password).
// - Stopping a session frees its temporary databases and disconnects the
//   others (last first); freeing a session stops it first.
// - Failures are db::EDatabaseError with the component messages of
//   engine_error.h; engine failures pass through unchanged.
//
// Who may call: the dataset binding (FindSession/GetSession, OpenDatabase,
// CloseDatabase, FindDatabase, MakeCurrent), the table component
// (GetPassword as the engine's password callback) and the application.
// Single-threaded: the one lock here guards the session list and the
// sessions' starts, stops and password changes against re-entry.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kovrin_database.h"
#include "engine/session.h"
#include "platform/db/component.h"

namespace vellora::engine {

class TKovrinSession;

// Asked for a missing table password; set Continue to true after adding
// one (AddPassword) to try again.
using TKovrinPasswordEvent = std::function<void(TKovrinSession& sender, bool& Continue)>;
// Shows the password dialog for a session; true when confirmed.
using TPasswordDialogFunc = std::function<bool(TKovrinSession& session)>;

class TKovrinSessionList {
 public:
  TKovrinSessionList();
  TKovrinSessionList(const TKovrinSessionList&) = delete;
  TKovrinSessionList& operator=(const TKovrinSessionList&) = delete;
  // Frees the default session (and so shuts the engine down when it runs).
  ~TKovrinSessionList();

  // The session named `name` ignoring case; the default session for an
  // empty name; null when none.
  TKovrinSession* FindSession(std::string_view name) const;
  // As FindSession; raises "Session name %s is not valid." when none.
  TKovrinSession& GetSession(std::string_view name) const;

  int Count() const { return static_cast<int>(sessions_.size()); }
  TKovrinSession* Sessions(int index) const {
    return sessions_.at(static_cast<std::size_t>(index));
  }
  TKovrinSession& DefaultSession() const { return *default_session_; }

 private:
  friend class TKovrinSession;
  friend class TSessionLock;

  void Add(TKovrinSession* session);
  void Remove(TKovrinSession* session);
  // The lowest free auto-session number, marked taken.
  int TakeAutoNumber();
  void ReleaseAutoNumber(int number);

  std::vector<TKovrinSession*> sessions_;
  std::vector<bool> auto_numbers_;
  bool first_added_ = false;
  std::recursive_mutex lock_;
  std::unique_ptr<TKovrinSession> default_session_;
};

// The one session list, made with the default session on first use.
TKovrinSessionList& Sessions();
// The default session ("Default").
TKovrinSession& DefaultSession();

// Installs the dialog GetPassword shows when a session has no OnPassword
// (an empty function removes it). The application installs the real one.
void SetPasswordDialog(TPasswordDialogFunc dialog);
// Shows the installed dialog; false when none is installed.
[[nodiscard]] bool ShowPasswordDialog(TKovrinSession& session);

class TKovrinSession : public db::TComponent {
 public:
  // Raises "This auto-session already exists." when `owner` holds a
  // session with AutoSessionName.
  explicit TKovrinSession(db::TComponent* owner = nullptr);
  ~TKovrinSession() override;

  std::string EngineVersion() const { return kKovrinEngineVersion; }
  void SetEngineVersion(const std::string&) {}

  bool Active() const { return FileSession() != nullptr; }
  // Starts or stops; while loading the value is only stored (see Loaded).
  // Starting raises "Session name is missing." for an empty name.
  void SetActive(bool value);

  bool AutoSessionName() const { return auto_session_name_; }
  // true: "Cannot perform this operation on an active session." when
  // active, "The active auto-session can be the only active session." when
  // the owner holds another session; takes the lowest free number and names
  // the session Name() + "_" + (number + 1). false releases the number.
  void SetAutoSessionName(bool value);

  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool value) { keep_connections_ = value; }

  // Upper-cased; the engine session's while active, else the stored text.
  std::string PrivateDir() const;
  void SetPrivateDir(const std::string& directory);

  const std::string& SessionName() const { return session_name_; }
  // "Cannot perform this operation on the active auto-session." for an
  // auto-named session, "Cannot perform this operation on an active
  // session." while active, "Session name %s already exists." when another
  // session has the name.
  void SetSessionName(const std::string& name);

  TKovrinPasswordEvent OnPassword;
  db::TNotifyEvent OnStartup;

  // Starts the session when inactive; makes its engine session current.
  void MakeCurrent();

  // The database `name` of this session, connected and with one reference
  // more; a temporary database (owned by this session, KeepConnection =
  // KeepConnections) is made when none has the name. `owner` is the
  // joining dataset's owner (for HandleShared databases), or null.
  TKovrinDatabase* OpenDatabase(const std::string& name, db::TComponent* owner = nullptr);
  // One reference less; at none and without KeepConnection a database
  // disconnects, a temporary one is freed (the caller must forget it).
  void CloseDatabase(TKovrinDatabase* database);
  // With `owner`: first a HandleShared database of that owner and name;
  // then the first database whose name is set (or that is temporary) and
  // equals `name`; null when none.
  TKovrinDatabase* FindDatabase(const std::string& name, db::TComponent* owner = nullptr) const;

  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TKovrinDatabase* Databases(int index) const {
    return databases_.at(static_cast<std::size_t>(index));
  }

  // The session's table passwords (the session is started if need be).
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  // The engine's request for a missing password (see file comment).
  bool GetPassword();

  // The engine session; null while inactive. The first session's is the
  // engine's start-up session: when the engine was shut down behind its
  // back, the session counts as inactive and starts afresh on next use.
  TFileSession* FileSession() const;
  bool IsDefault() const;
  bool IsFirstSession() const { return first_session_; }
  int AutoSessionNumber() const { return auto_session_number_; }

 protected:
  void Loaded() override;
  void Notification(db::TComponent* component, db::TOperation operation) override;
  void SetNameValue(const std::string& name) override;

 private:
  friend class TKovrinDatabase;
  friend class TKovrinSessionList;
  friend class TSessionLock;

  void StartSession();
  void StopSession();
  void AutoRename();
  // Gives the owner's datasets and databases this session's name.
  void UpdateOwnerSessionNames();
  void LockSession();
  void UnlockSession();

  std::unique_ptr<TFileSession> own_file_session_;
  TFileSession* file_session_ = nullptr;
  std::vector<TKovrinDatabase*> databases_;
  bool streamed_active_ = false;
  bool keep_connections_ = true;
  bool first_session_ = false;
  bool auto_session_name_ = false;
  bool auto_naming_ = false;
  std::string session_name_;
  int auto_session_number_ = -1;
  std::string private_dir_;
  int lock_count_ = 0;
};

// Holds a session's lock: the outermost level enters the session-list lock
// and makes the session current; inner levels only count.
class TSessionLock {
 public:
  explicit TSessionLock(TKovrinSession& session);
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;
  ~TSessionLock();

 private:
  TKovrinSession& session_;
};

}  // namespace vellora::engine
