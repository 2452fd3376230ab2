// Record operations: field values in record buffers, defaults, validity
// checks, logical ids, the deleted chain, insert, modify and delete with
// their keys and blobs, failures that change nothing, and two handles on
// one table.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/blob_verify.h"
#include "engine/data_file.h"
#include "engine/index_verify.h"
#include "engine/session.h"
#include "platform/os/fault_injection.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/engine/record_ops_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using namespace testing_support;

class RecordOps : public ::testing::Test {
 protected:
  void SetUp() override { EngineInit(); }
  void TearDown() override { os::ClearIoFaults(); }

  std::string Base(const std::string& name = "t") const { return dir_.File(name); }

  void Create(const TTableDefinition& def, const std::string& name = "t") {
    TDataFile t;
    t.SetFileName(Base(name));
    t.SetExclusive(true);
    t.CreateTable(def);
  }

  void Open(TDataFile& t, bool exclusive = false, const std::string& name = "t") {
    t.SetFileName(Base(name));
    t.SetExclusive(exclusive);
    t.Open();
  }

  // The three files' bytes.
  std::vector<std::vector<std::uint8_t>> Files(const std::string& name = "t") const {
    return {ReadFileBytes(Base(name) + ".DAT"), ReadFileBytes(Base(name) + ".IDX"),
            ReadFileBytes(Base(name) + ".BLB")};
  }

  // An empty folder with a new table of people (primary key) holding
  // p1..p<count>, written by a handle that is closed again.
  void FreshPeople(int count) {
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    Create(PeopleDefinition(true));
    TDataFile t;
    Open(t);
    for (int i = 1; i <= count; ++i) {
      auto r = PersonRecord(t, "p" + std::to_string(i), i);
      t.InsertRecord(r, true);
    }
  }

  // Puts the three files back as Files() gave them.
  void PutFiles(const std::vector<std::vector<std::uint8_t>>& files,
                const std::string& name = "t") const {
    const char* ext[] = {".DAT", ".IDX", ".BLB"};
    for (std::size_t i = 0; i < 3; ++i) WriteBytes(Base(name) + ext[i], files[i]);
  }

  // The blob verifier on the blob file as it is on disk, with the memo
  // references of the live records.
  TBlobVerifyReport VerifyBlobs(TDataFile& t) {
    TBlobVerifyOptions bo;
    bo.UseReferences = true;
    TFieldDesc note;
    t.GetFieldDesc(0, kPeopleNote, note);
    for (std::uint32_t n = 1; n < t.Header().NextRecord; ++n) {
      const auto rec = PeekPhysical(t, n);
      if (RecordDeletedFlag(rec) != 0) continue;
      bo.References.push_back({n, static_cast<std::uint32_t>(record_values::GetInt32(rec, note))});
    }
    return VerifyBlobFile(Files()[2], bo);
  }

  // Both verifiers on the files as they are on disk.
  void ExpectVerifies(TDataFile& t, const std::string& what = "") {
    const auto files = Files();
    TIndexVerifyOptions io;
    if (!t.IndexFile().NoPrimaryKey()) io.PhysicalRecordCount = t.Header().PhysicalRecordCount();
    const TIndexVerifyReport ir = VerifyIndexImage(files[1], io);
    for (const auto& p : ir.Problems) ADD_FAILURE() << what << " index: " << p;
    const TBlobVerifyReport br = VerifyBlobs(t);
    for (const auto& f : br.Findings) ADD_FAILURE() << what << " blob: " << f;
  }

  os::testing::TempDir dir_;
};

// ---------------------------------------------------------------------------
// Field descriptors and values

TEST_F(RecordOps, FieldNumbersAndNamesOutsideTheTableAreRefused) {
  Create(PeopleDefinition(true));
  TDataFile t;
  Open(t);
  TFieldDesc f;
  t.GetFieldDesc(1, 2, f);
  EXPECT_EQ(f.Name, "Name");
  t.GetFieldDescByName(0, "aMoUnT", f);
  EXPECT_EQ(f.FieldNumber, kPeopleAmount);
  EXPECT_EQ(CodeOf([&] { t.GetFieldDesc(0, 0, f); }), kErrInvalidField);
  EXPECT_EQ(CodeOf([&] { t.GetFieldDesc(1, 6, f); }), kErrInvalidField);
  EXPECT_EQ(CodeOf([&] { t.GetFieldDescByName(1, "Nope", f); }), kErrInvalidField);
  std::vector<std::uint8_t> rec(t.RecordBufferSize());
  std::uint8_t v[8] = {};
  EXPECT_EQ(CodeOf([&] { t.GetFieldValue(1, 9, v, rec); }), kErrInvalidField);
  EXPECT_EQ(CodeOf([&] { t.PutFieldValue(1, 0, false, v, rec); }), kErrInvalidField);
}

TEST_F(RecordOps, ValuesAreStoredInTheirFieldForms) {
  TTableDefinition def;
  def.Fields = AllTypesFields();
  def.Fields[1].Required = 0;
  def.Fields[1].MinValue.clear();
  def.Fields[1].MaxValue.clear();
  def.Fields[1].DefaultValue.clear();
  def.Fields[11].DefaultValue.clear();
  Create(def);
  TDataFile t;
  Open(t);
  struct Case {
    const char* what;
    std::uint16_t field;
    std::vector<std::uint8_t> value;  // empty: null
    bool null;
    std::vector<std::uint8_t> stored;  // the value bytes read back
  };
  const Case cases[] = {
      {"string loses trailing blanks", 2, {'a', 'b', ' ', ' ', 0}, false, {'a', 'b', 0, 0}},
      {"blanks only are null", 2, {' ', ' ', ' ', 0}, true, {0, 0, 0}},
      {"empty string is null", 2, {0, 'x'}, true, {0, 0}},
      {"string cut at the field size", 2, std::vector<std::uint8_t>(30, 'q'), false,
       [] {
         std::vector<std::uint8_t> s(21, 'q');
         s[20] = 0;
         return s;
       }()},
      {"boolean 5 reads as 1", 5, {5, 0}, false, {1, 0}},
      {"boolean 0x100 reads as 1", 5, {0, 1}, false, {1, 0}},
      {"boolean 0 is false, not null", 5, {0, 0}, false, {0, 0}},
      {"small integer", 6, {0xFE, 0xFF}, false, {0xFE, 0xFF}},
      {"blob reference", 4, {0, 2, 0, 0}, false, {0, 2, 0, 0}},
      {"blob reference 0 is null", 4, {0, 0, 0, 0}, true, {0, 0, 0, 0}},
      {"null integer reads as zeros", 7, {}, true, {0, 0, 0, 0}},
      {"short value is zero padded", 7, {7}, false, {7, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rec(t.RecordBufferSize(), 0xAA);
    t.PutFieldValue(1, c.field, false, c.value, rec);
    std::vector<std::uint8_t> out(c.stored.size(), 0x55);
    EXPECT_EQ(t.GetFieldValue(1, c.field, out, rec), c.null) << c.what;
    EXPECT_EQ(out, c.stored) << c.what;
  }

  // The autoincrement field is the record id: never null, and a null
  // write leaves it alone.
  std::vector<std::uint8_t> rec(t.RecordBufferSize(), 0);
  const std::uint8_t id[4] = {0x2A, 0, 0, 0};
  t.PutFieldValue(1, 1, false, id, rec);
  EXPECT_EQ(RecordLogicalId(std::span<const std::uint8_t>(rec)), 42);
  t.PutFieldValue(1, 1, false, {}, rec);
  std::uint8_t out[4] = {};
  EXPECT_FALSE(t.GetFieldValue(1, 1, out, rec));
  EXPECT_EQ(out[0], 0x2A);
}

TEST_F(RecordOps, DefaultsFillANewRecord) {
  TTableDefinition def;
  def.Fields = {
      Field("S", kFldString, 10), Field("D", kFldDate),       Field("T", kFldTime),
      Field("Now", kFldDateTime), Field("Day", kFldDateTime), Field("Tm", kFldDateTime),
      Field("B", kFldBoolean),    Field("I", kFldSmallInt),   Field("W", kFldWord),
      Field("L", kFldInteger),    Field("F", kFldFloat),      Field("C", kFldBcd, 0, 0, 2),
      Field("At", kFldDateTime),  Field("Raw", kFldBytes, 3), Field("None", kFldInteger)};
  const char* defaults[] = {"abc  ",
                            "date",
                            "Time",
                            "now",
                            "DATE",
                            "TIME",
                            "true",
                            "-5",
                            "65535",
                            "-70000",
                            "1.5",
                            "12.345",
                            "12/17/2026 1:30 PM",
                            "x",
                            ""};
  for (std::size_t i = 0; i < def.Fields.size(); ++i) def.Fields[i].DefaultValue = defaults[i];
  Create(def);
  TDataFile t;
  Open(t);
  std::vector<std::uint8_t> rec(t.RecordBufferSize(), 0xEE);
  const rtl::TDateTime before = rtl::NowLocal();
  t.InitRecord(rec);
  const rtl::TDateTime after = rtl::NowLocal();
  namespace rv = record_values;
  const auto& f = t.Fields();
  auto ms_of = [](rtl::TDateTime v) { return rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(v)); };
  auto between = [&](double value, double lo, double hi) {
    // The clock may pass midnight between the reads; the stored value lies
    // between what the clock said before and after.
    return value >= lo && value <= hi;
  };
  EXPECT_EQ(rv::GetString(rec, f[0]), "abc");
  EXPECT_TRUE(between(rv::GetInt32(rec, f[1]), rtl::DateTimeToTimeStamp(before).Date,
                      rtl::DateTimeToTimeStamp(after).Date));
  EXPECT_FALSE(rv::IsNull(rec, f[2]));
  EXPECT_TRUE(between(rv::GetDouble(rec, f[3]), ms_of(before) - 1, ms_of(after) + 1));
  EXPECT_TRUE(
      between(rv::GetDouble(rec, f[4]), ms_of(rtl::DateOf(before)), ms_of(rtl::DateOf(after))));
  // TIME on a date-time field: the current time on 1899-12-30.
  const double tm = rv::GetDouble(rec, f[5]);
  EXPECT_GE(tm, 693594.0 * 86400000.0);
  EXPECT_LT(tm, 693595.0 * 86400000.0);
  EXPECT_EQ(rv::GetInt16(rec, f[6]), 1);
  EXPECT_EQ(rv::GetInt16(rec, f[7]), -5);
  EXPECT_EQ(static_cast<std::uint16_t>(rv::GetInt16(rec, f[8])), 65535);
  EXPECT_EQ(rv::GetInt32(rec, f[9]), -70000);
  EXPECT_EQ(rv::GetDouble(rec, f[10]), 1.5);
  EXPECT_EQ(rv::GetInt64(rec, f[11]), 12352);  // 12.35 with two decimals
  EXPECT_EQ(rv::GetDouble(rec, f[12]),
            ms_of(rtl::EncodeDate(2026, 12, 17) + rtl::EncodeTime(13, 30, 0, 0)));
  EXPECT_FALSE(rv::IsNull(rec, f[13]));  // no text form: zero bytes, present
  EXPECT_EQ(rv::GetRaw(rec, f[13])[0], 0);
  EXPECT_TRUE(rv::IsNull(rec, f[14]));
  // Everything else of the buffer was emptied.
  EXPECT_EQ(RecordDeletedFlag(rec), 0);
  EXPECT_EQ(RecordLogicalId(std::span<const std::uint8_t>(rec)), 0);
}

TEST_F(RecordOps, ReadingPastTheEndGivesANewRecordWithItsDefaults) {
  TTableDefinition def = PeopleDefinition(true);
  def.Fields[kPeopleName - 1].DefaultValue = "nobody";
  Create(def);
  TDataFile t;
  Open(t);
  std::vector<std::uint8_t> rec(t.RecordBufferSize(), 0xEE);
  t.GotoFirst();
  EXPECT_EQ(t.ReadNext(rec), kErrEndOfFile);
  EXPECT_EQ(GetText(t, rec, kPeopleName), "nobody");
  EXPECT_EQ(GetInt(t, rec, kPeopleCode), std::nullopt);
}

TEST_F(RecordOps, ValidityChecksRequiredMinimumAndMaximum) {
  TTableDefinition def;
  def.Fields = {Field("Name", kFldString, 10), Field("Num", kFldInteger),
                Field("Day", kFldDate),        Field("Price", kFldBcd, 0, 0, 2),
                Field("Rate", kFldFloat),      Field("Flag", kFldBoolean)};
  def.Fields[0].Required = 1;
  def.Fields[0].MinValue = "b";
  def.Fields[0].MaxValue = "m";
  def.Fields[1].MinValue = "5";
  def.Fields[1].MaxValue = "10";
  def.Fields[2].MinValue = "1/1/2000";
  def.Fields[3].MaxValue = "9.99";
  def.Fields[4].MinValue = "-1.5";
  def.Fields[5].Required = 1;
  Create(def);
  TDataFile t;
  Open(t);
  namespace rv = record_values;
  const auto& f = t.Fields();
  auto valid = [&](std::vector<std::uint8_t>& r) {
    r.assign(t.RecordBufferSize(), 0);
    rv::PutString(r, f[0], "cat");
    rv::PutInt32(r, f[1], 7);
    rv::PutInt32(r, f[2], rtl::DateTimeToTimeStamp(rtl::EncodeDate(2020, 5, 1)).Date);
    rv::PutInt64(r, f[3], 9992);  // 9.99
    rv::PutDouble(r, f[4], 0);
    rv::PutBoolean(r, f[5], 0);
  };
  struct Case {
    const char* what;
    void (*change)(std::vector<std::uint8_t>&, const std::vector<TFieldDesc>&);
    TErrorCode code;
    const char* field;  // named in the message
  };
  const Case cases[] = {
      {"valid", [](auto&, const auto&) {}, 0, ""},
      {"required string of blanks", [](auto& r, const auto& f) { rv::PutString(r, f[0], "   "); },
       kErrValueRequired, "Name"},
      {"string below its minimum", [](auto& r, const auto& f) { rv::PutString(r, f[0], "a"); },
       kErrBelowMinimum, "Name"},
      {"string above its maximum", [](auto& r, const auto& f) { rv::PutString(r, f[0], "ma"); },
       kErrAboveMaximum, "Name"},
      {"string at its maximum", [](auto& r, const auto& f) { rv::PutString(r, f[0], "m"); }, 0, ""},
      {"null integer with minimum 5", [](auto& r, const auto& f) { rv::PutNull(r, f[1]); },
       kErrBelowMinimum, "Num"},
      {"integer at the limits", [](auto& r, const auto& f) { rv::PutInt32(r, f[1], 10); }, 0, ""},
      {"integer above", [](auto& r, const auto& f) { rv::PutInt32(r, f[1], 11); }, kErrAboveMaximum,
       "Num"},
      {"date before the minimum",
       [](auto& r, const auto& f) {
         rv::PutInt32(r, f[2], rtl::DateTimeToTimeStamp(rtl::EncodeDate(1999, 12, 31)).Date);
       },
       kErrBelowMinimum, "Day"},
      {"BCD above", [](auto& r, const auto& f) { rv::PutInt64(r, f[3], 10002); }, kErrAboveMaximum,
       "Price"},
      {"float below", [](auto& r, const auto& f) { rv::PutDouble(r, f[4], -1.75); },
       kErrBelowMinimum, "Rate"},
      {"required boolean null", [](auto& r, const auto& f) { rv::PutNull(r, f[5]); },
       kErrValueRequired, "Flag"},
      // Fields are tested in order: the first failing field is reported.
      {"two faults",
       [](auto& r, const auto& f) {
         rv::PutInt32(r, f[1], 1);
         rv::PutString(r, f[0], "");
       },
       kErrValueRequired, "Name"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> r;
    valid(r);
    c.change(r, f);
    std::string message;
    TErrorCode code = 0;
    try {
      t.CheckFieldValues(r);
    } catch (const EKovrinEngineError& e) {
      code = e.ErrorCode();
      message = e.what();
    }
    EXPECT_EQ(code, c.code) << c.what;
    if (c.code != 0) {
      EXPECT_NE(message.find(std::string("field ") + c.field + " "), std::string::npos)
          << c.what << ": " << message;
    }
  }
}

// ---------------------------------------------------------------------------
// Ids, the deleted chain, insert, modify, delete

TEST_F(RecordOps, LogicalIdsStartAtOneAndWrapAfterTheTop) {
  Create(PeopleDefinition(true));
  TDataFile t;
  Open(t);
  auto rec = PersonRecord(t, "ann", 1);
  t.InsertRecord(rec, true);
  EXPECT_EQ(RecordLogicalId(std::span<const std::uint8_t>(rec)), 1);
  EXPECT_EQ(GetInt(t, PeekPhysical(t, 1), kPeopleId), 1);
  t.Close();

  // Put the last id at the top, as a long-lived table would have it.
  auto last_id_at_top = [&] {
    TDataFile x;
    Open(x, true);
    x.MutableHeader().LastRecordId = 0x7FFFFFFF;
    x.MarkHeaderChanged();
  };
  last_id_at_top();
  Open(t);
  auto next = PersonRecord(t, "bob", 2);
  t.InsertRecord(next, true);
  // Id 1 still names the first record: the wrapped count skips the ids
  // that live records hold.
  EXPECT_EQ(RecordLogicalId(std::span<const std::uint8_t>(next)), 2);
  EXPECT_EQ(t.Header().LastRecordId, 2u);
  EXPECT_EQ(t.IndexFile().RecordCount(), 2u);

  // Once the first record is gone, a wrapped count hands out 1 again.
  GotoPhysical(t, 1);
  t.DeleteRecord(true);
  t.Close();
  last_id_at_top();
  Open(t);
  auto third = PersonRecord(t, "cy", 3);
  t.InsertRecord(third, true);
  EXPECT_EQ(RecordLogicalId(std::span<const std::uint8_t>(third)), 1);
  ExpectVerifies(t);
}

TEST_F(RecordOps, DeletedRecordsAreReusedNewestFirstOnlyWithAPrimaryKey) {
  for (bool primary : {true, false}) {
    SCOPED_TRACE(primary ? "primary key" : "no primary key");
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    Create(PeopleDefinition(primary));
    TDataFile t;
    Open(t);
    for (int i = 1; i <= 4; ++i) {
      auto rec = PersonRecord(t, "p" + std::to_string(i), i);
      t.InsertRecord(rec, true);
    }
    GotoPhysical(t, 2);
    t.DeleteRecord(true);
    GotoPhysical(t, 3);
    t.DeleteRecord(true);
    EXPECT_EQ(t.Header().FirstDeleted, 3u);
    EXPECT_EQ(PeekPhysical(t, 3)[0], 1);
    EXPECT_EQ(RecordLink(PeekPhysical(t, 3)), primary ? 2u : 0u);
    EXPECT_EQ(t.IndexFile().RecordCount(), 2u);

    auto a = PersonRecord(t, "new1", 11);
    t.InsertRecord(a, true);
    auto b = PersonRecord(t, "new2", 12);
    t.InsertRecord(b, true);
    if (primary) {
      EXPECT_EQ(t.Header().NextRecord, 5u);
      EXPECT_EQ(FindById(t, RecordLogicalId(std::span<const std::uint8_t>(a))), 3u);
      EXPECT_EQ(FindById(t, RecordLogicalId(std::span<const std::uint8_t>(b))), 2u);
      EXPECT_EQ(t.Header().FirstDeleted, 0u);
    } else {
      EXPECT_EQ(t.Header().NextRecord, 7u);
      EXPECT_EQ(FindById(t, RecordLogicalId(std::span<const std::uint8_t>(a))), 5u);
      EXPECT_EQ(FindById(t, RecordLogicalId(std::span<const std::uint8_t>(b))), 6u);
    }
    EXPECT_EQ(t.IndexFile().RecordCount(), 4u);
    EXPECT_EQ(t.IndexFile().KeyTotal(1), 4u);
    ExpectVerifies(t);
  }
}

TEST_F(RecordOps, ModifyWithoutKeyChangeLeavesTheIndexAloneButRaisesTheDataCounter) {
  Create(PeopleDefinition(true));
  TDataFile t;
  Open(t);
  for (int i = 1; i <= 3; ++i) {
    auto rec = PersonRecord(t, "p" + std::to_string(i), i);
    t.InsertRecord(rec, true);
  }
  const auto idx_before = ReadFileBytes(Base() + ".IDX");
  const std::uint32_t data_counter = t.Header().ChangeCount;
  auto rec = GotoPhysical(t, 2);
  PutDouble(t, rec, kPeopleAmount, 99.5);
  t.ModifyRecord(rec, true, true);
  EXPECT_EQ(ReadFileBytes(Base() + ".IDX"), idx_before);
  EXPECT_EQ(t.Header().ChangeCount, data_counter + 1);
  EXPECT_EQ(ReadFileBytes(Base() + ".DAT")[0], static_cast<std::uint8_t>(data_counter + 1));

  // A key change moves the key and raises the index counter.
  rec = GotoPhysical(t, 2);
  PutText(t, rec, kPeopleName, "zed");
  t.ModifyRecord(rec, true, true);
  EXPECT_NE(ReadFileBytes(Base() + ".IDX"), idx_before);
  EXPECT_EQ(GetText(t, PeekPhysical(t, 2), kPeopleName), "zed");
  ExpectVerifies(t);
}

TEST_F(RecordOps, DuplicateKeysAreRefusedBeforeAnythingChanges) {
  Create(PeopleDefinition(true, true));
  TDataFile t;
  Open(t);
  auto a = PersonRecord(t, "ann", 1);
  t.InsertRecord(a, true);
  auto b = PersonRecord(t, "bob", 2);
  t.InsertRecord(b, true);
  const auto before = Files();
  auto dup = PersonRecord(t, "cy", 1);
  EXPECT_EQ(CodeOf([&] { t.InsertRecord(dup, true); }), kErrDuplicateKey);
  // Modify to another record's primary key.
  auto rec = GotoPhysical(t, 2);
  PutInt(t, rec, kPeopleCode, 1);
  EXPECT_EQ(CodeOf([&] { t.ModifyRecord(rec, true, true); }), kErrDuplicateKey);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(t.IndexFile().RecordCount(), 2u);
  EXPECT_EQ(t.Header().LastRecordId, 2u);
  // The handle goes on working.
  auto c = PersonRecord(t, "cy", 3);
  t.InsertRecord(c, true);
  EXPECT_EQ(RecordLogicalId(std::span<const std::uint8_t>(c)), 3);
  ExpectVerifies(t);
}

TEST_F(RecordOps, InsertChecksCapacityAndTheChainHeadBeforeTheFirstChange) {
  struct Case {
    const char* what;
    TErrorCode code;
    void (*spoil)(TDataFileHeader&);
  };
  const Case cases[] = {
      {"file full by record count", kErrFileFull,
       [](TDataFileHeader& h) { h.NextRecord = 100000000; }},
      {"chain head past the records", kErrHeaderCorrupt,
       [](TDataFileHeader& h) { h.FirstDeleted = 40; }},
      {"chain head on a live record", kErrHeaderCorrupt,
       [](TDataFileHeader& h) { h.FirstDeleted = 1; }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    Create(PeopleDefinition(true));
    TDataFile t;
    Open(t);
    auto a = PersonRecord(t, "ann", 1);
    t.InsertRecord(a, true);
    t.Close();
    // An exclusive handle keeps the spoiled header in memory only.
    Open(t, true);
    c.spoil(t.MutableHeader());
    const TDataFileHeader spoiled = t.Header();
    const auto before = Files();
    auto b = PersonRecord(t, "bob", 2);
    EXPECT_EQ(CodeOf([&] { t.InsertRecord(b, true); }), c.code) << c.what;
    EXPECT_EQ(t.Header().NextRecord, spoiled.NextRecord) << c.what;
    EXPECT_EQ(t.Header().LastRecordId, spoiled.LastRecordId) << c.what;
    EXPECT_EQ(t.Header().FirstDeleted, spoiled.FirstDeleted) << c.what;
    EXPECT_EQ(t.IndexFile().KeyTotal(0), 1u) << c.what;
    EXPECT_EQ(t.IndexFile().KeyTotal(1), 1u) << c.what;
    EXPECT_EQ(t.IndexFile().RecordCount(), 1u) << c.what;
    EXPECT_EQ(Files(), before) << c.what;
  }
}

TEST_F(RecordOps, DeleteFreesTheMemoAndLeavesTheDataBehindTheFlag) {
  Create(PeopleDefinition(true));
  TDataFile t;
  Open(t);
  auto rec = PersonRecord(t, "memo", 7, 3.25);
  ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, rec), 0);
  const std::string text(1200, 'm');  // three blocks of 494 bytes
  ASSERT_EQ(
      t.WriteBlob(1, kPeopleNote, 0,
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), rec),
      0);
  EXPECT_FALSE(t.GetFieldValue(1, kPeopleNote, {}, rec));
  t.InsertRecord(rec, true);
  ASSERT_EQ(t.CloseBlob(1, kPeopleNote, rec), 0);
  auto stored = PeekPhysical(t, 1);
  EXPECT_EQ(GetInt(t, stored, kPeopleNote), 512);
  EXPECT_EQ(t.BlobFile().Header().FreeHead, 0u);
  ExpectVerifies(t, "after insert");

  GotoPhysical(t, 1);
  t.DeleteRecord(true);
  EXPECT_NE(t.BlobFile().Header().FreeHead, 0u);
  const auto dat = ReadFileBytes(Base() + ".DAT");
  const std::size_t at = RecordsStart(t.Header().FieldCount);
  EXPECT_EQ(dat[at], 1);                                      // deleted
  EXPECT_EQ(RecordLogicalId(std::span(dat).subspan(at)), 1);  // id stays
  const std::vector<std::uint8_t> rec_bytes(dat.begin() + static_cast<std::ptrdiff_t>(at),
                                            dat.end());
  EXPECT_EQ(GetText(t, rec_bytes, kPeopleName), "memo");
  EXPECT_EQ(t.IndexFile().RecordCount(), 0u);
  EXPECT_EQ(t.IndexFile().KeyTotal(0), 0u);
  // The system index keeps the record, marked deleted.
  EXPECT_TRUE(t.IndexFile().KeyExists(kSystemSlot, TIndexFile::SystemKey(true, 1)));
  ExpectVerifies(t, "after delete");

  // The next memo reuses the freed blocks, most recently freed first.
  auto again = PersonRecord(t, "again", 8);
  ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, again), 0);
  ASSERT_EQ(t.WriteBlob(1, kPeopleNote, 0,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), 10), again),
            0);
  const std::uint32_t end = t.BlobFile().EndPosition();
  t.InsertRecord(again, true);
  ASSERT_EQ(t.CloseBlob(1, kPeopleNote, again), 0);
  EXPECT_EQ(t.BlobFile().EndPosition(), end);
  ExpectVerifies(t, "after reuse");
}

TEST_F(RecordOps, ReadOnlyHandlesAndMissingCurrentRecordsAreRefused) {
  Create(PeopleDefinition(true));
  {
    TDataFile t;
    Open(t);
    auto a = PersonRecord(t, "ann", 1);
    t.InsertRecord(a, true);
  }
  TDataFile t;
  t.SetFileName(Base());
  t.SetReadOnly(true);
  t.Open();
  auto rec = PersonRecord(t, "bob", 2);
  EXPECT_EQ(CodeOf([&] { t.InsertRecord(rec, true); }), kErrAccessDenied);
  GotoPhysical(t, 1);
  EXPECT_EQ(CodeOf([&] { t.ModifyRecord(rec, true, true); }), kErrAccessDenied);
  EXPECT_EQ(CodeOf([&] { t.DeleteRecord(true); }), kErrAccessDenied);
  t.Close();
  t.SetReadOnly(false);
  Open(t);
  EXPECT_EQ(CodeOf([&] { t.DeleteRecord(true); }), kErrRecordInUse);
  EXPECT_EQ(CodeOf([&] { t.ModifyRecord(rec, true, true); }), kErrRecordNotFound);
  EXPECT_FALSE(t.InWriteBracket());
}

TEST_F(RecordOps, BlobHandlesAnswerCodes) {
  Create(PeopleDefinition(true));
  TDataFile t;
  Open(t);
  auto rec = PersonRecord(t, "ann", 1);
  std::uint32_t size = 0;
  EXPECT_EQ(t.OpenBlob(1, kPeopleName, TBlobOpenMode::ReadWrite, rec), kErrInvalidBlobField);
  EXPECT_EQ(t.GetBlobSize(1, kPeopleNote, size, rec), kErrInvalidBlobHandle);
  EXPECT_EQ(t.CloseBlob(1, kPeopleNote, rec), kErrInvalidBlobHandle);
  EXPECT_FALSE(t.IsBlobOpen(1, kPeopleNote, rec));
  ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, rec), 0);
  EXPECT_TRUE(t.IsBlobOpen(1, kPeopleNote, rec));
  // Open twice is nothing; an open blob of size 0 reads as null.
  EXPECT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, rec), 0);
  EXPECT_TRUE(t.GetFieldValue(1, kPeopleNote, {}, rec));
  const std::uint8_t five[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(t.WriteBlob(1, kPeopleNote, 0, five, rec), 0);
  EXPECT_FALSE(t.GetFieldValue(1, kPeopleNote, {}, rec));
  EXPECT_EQ(t.GetBlobSize(1, kPeopleNote, size, rec), 0);
  EXPECT_EQ(size, 5u);
  std::uint8_t out[10] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(t.ReadBlob(1, kPeopleNote, 4, out, got, rec), kErrBlobEndPremature);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(t.TruncateBlob(1, kPeopleNote, 0, rec), 0);
  EXPECT_TRUE(t.GetFieldValue(1, kPeopleNote, {}, rec));
  EXPECT_EQ(t.CloseBlob(1, kPeopleNote, rec), 0);
  EXPECT_EQ(GetInt(t, rec, kPeopleNote), std::nullopt);
  // A stored reference that is negative without an open blob.
  std::uint8_t bad[4] = {0xF0, 0xFF, 0xFF, 0xFF};
  t.PutFieldValue(1, kPeopleNote, false, bad, rec);
  EXPECT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, rec), kErrInvalidBlobOffset);
}

// ---------------------------------------------------------------------------
// Failures that change nothing

TEST_F(RecordOps, AFailedWriteBackChangesNothingAndTheHandleGoesOn) {
  // Each operation once with the first write of its write-back failing:
  // nothing reaches the files, the handle drops what it had changed and
  // reads the table as it was.
  struct Case {
    const char* what;
    void (*op)(TDataFile&);
  };
  const Case cases[] = {
      {"insert",
       [](TDataFile& t) {
         auto r = PersonRecord(t, "new", 50);
         t.InsertRecord(r, true);
       }},
      {"insert reusing a deleted record",
       [](TDataFile& t) {
         auto r = PersonRecord(t, "reuse", 51);
         t.InsertRecord(r, true);
       }},
      {"key modify",
       [](TDataFile& t) {
         auto r = GotoPhysical(t, 1);
         PutInt(t, r, kPeopleCode, 77);
         t.ModifyRecord(r, true, true);
       }},
      {"memo modify",
       [](TDataFile& t) {
         auto r = GotoPhysical(t, 3);
         ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, r), 0);
         const std::vector<std::uint8_t> big(2000, 'b');
         ASSERT_EQ(t.WriteBlob(1, kPeopleNote, 0, big, r), 0);
         t.ModifyRecord(r, true, true);
       }},
      {"delete",
       [](TDataFile& t) {
         GotoPhysical(t, 3);
         t.DeleteRecord(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    Create(PeopleDefinition(true));
    {
      TDataFile t;
      Open(t);
      for (int i = 1; i <= 4; ++i) {
        auto r = PersonRecord(t, "p" + std::to_string(i), i);
        if (i == 3) {
          ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, r), 0);
          const std::vector<std::uint8_t> memo(700, 'n');
          ASSERT_EQ(t.WriteBlob(1, kPeopleNote, 0, memo, r), 0);
        }
        t.InsertRecord(r, true);
        if (i == 3) {
          ASSERT_EQ(t.CloseBlob(1, kPeopleNote, r), 0);
        }
      }
      GotoPhysical(t, 2);
      t.DeleteRecord(true);
    }
    const auto before = Files();
    TDataFile t;
    Open(t);
    const std::uint32_t keys = t.IndexFile().KeyTotal(1);
    os::IoFaults faults;
    faults.fail_write_at = 1;
    os::SetIoFaults(faults);
    EXPECT_NE(CodeOf([&] { c.op(t); }), 0);
    os::ClearIoFaults();
    EXPECT_FALSE(t.InWriteBracket());
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(t.IndexFile().KeyTotal(1), keys);
    EXPECT_EQ(t.IndexFile().RecordCount(), 3u);
    EXPECT_EQ(t.Header().NextRecord, 5u);
    EXPECT_EQ(t.Header().FirstDeleted, 2u);
    EXPECT_EQ(GetInt(t, PeekPhysical(t, 1), kPeopleCode), 1);
    for (std::uint32_t n = 1; n <= 4; ++n) {
      TRecord* e = nullptr;
      ASSERT_TRUE(t.GetRecordEntry(n, false, false, true, e));
      EXPECT_FALSE(e->Dirty()) << n;
      t.ReleaseRecord(e);
    }
    // The same operation now succeeds.
    c.op(t);
    ExpectVerifies(t);
    t.Close();
    TDataFile again;
    Open(again);
    ExpectVerifies(again, "reopened");
  }
}

TEST_F(RecordOps, AnAppendCutShortLeavesNoRecordBehind) {
  // The new record reaches the file and the index write after it fails:
  // the data header (written last) still counts the old records, so the
  // record written past them is cut off again and the table still opens.
  Create(PeopleDefinition(true));
  {
    TDataFile t;
    Open(t);
    auto a = PersonRecord(t, "ann", 1);
    t.InsertRecord(a, true);
  }
  const auto before = Files();
  TDataFile t;
  Open(t);
  os::IoFaults faults;
  faults.fail_write_at = 2;
  os::SetIoFaults(faults);
  auto b = PersonRecord(t, "bob", 2);
  EXPECT_EQ(CodeOf([&] { t.InsertRecord(b, true); }), kErrWrite);
  os::ClearIoFaults();
  EXPECT_EQ(Files(), before);
  t.Close();
  Open(t);
  EXPECT_EQ(t.Header().NextRecord, 2u);
  ExpectVerifies(t);
}

TEST_F(RecordOps, AWriteBackThatFailsLeavesTheTableAsItWasOrSettledByTheNextWrite) {
  // A write error anywhere in an insert's write-back (a full disk): when
  // only the appended record had reached the file, the table is put back as
  // it was; otherwise the header's write-back mark stays until the next
  // write bracket settles it. Either way the same handle's next insert
  // succeeds, leaves no mark, and the table verifies clean with every
  // committed record in it once; and a new handle opens it meanwhile. The
  // failed insert itself is undone (its appended record is cut off).
  Create(PeopleDefinition(true));
  {
    TDataFile t;
    Open(t);
    auto a = PersonRecord(t, "ann", 1);
    t.InsertRecord(a, true);
  }
  const auto before = Files();
  auto restore = [&] {
    const char* ext[] = {".DAT", ".IDX", ".BLB"};
    for (std::size_t i = 0; i < 3; ++i) WriteBytes(Base() + ext[i], before[i]);
  };
  std::uint64_t writes = 0;
  {
    TDataFile t;
    Open(t);
    os::SetIoFaults({});
    auto b = PersonRecord(t, "bob", 2);
    t.InsertRecord(b, true);
    writes = os::WriteCallCount();
    os::ClearIoFaults();
  }
  ASSERT_GE(writes, 4u);
  for (bool second_handle : {false, true}) {
    for (std::uint64_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) +
                   (second_handle ? ", settled by a new handle" : ", retried in the same handle"));
      restore();
      TDataFile t;
      Open(t);
      os::SetIoFaults({.fail_write_at = k});
      auto b = PersonRecord(t, "bob", 2);
      EXPECT_EQ(CodeOf([&] { t.InsertRecord(b, true); }), kErrWrite);
      os::ClearIoFaults();
      // Write 1 is the mark, write 2 the appended record.
      if (k <= 2) {
        EXPECT_EQ(Files(), before);
      } else {
        EXPECT_EQ(Files()[0][kDhWriteBackMark], 1);
      }
      if (second_handle) {
        // Another user starts meanwhile: the open settles the table.
        TDataFile other;
        ASSERT_EQ(CodeOf([&] { Open(other); }), 0);
        EXPECT_EQ(other.SettleCount(), k > 2 ? 1u : 0u);
        EXPECT_EQ(Files()[0][kDhWriteBackMark], 0);
      }
      // The save again, in the handle that failed.
      std::uint32_t count = 0;
      EXPECT_EQ(CodeOf([&] {
                  auto again = PersonRecord(t, "bob", 2);
                  t.InsertRecord(again, true);
                }),
                0);
      EXPECT_EQ(CodeOf([&] { count = t.GetRecordCount(); }), 0);
      EXPECT_EQ(count, 2u) << "ann and bob, once each";
      EXPECT_EQ(Files()[0][kDhWriteBackMark], 0) << "a later successful save leaves no mark";
      ExpectVerifies(t);
      t.Close();
      TDataFile v;
      v.SetFileName(Base());
      v.SetExclusive(true);
      std::vector<std::string> findings;
      v.LogCallback = [&](std::string_view line) { findings.emplace_back(line); };
      EXPECT_EQ(v.RepairTable(true), TRepairResult::kClean);
      EXPECT_TRUE(findings.empty()) << findings.front();
    }
  }
}

TEST_F(RecordOps, APostThatFailedIsPostedAgainWithItsMemos) {
  // The dataset keeps its buffer and open memos after a failed post and
  // posts the same buffer again: the memos must be written by that try.
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "modify");
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    Create(PeopleDefinition(true));
    TDataFile t;
    Open(t);
    auto r = PersonRecord(t, "memo", 1);
    const std::vector<std::uint8_t> small(700, 's');
    ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, r), 0);
    ASSERT_EQ(t.WriteBlob(1, kPeopleNote, 0, small, r), 0);
    const std::vector<std::uint8_t> big(2000, 'b');
    if (!insert) {
      t.InsertRecord(r, true);
      ASSERT_EQ(t.CloseBlob(1, kPeopleNote, r), 0);
      r = GotoPhysical(t, 1);
      ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, r), 0);
      ASSERT_EQ(t.WriteBlob(1, kPeopleNote, 0, big, r), 0);
    }
    const auto before = Files();
    os::IoFaults faults;
    faults.fail_write_at = 1;
    os::SetIoFaults(faults);
    auto post = [&] { insert ? t.InsertRecord(r, true) : t.ModifyRecord(r, true, true); };
    EXPECT_EQ(CodeOf(post), kErrWrite);
    os::ClearIoFaults();
    EXPECT_EQ(Files(), before);
    post();
    ASSERT_EQ(t.CloseBlob(1, kPeopleNote, r), 0);
    auto stored = PeekPhysical(t, 1);
    ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadOnly, stored), 0);
    std::uint32_t size = 0;
    ASSERT_EQ(t.GetBlobSize(1, kPeopleNote, size, stored), 0);
    EXPECT_EQ(size, insert ? small.size() : big.size());
    std::vector<std::uint8_t> back(size);
    std::uint32_t got = 0;
    EXPECT_EQ(t.ReadBlob(1, kPeopleNote, 0, back, got, stored), 0);
    EXPECT_EQ(back, insert ? small : big);
    ASSERT_EQ(t.CloseBlob(1, kPeopleNote, stored), 0);
    ExpectVerifies(t);
  }
}

TEST_F(RecordOps, AFailureAfterTheFirstChangeIsRolledBack) {
  // The memo chain of record 2 is damaged (its first block's next link
  // points past the file): the delete has already removed the record's
  // keys when freeing the chain fails.
  Create(PeopleDefinition(true));
  {
    TDataFile t;
    Open(t);
    for (int i = 1; i <= 3; ++i) {
      auto r = PersonRecord(t, "p" + std::to_string(i), i);
      if (i == 2) {
        ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, r), 0);
        const std::vector<std::uint8_t> memo(100, 'n');
        ASSERT_EQ(t.WriteBlob(1, kPeopleNote, 0, memo, r), 0);
      }
      t.InsertRecord(r, true);
      if (i == 2) {
        ASSERT_EQ(t.CloseBlob(1, kPeopleNote, r), 0);
      }
    }
  }
  auto blb = ReadFileBytes(Base() + ".BLB");
  ASSERT_GE(blb.size(), 1024u);
  blb[512 + 4] = 0x00;
  blb[512 + 5] = 0x7F;  // next link 0x7F00
  WriteBytes(Base() + ".BLB", blb);
  const auto before = Files();
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TDataFile t;
    Open(t, exclusive);
    // Earlier work of an exclusive handle stays in its caches: it must
    // survive this operation's rollback.
    auto r = GotoPhysical(t, 3);
    PutDouble(t, r, kPeopleAmount, 5.5);
    t.ModifyRecord(r, true, true);
    GotoPhysical(t, 2);
    EXPECT_EQ(CodeOf([&] { t.DeleteRecord(true); }), kErrBlobBuffersCorrupt);
    EXPECT_EQ(t.IndexFile().KeyTotal(0), 3u);
    EXPECT_EQ(t.IndexFile().KeyTotal(1), 3u);
    EXPECT_EQ(t.IndexFile().RecordCount(), 3u);
    EXPECT_EQ(t.Header().FirstDeleted, 0u);
    EXPECT_TRUE(t.IndexFile().KeyExists(kSystemSlot, TIndexFile::SystemKey(false, 2)));
    EXPECT_EQ(PeekPhysical(t, 2)[0], 0);
    ASSERT_NE(t.CurrentRecord(), nullptr);
    EXPECT_EQ(t.CurrentRecord()->Number(), 2u);
    t.Close();
    TDataFile check;
    Open(check);
    EXPECT_EQ(PeekPhysical(check, 2)[0], 0);
    EXPECT_EQ(check.IndexFile().KeyTotal(0), 3u);
    double amount = 0;
    std::uint8_t b[8];
    ASSERT_FALSE(check.GetFieldValue(1, kPeopleAmount, b, PeekPhysical(check, 3)));
    std::memcpy(&amount, b, 8);
    EXPECT_EQ(amount, 5.5);
    check.Close();
    // Put the amount back so that the next round starts from the same files.
    EXPECT_NE(Files()[0], before[0]);
    WriteBytes(Base() + ".DAT", before[0]);
    WriteBytes(Base() + ".IDX", before[1]);
    WriteBytes(Base() + ".BLB", before[2]);
  }
}

// ---------------------------------------------------------------------------
// Two handles on one table

TEST_F(RecordOps, DeletingARecordAnotherHandleDeletedDeletesNoNeighbour) {
  struct Case {
    const char* what;
    bool reinsert;  // the other handle fills the freed record again
    bool primary;
  };
  const Case cases[] = {{"deleted", false, true},
                        {"deleted and reused", true, true},
                        {"deleted, no primary key", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    Create(PeopleDefinition(c.primary));
    TDataFile a;
    Open(a);
    for (int i = 1; i <= 3; ++i) {
      auto r = PersonRecord(a, "p" + std::to_string(i), i);
      a.InsertRecord(r, true);
    }
    TDataFile b;
    Open(b);
    TDataFile c2;
    Open(c2);
    GotoPhysical(a, 2);
    GotoPhysical(b, 2);
    auto stale = GotoPhysical(c2, 2);
    PutDouble(c2, stale, kPeopleAmount, 7);
    b.DeleteRecord(true);
    if (c.reinsert) {
      auto r = PersonRecord(b, "other", 9);
      b.InsertRecord(r, true);
      ASSERT_EQ(FindById(b, 4), 2u);
    }
    // Delete and modify both refuse: the record the handle saw is gone.
    EXPECT_EQ(CodeOf([&] { a.DeleteRecord(true); }), kErrRecordNotFound);
    EXPECT_FALSE(a.InWriteBracket());
    EXPECT_TRUE(a.LockedRecords().empty());
    EXPECT_EQ(CodeOf([&] { c2.ModifyRecord(stale, true, true); }), kErrRecordNotFound);
    EXPECT_FALSE(c2.InWriteBracket());
    b.Refresh();
    EXPECT_EQ(PeekPhysical(b, 1)[0], 0);
    EXPECT_EQ(PeekPhysical(b, 3)[0], 0);
    EXPECT_EQ(b.IndexFile().RecordCount(), c.reinsert ? 3u : 2u);
    if (c.reinsert) {
      EXPECT_EQ(GetText(b, PeekPhysical(b, 2), kPeopleName), "other");
    }
  }
}

// How a write of the handle that saves is cut short.
enum class TCut {
  kKilled,   // nothing after the write reaches the files, the handle is gone
  kFull,     // every write from it on fails, the handle goes on
  kOneWrite  // that write fails, the handle goes on
};

const char* CutName(TCut cut) {
  return cut == TCut::kKilled ? "killed" : cut == TCut::kFull ? "disk full" : "one write failed";
}

std::vector<std::uint8_t> Memo(std::size_t size, char fill) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(fill + i % 7);
  return bytes;
}

// A refresh, as the calendar's timer makes one: a handle that reads from
// its cache takes no bracket otherwise.
void RefreshHandle(TDataFile& t) {
  t.BeginRead();
  t.EndRead();
}

// The memo of physical record n after a refresh, read through the cursor
// as a user would.
std::vector<std::uint8_t> ReadMemo(TDataFile& t, std::uint32_t n) {
  RefreshHandle(t);
  auto rec = GotoPhysical(t, n);
  EXPECT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadOnly, rec), 0);
  std::uint32_t size = 0;
  EXPECT_EQ(t.GetBlobSize(1, kPeopleNote, size, rec), 0);
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t got = 0;
  if (size > 0) {
    EXPECT_EQ(t.ReadBlob(1, kPeopleNote, 0, bytes, got, rec), 0);
  }
  EXPECT_EQ(t.CloseBlob(1, kPeopleNote, rec), 0);
  return bytes;
}

void SetMemo(TDataFile& t, std::uint32_t n, const std::vector<std::uint8_t>& memo) {
  auto rec = GotoPhysical(t, n);
  ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, rec), 0);
  ASSERT_EQ(t.TruncateBlob(1, kPeopleNote, 0, rec), 0);
  if (!memo.empty()) {
    ASSERT_EQ(t.WriteBlob(1, kPeopleNote, 0, memo, rec), 0);
  }
  try {
    t.ModifyRecord(rec, true, true);
  } catch (...) {
    EXPECT_EQ(t.CloseBlob(1, kPeopleNote, rec), 0);
    throw;
  }
  ASSERT_EQ(t.CloseBlob(1, kPeopleNote, rec), 0);
}

TEST_F(RecordOps, AMemoChangeCutShortAtAnyWriteLeavesTheOldOrTheNewMemo) {
  // Old memo shorter, longer and as long as the new one, from one block to
  // many; some new blocks come from the free chain (a deleted record's
  // memo). At every write of the change the saving handle is killed, meets
  // a full disk, or has one write fail, while another handle keeps the
  // table open. Then the other handle, and a new one, read the old memo
  // when the save failed or was cut short before its record was written,
  // else the new one; "saved" always means the new one. The failed save
  // made again works, verify is clean and no block is lost.
  struct Case {
    std::size_t old_size;
    std::size_t new_size;
  };
  const Case cases[] = {{300, 3000}, {3000, 300}, {988, 988}, {2500, 2500}, {1200, 0}};
  int points = 0, emptied = 0, mixed = 0;
  for (const Case& c : cases) {
    const auto old_memo = Memo(c.old_size, 'a');
    const auto new_memo = Memo(c.new_size, 'n');
    FreshPeople(3);
    {
      TDataFile t;
      Open(t);
      SetMemo(t, 2, Memo(1000, 'f'));
      SetMemo(t, 1, old_memo);
      GotoPhysical(t, 2);
      t.DeleteRecord(true);
    }
    const auto before = Files();
    auto restore = [&] { PutFiles(before); };
    std::uint64_t writes = 0;
    {
      TDataFile t;
      Open(t);
      os::SetIoFaults({});
      SetMemo(t, 1, new_memo);
      writes = os::WriteCallCount();
      os::ClearIoFaults();
      restore();
    }
    ASSERT_GE(writes, 4u);
    for (TCut cut : {TCut::kKilled, TCut::kFull, TCut::kOneWrite}) {
      for (std::uint64_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE(std::to_string(c.old_size) + " -> " + std::to_string(c.new_size) + " bytes, " +
                     CutName(cut) + " at write " + std::to_string(k) + " of " +
                     std::to_string(writes));
        restore();
        ++points;
        TDataFile other;
        Open(other);
        EXPECT_EQ(ReadMemo(other, 1), old_memo);
        auto saver = std::make_unique<TDataFile>();
        Open(*saver);
        os::SetIoFaults({.fail_write_at = k,
                         .fail_errno = ENOSPC,
                         .fail_from_then_on = cut != TCut::kOneWrite});
        const TErrorCode code = CodeOf([&] { SetMemo(*saver, 1, new_memo); });
        // A killed handle writes nothing more, not even when it closes.
        if (cut == TCut::kKilled) saver.reset();
        os::ClearIoFaults();
        // The other handle goes on and reads one of the two, whole.
        const auto seen = ReadMemo(other, 1);
        if (seen != old_memo && seen != new_memo) ++(seen.empty() ? emptied : mixed);
        if (cut == TCut::kKilled) {
          EXPECT_TRUE(seen == old_memo || seen == new_memo);
        } else {
          EXPECT_EQ(seen, code == 0 ? new_memo : old_memo) << "code " << code;
        }
        {
          TDataFile newcomer;
          Open(newcomer);
          EXPECT_EQ(ReadMemo(newcomer, 1), seen);
        }
        if (saver) {
          EXPECT_EQ(CodeOf([&] { SetMemo(*saver, 1, new_memo); }), 0) << "the save again";
          EXPECT_EQ(Files()[0][kDhWriteBackMark], 0) << "a later successful save leaves no mark";
        } else {
          SetMemo(other, 1, new_memo);
        }
        EXPECT_EQ(ReadMemo(other, 1), new_memo);
        ExpectVerifies(other);
        EXPECT_EQ(VerifyBlobs(other).Unreferenced, 0u) << "blocks lost";
      }
    }
  }
  std::printf("memo change: %d kill/full-disk/failed-write points, memos emptied %d, mixed %d\n",
              points, emptied, mixed);
  EXPECT_EQ(emptied + mixed, 0);
}

TEST_F(RecordOps, AnInsertCutShortAtAnyWriteIsNotLeftBehindAndTheRetryAddsItOnce) {
  // Into a deleted record's slot (with a memo, so that blocks are written
  // too) and appended: at every write the saving handle is killed, meets a
  // full disk, or has one write fail, while another handle keeps the table
  // open. A failed or cut-short insert is nowhere (no other handle sees
  // it), and the same insert again puts it there once.
  int points = 0, ghosts = 0, duplicates = 0;
  for (bool reuse : {true, false}) {
    FreshPeople(3);
    if (reuse) {
      TDataFile t;
      Open(t);
      GotoPhysical(t, 2);
      t.DeleteRecord(true);
    }
    const auto before = Files();
    auto restore = [&] { PutFiles(before); };
    auto insert = [&](TDataFile& t) {
      auto r = PersonRecord(t, "new", 99);
      ASSERT_EQ(t.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, r), 0);
      ASSERT_EQ(t.WriteBlob(1, kPeopleNote, 0, Memo(1500, 'i'), r), 0);
      try {
        t.InsertRecord(r, true);
      } catch (...) {
        EXPECT_EQ(t.CloseBlob(1, kPeopleNote, r), 0);
        throw;
      }
      ASSERT_EQ(t.CloseBlob(1, kPeopleNote, r), 0);
    };
    auto count_new = [&](TDataFile& t) {
      RefreshHandle(t);
      int found = 0;
      for (std::uint32_t n = 1; n < t.Header().NextRecord; ++n) {
        const auto rec = PeekPhysical(t, n);
        if (RecordDeletedFlag(rec) == 0 && GetText(t, rec, kPeopleName) == "new") ++found;
      }
      return found;
    };
    std::uint64_t writes = 0;
    {
      TDataFile t;
      Open(t);
      os::SetIoFaults({});
      insert(t);
      writes = os::WriteCallCount();
      os::ClearIoFaults();
      EXPECT_EQ(t.Header().NextRecord, reuse ? 4u : 5u);
    }
    for (TCut cut : {TCut::kKilled, TCut::kFull, TCut::kOneWrite}) {
      for (std::uint64_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE(std::string(reuse ? "reused slot, " : "appended, ") + CutName(cut) +
                     " at write " + std::to_string(k) + " of " + std::to_string(writes));
        restore();
        ++points;
        TDataFile other;
        Open(other);
        EXPECT_EQ(count_new(other), 0);
        auto saver = std::make_unique<TDataFile>();
        Open(*saver);
        os::SetIoFaults({.fail_write_at = k,
                         .fail_errno = ENOSPC,
                         .fail_from_then_on = cut != TCut::kOneWrite});
        EXPECT_NE(CodeOf([&] { insert(*saver); }), 0);
        if (cut == TCut::kKilled) saver.reset();
        os::ClearIoFaults();
        const int seen = count_new(other);
        ghosts += seen;
        EXPECT_EQ(seen, 0) << "a failed insert seen by another handle";
        EXPECT_EQ(other.GetRecordCount(), 2u + (reuse ? 0u : 1u));
        TDataFile& retry = saver ? *saver : other;
        EXPECT_EQ(CodeOf([&] { insert(retry); }), 0) << "the insert again";
        const int after = count_new(other);
        duplicates += after > 1 ? after - 1 : 0;
        EXPECT_EQ(after, 1);
        EXPECT_EQ(Files()[0][kDhWriteBackMark], 0);
        ExpectVerifies(other);
        {
          TDataFile newcomer;
          Open(newcomer);
          EXPECT_EQ(count_new(newcomer), 1);
        }
      }
    }
  }
  std::printf("insert: %d kill/full-disk/failed-write points, ghosts %d, duplicates %d\n", points,
              ghosts, duplicates);
}

TEST_F(RecordOps, AModifyUnderALockIsSeenByTheOtherHandle) {
  Create(PeopleDefinition(true));
  TDataFile a;
  Open(a);
  auto r = PersonRecord(a, "ann", 1, 1.0);
  a.InsertRecord(r, true);
  TDataFile b;
  Open(b);
  // b has the record cached.
  EXPECT_EQ(GetText(b, PeekPhysical(b, 1), kPeopleName), "ann");

  // a edits under the record lock, changing no key.
  auto rec = GotoPhysical(a, 1);
  a.LockRecord(0);
  a.EndRead();
  PutDouble(a, rec, kPeopleAmount, 2.5);
  a.ModifyRecord(rec, true, true);
  EXPECT_TRUE(a.LockedRecords().empty());

  // b's next bracket notices the raised data counter and reads afresh.
  EXPECT_TRUE(b.BeginRead());
  b.EndRead();
  std::uint8_t v[8];
  ASSERT_FALSE(b.GetFieldValue(1, kPeopleAmount, v, PeekPhysical(b, 1)));
  double amount;
  std::memcpy(&amount, v, 8);
  EXPECT_EQ(amount, 2.5);

  // b's own edit of the same record, based on what it now sees, keeps a's
  // change.
  auto brec = GotoPhysical(b, 1);
  b.LockRecord(0);
  b.EndRead();
  PutText(b, brec, kPeopleName, "anne");
  b.ModifyRecord(brec, true, true);
  a.Refresh();
  const auto final_rec = PeekPhysical(a, 1);
  EXPECT_EQ(GetText(a, final_rec, kPeopleName), "anne");
  ASSERT_FALSE(a.GetFieldValue(1, kPeopleAmount, v, final_rec));
  std::memcpy(&amount, v, 8);
  EXPECT_EQ(amount, 2.5);
}

}  // namespace
}  // namespace vellora::engine
