// The dataset framework's call sequences run through TKovrinDataSet on real
// table files: opening, navigation, editing, bookmarks, record numbers,
// key buffers, ranges, blob streams and the database join.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/blob_stream.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/field_type_map.h"
#include "engine/kovrin_dataset.h"
#include "engine/kovrin_session.h"
#include "engine/session.h"
#include "platform/db/database_error.h"
#include "platform/db/db_messages.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/engine/kovrin_dataset_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using db::EDatabaseError;
using db::TDataSetState;
using db::TFieldType;
using db::TFilterOption;
using db::TLocateOption;
using db::TLocateOptions;
using db::TVarValue;
using testing_support::CodeOf;
using testing_support::ErrorOf;
using testing_support::Field;
using testing_support::IndexDef;
using testing_support::KovrinDataSetTest;
using testing_support::TestDataSet;

// ---------------------------------------------------------------- definitions

TEST(FieldTypeMapTest, EngineTypesBecomeFrameworkTypes) {
  // The subtype comes before the size here, while Field takes the size first, so the call in the
  // loop swaps the two.
  struct Case {
    std::uint8_t type, sub, size, precision;
    TFieldType want;
    int want_size;
  };
  // For BCD the engine precision holds the decimals and becomes the framework Size: 3 in gives
  // Size 3. Subtype 99 shows that an unknown blob subtype falls back to a plain blob instead of
  // failing.
  const Case cases[] = {
      {kFldString, 0, 20, 0, TFieldType::ftString, 20},
      {kFldInteger, kSubAutoInc, 0, 0, TFieldType::ftAutoInc, 0},
      {kFldInteger, 0, 0, 0, TFieldType::ftInteger, 0},
      {kFldFloat, kSubMoney, 0, 0, TFieldType::ftCurrency, 0},
      {kFldBcd, 0, 0, 3, TFieldType::ftBCD, 3},
      {kFldBlob, kSubMemo, 0, 0, TFieldType::ftMemo, 0},
      {kFldBlob, kSubOleObject, 0, 0, TFieldType::ftBlob, 0},
      {kFldBlob, 99, 0, 0, TFieldType::ftBlob, 0},
      {kFldLongWord, 0, 0, 0, TFieldType::ftInteger, 0},
      {kFldVarBytes, 0, 7, 0, TFieldType::ftVarBytes, 7},
      {19, 0, 0, 0, TFieldType::ftLargeint, 0},
  };
  for (const Case& c : cases) {
    TFieldDesc d = Field("F", c.type, c.size, c.sub, c.precision);
    db::TFieldDef def;
    ASSERT_TRUE(FieldDefFromEngine(d, def)) << int(c.type);
    EXPECT_EQ(def.DataType, c.want) << int(c.type);
    EXPECT_EQ(def.Size, c.want_size) << int(c.type);
    // BCD definitions report a fixed 20 digits whatever their decimals; the other types in the
    // table report 0.
    EXPECT_EQ(def.Precision, c.type == kFldBcd ? 20 : 0);
  }
  db::TFieldDef def;
  // False means that the engine type has no framework counterpart, so a caller must check the
  // result before using def.
  EXPECT_FALSE(FieldDefFromEngine(Field("X", kFldExtended), def));
  EXPECT_FALSE(FieldDefFromEngine(Field("X", 16), def));
  // And back: the subtypes that name a memo, money or a counter survive.
  EXPECT_EQ(EngineFieldTypeOf(TFieldType::ftMemo).SubType, kSubMemo);
  EXPECT_EQ(EngineFieldTypeOf(TFieldType::ftCurrency).SubType, kSubMoney);
  EXPECT_EQ(EngineFieldTypeOf(TFieldType::ftAutoInc).SubType, kSubAutoInc);
  EXPECT_EQ(EngineFieldTypeOf(TFieldType::ftFixedChar).Type, kFldString);
  // In this direction a type without a counterpart is reported as Type 0.
  EXPECT_EQ(EngineFieldTypeOf(TFieldType::ftVariant).Type, 0);
}

TEST_F(KovrinDataSetTest, OpenMakesFieldsFromTheEngineAndCallsPrepareCursorOnce) {
  auto ds = OpenSet();
  EXPECT_EQ(ds->prepared, 1);
  EXPECT_TRUE(ds->IsEmpty());
  // The dataset has no fields of its own before Open, so the eight come from the table made in
  // SetUp.
  EXPECT_EQ(ds->FieldCount(), 8);
  // The column is named ID; finding it as id shows that field names ignore case.
  EXPECT_EQ(ds->FieldByName("id").DataType(), TFieldType::ftAutoInc);
  EXPECT_EQ(ds->FieldByName("Note").DataType(), TFieldType::ftMemo);
  EXPECT_EQ(ds->FieldDefs().Find("Price").Precision, 20);
  EXPECT_EQ(ds->IndexFieldCount(), 1);
  EXPECT_TRUE(ds->CanModify());
  ds->Close();
  EXPECT_EQ(ds->Handle(), nullptr);
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the open that made them
}

TEST_F(KovrinDataSetTest, OpenWithoutEngineTableFails) {
  // The base class is used directly, without a CreateHandle that opens a file, so Open has no
  // table to work with and must leave the dataset inactive.
  TKovrinDataSet bare;
  EXPECT_EQ(ErrorOf([&] { bare.Open(); }), "Error creating table handle.");
  EXPECT_FALSE(bare.Active());
}

// ---------------------------------------------------------------- navigation and editing

TEST_F(KovrinDataSetTest, AppendedRecordsReadBackInKeyOrderWithNumbersAndCount) {
  auto ds = OpenSet();
  Fill(*ds);
  EXPECT_EQ(ds->RecordCount(), 6);
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"Dentist", "Birthday Ann", "Review", "Ab*",
                                                   "Abc", "dentist"}));
  ds->First();
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  // A currency value is held as an integer scaled by 10000, so 12.34 becomes 123400.
  EXPECT_EQ(ds->FieldByName("Price").AsCurrency().scaled, 123400);
  // The day is the row's 100 plus the 40000 that AppendRow adds.
  EXPECT_DOUBLE_EQ(ds->FieldByName("Day").AsDateTime(), 40100);
  ds->Last();
  EXPECT_EQ(ds->RecNo(), 6);
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "dentist");
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Abc");
  ds->SetRecNo(3);
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Review");
  ds->Last();
  // Standing on the last record is not yet Eof; it takes an attempt to move past it.
  ds->Next();
  EXPECT_TRUE(ds->Eof());
}

TEST_F(KovrinDataSetTest, ValuesAreStoredInTheEnginesForms) {
  auto ds = OpenSet();
  ds->Append();
  ds->FieldByName("Type").SetAsString("Main");
  // BCD keeps the field's two decimals, rounded half away from zero.
  ds->FieldByName("Price").SetAsFloat(2.345);
  // Five bytes of room: the two-byte character is not cut in half.
  ds->FieldByName("Place").SetAsString("abcd\xC3\xA9");
  ds->FieldByName("Done").SetAsBoolean(true);
  ds->Post();
  // 2.345 rounds to 2.35 at two decimals, which is 23500 when scaled by 10000.
  EXPECT_EQ(ds->FieldByName("Price").AsCurrency().scaled, 23500);
  EXPECT_EQ(ds->FieldByName("Place").AsString(), "abcd");
  EXPECT_TRUE(ds->FieldByName("Done").AsBoolean());
  // A field that was not assigned reads back as null, which is distinct from an empty string.
  EXPECT_TRUE(ds->FieldByName("Title").IsNull());
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);
}

TEST_F(KovrinDataSetTest, EditCancelAndDeleteChangeTheTable) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SetRecNo(2);
  ds->Edit();
  ds->FieldByName("Title").SetAsString("Changed");
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Birthday Ann");
  // A second handle on the same file stands on the same record, so the test can see when a posted
  // change reaches it.
  auto other = OpenSet();
  other->SetRecNo(2);
  ds->Edit();
  ds->FieldByName("Title").SetAsString("Changed");
  ds->Post();
  // The other handle sees the change once it refreshes.
  other->Refresh();
  EXPECT_EQ(other->FieldByName("Title").AsString(), "Changed");
  EXPECT_EQ(other->RecNo(), 2);
  ds->Delete();
  EXPECT_EQ(ds->RecordCount(), 5);
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Review");  // the record that followed
  // Writing outside edit and insert states is refused.
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("Title").SetAsString("x"); }), db::kSNotEditing);
  // The old value of a field cannot be written.
  ds->Edit();
  // The state is dsEdit here, so the refusal comes from asking for the old value and not from the
  // dataset's state.
  EXPECT_EQ(ErrorOf([&] {
              ds->SetStateFieldValue(TDataSetState::dsOldValue, ds->FieldByName("Title"),
                                     std::string("x"));
            }),
            "Field 'Title' cannot be modified");
  // After the delete the current record is Review, and the refused write has left its old value
  // alone.
  EXPECT_EQ(std::get<std::string>(ds->FieldByName("Title").OldValue()), "Review");
  ds->Cancel();
}

TEST_F(KovrinDataSetTest, EditOfARecordAnotherHandleDeletedFailsCleanly) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SetRecNo(3);
  auto other = OpenSet();
  other->SetRecNo(3);
  ASSERT_EQ(other->FieldByName("Title").AsString(), "Review");
  // ds still shows its own copy of Review, so it cannot know about the deletion until it goes back
  // to the table.
  other->Delete();
  // Edit must report the missing record itself and stay in browse state; entering edit state would
  // let a later Post write over whichever record is found instead.
  const TErrorCode code = CodeOf([&] { ds->Edit(); });
  EXPECT_EQ(code, kErrRecordNotFound);
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  // Nothing else was changed in its place.
  ds->Refresh();
  EXPECT_EQ(Titles(*ds),
            (std::vector<std::string>{"Dentist", "Birthday Ann", "Ab*", "Abc", "dentist"}));
}

TEST_F(KovrinDataSetTest, BookmarksReturnAndCompareInIndexOrder) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SetRecNo(2);
  const db::TBookmark second = ds->GetBookmark();
  ds->Last();
  const db::TBookmark last = ds->GetBookmark();
  ds->GotoBookmark(second);
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Birthday Ann");
  struct Case {
    db::TBookmark a, b;
    int want;
  };
  // Two empty bookmarks are equal, and an empty one sorts after a real one. Real bookmarks compare
  // by position in the index, so record 2 comes before record 6.
  const Case cases[] = {{{}, {}, 0},        {{}, second, 1},   {second, {}, -1},
                        {second, last, -1}, {last, second, 1}, {second, second, 0}};
  for (const Case& c : cases) EXPECT_EQ(ds->CompareBookmarks(c.a, c.b), c.want);
  EXPECT_TRUE(ds->BookmarkValid(second));
  ds->GotoBookmark(second);
  // Deleting record 2 must spoil its own bookmark and no other: last still points at an existing
  // record although its number has changed.
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(second));
  EXPECT_TRUE(ds->BookmarkValid(last));
}

// ---------------------------------------------------------------- filters

TEST_F(KovrinDataSetTest, SettingFilteredToItsValueStillGoesToTheFirstRecord) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->Last();
  // Filtered is false already. The call changes no value, yet it must move from record 6 to record
  // 1.
  ds->SetFilteredValue(false);
  EXPECT_EQ(ds->RecNo(), 1);
}

// ---------------------------------------------------------------- Locate and Lookup

TEST_F(KovrinDataSetTest, LocateWithPartialKeyOnANumberSearchesExactly) {
  auto ds = OpenSet();
  Fill(*ds);
  // A partial key applies to text. For a number the whole value has to match, so 30 finds nothing
  // although ID 3 exists.
  EXPECT_FALSE(ds->Locate("ID", {std::int64_t{30}}, {TLocateOption::loPartialKey}));
  EXPECT_TRUE(ds->Locate("ID", {std::int64_t{2}}, {TLocateOption::loPartialKey}));
  EXPECT_EQ(ds->FieldByName("Title").AsString(), "Birthday Ann");
}

// ---------------------------------------------------------------- keys and ranges

TEST_F(KovrinDataSetTest, RangeKeysLimitTheRecordsUntilReset) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SwitchIndex("ByType");
  // The records held by the dataset still follow the old index after the switch; Resync reloads
  // them in the new order.
  ds->Resync({});
  EXPECT_EQ(ds->IndexFieldCount(), 2);
  // ByType sorts by Type and then Day: Home, then Main on 40010, 40050 and 40100, then Work on
  // 40020 and 40070.
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"dentist", "Ab*", "Birthday Ann", "Dentist",
                                                   "Abc", "Review"}));
  // One value for a two-field index sets a range on the leading field alone, so Main matches
  // whatever the day.
  ds->SetKeyFields(TKeyIndex::kiRangeStart, {std::string("Main")});
  ds->SetKeyFields(TKeyIndex::kiRangeEnd, {std::string("Main")});
  EXPECT_TRUE(ds->KeyModified(TKeyIndex::kiRangeStart));
  EXPECT_EQ(ds->KeyFieldCount(TKeyIndex::kiRangeStart), 1);
  // The result tells whether the range changed, so a caller can skip reloading when it is false.
  EXPECT_TRUE(ds->ApplyRangeKeys());
  EXPECT_FALSE(ds->ApplyRangeKeys());  // unchanged keys change nothing
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"Ab*", "Birthday Ann", "Dentist"}));
  EXPECT_EQ(ds->RecordCount(), 3);
  // Two fields: Main from day 40050 on.
  ds->SetKeyFields(TKeyIndex::kiRangeStart, {std::string("Main"), 40050.0});
  EXPECT_TRUE(ds->ApplyRangeKeys());
  // The start is inclusive, so Birthday Ann on 40050 stays and Ab* on 40010 drops out. The end key
  // is still the Main set earlier.
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"Birthday Ann", "Dentist"}));
  // True means that a range was dropped; the second call finds none and returns false.
  EXPECT_TRUE(ds->ResetRange());
  EXPECT_FALSE(ds->ResetRange());
  EXPECT_EQ(Titles(*ds).size(), 6u);
}

TEST_F(KovrinDataSetTest, KeyEditingOnlyReachesTheIndexFields) {
  auto ds = OpenSet();
  Fill(*ds);
  // The primary index has one field, so a second value has no place to go. The failed call must
  // also bring the dataset back from key editing to browse state.
  EXPECT_EQ(ErrorOf([&] {
              ds->SetKeyFields(TKeyIndex::kiLookup, {std::int64_t{1}, std::int64_t{2}});
            }),
            db::kSFieldIndexError);
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  // Key editing writes the key buffer, never the record.
  ds->StartKeyEdit(TKeyIndex::kiLookup, true);
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("Title").SetAsString("x"); }),
            "Field 'Title' is not indexed and cannot be modified");
  ds->FieldByName("ID").SetAsInteger(4);
  ds->Cancel();  // restores the buffer as it was
  EXPECT_FALSE(ds->KeyModified(TKeyIndex::kiLookup));
  ds->StartKeyEdit(TKeyIndex::kiLookup, false);
  ds->FieldByName("ID").SetAsInteger(4);
  // Post here commits the key buffer and leaves the table alone, because the dataset is in a
  // key-editing state and not in dsEdit.
  ds->Post();
  EXPECT_TRUE(ds->KeyModified(TKeyIndex::kiLookup));
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);  // the record itself is untouched
  ds->SwitchIndex("Title");
  EXPECT_EQ(ds->IndexField(0).FieldName(), "Title");
  // Title is a single-field index, so 0 is its one valid position.
  EXPECT_EQ(ErrorOf([&] { ds->IndexField(1); }), db::kSFieldIndexError);
  ds->SwitchIndex("");
  EXPECT_EQ(ds->IndexField(0).FieldName(), "ID");
}

TEST_F(KovrinDataSetTest, MasterRangeCopiesTheMasterValuesToBothEnds) {
  auto ds = OpenSet();
  Fill(*ds);
  ds->SwitchIndex("ByType");
  auto master = OpenSet();
  master->Locate("ID", {std::int64_t{3}}, {});  // Type Work
  // The field belongs to master, so master has to stay open while this pointer is in use.
  db::TField* type = &master->FieldByName("Type");
  ds->SetMasterRange({type});
  EXPECT_TRUE(ds->ApplyRangeKeys());
  // Both ends of the range become Work, which leaves its two records in day order: Abc on 40020,
  // then Review on 40070.
  EXPECT_EQ(Titles(*ds), (std::vector<std::string>{"Abc", "Review"}));
  // Three master fields are more than the two that ByType has.
  EXPECT_EQ(ErrorOf([&] { ds->SetMasterRange({type, type, type}); }), db::kSFieldIndexError);
}

TEST_F(KovrinDataSetTest, SwitchingToAMissingIndexRaisesTheEngineError) {
  auto ds = OpenSet();
  Fill(*ds);
  EXPECT_EQ(CodeOf([&] { ds->SwitchIndex("Nope"); }), kErrInvalidIndexName);
}

// ---------------------------------------------------------------- blob streams

class BlobStreamTest : public KovrinDataSetTest {
 protected:
  // The caller owns the stream. Destroying it closes the blob if the stream opened it, so the
  // tests use scopes or reset to choose that moment.
  std::unique_ptr<db::TStream> Stream(TestDataSet& ds, db::TBlobStreamMode mode) {
    return ds.CreateBlobStream(ds.FieldByName("Note"), mode);
  }
  // Needs an open dataset, since Handle is null after Close.
  static int OpenBlobs(TestDataSet& ds) { return ds.Handle()->BlobFile().OpenBlobCount(); }
};

TEST_F(BlobStreamTest, WriteReadSeekAndTruncate) {
  auto ds = OpenSet();
  ds->Append();
  ds->FieldByName("Type").SetAsString("Main");
  {
    // The inner scope destroys the writer before Post, so that its blob is finished when the
    // record is stored.
    auto w = Stream(*ds, db::TBlobStreamMode::bmWrite);
    w->WriteAll("Bring the card");
    // Seek returns the new position, so seeking to the end gives the length, 14 bytes.
    EXPECT_EQ(w->Seek(0, db::TStream::soEnd), 14);
  }
  ds->Post();
  EXPECT_EQ(OpenBlobs(*ds), 0);
  EXPECT_EQ(ds->FieldByName("Note").AsString(), "Bring the card");
  EXPECT_EQ(OpenBlobs(*ds), 0);  // a read stream closes what it opened

  ds->Edit();
  {
    // Read-write keeps the contents and starts at 0.
    auto rw = Stream(*ds, db::TBlobStreamMode::bmReadWrite);
    char buf[64] = {};
    EXPECT_EQ(rw->Read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "Bring");
    // Five of the 14 bytes are already read, so a request for 64 returns 9, and the next one
    // returns 0 instead of raising.
    EXPECT_EQ(rw->Read(buf, 64), 9);  // only the rest
    EXPECT_EQ(rw->Read(buf, 64), 0);
    // Four bytes back from 14 is 10, just after the space that follows "the".
    EXPECT_EQ(rw->Seek(-4, db::TStream::soEnd), 10);
    // Truncate is a method of the engine's own stream class and needs the cast.
    auto* blob = dynamic_cast<TKovrinBlobStream*>(rw.get());
    ASSERT_NE(blob, nullptr);
    // Truncate cuts at the current position, which leaves the first 10 bytes.
    blob->Truncate();
    // Seeking past the end is allowed and does not lengthen the blob; the write at 13 does that.
    EXPECT_EQ(rw->Seek(3, db::TStream::soCurrent), 13);
    rw->WriteAll("!");  // past the end: the gap reads as zeros
  }
  ds->Post();
  // Ten bytes kept, three zeros and the new character make 14. The zeros are built as a counted
  // string because a plain literal would end at the first of them.
  EXPECT_EQ(ds->FieldByName("Note").AsString(),
            std::string("Bring the ") + std::string(3, '\0') + "!");
}

TEST_F(BlobStreamTest, RefusalsAndEngineErrors) {
  auto ds = OpenSet();
  ds->Append();
  ds->FieldByName("Type").SetAsString("Main");
  ds->FieldByName("Note").SetAsString("text");
  ds->Post();
  // Writing outside edit or insert opens nothing.
  EXPECT_EQ(ErrorOf([&] { Stream(*ds, db::TBlobStreamMode::bmWrite); }), db::kSNotEditing);
  EXPECT_EQ(OpenBlobs(*ds), 0);
  // A read-only field is refused even in edit state, where the state alone would permit the write.
  // The flag is cleared again after the check, as this field is used further on.
  ds->FieldByName("Note").SetReadOnly(true);
  ds->Edit();
  EXPECT_EQ(ErrorOf([&] { Stream(*ds, db::TBlobStreamMode::bmReadWrite); }),
            "Field 'Note' cannot be modified");
  ds->Cancel();
  ds->FieldByName("Note").SetReadOnly(false);
  // A negative position is refused and the position stays.
  auto r = Stream(*ds, db::TBlobStreamMode::bmRead);
  EXPECT_EQ(CodeOf([&] { r->Seek(-1, db::TStream::soBeginning); }), kErrInvalidBlobLength);
  EXPECT_EQ(r->Position(), 0);
  r.reset();
  EXPECT_EQ(OpenBlobs(*ds), 0);
  // Two streams share one open blob; when the first closes it, the engine
  // answers the second's write and truncate with an error that is raised,
  // not swallowed.
  ds->Edit();
  // Both streams open in edit state but in read mode, and the first one to go away closes the blob
  // for both.
  auto first = Stream(*ds, db::TBlobStreamMode::bmRead);
  auto second = Stream(*ds, db::TBlobStreamMode::bmRead);
  first.reset();
  EXPECT_EQ(CodeOf([&] { second->Write("x", 1); }), kErrInvalidBlobHandle);
  EXPECT_EQ(CodeOf([&] { dynamic_cast<TKovrinBlobStream&>(*second).Truncate(); }),
            kErrInvalidBlobHandle);
  // A destructor cannot let an exception out, so this counter is how the test learns that the
  // close failed.
  int reported = 0;
  db::SetApplicationExceptionHandler([&](std::exception_ptr) { ++reported; });
  second.reset();  // its close fails too, and is reported instead of thrown
  db::SetApplicationExceptionHandler({});
  EXPECT_EQ(reported, 1);
  ds->Cancel();
  EXPECT_EQ(OpenBlobs(*ds), 0);
  // The refused writes and the failed close must not have touched the stored text.
  EXPECT_EQ(ds->FieldByName("Note").AsString(), "text");
}

TEST_F(BlobStreamTest, ModifiedBlobsAreClosedAfterPostAndCancel) {
  auto ds = OpenSet();
  ds->Append();
  ds->FieldByName("Type").SetAsString("Main");
  ds->FieldByName("Note").SetAsString("first");
  // The reference stays good across Post and Cancel because the field objects live as long as the
  // dataset is open.
  auto& note = dynamic_cast<db::TBlobField&>(ds->FieldByName("Note"));
  EXPECT_TRUE(note.Modified());
  EXPECT_EQ(OpenBlobs(*ds), 1);  // held open for the post
  ds->Post();
  // Post has to clear the flag as well as close the blob, or the next post would take the field
  // for changed again.
  EXPECT_FALSE(note.Modified());
  EXPECT_EQ(OpenBlobs(*ds), 0);

  ds->Edit();
  note.SetAsString("second");
  EXPECT_EQ(OpenBlobs(*ds), 1);
  ds->Cancel();
  EXPECT_FALSE(note.Modified());
  EXPECT_EQ(OpenBlobs(*ds), 0);
  // Cancel throws away the second text, so the field reads what the first Post stored.
  EXPECT_EQ(note.AsString(), "first");

  ds->Edit();
  note.SetAsString("third");
  ds->Close();  // closing drops the change and the open blob
  ds->Open();
  // The field is looked up by name again, since Close destroyed the default fields and note no
  // longer refers to a live object.
  EXPECT_EQ(ds->FieldByName("Note").AsString(), "first");
}

// ---------------------------------------------------------------- database join

class TestDBDataSet : public TKovrinDBDataSet {
 public:
  using TKovrinDBDataSet::TKovrinDBDataSet;
  // Closing here, and not in a base destructor, means that virtual calls made by Close still reach
  // this class.
  ~TestDBDataSet() override { Close(); }

 protected:
  // Runs during Open, after the dataset has joined its database; the file path is built from that
  // database's directory, so Database must not be null by then.
  std::unique_ptr<TDataFile> CreateHandle() override {
    auto file = std::make_unique<TDataFile>();
    file->SetFileName(Database()->Directory() + "/events");
    file->Open();
    return file;
  }
};

TEST_F(KovrinDataSetTest, ADatabaseDataSetJoinsATemporaryDatabaseForItsFolder) {
  TestDBDataSet a, b;
  // The name given is a folder path and not the name of a known database, which is what makes the
  // session create a temporary one.
  a.SetDatabaseName(dir_.path());
  b.SetDatabaseName(dir_.path());
  a.Open();
  b.Open();
  ASSERT_NE(a.Database(), nullptr);
  EXPECT_EQ(a.Database(), b.Database());
  EXPECT_TRUE(a.Database()->Temporary());
  EXPECT_EQ(a.Database()->Directory(), dir_.path());
  // Each joined dataset counts once, so two open datasets give 2, and closing b brings it to 1
  // while a keeps the database alive.
  EXPECT_EQ(a.Database()->RefCount(), 2);
  // Opening holds the database through flag 0. Further flags can hold it as well, without the
  // dataset being open, as flag 3 does below.
  EXPECT_TRUE(a.DBFlag(0));
  b.Close();
  EXPECT_EQ(b.Database(), nullptr);
  EXPECT_FALSE(b.Joined());
  EXPECT_EQ(a.Database()->RefCount(), 1);
  // While a flag holds the database its name cannot change.
  b.SetDBFlag(3, true);
  EXPECT_EQ(ErrorOf([&] { b.SetDatabaseName("other"); }),
            "Cannot perform this operation on an open database.");
  // The flag is released first, so that b holds no database when its session name changes.
  b.SetDBFlag(3, false);
  b.SetSessionName("NoSuchSession");
  EXPECT_EQ(ErrorOf([&] { b.Open(); }), "Session name NoSuchSession is not valid.");
  // A failed open must leave b unjoined, or it would still count as a user of a database.
  EXPECT_FALSE(b.Joined());
}

}  // namespace
}  // namespace vellora::engine
