// Byte layout of the data file: header and descriptor codecs, the record
// layout rule, stored values, and golden files read back by an independent
// reader written from the layout alone.
#include "engine/data_file_format.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using testing_support::AllTypesFields;
using testing_support::FillAllTypesRecord;
using testing_support::RunReader;

TEST(DataHeaderCodec, EveryFieldLandsAtItsOffsetAndReadsBack) {
  TDataFileHeader h;
  // Multi-byte values use differing bytes so that a swapped byte order shows: 0x01020304 must be
  // stored as 04 03 02 01.
  h.ChangeCount = 0x01020304;
  h.BlobBlockSize = 512;
  h.FirstDeleted = 7;
  h.NextRecord = 9;
  h.LastRecordId = 0x11223344;
  h.RecordSize = 0x0A0B;
  h.FieldCount = 3;
  h.BlobFieldCount = 1;
  // A half is exact in binary floating point, so the value can be compared for equality after the
  // round trip.
  h.LastUpdate = 12345.5;
  PutShortString(h.DescriptionArea, "Events");
  h.Encrypted = 1;
  PutShortString(h.PasswordArea, "pw");
  h.LanguageId = 0x0409;
  h.SortId = 2;
  h.Creator1 = 1;
  h.Creator2 = 0xBEEF;
  h.ComputedSize = 33;
  h.HeaderChanged = 1;
  const auto b = EncodeDataHeader(h);
  struct Case {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // The 3 at 0x08 is not set above and has to come from the codec or the header's defaults. At
  // 0x23 only the length and the first four letters are compared; the whole text is checked after
  // decoding. The last group covers seven bytes from 0x6B and so ends at 0x71, just before the
  // zero tail tested below.
  const Case cases[] = {
      {0x00, {0x04, 0x03, 0x02, 0x01}},
      {0x04, {0x00, 0x02, 0, 0}},
      {0x08, {3}},
      {0x09, {7, 0, 0, 0}},
      {0x0D, {9, 0, 0, 0}},
      {0x11, {0x44, 0x33, 0x22, 0x11}},
      {0x15, {0x0B, 0x0A}},
      {0x17, {3, 0}},
      {0x19, {1, 0}},
      {0x1B, {0, 0, 0, 0, 0xC0, 0x1C, 0xC8, 0x40}},
      {0x23, {6, 'E', 'v', 'e', 'n'}},
      {0x56, {1, 2, 'p', 'w', 0}},
      {0x67, {0x09, 0x04, 2, 0}},
      {0x6B, {1, 0, 0xEF, 0xBE, 33, 0, 1}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      EXPECT_EQ(b[c.offset + i], c.bytes[i]) << "offset " << c.offset + i;
    }
  }
  for (std::size_t i = 0x72; i < kDataHeaderSize; ++i) EXPECT_EQ(b[i], 0) << i;
  const TDataFileHeader back = DecodeDataHeader(b);
  // Encoding the decoded header again compares all its stored bytes at once, including fields that
  // have no check of their own.
  EXPECT_EQ(EncodeDataHeader(back), b);
  EXPECT_EQ(GetShortString(back.DescriptionArea), "Events");
  EXPECT_EQ(back.LastUpdate, 12345.5);
}

TEST(FieldDescCodec, RunTimeSlotNeverReachesTheFileAndTextsAreClamped) {
  std::array<std::uint8_t, kFieldDescSize> raw{};
  raw[0] = 1;
  raw[2] = 255;  // name length running past its 82-byte area
  // Fills bytes 3 to 83, the 81 characters that fit behind the length byte, so a length of 255 has
  // to be cut to 81.
  for (int i = 3; i < 84; ++i) raw[i] = 'n';
  raw[84] = kFldString;
  raw[86] = 10;
  raw[94] = 200;                                  // minimum text length past its 51-byte area
  // The length byte at 247 and 255 characters end at byte 502, so this longest possible text stays
  // clear of the slot at 504 and must not be cut.
  raw[247] = 255;                                 // expression: exactly fills its area
  for (int i = 504; i < 508; ++i) raw[i] = 0xAB;  // a stale run-time pointer
  const TFieldDesc d = DecodeFieldDesc(raw);
  EXPECT_EQ(d.Name.size(), 81u);
  EXPECT_EQ(d.MinValue.size(), 50u);
  EXPECT_EQ(d.Expression.size(), 255u);
  std::array<std::uint8_t, kFieldDescSize> out{};
  EncodeFieldDesc(d, out);
  for (int i = 504; i < 508; ++i) EXPECT_EQ(out[i], 0) << i;
  // The rest of the descriptor, up to its full 768 bytes, is written as zeros too.
  for (int i = 508; i < 768; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[2], 81);  // stored back within its area
}

TEST(RecordLayout, SizesAndOffsetsFollowTheRule) {
  struct Case {
    const char* what;
    std::vector<TFieldDesc> fields;
    std::uint32_t record_size;
    std::vector<std::uint16_t> offsets;
  };
  // Sets only what the layout depends on; a non-empty expression makes the field a computed one.
  auto F = [](std::uint8_t type, std::uint8_t size = 0, std::uint8_t sub = 0,
              const char* expr = "") {
    TFieldDesc d;
    d.Type = type;
    d.Size = size;
    d.SubType = sub;
    d.Expression = expr;
    return d;
  };
  // Ordinary fields start at 9, and a field takes one leading byte plus its data. A string adds a
  // terminating zero, so 250 characters need 252 bytes, while bytes fields add none: 16 become 17.
  // The autoincrement field lies at 5, inside the first nine bytes, and adds nothing. In the
  // computed case the first integer takes 9 to 13, the computed field gets offset 0 and the small
  // integer follows at 14, for a total of 17.
  const Case cases[] = {
      {"autoincrement only", {F(kFldInteger, 0, kSubAutoInc)}, 9, {5}},
      {"string of 250", {F(kFldString, 250)}, 9 + 252, {9}},
      {"every fixed type",
       {F(kFldDate), F(kFldBlob, 0, kSubMemo), F(kFldBoolean), F(kFldSmallInt), F(kFldFloat),
        F(kFldBcd), F(kFldTime), F(kFldDateTime), F(kFldWord), F(kFldLongWord), F(kFldExtended)},
       9 + 5 + 5 + 3 + 3 + 9 + 9 + 5 + 9 + 3 + 5 + 11,
       {9, 14, 19, 22, 25, 34, 43, 48, 57, 60, 65}},
      {"bytes and varbytes keep their size",
       {F(kFldBytes, 16), F(kFldVarBytes, 3)},
       9 + 17 + 4,
       {9, 26}},
      {"computed field takes no space",
       {F(kFldInteger), F(kFldInteger, 0, 0, "A+1"), F(kFldSmallInt)},
       9 + 5 + 3,
       {9, 0, 14}},
      {"unknown type keeps the declared size", {F(40, 7)}, 9 + 8, {9}},
  };
  for (const Case& c : cases) {
    // The layout call writes offsets into its argument, so it works on a copy of the constant
    // case.
    std::vector<TFieldDesc> fields = c.fields;
    EXPECT_EQ(AssignRecordLayout(fields), c.record_size) << c.what;
    // Has to give the same total from the fields once they are laid out.
    EXPECT_EQ(RecordSizeOf(fields), c.record_size) << c.what;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].Offset, c.offsets[i]) << c.what << " field " << i + 1;
    }
  }
}

TEST(RecordLayout, StoredLayoutFaultsAreFound) {
  std::vector<TFieldDesc> good = AllTypesFields();
  TDataFileHeader h;
  h.RecordSize = static_cast<std::uint16_t>(AssignRecordLayout(good));
  // The layout call is followed by numbering from 1 because the stored check compares field
  // numbers with their positions.
  for (std::size_t i = 0; i < good.size(); ++i)
    good[i].FieldNumber = static_cast<std::uint16_t>(i + 1);
  // Without a faultless starting point, the cases below could report a fault that their own change
  // did not cause.
  ASSERT_EQ(CheckStoredLayout(h, good), "");
  struct Case {
    const char* what;
    void (*spoil)(std::vector<TFieldDesc>&, TDataFileHeader&);
  };
  // One value is changed per case. Moving the autoincrement field to 9 puts it where ordinary
  // fields begin instead of at 5. Growing a declared size leaves the stored offsets and record
  // size as they were, so they no longer agree with the sizes.
  const Case cases[] = {
      {"field number", [](auto& f, auto&) { f[2].FieldNumber = 7; }},
      {"offset", [](auto& f, auto&) { f[3].Offset += 1; }},
      {"autoincrement", [](auto& f, auto&) { f[0].Offset = 9; }},
      {"record size", [](auto&, auto& hh) { hh.RecordSize -= 1; }},
      {"declared size grown", [](auto& f, auto&) { f[1].Size += 1; }},
  };
  for (const Case& c : cases) {
    std::vector<TFieldDesc> f = good;
    TDataFileHeader hh = h;
    c.spoil(f, hh);
    EXPECT_NE(CheckStoredLayout(hh, f), "") << c.what;
  }
}

TEST(DataFileName, DatExtensionIsAddedUnlessPresent) {
  // Only a final .dat counts, in any letter case, and its spelling is kept. Another extension is
  // not replaced but extended, and a dot in a directory name does not count, with either kind of
  // slash.
  const std::pair<const char*, const char*> cases[] = {
      {"event", "event.DAT"},
      {"event.dat", "event.dat"},
      {"event.DaT", "event.DaT"},
      {"event.idx", "event.idx.DAT"},
      {"dir.dat/event", "dir.dat/event.DAT"},
      {"c:\\x.y\\ev", "c:\\x.y\\ev.DAT"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BuildDataFileName(in), out) << in;
}

TEST(StoredValues, StringsBooleansAndNulls) {
  std::vector<TFieldDesc> f(3);
  f[0].Type = kFldString;
  f[0].Size = 5;
  f[1].Type = kFldBoolean;
  f[2].Type = kFldString;
  f[2].Size = 4;
  // The accessors find a value through its offset, so the layout comes before any of them.
  const std::uint32_t size = AssignRecordLayout(f);
  std::vector<std::uint8_t> rec(size);
  namespace rv = record_values;
  // Text of blanks alone is stored as null, just like the empty text below, and trailing blanks
  // are dropped from other text.
  rv::PutString(rec, f[0], "   ");
  EXPECT_TRUE(rv::IsNull(rec, f[0]));
  rv::PutString(rec, f[0], "ab  ");
  EXPECT_EQ(rv::GetString(rec, f[0]), "ab");
  rv::PutString(rec, f[0], "");
  EXPECT_TRUE(rv::IsNull(rec, f[0]));
  rv::PutString(rec, f[0], "abcdefgh");
  EXPECT_EQ(rv::GetString(rec, f[0]), "abcde");
  // A true value is normalized: 5 is stored as 1, in sixteen bits.
  rv::PutBoolean(rec, f[1], 5);
  EXPECT_EQ(rv::GetInt16(rec, f[1]), 1);
  // Four bytes end inside the second "é": the cut keeps whole characters.
  rv::PutString(rec, f[2], "a\xC3\xA9\xC3\xA9");
  // Of the five bytes 61 C3 A9 C3 A9 four would fit, but the fourth only begins a character, so
  // three are kept.
  EXPECT_EQ(rv::GetString(rec, f[2]), "a\xC3\xA9");
  // A damaged record without a terminating zero still reads within the field.
  std::fill(rec.begin() + f[0].Offset + 1, rec.begin() + f[0].Offset + 7, 'x');
  // The fill covers five text bytes and the place of the terminating zero. Reading stops at those
  // six, short of the next field.
  EXPECT_EQ(rv::GetString(rec, f[0]).size(), 6u);
}

class GoldenFile : public ::testing::Test {
 protected:
  os::testing::TempDir dir_;
};

TEST_F(GoldenFile, EmptyTableReadsBackExactly) {
  std::vector<TFieldDesc> fields = AllTypesFields();
  const std::vector<std::uint8_t> bytes = testing_support::BuildTableBytes(fields, {});
  // With no records, the file is the header followed by one descriptor per field and nothing more.
  EXPECT_EQ(bytes.size(), kDataHeaderSize + kFieldDescSize * fields.size());
  const std::string path = dir_.File("empty.DAT");
  testing_support::WriteBytes(path, bytes);
  const std::string out = RunReader(path);
  EXPECT_EQ(out, testing_support::ExpectedAllTypesDump(false)) << out;
}

TEST_F(GoldenFile, OneRecordOfEveryFieldTypeReadsBackExactly) {
  std::vector<TFieldDesc> fields = AllTypesFields();
  // Offsets must be assigned before the record is sized and filled, since both steps depend on
  // them.
  AssignRecordLayout(fields);
  std::vector<std::uint8_t> rec(RecordSizeOf(fields));
  FillAllTypesRecord(fields, rec, 1);
  const std::vector<std::uint8_t> bytes = testing_support::BuildTableBytes(fields, {rec});
  const std::string path = dir_.File("one.DAT");
  testing_support::WriteBytes(path, bytes);
  const std::string out = RunReader(path);
  EXPECT_EQ(out, testing_support::ExpectedAllTypesDump(true)) << out;
}

TEST_F(GoldenFile, ReaderCatchesATailThatIsNotAWholeRecord) {
  // Guards the reader itself: a file one byte longer must not pass.
  std::vector<TFieldDesc> fields = AllTypesFields();
  AssignRecordLayout(fields);
  std::vector<std::uint8_t> rec(RecordSizeOf(fields));
  FillAllTypesRecord(fields, rec, 1);
  std::vector<std::uint8_t> bytes = testing_support::BuildTableBytes(fields, {rec});
  // The extra byte follows one complete record, so the header, descriptors and record stay intact
  // and only the tail can be at fault.
  bytes.push_back(0);
  const std::string path = dir_.File("long.DAT");
  testing_support::WriteBytes(path, bytes);
  EXPECT_NE(RunReader(path).find("FAULT file tail is not a whole record"), std::string::npos);
}

}  // namespace
}  // namespace vellora::engine
