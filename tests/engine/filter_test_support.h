// A table held in memory for filter tests: records in the physical layout,
// fields by name (ASCII letters compare ignoring case), an index file over
// byte storage, and a count of the records fetched (a filter answered by
// an index fetches none).
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_file_format.h"
#include "engine/expr_node.h"
#include "engine/index_file.h"
#include "platform/rtl/text_encoding.h"
#include "tests/engine/index_test_support.h"

namespace vellora::engine::testing {

struct TColumn {
  std::string Name;
  std::uint8_t Type = kFldInteger;
  std::uint8_t Size = 4;  // physical size
  std::uint8_t Decimals = 0;
};

// One field value: nullopt is null, otherwise the stored bytes.
using TCell = std::optional<std::vector<std::uint8_t>>;

template <typename T>
std::vector<std::uint8_t> Stored(T v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);  // little-endian host, as the files
  return b;
}
inline std::vector<std::uint8_t> StoredText(std::string_view s, std::size_t size) {
  std::vector<std::uint8_t> b(size, 0);
  std::memcpy(b.data(), s.data(), std::min(s.size(), size - 1));
  return b;
}

class TMemRecordTable : public TFakeIndexTable {
 public:
  std::vector<TColumn> Columns;
  std::vector<std::vector<std::uint8_t>> Records;  // physical n at n - 1
  std::uint64_t Fetches = 0;
  // Called before each fetch; answering true makes that fetch report an
  // absorbed change (the fetch then returns false).
  std::function<bool(std::uint32_t)> OnFetch;

  void SetColumns(std::vector<TColumn> columns) {
    Columns = std::move(columns);
    Fields.clear();
    std::uint16_t offset = kRecordHeaderSize;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
      Fields[static_cast<int>(i + 1)] = TIndexFieldInfo{Columns[i].Type, Columns[i].Size, offset};
      offset = static_cast<std::uint16_t>(offset + 1 + Columns[i].Size);
    }
    record_size_ = offset;
  }
  std::size_t RecordSize() const { return record_size_; }

  std::vector<std::uint8_t> MakeRecord(std::int32_t id, const std::vector<TCell>& cells) const {
    std::vector<std::uint8_t> r(record_size_, 0);
    SetRecordLogicalId(r, id);
    for (std::size_t i = 0; i < cells.size() && i < Columns.size(); ++i) {
      const std::uint16_t at = Fields.at(static_cast<int>(i + 1)).Offset;
      if (!cells[i]) continue;
      r[at] = 1;
      std::memcpy(&r[at + 1u], cells[i]->data(),
                  std::min<std::size_t>(cells[i]->size(), Columns[i].Size));
    }
    return r;
  }

  bool FetchRecord(std::uint32_t n, std::vector<std::uint8_t>& record) override {
    ++Fetches;
    if (OnFetch && OnFetch(n)) return false;
    record = Records.at(n - 1);
    return true;
  }
  bool FindFieldByName(std::string_view name, TExprFieldInfo& info) const override {
    for (std::size_t i = 0; i < Columns.size(); ++i) {
      if (rtl::AsciiCompareText(Columns[i].Name, name) != 0) continue;
      info = {static_cast<std::uint16_t>(i + 1), Columns[i].Type, Columns[i].Size,
              Columns[i].Decimals};
      return true;
    }
    return false;
  }

 private:
  std::uint16_t record_size_ = kRecordHeaderSize;
};

// An index description for TFilterTable: the leading field, options.
struct TIndexSpec {
  std::string Name;  // empty: the primary index
  std::vector<std::uint16_t> Fields;
  bool Unique = false;
  bool CaseInsensitive = false;
  bool Descending = false;
};

// A table with its index file kept as the data file keeps it: every live
// record's keys in every index, every record in the system index.
class TFilterTable {
 public:
  TMemIndexStorage Storage;
  TMemRecordTable Table;
  std::unique_ptr<TIndexFile> File;
  std::int32_t NextId = 1;

  // primary: the primary index's fields (empty: no primary key).
  TFilterTable(std::vector<TColumn> columns, const std::vector<std::uint16_t>& primary,
               const std::vector<TIndexSpec>& secondary = {}) {
    Table.SetColumns(std::move(columns));
    File = std::make_unique<TIndexFile>(Table, Storage);
    File->CreateFile();
    TIndexDescriptor p = Descriptor("", primary, 1, 0);
    File->DefinePrimaryIndex(p);
    for (const TIndexSpec& s : secondary) {
      TIndexDescriptor d = Descriptor(s.Name, s.Fields, s.Unique ? 1 : 0, 0);
      d.CaseInsensitive = s.CaseInsensitive ? 1 : 0;
      d.Descending = s.Descending ? 1 : 0;
      if (s.Descending) d.FieldDescending.fill(1);
      File->AddIndexDesc(d);
    }
    File->WriteHeader(true);
    File->OpenFile();
  }

  // Appends a live record; answers its physical number.
  std::uint32_t Append(const std::vector<TCell>& cells, std::optional<std::int32_t> id = {}) {
    const std::int32_t logical = id ? *id : NextId++;
    Table.Records.push_back(Table.MakeRecord(logical, cells));
    const auto n = static_cast<std::uint32_t>(Table.Records.size());
    Table.Physical = n;
    const auto& r = Table.Records.back();
    for (int s = 0; s <= File->SecondaryCount(); ++s) {
      const auto slot = static_cast<std::uint8_t>(s);
      if (File->SlotUsable(slot)) File->InsertKey(slot, File->BuildKey(slot, r), n);
    }
    if (!File->NoPrimaryKey())
      File->InsertKey(kSystemSlot, TIndexFile::SystemKey(false, logical), n);
    File->IncrementRecordCount();
    return n;
  }

  void Delete(std::uint32_t n) {
    auto& r = Table.Records.at(n - 1);
    for (int s = 0; s <= File->SecondaryCount(); ++s) {
      const auto slot = static_cast<std::uint8_t>(s);
      if (File->SlotUsable(slot)) File->DeleteKey(slot, File->BuildKey(slot, r));
    }
    if (!File->NoPrimaryKey())
      File->ReplaceKey(kSystemSlot, TIndexFile::SystemKey(false, RecordLogicalId(r)),
                       TIndexFile::SystemKey(true, RecordLogicalId(r)), n);
    SetRecordDeletedFlag(r, 1);
    File->DecrementRecordCount();
  }

  void Modify(std::uint32_t n, const std::vector<TCell>& cells) {
    auto& r = Table.Records.at(n - 1);
    const auto fresh = Table.MakeRecord(RecordLogicalId(r), cells);
    for (int s = 0; s <= File->SecondaryCount(); ++s) {
      const auto slot = static_cast<std::uint8_t>(s);
      if (File->SlotUsable(slot))
        File->ReplaceKey(slot, File->BuildKey(slot, r), File->BuildKey(slot, fresh), n);
    }
    r = fresh;
  }
};

// Trees by hand.
inline TExprTree FieldNode(const TMemRecordTable& t, std::uint16_t n) {
  auto f = std::make_unique<TExprNode>();
  f->Kind = kExprField;
  f->Operator = kOpField;
  f->FieldNumber = n;
  f->FieldName = t.Columns.at(n - 1u).Name;
  f->DataType = t.Columns.at(n - 1u).Type;
  f->Size = t.Columns.at(n - 1u).Size;
  f->Scale = t.Columns.at(n - 1u).Decimals;
  return f;
}
inline TExprTree ConstNode(std::uint8_t type, const TCell& value) {
  auto c = std::make_unique<TExprNode>();
  c->Kind = kExprConst;
  c->Operator = kOpConst;
  c->DataType = type;
  if (!value) {
    c->Null = 1;
  } else {
    std::memcpy(c->Value.data(), value->data(), std::min<std::size_t>(value->size(), kMaxExprText));
    c->Size = static_cast<std::uint8_t>(std::min<std::size_t>(value->size(), 255));
  }
  return c;
}
inline TExprTree Node(std::uint32_t kind, std::uint32_t op, TExprTree left, TExprTree right = {}) {
  auto n = std::make_unique<TExprNode>();
  n->Kind = kind;
  n->Operator = op;
  n->Left = std::move(left);
  n->Right = std::move(right);
  return n;
}

}  // namespace vellora::engine::testing
