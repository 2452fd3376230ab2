/*
 * Implements sessions as components that register themselves in one list and hold an engine
 * session while active. Work reaches the engine through MakeCurrent, called directly or by a
 * TSessionLock, which starts the session if needed and makes its engine session the current one.
 * The first session added carries the engine's own start and stop; others start the default one
 * before creating theirs. Databases are opened by name and counted by reference, and stopping a
 * session settles those still listed. Starts, stops and password calls share the list's recursive
 * lock, so they may nest.
 */
#include "engine/kovrin_session.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/engine_error.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {
namespace {

// Set while the one session list exists. Sessions made while the list is
// being built (the default session) and sessions outliving it at program
// exit reach it only through this pointer.
TKovrinSessionList* g_list = nullptr;

TPasswordDialogFunc& PasswordDialog() {
  static TPasswordDialogFunc dialog;
  return dialog;
}

// Calling Sessions() while its static is still under construction would re-enter that
// initialisation, which is undefined in C++. The default session registers itself at just that
// moment, so the pointer is tried first.
TKovrinSessionList& List() {
  return g_list != nullptr ? *g_list : Sessions();
}

// Runs as the argument of the base constructor, so a refusal is thrown before the new session
// belongs to the owner or the list, and there is nothing to undo.
db::TComponent* CheckSessionOwner(db::TComponent* owner) {
  if (owner == nullptr) return owner;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TKovrinSession*>(owner->Components(i));
    if (session != nullptr && session->AutoSessionName())
      RaiseComponentError(kMsgAutoSessionExists);
  }
  return owner;
}

constexpr std::size_t kMaxPasswordLength = 255;

}  // namespace

// ---------------------------------------------------------------- the list

TKovrinSessionList::TKovrinSessionList() {
  // The engine's state must outlive this list: the default session shuts
  // the engine down when the list frees it at program exit.
  (void)EngineInitialized();
  // Has to be set before the next line: the session's constructor calls List().Add, which would
  // otherwise go back into Sessions().
  g_list = this;
  default_session_ = std::make_unique<TKovrinSession>(nullptr);
  default_session_->SetSessionName("Default");
}

TKovrinSessionList::~TKovrinSessionList() {
  default_session_.reset();
  g_list = nullptr;
}

TKovrinSession* TKovrinSessionList::FindSession(std::string_view name) const {
  if (name.empty()) return default_session_.get();
  for (TKovrinSession* s : sessions_) {
    if (rtl::AsciiSameText(s->session_name_, name)) return s;
  }
  return nullptr;
}

TKovrinSession& TKovrinSessionList::GetSession(std::string_view name) const {
  TKovrinSession* s = FindSession(name);
  if (s == nullptr) RaiseComponentError(kMsgInvalidSessionName, name);
  return *s;
}

void TKovrinSessionList::Add(TKovrinSession* session) {
  sessions_.push_back(session);
  if (!first_added_) {
    first_added_ = true;
    session->first_session_ = true;
  }
}

void TKovrinSessionList::Remove(TKovrinSession* session) {
  auto it = std::find(sessions_.begin(), sessions_.end(), session);
  if (it != sessions_.end()) sessions_.erase(it);
}

// Reuses the lowest gap before growing: with 0 and 2 taken it returns 1, with 0 to 2 taken it
// appends and returns 3. Numbers double as positions in auto_numbers_, so entries are marked free
// and not erased.
int TKovrinSessionList::TakeAutoNumber() {
  std::lock_guard guard(lock_);
  auto it = std::find(auto_numbers_.begin(), auto_numbers_.end(), false);
  if (it == auto_numbers_.end()) {
    auto_numbers_.push_back(true);
    return static_cast<int>(auto_numbers_.size()) - 1;
  }
  *it = true;
  return static_cast<int>(it - auto_numbers_.begin());
}

void TKovrinSessionList::ReleaseAutoNumber(int number) {
  std::lock_guard guard(lock_);
  if (number >= 0 && static_cast<std::size_t>(number) < auto_numbers_.size()) {
    auto_numbers_[static_cast<std::size_t>(number)] = false;
  }
}

TKovrinSessionList& Sessions() {
  static TKovrinSessionList list;
  return list;
}

TKovrinSession& DefaultSession() {
  return Sessions().DefaultSession();
}

void SetPasswordDialog(TPasswordDialogFunc dialog) {
  PasswordDialog() = std::move(dialog);
}

bool ShowPasswordDialog(TKovrinSession& session) {
  const TPasswordDialogFunc& dialog = PasswordDialog();
  return dialog ? dialog(session) : false;
}

// ------------------------------------------------------------- the session

TKovrinSession::TKovrinSession(db::TComponent* owner) : db::TComponent(CheckSessionOwner(owner)) {
  List().Add(this);
  CompleteInsert();
}

TKovrinSession::~TKovrinSession() {
  MarkDestroying();
  // Stopped first, while the session is still listed and its databases still point to it. A
  // failure is reported here because an exception leaving a destructor ends the program.
  try {
    if (Active()) StopSession();
  } catch (...) {
    db::HandleApplicationException(std::current_exception());
  }
  if (g_list != nullptr) {
    if (auto_session_number_ >= 0) g_list->ReleaseAutoNumber(auto_session_number_);
    g_list->Remove(this);
  }
  // Databases this session does not own outlive it without a session; the
  // ones it owns are freed by the component base after this.
  for (TKovrinDatabase* db : databases_) db->session_ = nullptr;
  databases_.clear();
}

TFileSession* TKovrinSession::FileSession() const {
  if (first_session_ && file_session_ != StartupFileSession()) return nullptr;
  return file_session_;
}

// False for the default session during its own construction and destruction, when default_session_
// does not hold it. StopSession, which can run from the destructor, goes by first_session_
// instead.
bool TKovrinSession::IsDefault() const {
  return g_list != nullptr && g_list->default_session_.get() == this;
}

void TKovrinSession::SetActive(bool value) {
  if (Loading()) {
    streamed_active_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    StartSession();
  } else {
    StopSession();
  }
}

// The lock is recursive because starting another session starts the default one from inside this
// call. file_session_ is assigned only once the engine session exists, so a start that throws
// earlier leaves the session inactive.
void TKovrinSession::StartSession() {
  TKovrinSessionList& list = List();
  std::lock_guard guard(list.lock_);
  // Runs before the name check and while the session is still inactive, so a handler can still
  // supply a missing name.
  if (OnStartup) OnStartup(*this);
  if (session_name_.empty()) RaiseComponentError(kMsgSessionNameMissing);
  if (!IsDefault()) {
    TKovrinSession& first = list.DefaultSession();
    if (!first.Active()) first.StartSession();
  }
  if (first_session_) {
    EngineInit();
    file_session_ = StartupFileSession();
  } else {
    own_file_session_ = CreateFileSession();
    file_session_ = own_file_session_.get();
  }
  if (!private_dir_.empty()) file_session_->PrivateDir = private_dir_;
}

void TKovrinSession::StopSession() {
  std::lock_guard guard(List().lock_);
  // The disconnects below must work on this session's engine session and not on whichever was
  // current before.
  SetCurrentFileSession(file_session_);
  for (std::size_t i = databases_.size(); i-- > 0;) {
    // Handling one database may take others off the list too. With three entries, if handling
    // entry 2 leaves one, index 1 is skipped and index 0 is still handled.
    if (i >= databases_.size()) continue;
    TKovrinDatabase* db = databases_[i];
    if (db->temporary_ && Owns(db)) {
      (void)FreeOwned(db);  // owned, as just asked: it is freed
    } else {
      db->Disconnect();
    }
  }
  if (first_session_) {
    EngineShutdown();
  } else {
    TKovrinSession* first = g_list != nullptr ? g_list->default_session_.get() : nullptr;
    // The current pointer moves to the default session before this engine session is freed, so
    // that it does not stay on a freed object.
    SetCurrentFileSession(first != nullptr ? first->FileSession() : nullptr);
    FreeFileSession(own_file_session_);
  }
  file_session_ = nullptr;
}

void TKovrinSession::MakeCurrent() {
  if (!Active()) SetActive(true);
  SetCurrentFileSession(file_session_);
}

void TKovrinSession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  if (value) {
    if (Active()) RaiseComponentError(kMsgSessionActive);
    if (Owner() != nullptr) {
      for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        db::TComponent* c = Owner()->Components(i);
        if (c != this && dynamic_cast<TKovrinSession*>(c) != nullptr) {
          RaiseComponentError(kMsgAutoSessionExclusive);
        }
      }
    }
    auto_session_number_ = List().TakeAutoNumber();
    auto_session_name_ = true;
    AutoRename();
  } else {
    List().ReleaseAutoNumber(auto_session_number_);
    auto_session_number_ = -1;
    auto_session_name_ = false;
  }
}

// auto_naming_ lets SetSessionName past its ban on renaming auto-named sessions and is cleared on
// both ways out. A component named Main with number 0 gets the session name Main_1.
void TKovrinSession::AutoRename() {
  auto_naming_ = true;
  try {
    SetSessionName(Name() + "_" + std::to_string(auto_session_number_ + 1));
  } catch (...) {
    auto_naming_ = false;
    throw;
  }
  auto_naming_ = false;
  UpdateOwnerSessionNames();
}

void TKovrinSession::UpdateOwnerSessionNames() {
  db::TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    db::TComponent* c = owner->Components(i);
    if (auto* dataset = dynamic_cast<TKovrinDatabaseClient*>(c)) {
      if (!rtl::AsciiSameText(dataset->SessionName(), session_name_)) {
        dataset->SetSessionName(session_name_);
      }
    } else if (auto* db = dynamic_cast<TKovrinDatabase*>(c)) {
      if (!rtl::AsciiSameText(db->SessionName(), session_name_)) db->SetSessionName(session_name_);
    }
  }
}

void TKovrinSession::SetSessionName(const std::string& name) {
  if (auto_session_name_ && !auto_naming_) RaiseComponentError(kMsgAutoSessionActive);
  if (Active()) RaiseComponentError(kMsgSessionActive);
  // An empty name is not looked up, since FindSession would answer with the default session and
  // that would count as a duplicate. Setting the session's own name in another case passes,
  // because the search finds this session itself.
  if (!name.empty()) {
    TKovrinSession* other = List().FindSession(name);
    if (other != nullptr && other != this) RaiseComponentError(kMsgDuplicateSessionName, name);
  }
  session_name_ = name;
}

void TKovrinSession::SetNameValue(const std::string& name) {
  db::TComponent::SetNameValue(name);
  if (auto_session_name_) AutoRename();
}

void TKovrinSession::Loaded() {
  db::TComponent::Loaded();
  if (auto_session_name_) UpdateOwnerSessionNames();
  if (streamed_active_) SetActive(true);
}

void TKovrinSession::Notification(db::TComponent* component, db::TOperation operation) {
  db::TComponent::Notification(component, operation);
  if (!auto_session_name_ || operation != db::TOperation::opInsert || component == this) return;
  if (Owner() == nullptr || component->Owner() != Owner()) return;
  if (auto* dataset = dynamic_cast<TKovrinDatabaseClient*>(component)) {
    dataset->SetSessionName(session_name_);
  } else if (auto* db = dynamic_cast<TKovrinDatabase*>(component)) {
    db->SetSessionName(session_name_);
  }
}

std::string TKovrinSession::PrivateDir() const {
  return rtl::AsciiUpperCase(Active() ? FileSession()->PrivateDir : private_dir_);
}

void TKovrinSession::SetPrivateDir(const std::string& directory) {
  if (Active()) {
    // The engine is told first: if it refuses, the exception leaves private_dir_ with its old
    // value.
    TSessionLock lock(*this);
    engine::SetPrivateDir(directory);
  }
  private_dir_ = directory;
}

void TKovrinSession::LockSession() {
  if (lock_count_ == 0) {
    std::recursive_mutex& mutex = List().lock_;
    mutex.lock();
    // MakeCurrent may throw while starting the session. The TSessionLock being constructed then
    // never runs its destructor, so the mutex is released here, and lock_count_ is still 0 for the
    // next attempt.
    try {
      MakeCurrent();
    } catch (...) {
      mutex.unlock();
      throw;
    }
  }
  ++lock_count_;
}

void TKovrinSession::UnlockSession() {
  if (--lock_count_ == 0) List().lock_.unlock();
}

TSessionLock::TSessionLock(TKovrinSession& session) : session_(session) {
  session_.LockSession();
}

TSessionLock::~TSessionLock() {
  session_.UnlockSession();
}

void TKovrinSession::AddPassword(std::string_view password) {
  TSessionLock lock(*this);
  // RemovePassword cuts its text the same way, so a password longer than 255 bytes can still be
  // removed with the text it was added with.
  file_session_->AddPassword(rtl::Utf8Prefix(password, kMaxPasswordLength));
}

void TKovrinSession::RemovePassword(std::string_view password) {
  TSessionLock lock(*this);
  file_session_->RemovePassword(rtl::Utf8Prefix(password, kMaxPasswordLength));
}

void TKovrinSession::RemoveAllPasswords() {
  TSessionLock lock(*this);
  file_session_->RemoveAllPasswords();
}

bool TKovrinSession::GetPassword() {
  if (OnPassword) {
    bool go_on = false;
    OnPassword(*this, go_on);
    return go_on;
  }
  return ShowPasswordDialog(*this);
}

// ------------------------------------------------------------ databases

TKovrinDatabase* TKovrinSession::FindDatabase(const std::string& name,
                                              db::TComponent* owner) const {
  if (owner != nullptr) {
    for (TKovrinDatabase* db : databases_) {
      if (db->Owner() == owner && db->handle_shared_ &&
          SameDatabaseName(db->database_name_, name)) {
        return db;
      }
    }
  }
  for (TKovrinDatabase* db : databases_) {
    if ((!db->database_name_.empty() || db->temporary_) &&
        SameDatabaseName(db->database_name_, name)) {
      return db;
    }
  }
  return nullptr;
}

TKovrinDatabase* TKovrinSession::OpenDatabase(const std::string& name, db::TComponent* owner) {
  MakeCurrent();
  TKovrinDatabase* db = FindDatabase(name, owner);
  const bool made = db == nullptr;
  try {
    if (made) {
      db = db::MakeOwned<TKovrinDatabase>(*this);
      db->temporary_ = true;
      db->SetDatabaseName(name);
      db->keep_connection_ = keep_connections_;
    }
    // Connecting comes before the count goes up, so a failed open leaves ref_count_ as it was.
    // Only a database made in this call is freed on failure; one found in the list stays there.
    db->Connect();
  } catch (...) {
    // A temporary database that could not connect is of no use to anyone.
    // Made here, so this session owns it and frees it.
    if (made && db != nullptr) (void)FreeOwned(db);
    throw;
  }
  ++db->ref_count_;
  return db;
}

// With two references the first call only lowers the count to 1; the second reaches 0 and
// disconnects or frees, unless keep_connection_ is set. A kept temporary database stays listed,
// where the next OpenDatabase finds it by name, until the session stops.
void TKovrinSession::CloseDatabase(TKovrinDatabase* database) {
  if (database == nullptr) return;
  if (database->ref_count_ > 0) --database->ref_count_;
  if (database->ref_count_ != 0 || database->keep_connection_) return;
  if (!database->temporary_) {
    database->Disconnect();
  } else if (!database->Destroying() && !database->disconnecting_) {
    if (!db::FreeComponent(database)) database->Disconnect();
  }
}

}  // namespace vellora::engine
