/*
 * Keeps field and index definitions in vectors of separately allocated objects, so a reference
 * handed out by Add stays good while the vector grows. Searches are linear in insertion order, and
 * names compare through SameName. Index lookups split both the wanted list and each stored list
 * with SplitFieldNames and compare them name by name, so blanks and empty items make no
 * difference.
 */
#include "platform/db/field_defs.h"

#include "platform/db/database_error.h"
#include "platform/db/db_messages.h"

namespace vellora::db {

namespace {

// Bytes outside A to Z pass unchanged, so the non-ASCII parts of UTF-8 names must match exactly,
// whatever the locale.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Order counts: A;B does not equal B;A.
bool SameNameList(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameName(a[i], b[i])) return false;
  return true;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> out;
  while (true) {
    // For the last item at is npos, and substr then takes the whole rest. "A; B;;" yields A and B,
    // as the two empty items after B are dropped.
    const auto at = names.find(';');
    const std::string_view item = Trim(names.substr(0, at));
    if (!item.empty()) out.emplace_back(item);
    if (at == std::string_view::npos) break;
    names.remove_prefix(at + 1);
  }
  return out;
}

void TFieldDefs::Clear() {
  items_.clear();
}

TFieldDef& TFieldDefs::Add(TFieldDef def) {
  // Runs before numbering and storing, so a refused duplicate leaves the collection unchanged.
  if (IndexOf(def.Name) >= 0) DatabaseErrorFmt(kSDuplicateFieldName, def.Name);
  // With two definitions held, the third gets number 3; a nonzero number is kept as given.
  if (def.FieldNo == 0) def.FieldNo = Count() + 1;
  items_.push_back(std::make_unique<TFieldDef>(std::move(def)));
  return *items_.back();
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  TFieldDef def;
  def.Name = name;
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  return Add(std::move(def));
}

TFieldDef& TFieldDefs::operator[](int i) {
  if (i < 0 || i >= Count()) throw EDatabaseError(kSFieldIndexError);
  return *items_[static_cast<std::size_t>(i)];
}

const TFieldDef& TFieldDefs::operator[](int i) const {
  if (i < 0 || i >= Count()) throw EDatabaseError(kSFieldIndexError);
  return *items_[static_cast<std::size_t>(i)];
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameName(items_[i]->Name, name)) return static_cast<int>(i);
  return -1;
}

TFieldDef& TFieldDefs::Find(std::string_view name) {
  const int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(kSFieldNotFound, std::string(name));
  return *items_[static_cast<std::size_t>(i)];
}

void TIndexDefs::Clear() {
  items_.clear();
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  // Repeated names are accepted here, unlike in TFieldDefs::Add; IndexOf then answers the first.
  items_.push_back(std::make_unique<TIndexDef>(TIndexDef{name, fields, options}));
  return *items_.back();
}

void TIndexDefs::Assign(const TIndexDefs& other) {
  // Without this, clearing would destroy the source before it is copied.
  if (&other == this) return;
  items_.clear();
  for (const auto& d : other.items_) items_.push_back(std::make_unique<TIndexDef>(*d));
}

TIndexDef& TIndexDefs::operator[](int i) {
  if (i < 0 || i >= Count()) throw EDatabaseError(kSFieldIndexError);
  return *items_[static_cast<std::size_t>(i)];
}

const TIndexDef& TIndexDefs::operator[](int i) const {
  if (i < 0 || i >= Count()) throw EDatabaseError(kSFieldIndexError);
  return *items_[static_cast<std::size_t>(i)];
}

int TIndexDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameName(items_[i]->Name, name)) return static_cast<int>(i);
  return -1;
}

TIndexDef& TIndexDefs::Find(std::string_view name) {
  const int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(kSIndexNotFound, std::string(name));
  return *items_[static_cast<std::size_t>(i)];
}

const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields,
                                               bool case_insensitive) const {
  const auto wanted = SplitFieldNames(fields);
  // An empty list would otherwise count as a prefix of any index.
  if (wanted.empty()) return nullptr;
  for (const auto& d : items_) {
    const auto have = SplitFieldNames(d->Fields);
    // Also keeps the iterator range below within have.
    if (have.size() < wanted.size()) continue;
    // Compares only the leading names: wanted A;B accepts an index on A;B;C, but not one on A;C;B.
    if (!SameNameList(std::vector<std::string>(
                          have.begin(), have.begin() + static_cast<std::ptrdiff_t>(wanted.size())),
                      wanted))
      continue;
    // A mismatch only skips this index; a later one on the same fields may still fit.
    if (d->Options.Contains(TIndexOption::ixCaseInsensitive) != case_insensitive) continue;
    return d.get();
  }
  return nullptr;
}

const TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) const {
  const auto wanted = SplitFieldNames(fields);
  // Needs equal length, not just a prefix: A does not find an index on A;B.
  for (const auto& d : items_)
    if (SameNameList(SplitFieldNames(d->Fields), wanted)) return *d;
  DatabaseErrorFmt(kSNoIndexForFields, std::string(fields));
}

}  // namespace vellora::db
