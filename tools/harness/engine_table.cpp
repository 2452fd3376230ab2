/*
 * Turns EventRow values into engine record buffers and back, and runs inserts, searches, changes
 * and deletes on one open TDataFile. Fill and Read hold the mapping between a row and its fields,
 * and the other methods build on them. The handle carries state between calls: a search selects an
 * index and leaves a current record, and ModifyCurrent, DeleteCurrent and IncrementCurrent then
 * act on that record. A successful Find or FindDate therefore has to come before them, with no
 * other repositioning in between.
 */
#include "tools/harness/engine_table.h"

#include "engine/engine_error.h"
#include "engine/session.h"

namespace vellora::harness {

namespace rv = engine::record_values;
using engine::TFieldDesc;

namespace {

// Milliseconds since 0001-01-01 of a TDateTime.
double StoredDateTime(double date_time) {
  // 693594 is the day number of 1899-12-30, day zero of a TDateTime, when 0001-01-01 counts as day
  // 1. A date_time of 0.5 (noon that day) gives 693594.5 days times 86400000 ms.
  return (date_time + 693594.0) * 86400000.0;
}
// Exact reverse of the steps in StoredDateTime, so both must change together; the result can
// differ from the original by floating-point rounding.
double FromStoredDateTime(double ms) {
  return ms / 86400000.0 - 693594.0;
}

}  // namespace

// If Open throws, the destructor body does not run, but the unique_ptr still destroys the
// TDataFile.
EngineTable::EngineTable(const std::string& path, const EngineOpenOptions& options)
    : options_(options), file_(std::make_unique<engine::TDataFile>()), fields_(EventFields()) {
  if (!engine::EngineInitialized()) engine::EngineInit();
  file_->SetFileName(path);
  file_->SetExclusive(options.exclusive);
  file_->SetStrictChangeDetection(options.strict);
  file_->SetForceBufferFlush(options.force_flush);
  file_->Open();
}

EngineTable::~EngineTable() {
  // An exception leaving a destructor would end the process, so an error from Close stops here.
  try {
    file_->Close();
  } catch (...) {
    // Closing reports through the engine's own checks; a harness that needs
    // to know closes explicitly by destroying File() state first.
  }
}

std::vector<std::uint8_t> EngineTable::NewBuffer() const {
  return std::vector<std::uint8_t>(file_->RecordBufferSize(), 0);
}

// Leaves recnum and Note alone: the engine's record functions deal with the id and WriteMemo with
// the memo. Field numbers start at 1 and the vector at 0, hence the "- 1" on each.
void EngineTable::Fill(const EventRow& r, std::vector<std::uint8_t>& b) const {
  const auto& f = fields_;
  rv::PutInt32(b, f[kSortnum - 1], r.sortnum);
  rv::PutString(b, f[kType - 1], r.type);
  rv::PutInt16(b, f[kCategory - 1], r.category);
  rv::PutDouble(b, f[kEventDate - 1], StoredDateTime(r.event_date));
  rv::PutString(b, f[kDateStr - 1], r.date_str);
  rv::PutInt16(b, f[kYearInt - 1], r.year);
  rv::PutInt16(b, f[kMonthInt - 1], r.month);
  rv::PutString(b, f[kDayStr - 1], r.day_str);
  rv::PutBoolean(b, f[kUseYear - 1], r.use_year);
  rv::PutBoolean(b, f[kShowTime - 1], r.show_time);
  rv::PutBoolean(b, f[kRemind - 1], r.remind);
  rv::PutBoolean(b, f[kSpecialMonthly - 1], r.special_monthly);
  rv::PutString(b, f[kTitle - 1], r.title);
  rv::PutInt16(b, f[kFontStyle - 1], r.font_style);
  rv::PutInt16(b, f[kFontSize - 1], r.font_size);
  rv::PutInt32(b, f[kFontColor - 1], r.font_color);
  rv::PutString(b, f[kFontName - 1], r.font_name);
}

EventRow EngineTable::Read(std::vector<std::uint8_t>& b, bool with_memo) {
  const auto& f = fields_;
  EventRow r;
  r.recnum = engine::RecordLogicalId(b);
  r.sortnum = rv::GetInt32(b, f[kSortnum - 1]);
  r.type = rv::GetString(b, f[kType - 1]);
  r.category = rv::GetInt16(b, f[kCategory - 1]);
  r.event_date = FromStoredDateTime(rv::GetDouble(b, f[kEventDate - 1]));
  r.date_str = rv::GetString(b, f[kDateStr - 1]);
  r.year = rv::GetInt16(b, f[kYearInt - 1]);
  r.month = rv::GetInt16(b, f[kMonthInt - 1]);
  r.day_str = rv::GetString(b, f[kDayStr - 1]);
  r.use_year = rv::GetInt16(b, f[kUseYear - 1]) != 0;
  r.show_time = rv::GetInt16(b, f[kShowTime - 1]) != 0;
  r.remind = rv::GetInt16(b, f[kRemind - 1]) != 0;
  r.special_monthly = rv::GetInt16(b, f[kSpecialMonthly - 1]) != 0;
  r.title = rv::GetString(b, f[kTitle - 1]);
  r.font_style = rv::GetInt16(b, f[kFontStyle - 1]);
  r.font_size = rv::GetInt16(b, f[kFontSize - 1]);
  r.font_color = rv::GetInt32(b, f[kFontColor - 1]);
  r.font_name = rv::GetString(b, f[kFontName - 1]);
  // A null note leaves r.memo empty, the same value Insert takes to mean no memo.
  if (with_memo && !rv::IsNull(b, f[kNote - 1])) {
    engine::CheckEngineError(file_->OpenBlob(1, kNote, engine::TBlobOpenMode::ReadOnly, b));
    std::uint32_t size = 0;
    engine::CheckEngineError(file_->GetBlobSize(1, kNote, size, b));
    r.memo.assign(size, '\0');
    std::uint32_t got = 0;
    engine::CheckEngineError(file_->ReadBlob(
        1, kNote, 0, {reinterpret_cast<std::uint8_t*>(r.memo.data()), size}, got, b));
    engine::CheckEngineError(file_->CloseBlob(1, kNote, b));
    // The string was sized from the blob's reported length; cutting it to the bytes really read
    // keeps padding zeros out of the memo.
    r.memo.resize(got);
  }
  return r;
}

std::string EngineTable::TypeOf(const std::vector<std::uint8_t>& b) const {
  return rv::GetString(b, fields_[kType - 1]);
}

// Leaves the blob open on success: the caller must store the record with the same buffer first and
// close the blob afterwards, as Insert and ModifyCurrent do.
void EngineTable::WriteMemo(const std::string& memo, std::vector<std::uint8_t>& b) {
  engine::CheckEngineError(file_->OpenBlob(1, kNote, engine::TBlobOpenMode::ReadWrite, b));
  // Emptying the blob first keeps an old tail from surviving: 40 new bytes over a 100-byte memo
  // would otherwise leave 60 old ones behind. An empty memo stops after this step.
  engine::CheckEngineError(file_->TruncateBlob(1, kNote, 0, b));
  if (!memo.empty()) {
    engine::CheckEngineError(file_->WriteBlob(
        1, kNote, 0, {reinterpret_cast<const std::uint8_t*>(memo.data()), memo.size()}, b));
  }
}

std::int32_t EngineTable::Insert(const EventRow& row) {
  std::vector<std::uint8_t> b = NewBuffer();
  file_->InitRecord(b);
  Fill(row, b);
  if (!row.memo.empty()) WriteMemo(row.memo, b);
  try {
    file_->InsertRecord(b, true);
  } catch (...) {
    // The result of this close is dropped so that the caller sees the insert's own error.
    if (!row.memo.empty()) (void)file_->CloseBlob(1, kNote, b);
    throw;
  }
  if (!row.memo.empty()) engine::CheckEngineError(file_->CloseBlob(1, kNote, b));
  // The id is read from the buffer after InsertRecord; row.recnum is ignored.
  return engine::RecordLogicalId(b);
}

// Both branches leave their index selected, so a later Scan follows that index until another is
// chosen.
bool EngineTable::Find(std::int32_t id, std::int32_t sortnum, EventRow* out) {
  std::vector<std::uint8_t> key = NewBuffer();
  engine::SetRecordLogicalId(key, id);
  rv::PutInt32(key, fields_[kSortnum - 1], sortnum);
  std::vector<std::uint8_t> b = NewBuffer();
  if (!options_.no_primary_key) {
    file_->SelectIndex("");
    if (!file_->FindKey(false, key, b, 0, false, 0)) return false;
  } else {
    // A key search on an index that is not unique matches the key fields
    // only, never the id that ends its keys: find the first row of the
    // day, then step through the day's rows (in id order) to this one.
    file_->SelectIndex("By Date");
    if (!file_->FindKey(false, key, b, 0, false, 1)) return false;
    // The walk ends at the wanted id, at a failed read or at the first row of another day. For id
    // 7 on 20240305 it gives up on reaching a 20240306 row.
    while (engine::RecordLogicalId(b) != id) {
      if (file_->ReadNext(b) != 0 || rv::GetInt32(b, fields_[kSortnum - 1]) != sortnum) {
        return false;
      }
    }
  }
  if (out != nullptr) *out = Read(b, true);
  return true;
}

bool EngineTable::FindDate(std::int32_t sortnum) {
  file_->SelectIndex("By Date");
  std::vector<std::uint8_t> key = NewBuffer();
  rv::PutInt32(key, fields_[kSortnum - 1], sortnum);
  std::vector<std::uint8_t> b = NewBuffer();
  // The nearest record lands on the date or after it, found or not: the
  // read of the record there answers.
  (void)file_->FindKey(false, key, b, 0, true, 1);
  // Reads without asking for a lock; past the last date there is no record to read and the answer
  // is false.
  return file_->ReadCurrent(b, false) == 0;
}

void EngineTable::ModifyCurrent(const EventRow& row, bool with_memo) {
  std::vector<std::uint8_t> b = NewBuffer();
  // The read takes the lock and fetches the stored record, so fields that Fill does not set keep
  // their present values.
  engine::CheckEngineError(file_->ReadCurrent(b, true));
  Fill(row, b);
  if (with_memo) WriteMemo(row.memo, b);
  try {
    file_->ModifyRecord(b, true, true);
  } catch (...) {
    if (with_memo) (void)file_->CloseBlob(1, kNote, b);
    // A failed ModifyRecord would otherwise leave the lock from ReadCurrent held and block other
    // users of the row.
    file_->UnlockAllRecords();
    throw;
  }
  if (with_memo) engine::CheckEngineError(file_->CloseBlob(1, kNote, b));
}

void EngineTable::DeleteCurrent() {
  file_->DeleteRecord(true);
}

std::int32_t EngineTable::IncrementCurrent() {
  std::vector<std::uint8_t> b = NewBuffer();
  // Reading under the lock is what makes the count reliable: two processes that both read 5
  // without it would both write 6, and one step would be lost.
  engine::CheckEngineError(file_->ReadCurrent(b, true));
  const std::int32_t value = rv::GetInt32(b, fields_[kFontColor - 1]) + 1;
  rv::PutInt32(b, fields_[kFontColor - 1], value);
  try {
    file_->ModifyRecord(b, true, true);
  } catch (...) {
    file_->UnlockAllRecords();
    throw;
  }
  return value;
}

// Selects "By Date" before setting the range, since the bounds fill in only the sortnum field.
// MonthOf supplies suitable bounds for a month.
void EngineTable::SetDateRange(std::int32_t lo, std::int32_t hi) {
  file_->SelectIndex("By Date");
  std::vector<std::uint8_t> start = NewBuffer();
  std::vector<std::uint8_t> end = NewBuffer();
  rv::PutInt32(start, fields_[kSortnum - 1], lo);
  rv::PutInt32(end, fields_[kSortnum - 1], hi);
  file_->SetRange(false, start, 1, end, 1);
}

}  // namespace vellora::harness
