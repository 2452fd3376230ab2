// The calendar's event table in SQLite, for the benchmark's comparison:
// same columns, an integer primary key and a "By Date" index on sortnum.
//
// Contract: opens (creating when asked) one database file in WAL or a
// rollback-journal mode with the chosen synchronous setting; each call is one autocommit statement.
// Several processes may open the same file. Who may call: bench/.
#pragma once

#include <memory>
#include <string>

#include "tools/harness/table_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vellora::harness {

class SqliteStore : public TableStore {
 public:
  // synchronous: "OFF" or "FULL"; journal: "WAL" or a rollback-journal
  // mode ("DELETE").
  SqliteStore(const std::string& path, bool create, const std::string& synchronous,
              const std::string& journal = "WAL");
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  std::string Name() const override {
    return journal_ == "WAL" ? "sqlite(" + sync_ + ")" : "sqlite journal(" + sync_ + ")";
  }
  std::int32_t Insert(const EventRow& row) override;
  bool FindById(std::int32_t id, EventRow* out) override;
  bool FindByDate(std::int32_t sortnum) override;
  std::size_t ScanRange(std::int32_t lo, std::int32_t hi) override;
  std::size_t ScanType(std::string_view type) override;
  bool ModifyTitle(std::int32_t id, std::string_view title) override;
  bool Delete(std::int32_t id) override;

 private:
  void Exec(const char* sql);
  sqlite3_stmt* Prepare(const char* sql);
  void Check(int rc, const char* what);

  sqlite3* db_ = nullptr;
  std::string sync_;
  std::string journal_;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* by_id_ = nullptr;
  sqlite3_stmt* by_date_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
  sqlite3_stmt* by_type_ = nullptr;
  sqlite3_stmt* modify_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
};

}  // namespace vellora::harness
