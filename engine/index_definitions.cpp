// Index definitions at table creation, and the index side of repair:
// resetting the file, mending descriptors. Part of TIndexFile.

#include <algorithm>
#include <string>

#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "engine/index_file.h"
#include "engine/text_helpers.h"

namespace vellora::engine {

namespace {

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

}  // namespace

std::uint8_t TIndexFile::CheckedFieldCount(const TIndexDescriptor& d) const {
  if (d.FieldCount > kMaxKeyFields) RaiseEngineError(kErrIndexLimits, FileName());
  return d.FieldCount;
}

std::uint32_t TIndexFile::ComputeKeySize(int slot, const TIndexDescriptor& d, bool raise) const {
  const std::string index_name = slot == 0 ? "Primary" : d.Name;
  std::uint32_t size = 0;
  for (int i = 0; i < d.FieldCount && i < kMaxKeyFields; ++i) {
    const auto field = table_.Field(d.FieldNumbers[i]);
    if (!field) {
      if (raise)
        RaiseEngineError(kErrInvalidIndexField, FileName(), std::to_string(d.FieldNumbers[i]),
                         index_name);
      return 0;
    }
    if (field->Type == kFldBlob) {
      if (raise) RaiseEngineError(kErrInvalidIndexFieldType, FileName(), {}, index_name);
      return 0;
    }
    size += field->PhysicalSize + 1u;
  }
  if (slot > 0 && d.Unique == 0) size += 4;
  // The limit holds for the whole key, record id suffix included; a
  // secondary key must have a field part.
  const bool ok = size <= kMaxKeySize && (d.FieldCount > 0 || slot == 0) &&
                  (size > 0 || (slot == 0 && d.FieldCount == 0));
  if (!ok && raise) RaiseEngineError(kErrInvalidKeySize, FileName(), {}, index_name);
  return size;
}

void TIndexFile::DefinePrimaryIndex(const TIndexDescriptor& d) {
  TreeChanged();
  RequireExclusive();
  if (header_.Slots[0].KeySize > 0) RaiseEngineError(kErrPrimaryIndexExists, FileName());
  CheckedFieldCount(d);
  if (d.FieldCount == 0) {
    header_.NoPrimaryKey = 1;
    ClearDescriptor(0);
    MarkHeaderChanged();
    return;
  }
  const std::uint32_t size = ComputeKeySize(0, d, true);
  TIndexDescriptor& slot = header_.Slots[0];
  const std::uint32_t free_head = slot.FreeHead;
  slot = TIndexDescriptor{};
  slot.KeySize = static_cast<std::uint16_t>(size);
  slot.Descending = d.Descending;
  slot.CaseInsensitive = d.CaseInsensitive;
  slot.Unique = d.Unique;
  slot.Compression = d.Compression <= 3 ? d.Compression : 0;
  slot.FieldCount = d.FieldCount;
  slot.FieldNumbers = d.FieldNumbers;
  slot.FieldDescending = d.FieldDescending;
  slot.FreeHead = free_head;
  header_.NoPrimaryKey = 0;
  MarkHeaderChanged();
}

void TIndexFile::AddIndexDesc(const TIndexDescriptor& d) {
  TreeChanged();
  RequireExclusive();
  if (header_.SecondaryCount >= kMaxSecondaryIndexes) RaiseEngineError(kErrIndexLimits, FileName());
  CheckedFieldCount(d);
  if (d.Name.empty()) RaiseEngineError(kErrIndexNameMissing, FileName());
  // A longer name would be cut into another name; it is refused instead.
  if (!IsLetter(static_cast<unsigned char>(UpperAscii(d.Name)[0])) ||
      d.Name.size() > kMaxIndexNameLength)
    RaiseEngineError(kErrInvalidIndexName, FileName(), {}, d.Name);
  for (int s = 1; s <= header_.SecondaryCount; ++s)
    if (UpperAscii(header_.Slots[s].Name) == UpperAscii(d.Name))
      RaiseEngineError(kErrIndexExists, FileName(), {}, d.Name);
  const int slot_no = header_.SecondaryCount + 1;
  const std::uint32_t size = ComputeKeySize(slot_no, d, true);
  TIndexDescriptor& slot = header_.Slots[slot_no];
  const std::uint32_t free_head = slot.FreeHead;
  slot = TIndexDescriptor{};
  slot.Name = d.Name;
  slot.KeySize = static_cast<std::uint16_t>(size);
  slot.Descending = d.Descending;
  slot.CaseInsensitive = d.CaseInsensitive;
  slot.Unique = d.Unique;
  slot.Compression = d.Compression <= 3 ? d.Compression : 0;
  slot.FieldCount = d.FieldCount;
  slot.FieldNumbers = d.FieldNumbers;
  slot.FieldDescending = d.FieldDescending;
  slot.FreeHead = free_head;
  header_.SecondaryCount = static_cast<std::uint8_t>(slot_no);
  MarkHeaderChanged();
}

void TIndexFile::ClearDescriptor(std::uint8_t slot) {
  TreeChanged();
  RequireExclusive();
  TIndexDescriptor& d = header_.Slots.at(slot);
  const std::uint32_t free_head = d.FreeHead;
  d = TIndexDescriptor{};
  d.FreeHead = free_head;
  MarkHeaderChanged();
}

void TIndexFile::InitHeader(bool keep_range) {
  TreeChanged();
  // Nothing of the old file may be written back over the reset.
  InvalidatePages();
  storage_.Truncate(kIndexHeaderSize);
  header_.Version = kIndexFileVersion;
  header_.EndPosition = kIndexHeaderSize;
  header_.RecordCount = 0;
  for (int s = 0; s < kSlotCount; ++s) {
    if (!SlotInUse(header_, s)) continue;
    header_.Slots[s].Root = 0;
    header_.Slots[s].FreeHead = 0;
  }
  MarkHeaderChanged();
  if (!keep_range) range_active_ = false;
  range_first_ = range_last_ = 0;
  SetNoCurrent();
  FreeFilterBitmaps();
}

bool TIndexFile::SlotUsable(std::uint8_t slot) const {
  if (!SlotInUse(header_, slot) || unusable_[slot]) return false;
  if (slot == 0 && NoPrimaryKey()) return false;
  const std::uint16_t k = header_.Slots[slot].KeySize;
  return k >= 1 && k <= kMaxKeySize;
}

bool TIndexFile::HoldsDefinition(int slot) const {
  const TIndexDescriptor& d = header_.Slots[slot];
  if (d.Name.empty() || d.KeySize == 0 || d.KeySize > kMaxKeySize || d.FieldCount == 0 ||
      d.FieldCount > kMaxKeyFields)
    return false;
  for (int i = 0; i < d.FieldCount; ++i) {
    if (!table_.Field(d.FieldNumbers[i])) return false;
  }
  return true;
}

bool TIndexFile::SettleDefinitionCount(std::uint32_t& trees, std::uint32_t& defined) {
  // Indexes are never removed from a table, so the slots a header defines
  // run from 1 without a gap, and every slot past them is empty.
  int held = 0;
  while (held < kMaxSecondaryIndexes && HoldsDefinition(held + 1)) ++held;
  auto empty = [&](int slot) {
    const TIndexDescriptor& d = header_.Slots[slot];
    return d.Name.empty() && d.KeySize == 0 && d.FieldCount == 0 && d.Root == 0;
  };
  bool past_empty = true;
  for (int s = held + 1; s <= header_.SecondaryCount; ++s) past_empty &= empty(s);
  if (held != header_.SecondaryCount && (held > header_.SecondaryCount || past_empty)) {
    table_.RepairLog("Invalid secondary index count " + std::to_string(header_.SecondaryCount) +
                     " in index file header for " + std::to_string(held) +
                     " index definitions, error fixed");
    for (int s = header_.SecondaryCount + 1; s <= held; ++s) {
      // Their trees are rebuilt; what the positions named is not trusted.
      header_.Slots[s].Root = 0;
      header_.Slots[s].FreeHead = 0;
    }
    header_.SecondaryCount = static_cast<std::uint8_t>(held);
    MarkHeaderChanged();
  }
  // The no-primary-key flag over a whole primary definition whose stored
  // key size is the one its fields give: the flag is the damaged part, and
  // trusting it would drop the table's primary index.
  const TIndexDescriptor& primary = header_.Slots[0];
  if (NoPrimaryKey() && primary.FieldCount > 0 && primary.FieldCount <= kMaxKeyFields &&
      primary.FieldNumbers[primary.FieldCount - 1] != 0 &&
      (primary.FieldCount == kMaxKeyFields || primary.FieldNumbers[primary.FieldCount] == 0) &&
      primary.KeySize == ComputeKeySize(0, primary, false) && primary.KeySize > 0) {
    table_.RepairLog(
        "No primary key flag in index file header over a whole primary index definition, error "
        "fixed - primary index kept");
    header_.NoPrimaryKey = 0;
    primary_restored_ = true;
    MarkHeaderChanged();
  }
  // A header whose version or end position is gone (a zeroed sector) may
  // have lost definitions with them: the trees in the file tell.
  const std::uint64_t size = storage_.Size();
  const bool damaged = header_.Version != kIndexFileVersion ||
                       (header_.EndPosition == kIndexHeaderSize && size > kIndexHeaderSize);
  defined = static_cast<std::uint32_t>(header_.SecondaryCount) + (NoPrimaryKey() ? 0u : 2u);
  trees = 0;
  if (!damaged) return true;
  std::vector<std::uint8_t> img(kIndexPageSize);
  const std::uint64_t end = std::min<std::uint64_t>(size, kMaxEndPosition);
  for (std::uint64_t pos = kIndexHeaderSize; pos + kIndexPageSize <= end; pos += kIndexPageSize) {
    if (storage_.ReadAt(pos, img) < kIndexPageSize) break;
    Scramble(img);
    const TPageImage p = DecodePageHeader(img);
    if (IsRootKind(p.Kind) && p.StoredCount > 0) ++trees;
  }
  return trees <= defined;
}

void TIndexFile::RepairIndexHeader() {
  TreeChanged();
  mended_ = {};
  // A primary index kept against the flag is not confirmed unique.
  mended_[0] = primary_restored_;
  primary_restored_ = false;
  const bool no_primary = NoPrimaryKey();
  for (int s = 0; s <= header_.SecondaryCount; ++s) {
    TIndexDescriptor& d = header_.Slots[s];
    const bool primary = s == 0;
    auto where = [&] {
      return primary ? std::string(" in primary index") : " in secondary index " + d.Name;
    };
    auto which = [&] {
      return primary ? std::string(" for primary index") : " for secondary index " + d.Name;
    };
    // A table without primary key has no key fields in slot 0, and a normal
    // open refuses a slot 0 that has some: keeping them would leave a table
    // that verifies clean and still cannot be opened. Trusting them instead
    // would give the table a primary key again and delete every record
    // whose key then collides, so they go.
    if (primary && no_primary) {
      if (d.KeySize != 0)
        table_.RepairLog("Invalid key size of " + std::to_string(d.KeySize) + which() +
                         ", error fixed");
      ClearDescriptor(0);
      unusable_[s] = false;
      continue;
    }
    // 0. Flags are 0 or 1; another value is damage, read as set.
    for (std::uint8_t* flag : {&d.Descending, &d.CaseInsensitive, &d.Unique}) {
      if (*flag <= 1) continue;
      table_.RepairLog("Invalid flag " + std::to_string(*flag) + which() + ", error fixed");
      *flag = 1;
      MarkHeaderChanged();
    }
    for (std::uint8_t& flag : d.FieldDescending) {
      if (flag <= 1) continue;
      table_.RepairLog("Invalid field order flag " + std::to_string(flag) + which() +
                       ", error fixed");
      flag = 1;
      MarkHeaderChanged();
    }
    // Field numbers past the stored field count, where that count and the
    // stored key size agree on the fields before them, are stray bytes:
    // taking them in would move the index onto other fields.
    const int stored_count = primary && no_primary ? 0 : d.FieldCount;
    if (stored_count >= 1 && stored_count < kMaxKeyFields && d.KeySize != 0) {
      TIndexDescriptor counted = d;
      std::fill(counted.FieldNumbers.begin() + stored_count, counted.FieldNumbers.end(), 0);
      bool whole = true;
      for (int i = 0; i < stored_count; ++i) whole &= counted.FieldNumbers[i] != 0;
      if (whole && counted.FieldNumbers != d.FieldNumbers &&
          ComputeKeySize(s, counted, false) == d.KeySize) {
        for (int i = stored_count; i < kMaxKeyFields; ++i) {
          if (d.FieldNumbers[i] == 0) continue;
          table_.RepairLog("Invalid field number " + std::to_string(d.FieldNumbers[i]) +
                           " past the field count" + where() +
                           ", error fixed - field number cleared");
        }
        d.FieldNumbers = counted.FieldNumbers;
        std::fill(d.FieldDescending.begin() + stored_count, d.FieldDescending.end(), 0);
        MarkHeaderChanged();
      }
    }
    // 1. Fields: drop numbers the table does not have.
    bool fields_removed = false;
    std::uint32_t size = 0;
    int kept = 0;
    while (kept < kMaxKeyFields && d.FieldNumbers[kept] != 0) {
      const auto field = table_.Field(d.FieldNumbers[kept]);
      if (field && field->Type != kFldBlob) {
        size += field->PhysicalSize + 1u;
        ++kept;
        continue;
      }
      if (primary && no_primary) break;
      table_.RepairLog("Invalid field number " + std::to_string(d.FieldNumbers[kept]) + where() +
                       ", field removed");
      std::copy(d.FieldNumbers.begin() + kept + 1, d.FieldNumbers.end(),
                d.FieldNumbers.begin() + kept);
      std::copy(d.FieldDescending.begin() + kept + 1, d.FieldDescending.end(),
                d.FieldDescending.begin() + kept);
      d.FieldNumbers.back() = 0;
      d.FieldDescending.back() = 0;
      fields_removed = true;
    }
    // A field number zeroed inside the stored count, unless the key size
    // agrees with the fields before it (then the count is the damage):
    // that key field is lost, and the index without it would be another.
    const std::uint32_t walked_size = size + (primary || d.Unique != 0 ? 0u : 4u);
    if (kept < stored_count && !fields_removed && walked_size != d.KeySize) {
      table_.RepairLog("Invalid field number 0" + where() + ", field removed");
      fields_removed = true;
    }
    // A unique flag over a stored size that carries the record id suffix:
    // the index was not unique, and trusting the flag would delete every
    // record whose key repeats.
    if (!primary && d.Unique != 0 && size > 0 && d.KeySize == size + 4) {
      table_.RepairLog("Unique flag of secondary index " + d.Name +
                       " disagrees with its key size, error fixed - unique flag removed");
      d.Unique = 0;
      mended_[s] = true;
    } else if (!primary && d.Unique == 0 && size > 0 && d.KeySize == size &&
               size + 4 <= kMaxKeySize && !fields_removed) {
      // The other way round: a stored size without the suffix is the size
      // of a unique index whose flag went. The flag comes back, and the
      // index's uniqueness counts as unconfirmed, so a collision stops the
      // repair.
      table_.RepairLog("Unique flag of secondary index " + d.Name +
                       " disagrees with its key size, error fixed - unique flag restored");
      d.Unique = 1;
      mended_[s] = true;
    }
    const bool suffix = !primary && d.Unique == 0;
    const std::uint32_t full = size + (suffix ? 4 : 0);
    // 2. Sizes that cannot be used (the limit includes the suffix).
    const bool size_bad = full > kMaxKeySize || (size == 0 && (!primary || !no_primary));
    if (size_bad && !(primary && no_primary))
      table_.RepairLog("Invalid key size of " + std::to_string(full) + which() +
                       ", error not fixed");
    // 3. Names.
    if (primary) {
      d.Name.clear();
    } else {
      const std::string upper = UpperAscii(d.Name);
      // A leading underscore is repair's own mark; it is not added twice.
      if (d.Name.empty() || (!IsLetter(static_cast<unsigned char>(upper[0])) && upper[0] != '_')) {
        d.Name = ("_" + d.Name).substr(0, kMaxIndexNameLength);
        table_.RepairLog("Invalid index name for secondary index " + d.Name +
                         ", error fixed - added underscore");
      }
      auto taken = [&](const std::string& name) {
        for (int o = 1; o <= header_.SecondaryCount; ++o)
          if (o != s && UpperAscii(header_.Slots[o].Name) == UpperAscii(name)) return true;
        return false;
      };
      // Only the later of two equal names changes; until it is unique.
      bool earlier_equal = false;
      for (int o = 1; o < s; ++o)
        if (UpperAscii(header_.Slots[o].Name) == UpperAscii(d.Name)) earlier_equal = true;
      if (earlier_equal) {
        std::string name = d.Name;
        for (int tries = 0; taken(name); ++tries) {
          std::string next = ("_" + name).substr(0, kMaxIndexNameLength);
          if (next == name || tries > 64) {
            // A full-length name of underscores cannot grow; number it.
            const std::string n = std::to_string(tries);
            next = name.substr(0, kMaxIndexNameLength - n.size()) + n;
          }
          name = next;
        }
        d.Name = name;
        table_.RepairLog("Duplicate index name for secondary index " + d.Name +
                         ", error fixed - added underscore");
      }
    }
    // 4. Stored key size.
    if (fields_removed || size_bad) mended_[s] = true;
    if (!size_bad && d.KeySize != full) {
      mended_[s] = true;
      table_.RepairLog("Invalid key size of " + std::to_string(d.KeySize) + which() +
                       ", error fixed");
      d.KeySize = static_cast<std::uint16_t>(full);
    }
    // 5. Field count.
    d.FieldCount = static_cast<std::uint8_t>(kept);
    if (d.Compression > 3) d.Compression = 0;
    // A changed or unfixable definition could make records collide that
    // did not; the index stays empty rather than lose records, and a
    // normal open refuses the file until the index is defined again.
    if ((size_bad || fields_removed) && !(primary && no_primary)) {
      if (fields_removed && !size_bad)
        table_.RepairLog("Index keys not rebuilt" + which() + ", error not fixed");
      d.KeySize = 0;
      d.Root = 0;
      unusable_[s] = true;
    } else {
      unusable_[s] = false;
    }
  }
  // 6. The system index, rewritten whole.
  TIndexDescriptor& sys = header_.Slots[kSystemSlot];
  const std::uint32_t root = sys.Root;
  const std::uint32_t free_head = sys.FreeHead;
  sys = SystemIndexDescriptor();
  sys.Root = root;
  sys.FreeHead = free_head;
  InvalidatePages();
  if (current_ != kPhysicalOrder && !SlotUsable(current_)) current_ = kPhysicalOrder;
  MarkHeaderChanged();
}

}  // namespace vellora::engine
