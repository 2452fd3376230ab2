#include "tools/harness/sqlite_store.h"

#include <sqlite3.h>

#include <stdexcept>

namespace vellora::harness {

namespace {

// FindById reads SELECT * by column position (title is 13, Note is 18), so a change in column
// order must be carried over there. IF NOT EXISTS lets an existing database be opened with create
// set.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS event ("
    " recnum INTEGER PRIMARY KEY AUTOINCREMENT, sortnum INTEGER NOT NULL,"
    " Type TEXT NOT NULL, Category INTEGER, EventDate REAL, DateStr TEXT,"
    " YearInt INTEGER, MonthInt INTEGER, DayStr TEXT, UseYear INTEGER, ShowTime INTEGER,"
    " Remind INTEGER, SpecialMonthly INTEGER, title TEXT, Evtfontstyle INTEGER,"
    " Evtfontsize INTEGER, Evtfontcolor INTEGER, Evtfontname TEXT, Note TEXT);"
    "CREATE INDEX IF NOT EXISTS by_date ON event(sortnum);";

// Empty text is stored as NULL, so an empty Type breaks its NOT NULL rule and the insert fails.
// SQLITE_STATIC makes no copy: the string must stay alive and unchanged until the statement has
// been stepped.
void BindText(sqlite3_stmt* s, int i, const std::string& text) {
  if (text.empty()) {
    sqlite3_bind_null(s, i);
  } else {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
}

// A NULL column comes back as an empty string, the counterpart of BindText.
std::string ColumnText(sqlite3_stmt* s, int i) {
  const auto* p = sqlite3_column_text(s, i);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p));
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, bool create, const std::string& synchronous,
                         const std::string& journal)
    : sync_(synchronous), journal_(journal) {
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails. Its message has to be copied before
    // the close, which ends the handle's life.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 30000);
  Exec(("PRAGMA journal_mode=" + journal).c_str());
  Exec(("PRAGMA synchronous=" + synchronous).c_str());
  // Must precede the Prepare calls, since a statement on a missing table does not compile. Without
  // create, the table has to exist already.
  if (create) Exec(kSchema);
  insert_ = Prepare(
      "INSERT INTO event (sortnum, Type, Category, EventDate, DateStr, YearInt, MonthInt,"
      " DayStr, UseYear, ShowTime, Remind, SpecialMonthly, title, Evtfontstyle, Evtfontsize,"
      " Evtfontcolor, Evtfontname, Note) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  by_id_ = Prepare("SELECT * FROM event WHERE recnum = ?");
  by_date_ = Prepare("SELECT recnum FROM event WHERE sortnum >= ? ORDER BY sortnum LIMIT 1");
  range_ =
      Prepare("SELECT recnum, title FROM event WHERE sortnum BETWEEN ? AND ? ORDER BY sortnum");
  by_type_ = Prepare("SELECT recnum, title FROM event WHERE Type = ?");
  modify_ = Prepare("UPDATE event SET title = ? WHERE recnum = ?");
  delete_ = Prepare("DELETE FROM event WHERE recnum = ?");
}

SqliteStore::~SqliteStore() {
  for (sqlite3_stmt* s : {insert_, by_id_, by_date_, range_, by_type_, modify_, delete_}) {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones. Finalizing a null pointer does nothing.
    sqlite3_finalize(s);
  }
  sqlite3_close(db_);
}

void SqliteStore::Check(int rc, const char* what) {
  // A step reports a row or its end with SQLITE_ROW or SQLITE_DONE, so these count as success
  // beside SQLITE_OK.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_));
  }
}

void SqliteStore::Exec(const char* sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // The message belongs to SQLite and is copied before it is freed.
    const std::string message = error != nullptr ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(std::string(sql) + ": " + message);
  }
}

sqlite3_stmt* SqliteStore::Prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  Check(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), sql);
  return s;
}

std::int32_t SqliteStore::Insert(const EventRow& r) {
  sqlite3_stmt* s = insert_;
  // A statement must be reset before it can be bound again. Old bindings survive a reset, but all
  // 18 are replaced here before the step, so no pointer from an earlier row is used.
  sqlite3_reset(s);
  sqlite3_bind_int(s, 1, r.sortnum);
  BindText(s, 2, r.type);
  sqlite3_bind_int(s, 3, r.category);
  sqlite3_bind_double(s, 4, r.event_date);
  BindText(s, 5, r.date_str);
  sqlite3_bind_int(s, 6, r.year);
  sqlite3_bind_int(s, 7, r.month);
  BindText(s, 8, r.day_str);
  sqlite3_bind_int(s, 9, r.use_year);
  sqlite3_bind_int(s, 10, r.show_time);
  sqlite3_bind_int(s, 11, r.remind);
  sqlite3_bind_int(s, 12, r.special_monthly);
  BindText(s, 13, r.title);
  sqlite3_bind_int(s, 14, r.font_style);
  sqlite3_bind_int(s, 15, r.font_size);
  sqlite3_bind_int(s, 16, r.font_color);
  BindText(s, 17, r.font_name);
  BindText(s, 18, r.memo);
  Check(sqlite3_step(s), "insert");
  // recnum is the INTEGER PRIMARY KEY and so the rowid itself; r.recnum is not bound.
  return static_cast<std::int32_t>(sqlite3_last_insert_rowid(db_));
}

bool SqliteStore::FindById(std::int32_t id, EventRow* out) {
  sqlite3_reset(by_id_);
  sqlite3_bind_int(by_id_, 1, id);
  const int rc = sqlite3_step(by_id_);
  Check(rc, "find by id");
  if (rc != SQLITE_ROW) return false;
  // Fills only the id, sortnum, type, title and memo; the other members of out keep what they
  // held.
  if (out != nullptr) {
    out->recnum = sqlite3_column_int(by_id_, 0);
    out->sortnum = sqlite3_column_int(by_id_, 1);
    out->type = ColumnText(by_id_, 2);
    out->title = ColumnText(by_id_, 13);
    out->memo = ColumnText(by_id_, 18);
  }
  // A statement left on a row keeps its read transaction open, and a later
  // write of this connection would then fail at once instead of waiting.
  sqlite3_reset(by_id_);
  return true;
}

bool SqliteStore::FindByDate(std::int32_t sortnum) {
  sqlite3_reset(by_date_);
  sqlite3_bind_int(by_date_, 1, sortnum);
  const int rc = sqlite3_step(by_date_);
  Check(rc, "find by date");
  // LIMIT 1 still leaves the statement on its row, so it is reset to end the read; rc keeps the
  // answer.
  sqlite3_reset(by_date_);
  return rc == SQLITE_ROW;
}

// Counts the rows with both bounds included. Stepping to the end also finishes the read, so no
// reset is needed after the loop.
std::size_t SqliteStore::ScanRange(std::int32_t lo, std::int32_t hi) {
  sqlite3_reset(range_);
  sqlite3_bind_int(range_, 1, lo);
  sqlite3_bind_int(range_, 2, hi);
  std::size_t n = 0;
  int rc;
  while ((rc = sqlite3_step(range_)) == SQLITE_ROW) ++n;
  Check(rc, "range");
  return n;
}

std::size_t SqliteStore::ScanType(std::string_view type) {
  sqlite3_reset(by_type_);
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
  sqlite3_bind_text(by_type_, 1, type.data(), static_cast<int>(type.size()), SQLITE_TRANSIENT);
  std::size_t n = 0;
  int rc;
  while ((rc = sqlite3_step(by_type_)) == SQLITE_ROW) ++n;
  Check(rc, "scan");
  return n;
}

bool SqliteStore::ModifyTitle(std::int32_t id, std::string_view title) {
  sqlite3_reset(modify_);
  sqlite3_bind_text(modify_, 1, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(modify_, 2, id);
  Check(sqlite3_step(modify_), "modify");
  // recnum is unique, so the count is 1 when the row exists, even if the title was already the
  // same, and 0 when it does not.
  return sqlite3_changes(db_) == 1;
}

bool SqliteStore::Delete(std::int32_t id) {
  sqlite3_reset(delete_);
  sqlite3_bind_int(delete_, 1, id);
  Check(sqlite3_step(delete_), "delete");
  // A missing id is not an error: the statement succeeds with no rows changed and the result is
  // false.
  return sqlite3_changes(db_) == 1;
}

}  // namespace vellora::harness
