// Keys built from records, their order, and the per-record rebuild step.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/data_file_format.h"
#include "engine/index_verify.h"
#include "tests/engine/index_test_support.h"

// Cases name only the values they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vellora::engine::testing {
namespace {

// A table: 1 autoincrement, 2 string(10), 3 integer, 4 float, 5 small
// integer, 6 boolean, 7 BCD, 8 date-time.
struct TKeys {
  TFakeIndexTable table;
  TMemIndexStorage storage;
  // Must stay after table and storage: it is constructed from references to them, and members are
  // initialized in declaration order.
  TIndexFile file{table, storage};
  static constexpr std::size_t kRecordSize = 9 + 12 + 5 + 9 + 3 + 3 + 9 + 9;

  TKeys() {
    table.Fields[1] = {kFldInteger, 4, 5};
    table.Fields[2] = {kFldString, 11, 9};
    table.Fields[3] = {kFldInteger, 4, 21};
    table.Fields[4] = {kFldFloat, 8, 26};
    table.Fields[5] = {kFldSmallInt, 2, 35};
    table.Fields[6] = {kFldBoolean, 2, 38};
    table.Fields[7] = {kFldBcd, 8, 41};
    table.Fields[8] = {kFldDateTime, 8, 50};
    file.CreateFile();
  }

  struct TValues {
    std::int32_t id = 1;
    const char* text = nullptr;  // nullptr: null
    std::optional<std::int32_t> integer;
    std::optional<double> real;
    std::optional<std::int16_t> small;
    bool deleted = false;
  };
  // Builds the raw record that BuildKey reads. Bytes not set stay zero, so a value left out has
  // flag 0 and reads as null. Fields 2 to 8 have their flag at the offset given in the constructor
  // and the value one byte later: the integer has its flag at 21 and its value at 22 to 25. Field
  // 1 has no flag byte; its value fills 5 to 8 and the next field starts at 9.
  static std::vector<std::uint8_t> Record(const TValues& v) {
    std::vector<std::uint8_t> r(kRecordSize, 0);
    r[0] = v.deleted ? 1 : 0;
    std::memcpy(&r[5], &v.id, 4);
    if (v.text != nullptr) {
      r[9] = 1;
      // Copies no terminator; the zeroed buffer supplies it as long as the text has at most 10
      // characters.
      std::memcpy(&r[10], v.text, std::strlen(v.text));
    }
    if (v.integer) r[21] = 1, std::memcpy(&r[22], &*v.integer, 4);
    if (v.real) r[26] = 1, std::memcpy(&r[27], &*v.real, 8);
    if (v.small) r[35] = 1, std::memcpy(&r[36], &*v.small, 2);
    return r;
  }
};

// Keys are compared as bytes, so BuildKey has to reshape the values. Copied as they lie in a
// little-endian record, -5 would be FB FF FF FF and sort after 3, which is 03 00 00 00. The
// secondary indexes are unique, so no record id suffix takes part in the comparison.
TEST(IndexKeys, FieldFormsSortLikeTheirValues) {
  TKeys t;
  t.file.DefinePrimaryIndex(Descriptor("", {1}, 1, 0));
  t.file.AddIndexDesc(Descriptor("Int", {3}, 1, 0));
  t.file.AddIndexDesc(Descriptor("Real", {4}, 1, 0));
  t.file.AddIndexDesc(Descriptor("Small", {5}, 1, 0));
  struct TCase {
    const char* what;
    std::uint8_t slot;
    TKeys::TValues low, high;
  };
  const std::vector<TCase> cases = {
      {"null before a value", 1, {.integer = std::nullopt}, {.integer = INT32_MIN}},
      {"negative before positive integer", 1, {.integer = -5}, {.integer = 3}},
      {"integers", 1, {.integer = 2}, {.integer = 300}},
      {"negative floats", 2, {.real = -2.5}, {.real = -0.5}},
      {"negative before positive float", 2, {.real = -0.5}, {.real = 0.25}},
      {"null before negative float", 2, {.real = std::nullopt}, {.real = -1e300}},
      {"small integers", 3, {.small = -300}, {.small = 2}},
      {"record ids", 0, {.id = 7}, {.id = 70000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = t.file.BuildKey(c.slot, TKeys::Record(c.low));
    const auto b = t.file.BuildKey(c.slot, TKeys::Record(c.high));
    EXPECT_LT(CompareIndexKeys(a, b, a.size(), false), 0);
  }
  // The two zeros are equal as values but differ in the sign bit, so the key must drop that
  // difference or a search for one would miss the other.
  EXPECT_EQ(t.file.BuildKey(2, TKeys::Record({.real = -0.0})),
            t.file.BuildKey(2, TKeys::Record({.real = 0.0})));
}

TEST(IndexKeys, StringsCaseAndDescendingFields) {
  TKeys t;
  t.file.DefinePrimaryIndex(Descriptor("", {1}, 1, 0));
  auto ci = Descriptor("Ci", {2}, 1, 0);
  ci.CaseInsensitive = 1;
  t.file.AddIndexDesc(ci);
  auto desc = Descriptor("Desc", {2, 3}, 1, 0);
  // The subscript is the position within the index, not the field number: this inverts field 2 and
  // leaves field 3 ascending.
  desc.FieldDescending[0] = 1;
  t.file.AddIndexDesc(desc);
  auto whole = Descriptor("Whole", {2}, 1, 0);
  whole.Descending = 1;
  whole.FieldDescending[0] = 1;
  t.file.AddIndexDesc(whole);

  // Only the ASCII letters are raised to upper case; the byte E9 passes through unchanged.
  const auto ci_key = t.file.BuildKey(1, TKeys::Record({.text = "abc\xe9z"}));
  EXPECT_EQ(std::vector<std::uint8_t>(ci_key.begin(), ci_key.begin() + 7),
            (std::vector<std::uint8_t>{1, 'A', 'B', 'C', 0xE9, 'Z', 0}));
  const auto k = t.file.BuildKey(2, TKeys::Record({.text = "ab", .integer = 1}));
  ASSERT_EQ(k.size(), 12u + 5u);
  // Inverting covers the null marker too: 1 becomes FE, so nulls sort after values in a descending
  // field.
  EXPECT_EQ(k[0], 0xFE);
  EXPECT_EQ(k[1], static_cast<std::uint8_t>(~'a'));
  EXPECT_EQ(k[11], 0) << "the terminator stays zero";
  EXPECT_EQ(k[12], 1) << "the ascending field that follows is plain";
  // A descending index compares in reverse instead of inverting.
  const auto w = t.file.BuildKey(3, TKeys::Record({.text = "ab"}));
  EXPECT_EQ(w[1], 'a');
  // Only the 12 bytes of the string part are compared. At byte 2 the inverted 'b' is 9D and the
  // inverted 'a' is 9E, so "ab" comes before "aa".
  EXPECT_LT(CompareIndexKeys(k, t.file.BuildKey(2, TKeys::Record({.text = "aa", .integer = 1})), 12,
                             false),
            0);
}

TEST(IndexKeys, EqualValuesInNonUniqueIndexDifferBySuffixAndBothAreFound) {
  TKeys t;
  t.file.DefinePrimaryIndex(Descriptor("", {1}, 1, 0));
  t.file.AddIndexDesc(Descriptor("Text", {2}, 0, 0));
  const auto r1 = TKeys::Record({.id = 1, .text = "same"});
  const auto r2 = TKeys::Record({.id = 2, .text = "same"});
  const auto r3 = TKeys::Record({.id = 3, .text = "other"});
  ASSERT_NE(t.file.BuildKey(1, r1), t.file.BuildKey(1, r2));
  for (std::uint32_t n = 1; n <= 3; ++n)
    EXPECT_TRUE(
        t.file.RebuildRecordKeys(std::vector<std::vector<std::uint8_t>>{r1, r2, r3}[n - 1], n));
  t.file.SetRecordCount(3);
  t.file.SelectIndexNumber(1);
  const auto probe = t.file.BuildKey(1, r1);
  // Leaving out the four suffix bytes searches by text alone. The index order is other (3), same
  // (1), same (2), so the search must stop at the first of the equal entries and one step forward
  // reaches record 2.
  ASSERT_TRUE(t.file.FindKey(probe, probe.size() - 4, false));
  EXPECT_EQ(t.file.CurrentRecord(), 1u);
  t.file.MoveBy(1);
  EXPECT_EQ(t.file.CurrentRecord(), 2u);
  EXPECT_EQ(t.file.KeyTotal(kSystemSlot), 3u);
}

TEST(IndexKeys, RebuildDeletesOnlyForSoundUniqueIndexes) {
  TKeys t;
  t.file.DefinePrimaryIndex(Descriptor("", {1}, 1, 0));
  t.file.AddIndexDesc(Descriptor("Text", {2}, 1, 0));  // unique
  const auto a = TKeys::Record({.id = 1, .text = "x"});
  const auto b = TKeys::Record({.id = 2, .text = "x"});
  const auto gone = TKeys::Record({.id = 3, .text = "y", .deleted = true});
  EXPECT_TRUE(t.file.RebuildRecordKeys(a, 1));
  // Record 2 has a new primary key, but its text repeats record 1's. The refusal must leave no key
  // in any ordinary index, and the record is entered in the system index as deleted instead.
  EXPECT_FALSE(t.file.RebuildRecordKeys(b, 2)) << "a duplicate in a sound unique index";
  // A record already marked deleted is no conflict: the answer is true, and only the system index
  // gets an entry.
  EXPECT_TRUE(t.file.RebuildRecordKeys(gone, 3));
  EXPECT_EQ(t.file.KeyTotal(0), 1u) << "nothing of the refused record went in";
  EXPECT_TRUE(t.file.KeyExists(kSystemSlot, TIndexFile::SystemKey(true, 2)));
  EXPECT_TRUE(t.file.KeyExists(kSystemSlot, TIndexFile::SystemKey(true, 3)));
  // One entry per record whatever its outcome: record 1 accepted, record 2 refused, record 3
  // already deleted.
  EXPECT_EQ(t.file.KeyTotal(kSystemSlot), 3u);

  // The same records when repair had to change the unique index: it takes
  // no keys and no record is deleted because of it.
  TKeys r;
  r.file.DefinePrimaryIndex(Descriptor("", {1}, 1, 0));
  r.file.AddIndexDesc(Descriptor("Text", {2, 3}, 1, 0));
  r.file.WriteHeader(false);
  TIndexHeader h = DecodeIndexHeader(r.storage.Bytes, THeaderCheck::Strict, "x");
  // The table has no field 77, so RepairIndexHeader has to alter this index. The header was
  // written out first because the edit is made directly on the stored bytes.
  h.Slots[1].FieldNumbers[1] = 77;
  EncodeIndexHeader(h, r.storage.Bytes);
  r.table.Repair = true;
  r.file.OpenFile();
  r.file.InitHeader();
  r.file.RepairIndexHeader();
  EXPECT_TRUE(r.file.RebuildRecordKeys(a, 1));
  // Both records have the text "x", yet the second is accepted because the altered index no longer
  // decides about duplicates. The primary index then holds both.
  EXPECT_TRUE(r.file.RebuildRecordKeys(b, 2));
  EXPECT_EQ(r.file.KeyTotal(0), 2u);
}

TEST(IndexKeys, RecordsThatDoNotFitTheFieldsAreErrors) {
  TKeys t;
  t.file.DefinePrimaryIndex(Descriptor("", {3}, 1, 0));
  // Field 3 needs bytes 21 to 25. A record of 8 bytes ends before its flag, and one of 24 has the
  // flag but only half of the value, so both the start and the end of a field must be checked.
  EXPECT_EQ(EngineCode([&] { t.file.BuildKey(0, std::vector<std::uint8_t>(8, 0)); }),
            kErrRecordBuffersCorrupt);
  EXPECT_EQ(EngineCode([&] { t.file.BuildKey(0, std::vector<std::uint8_t>(24, 0)); }),
            kErrRecordBuffersCorrupt);
  // The index was defined with a key of 1 + 4 = 5 bytes; the field would now supply only 1 + 2 =
  // 3.
  t.table.Fields[3].PhysicalSize = 2;  // the table no longer matches the key size
  EXPECT_EQ(EngineCode([&] { t.file.BuildKey(0, TKeys::Record({})); }), kErrRecordBuffersCorrupt);
}

}  // namespace
}  // namespace vellora::engine::testing
