// Keys from records: the byte form of each key field, per-field
// descending parts, the record id suffix and the system index key; and
// the per-record step of a rebuild. Part of TIndexFile.

#include <algorithm>
#include <cstring>

#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "engine/index_file.h"
#include "engine/key_bytes.h"
#include "engine/key_forms.h"

namespace vellora::engine {

namespace {

// An autoincrement field is the record id itself: no null byte.
constexpr std::uint16_t kAutoIncrementOffset = 5;

// Copying rather than casting lets p be unaligned. It must have sizeof(T) readable bytes, so
// BuildKeyInto checks the field size before each call.
template <class T>
T ReadLE(const std::uint8_t* p) {
  T v{};
  std::memcpy(&v, p, sizeof v);  // the host is little-endian, as the files are
  return v;
}

template <std::size_t N>
void Put(std::uint8_t* out, const std::array<std::uint8_t, N>& form) {
  std::copy(form.begin(), form.end(), out);
}

}  // namespace

// The deleted flag leads, so in byte order the entries of live records come before those of
// deleted ones.
std::vector<std::uint8_t> TIndexFile::SystemKey(bool deleted, std::int32_t logical_id) {
  std::vector<std::uint8_t> key(kSystemKeySize);
  key[0] = deleted ? 1 : 0;
  Put(&key[1], IntegerToKey(logical_id));
  return key;
}

std::vector<std::uint8_t> TIndexFile::BuildKey(std::uint8_t slot,
                                               std::span<const std::uint8_t> record) const {
  std::vector<std::uint8_t> key;
  BuildKeyInto(slot, record, key);
  return key;
}

// Replaces whatever key held, so a caller can reuse one buffer. Outside the system slot, each
// field gives a marker byte and a value padded to its full size, and the record id follows if the
// shape has a suffix. A 4-byte integer and a 10-byte string with suffix give 5 + 11 + 4 = 20
// bytes.
void TIndexFile::BuildKeyInto(std::uint8_t slot, std::span<const std::uint8_t> record,
                              std::vector<std::uint8_t>& key) const {
  if (record.size() < kRecordHeaderSize) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
  if (slot == kSystemSlot) {
    key = SystemKey(record[0] != 0, RecordLogicalId(record));
    return;
  }
  const TKeyShape shape = ShapeOf(slot);
  const TIndexDescriptor& d = header_.Slots[slot];
  key.clear();
  key.reserve(shape.KeySize);
  for (int i = 0; i < d.FieldCount && i < kMaxKeyFields; ++i) {
    const auto field = table_.Field(d.FieldNumbers[i]);
    if (!field) RaiseEngineError(kErrHeaderCorrupt, DamageFileName());
    const std::size_t size = field->PhysicalSize;
    const bool autoinc = field->Offset == kAutoIncrementOffset;
    // An ordinary field at offset 20 has its marker at 20 and its value from 21. The autoincrement
    // field has no marker, so its value is read from kRecordIdOffset.
    const std::size_t value_at = autoinc ? kRecordIdOffset : std::size_t{field->Offset} + 1;
    // Must pass before v is formed: a damaged offset or size would otherwise send the reads below
    // past the record.
    if (field->Offset < kAutoIncrementOffset || value_at + size > record.size() ||
        (autoinc && size != 4))
      RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
    const std::uint8_t* v = &record[value_at];
    const std::size_t start = key.size();
    key.push_back(autoinc ? 1 : (record[field->Offset] != 0 ? 1 : 0));
    // This may move the buffer, so out is taken afterwards. The zero fill pads short strings.
    key.resize(start + 1 + size, 0);
    std::uint8_t* out = &key[start + 1];
    switch (field->Type) {
      case kFldString: {
        // Bytes behind the first zero are left out, so leftovers there cannot make equal strings
        // differ. Without a zero the whole field counts.
        const std::size_t len = std::find(v, v + size, 0) - v;
        std::copy(v, v + len, out);
        if (d.CaseInsensitive != 0)
          for (std::size_t j = 0; j < len; ++j)
            if (out[j] >= 'a' && out[j] <= 'z') out[j] = static_cast<std::uint8_t>(out[j] - 32);
        break;
      }
      case kFldDate:
      case kFldInteger:
      case kFldTime:
        if (size != 4) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
        Put(out, IntegerToKey(ReadLE<std::int32_t>(v)));
        break;
      case kFldSmallInt:
        if (size != 2) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
        Put(out, SmallIntToKey(ReadLE<std::int16_t>(v)));
        break;
      case kFldBoolean:
      case kFldWord:
        if (size != 2) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
        Put(out, WordToKey(ReadLE<std::uint16_t>(v)));
        break;
      case kFldFloat:
      case kFldDateTime:
        if (size != 8) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
        Put(out, FloatToKey(ReadLE<double>(v)));
        break;
      case kFldBcd:
        if (size != 8) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
        Put(out, Int64ToKey(ReadLE<std::int64_t>(v)));
        break;
      default:
        std::copy(v, v + size, out);
        break;
    }
    // A descending field in an ascending index sorts by its complement;
    // a string keeps its terminating zero.
    if (d.Descending == 0 && d.FieldDescending[i] != 0) {
      // The marker is inverted with the value, which moves 0 markers behind the 1s. For an 11-byte
      // string n is 1 + 11 - 1 = 11 of 12 bytes; for a 4-byte integer it is all 5.
      const std::size_t n = 1 + size - (field->Type == kFldString && size > 0 ? 1 : 0);
      InvertBytes(std::span(&key[start], n));
    }
  }
  if (shape.Suffix) {
    // Appended after the inversions, so a descending field leaves the id's form unchanged.
    const auto id = IntegerToKey(RecordLogicalId(record));
    key.insert(key.end(), id.begin(), id.end());
  }
  // The table's fields must give the stored key size.
  if (key.size() != shape.KeySize) RaiseEngineError(kErrHeaderCorrupt, DamageFileName());
}

// Builds and tests all keys before inserting one, so a record that collides in a unique slot
// leaves nothing in the primary or secondary trees. Such a record returns false; a deleted one
// skips those trees and returns true.
bool TIndexFile::RebuildRecordKeys(std::span<const std::uint8_t> record, std::uint32_t physical) {
  if (record.size() < kRecordHeaderSize) RaiseEngineError(kErrRecordBuffersCorrupt, FileName());
  const bool deleted = record[0] != 0;
  bool keep = true;
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> keys;
  if (!deleted) {
    for (int s = 0; s <= header_.SecondaryCount; ++s) {
      const auto slot = static_cast<std::uint8_t>(s);
      if (!SlotUsable(slot)) continue;
      keys.emplace_back(slot, BuildKey(slot, record));
      const bool unique = slot == 0 || header_.Slots[slot].Unique != 0;
      if (unique && KeyExists(slot, keys.back().second)) keep = false;
    }
    if (keep)
      for (const auto& [slot, key] : keys) InsertKey(slot, key, physical);
  }
  // A rejected record is entered as deleted, so the system index still accounts for it.
  if (!NoPrimaryKey())
    InsertKey(kSystemSlot, SystemKey(deleted || !keep, RecordLogicalId(record)), physical);
  return keep;
}

}  // namespace vellora::engine
