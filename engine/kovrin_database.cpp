/*
 * Keeps a database in one session's list, gives it a connection and closes its datasets when that
 * connection ends. Connecting first resolves the session by name, then either takes over the
 * connection of a like-named shared database or sets its own. The session's list is shared state:
 * the duplicate check and the search for a shared connection both walk it, so joining and leaving
 * must keep it exact. Values set while loading are only stored, and Loaded acts on them.
 */
#include "engine/kovrin_database.h"

#include <algorithm>
#include <exception>

#include "engine/engine_error.h"
#include "engine/kovrin_session.h"
#include "engine/text_helpers.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {

bool SameDatabaseName(const std::string& a, const std::string& b) {
  if (IsDirectoryName(a) || IsDirectoryName(b)) return a == b;
  return rtl::AsciiSameText(a, b);
}

TKovrinDatabase::TKovrinDatabase(db::TComponent* owner) : db::TComponent(owner) {
  TKovrinSession* session = dynamic_cast<TKovrinSession*>(owner);
  if (session == nullptr) session = &DefaultSession();
  session_name_ = session->SessionName();
  JoinSession(session);
  CompleteInsert();
}

TKovrinDatabase::~TKovrinDatabase() {
  // Marked before anything closes, so that code reached from a closing dataset sees Destroying()
  // as true; CheckDuplicateName, for one, then refuses to free this database a second time.
  MarkDestroying();
  try {
    Disconnect();
  } catch (...) {
    db::HandleApplicationException(std::current_exception());
  }
  datasets_.clear();
  LeaveSession();
}

void TKovrinDatabase::JoinSession(TKovrinSession* session) {
  session_ = session;
  session_->databases_.push_back(this);
}

void TKovrinDatabase::LeaveSession() {
  if (session_ == nullptr) return;
  auto& list = session_->databases_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) list.erase(it);
  session_ = nullptr;
}

void TKovrinDatabase::CheckInactive() const {
  if (Connected()) RaiseComponentError(kMsgDatabaseOpen);
}

std::string TKovrinDatabase::Directory() const {
  if (temporary_ && IsDirectoryName(database_name_)) return database_name_;
  return directory_;
}

void TKovrinDatabase::SetDirectory(const std::string& directory) {
  CheckInactive();
  directory_ = directory;
}

void TKovrinDatabase::SetDatabaseName(const std::string& name) {
  if (Loading()) {
    database_name_ = name;
    return;
  }
  if (name == database_name_) return;
  CheckInactive();
  if (!name.empty() && !temporary_ && IsDirectoryName(name)) {
    RaiseComponentError(kMsgInvalidDatabaseName, name);
  }
  CheckDuplicateName(name);
  database_name_ = name;
}

void TKovrinDatabase::CheckDuplicateName(const std::string& name) {
  if (name.empty() || session_ == nullptr) return;
  // The search ends before anything is freed: the destructor of the found database erases it from
  // this same list, which would invalidate a running loop.
  TKovrinDatabase* other = nullptr;
  for (TKovrinDatabase* db : session_->databases_) {
    if (db != this && (!db->database_name_.empty() || db->temporary_) &&
        SameDatabaseName(db->database_name_, name)) {
      other = db;
      break;
    }
  }
  if (other == nullptr) return;
  // Two shared databases may hold one name; Connect relies on this to find the partner whose
  // connection it takes over.
  if (handle_shared_ && other->handle_shared_) return;
  if (!other->temporary_ || other->ref_count_ > 0 || other->Destroying()) {
    RaiseComponentError(kMsgDuplicateDatabaseName, name);
  }
  // A temporary database nobody uses gives way to the component that
  // takes its name.
  if (!db::FreeComponent(other)) RaiseComponentError(kMsgDuplicateDatabaseName, name);
}

void TKovrinDatabase::SetSessionName(const std::string& name) {
  if (Loading()) {
    session_name_ = name;
    return;
  }
  // This check comes before the comparison, so even an unchanged name raises while connected;
  // SetDatabaseName compares first.
  CheckInactive();
  if (name == session_name_) return;
  session_name_ = name;
  // An unknown name is no error yet: the database stays in its present session, and Connect raises
  // if the name still has no session by then.
  ResolveSession(false);
}

void TKovrinDatabase::SetKeepConnection(bool value) {
  keep_connection_ = value;
  if (!value && ref_count_ == 0 && !Loading()) Disconnect();
}

void TKovrinDatabase::SetConnected(bool value) {
  if (Loading()) {
    streamed_connected_ = value;
    return;
  }
  if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

void TKovrinDatabase::ResolveSession(bool start) {
  TKovrinSessionList& list = Sessions();
  TKovrinSession* found = start ? &list.GetSession(session_name_) : list.FindSession(session_name_);
  if (found != nullptr && found != session_) {
    TKovrinSession* old = session_;
    LeaveSession();
    JoinSession(found);
    // The check walks the list of the current session, so the database must join the new one
    // first. A clash moves it back to the old session, if there was one, and passes the error on.
    try {
      CheckDuplicateName(database_name_);
    } catch (...) {
      LeaveSession();
      if (old != nullptr) JoinSession(old);
      throw;
    }
  }
  if (start && found != nullptr) found->SetActive(true);
}

void TKovrinDatabase::Connect() {
  if (Connected()) return;
  // The handler runs before the name is tested and while still disconnected, so it may supply the
  // database name itself.
  if (BeforeConnect) BeforeConnect(*this);
  if (database_name_.empty() && !temporary_) RaiseComponentError(kMsgDatabaseNameMissing);
  ResolveSession(true);
  if (handle_shared_) {
    for (TKovrinDatabase* other : session_->databases_) {
      if (other != this && other->handle_shared_ && other->Connected() &&
          SameDatabaseName(other->database_name_, database_name_)) {
        connection_ = other->connection_;
        return;
      }
    }
  }
  TSessionLock lock(*session_);
  connection_ = 1;
}

void TKovrinDatabase::Disconnect() {
  if (!Connected()) return;
  // A dataset closing here drops its reference; the session must not free
  // this database in the middle of the loop (see CloseDatabase).
  disconnecting_ = true;
  try {
    // A closing dataset removes itself and may take others with it, hence the bounds test. With
    // three datasets, if closing index 2 also removes index 1, the size is 1: index 1 is skipped
    // and index 0 is closed.
    for (std::size_t i = datasets_.size(); i-- > 0;) {
      if (i >= datasets_.size()) continue;
      datasets_[i]->Disconnect();
    }
  } catch (...) {
    // After a failed close the connection value stays, so the database still counts as connected
    // and Disconnect can be called again.
    disconnecting_ = false;
    throw;
  }
  disconnecting_ = false;
  connection_ = 0;
  ref_count_ = 0;
}

void TKovrinDatabase::AddDataSet(TKovrinDatabaseClient* dataset) {
  if (dataset == nullptr) return;
  if (std::find(datasets_.begin(), datasets_.end(), dataset) == datasets_.end()) {
    datasets_.push_back(dataset);
  }
}

void TKovrinDatabase::RemoveDataSet(TKovrinDatabaseClient* dataset) {
  auto it = std::find(datasets_.begin(), datasets_.end(), dataset);
  if (it != datasets_.end()) datasets_.erase(it);
}

void TKovrinDatabase::Loaded() {
  db::TComponent::Loaded();
  if (streamed_connected_) {
    SetConnected(true);
  } else {
    ResolveSession(false);
  }
}

void TKovrinDatabase::Notification(db::TComponent* component, db::TOperation operation) {
  db::TComponent::Notification(component, operation);
  // Only the pointer may be compared: the session is half destroyed.
  if (operation == db::TOperation::opRemove && component != nullptr &&
      component == static_cast<db::TComponent*>(session_) &&
      component != static_cast<db::TComponent*>(&DefaultSession())) {
    // With the pointer cleared, LeaveSession returns at once later on instead of reaching into the
    // list of a freed session.
    session_ = nullptr;
  }
}

}  // namespace vellora::engine
