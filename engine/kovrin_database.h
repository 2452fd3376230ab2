// TKovrinDatabase: the component that names a directory for datasets and
// counts how many datasets use it, inside one session (TKovrinSession).
//
// Contract:
// - A database belongs to one session: its owner when that is a session,
//   else the one named by SessionName (empty: the default session). It is in
//   that session's database list from construction to destruction.
// - DatabaseName is the name datasets ask for. Names compare ignoring ASCII
//   case, except names that are directory names (empty, or holding ':', '/'
//   or '\'): those compare exactly, as folder names do on Linux.
// - Directory() is the folder of the tables: the DatabaseName itself for a
//   temporary database whose name is a directory name, else the stored
//   Directory text ("" means the process's current directory).
// - Temporary databases are made and owned by their session
//   (TKovrinSession::OpenDatabase) for a name no database component holds.
//   Only a temporary database may take a path as its name.
// - The reference count is the number of dataset joins
//   (TKovrinSession::OpenDatabase adds one, CloseDatabase takes one away).
// - Disconnecting closes every joined dataset, last first; each leaves the
//   list as it closes. A database is never freed while it is disconnecting
//   or being destroyed, even when a dataset's close drops its last
//   reference.
// - Failures are db::EDatabaseError with the component messages of
//   engine_error.h; engine failures pass through unchanged.
//
// Who may call: the dataset binding (joining and leaving: OpenDatabase,
// CloseDatabase, AddDataSet, RemoveDataSet, ResolveSession), the table
// component (Directory) and the application. Single-threaded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/db/component.h"

namespace vellora::engine {

class TKovrinSession;

// Reads "1.21"; writes are ignored.
inline constexpr const char* kKovrinEngineVersion = "1.21";

// What sessions and databases need of a dataset that joins a database. The
// dataset class implements it; to take part in an auto-named session's
// renaming it must also be a db::TComponent of the same owner.
class TKovrinDatabaseClient {
 public:
  virtual ~TKovrinDatabaseClient() = default;
  // Empty: the default session.
  virtual const std::string& SessionName() const = 0;
  virtual void SetSessionName(const std::string& name) = 0;
  // Closes the dataset; while closing it leaves its database
  // (RemoveDataSet, then the session's CloseDatabase).
  virtual void Disconnect() = 0;
};

class TKovrinDatabase : public db::TComponent {
 public:
  // The session is `owner` when that is a TKovrinSession, else the default
  // session.
  explicit TKovrinDatabase(db::TComponent* owner = nullptr);
  // Disconnects (closing the joined datasets) and leaves the session.
  ~TKovrinDatabase() override;

  std::string EngineVersion() const { return kKovrinEngineVersion; }
  void SetEngineVersion(const std::string&) {}

  bool Connected() const { return connection_ != 0; }
  // While loading only stored; else connects or disconnects.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  const std::string& DatabaseName() const { return database_name_; }
  // Raises "Cannot perform this operation on an open database." while
  // connected, "Database name %s is not valid." for a directory name on a
  // database that is not temporary, and "Database name %s already exists."
  // when another database of the session holds it (a temporary one without
  // references is freed instead).
  void SetDatabaseName(const std::string& name);

  std::string Directory() const;
  // Raises "Cannot perform this operation on an open database." while
  // connected.
  void SetDirectory(const std::string& directory);

  bool HandleShared() const { return handle_shared_; }
  void SetHandleShared(bool value) { handle_shared_ = value; }

  bool KeepConnection() const { return keep_connection_; }
  // false disconnects a database that no dataset uses.
  void SetKeepConnection(bool value);

  const std::string& SessionName() const { return session_name_; }
  // Raises "Cannot perform this operation on an open database." while
  // connected; re-resolves the session (without starting it).
  void SetSessionName(const std::string& name);

  db::TNotifyEvent BeforeConnect;

  // The session; null only after the session was freed.
  TKovrinSession* Session() const { return session_; }
  bool Temporary() const { return temporary_; }
  int RefCount() const { return ref_count_; }
  // 0 disconnected, 1 own connection, or the value taken over from a
  // connected like-named HandleShared database.
  int Connection() const { return connection_; }

  // Looks the session named SessionName up again. With `start`: a name of
  // no session raises "Session name %s is not valid." and the session is
  // started. A session found that differs from the current one takes the
  // database over (its name goes through that session's duplicate check).
  void ResolveSession(bool start);

  // The datasets joined to this database (not owned).
  void AddDataSet(TKovrinDatabaseClient* dataset);
  void RemoveDataSet(TKovrinDatabaseClient* dataset);
  int DataSetCount() const { return static_cast<int>(datasets_.size()); }
  TKovrinDatabaseClient* DataSets(int index) const {
    return datasets_.at(static_cast<std::size_t>(index));
  }

 protected:
  void Loaded() override;
  void Notification(db::TComponent* component, db::TOperation operation) override;

 private:
  friend class TKovrinSession;

  void Connect();
  void Disconnect();
  void CheckInactive() const;
  // Raises or frees as described at SetDatabaseName.
  void CheckDuplicateName(const std::string& name);
  void JoinSession(TKovrinSession* session);
  void LeaveSession();

  std::vector<TKovrinDatabaseClient*> datasets_;
  bool keep_connection_ = true;
  bool temporary_ = false;
  bool streamed_connected_ = false;
  bool handle_shared_ = false;
  bool disconnecting_ = false;
  int ref_count_ = 0;
  int connection_ = 0;
  TKovrinSession* session_ = nullptr;
  std::string session_name_;
  std::string database_name_;
  std::string directory_;
};

// Database and session-of-a-database name equality: exact for directory
// names, ignoring ASCII case otherwise (see file comment).
bool SameDatabaseName(const std::string& a, const std::string& b);

}  // namespace vellora::engine
