// Index definitions at creation and the index side of repair.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/index_verify.h"
#include "tests/engine/index_test_support.h"

namespace vellora::engine::testing {
namespace {

// Checks which index definitions are refused, what a stored descriptor holds and how a damaged
// header is mended. TDefs supplies nine fields and a new header in memory; TRepair builds on it by
// storing three good indexes, damaging the decoded header, writing it back and running the repair.
// Key sizes tie the tests together: a field adds its size plus one byte, a non-unique secondary
// index adds a 4-byte suffix, and the sum may not exceed 1036. The tests insert no keys, so what
// they judge is the header and not the trees.
struct TDefs {
  TFakeIndexTable table;
  TMemIndexStorage storage;
  TIndexFile file{table, storage};
  TDefs() {
    table.Fields[1] = {6, 4, 9};     // integer
    table.Fields[2] = {1, 11, 14};   // string of 10
    table.Fields[3] = {3, 4, 26};    // blob
    table.Fields[4] = {9, 250, 31};  // bytes of 250
    table.Fields[5] = {9, 250, 282};
    table.Fields[6] = {9, 250, 533};
    table.Fields[7] = {9, 250, 784};
    table.Fields[8] = {9, 28, 1035};
    table.Fields[9] = {9, 26, 1064};
    file.CreateFile();
  }
};

TEST(IndexDefinitions, RefusalsBeforeAnythingIsStored) {
  struct TCase {
    const char* what;
    std::function<void(TDefs&)> act;
    int code;
  };
  // Builds a five-field index at the edge of the size limit. With field 8 last, unique 0 adds the
  // 4-byte suffix and gives 1037, one byte too many, while unique 1 stays at 1033.
  auto big = [](std::uint8_t unique, std::uint16_t last) {
    // 4 x 251 + 29 = 1033 bytes of fields.
    return Descriptor("Big", {4, 5, 6, 7, last}, unique, 0);
  };
  const std::vector<TCase> cases = {
      {"not exclusive",
       [](TDefs& d) {
         d.storage.IsExclusive = false;
         d.file.AddIndexDesc(Descriptor("A", {1}, 0, 0));
       },
       kErrMustBeExclusive},
      {"second primary",
       [](TDefs& d) {
         d.file.DefinePrimaryIndex(Descriptor("", {1}, 1, 0));
         // Field 2 differs from the first definition, so the refusal rests on a primary index
         // being there already and not on equal fields.
         d.file.DefinePrimaryIndex(Descriptor("", {2}, 1, 0));
       },
       kErrPrimaryIndexExists},
      {"17 fields",
       [](TDefs& d) {
         auto x = Descriptor("A", {1}, 0, 0);
         // Set by hand on an otherwise valid descriptor, so that the count alone is out of range.
         x.FieldCount = 17;
         d.file.AddIndexDesc(x);
       },
       kErrIndexLimits},
      {"31st index",
       [](TDefs& d) {
         // The names I0 to I30 are valid and distinct, so the limit of 30 is what stops the last
         // one.
         for (int i = 0; i < 31; ++i)
           d.file.AddIndexDesc(Descriptor("I" + std::to_string(i), {1}, 0, 0));
       },
       kErrIndexLimits},
      {"empty name", [](TDefs& d) { d.file.AddIndexDesc(Descriptor("", {1}, 0, 0)); },
       kErrIndexNameMissing},
      {"name 1st", [](TDefs& d) { d.file.AddIndexDesc(Descriptor("1st", {1}, 0, 0)); },
       kErrInvalidIndexName},
      {"name of 31 characters",
       [](TDefs& d) { d.file.AddIndexDesc(Descriptor(std::string(31, 'a'), {1}, 0, 0)); },
       kErrInvalidIndexName},
      {"Date and DATE",
       [](TDefs& d) {
         d.file.AddIndexDesc(Descriptor("Date", {1}, 0, 0));
         // Names that differ in letter case alone count as the same index, even over another
         // field.
         d.file.AddIndexDesc(Descriptor("DATE", {2}, 0, 0));
       },
       kErrIndexExists},
      {"unknown field",
       [](TDefs& d) {
         // Field 1 exists and field 40 does not, so the check has to look past the first field.
         d.file.AddIndexDesc(Descriptor("A", {1, 40}, 0, 0));
       },
       kErrInvalidIndexField},
      {"blob field", [](TDefs& d) { d.file.DefinePrimaryIndex(Descriptor("", {3}, 1, 0)); },
       kErrInvalidIndexFieldType},
      {"1037 bytes with the suffix", [&](TDefs& d) { d.file.AddIndexDesc(big(0, 8)); },
       kErrInvalidKeySize},
      {"secondary without fields", [](TDefs& d) { d.file.AddIndexDesc(Descriptor("A", {}, 0, 0)); },
       kErrInvalidKeySize},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new TDefs for each case keeps the indexes and the exclusive flag of one case from reaching
    // the next.
    TDefs d;
    EXPECT_EQ(EngineCode([&] { c.act(d); }), c.code);
  }
  // The same fields make a valid unique index: no suffix.
  TDefs d;
  d.file.AddIndexDesc(big(1, 8));
  EXPECT_EQ(d.file.Descriptor(1).KeySize, 1033);
}

TEST(IndexDefinitions, StoredDescriptors) {
  TDefs d;
  // The primary index takes neither the given name nor a suffix, although it is passed as not
  // unique: its key stays at 5 + 12 = 17 bytes.
  d.file.DefinePrimaryIndex(Descriptor("ignored", {1, 2}, 0, 0));
  d.file.AddIndexDesc(Descriptor("Name", {2}, 0, 0));
  d.file.AddIndexDesc(Descriptor("NameU", {2}, 1, 0));
  EXPECT_EQ(d.file.Descriptor(0).Name, "");
  EXPECT_EQ(d.file.Descriptor(0).KeySize, 5 + 12);
  EXPECT_EQ(d.file.Descriptor(1).KeySize, 12 + 4);
  EXPECT_EQ(d.file.Descriptor(2).KeySize, 12);
  EXPECT_EQ(d.file.SecondaryCount(), 2);
  EXPECT_FALSE(d.file.NoPrimaryKey());
  d.file.WriteHeader(false);
  EXPECT_TRUE(VerifyIndexImage(d.storage.Bytes).Clean());

  TDefs none;
  // An empty descriptor means a table without a primary key. The slot gets key size 0, and the
  // opened file reports physical order.
  none.file.DefinePrimaryIndex(TIndexDescriptor{});
  EXPECT_TRUE(none.file.NoPrimaryKey());
  EXPECT_EQ(none.file.Descriptor(0).KeySize, 0);
  none.file.WriteHeader(false);
  none.file.OpenFile();
  EXPECT_TRUE(none.file.PhysicalOrder());
}

// Writes a header with raw descriptor damage and runs the repair.
struct TRepair : TDefs {
  // The damage is encoded straight into the stored bytes, so it gets past the checks that
  // AddIndexDesc makes. The strict decode before it shows that the header was good until then.
  void Prepare(const std::function<void(TIndexHeader&)>& damage) {
    file.DefinePrimaryIndex(Descriptor("", {1}, 1, 0));
    file.AddIndexDesc(Descriptor("Name", {2}, 0, 0));
    file.AddIndexDesc(Descriptor("Other", {1, 2}, 1, 0));
    file.WriteHeader(false);
    TIndexHeader h = DecodeIndexHeader(storage.Bytes, THeaderCheck::Strict, "x");
    damage(h);
    EncodeIndexHeader(h, storage.Bytes);
  }
  // Repair is set before OpenFile so that a damaged header can be opened at all. The mended header
  // is stored before the flag is dropped, so a later OpenFile in a test judges the stored result
  // by the normal rules.
  void Run() {
    table.Repair = true;
    file.OpenFile();
    file.InitHeader();
    file.RepairIndexHeader();
    file.WriteHeader(false);
    table.Repair = false;
  }
  bool Logged(const std::string& line) const {
    return std::find(table.Log.begin(), table.Log.end(), line) != table.Log.end();
  }
};

TEST(IndexRepair, MendsAndLogsDescriptors) {
  {
    TRepair r;
    r.Prepare([](TIndexHeader& h) { h.Slots[1].Name = "9x"; });
    r.Run();
    EXPECT_EQ(r.file.Descriptor(1).Name, "_9x");
    EXPECT_TRUE(
        r.Logged("Invalid index name for secondary index _9x, error fixed - added underscore"));
    // A second repair leaves its own mark alone.
    r.table.Log.clear();
    r.Run();
    EXPECT_EQ(r.file.Descriptor(1).Name, "_9x");
    EXPECT_TRUE(r.table.Log.empty());
    EXPECT_EQ(EngineCode([&] { r.file.OpenFile(); }), 0);
  }
  {
    TRepair r;
    r.Prepare([](TIndexHeader& h) {
      h.Slots[1].Name = "Dup";
      h.Slots[2].Name = "DUP";
    });
    r.Run();
    EXPECT_EQ(r.file.Descriptor(1).Name, "Dup") << "the earlier name stays";
    EXPECT_EQ(r.file.Descriptor(2).Name, "_DUP");
    EXPECT_TRUE(
        r.Logged("Duplicate index name for secondary index _DUP, error fixed - added underscore"));
  }
  {
    TRepair r;
    r.Prepare([](TIndexHeader& h) {
      h.Slots[1].Name = "Dup";
      h.Slots[2].Name = "Dup";
      // Slot 2 would first become _Dup, which slot 3 already holds, so it needs a second
      // underscore. SecondaryCount is raised as well because Prepare stores just two secondary
      // indexes.
      h.Slots[3] = h.Slots[2];
      h.Slots[3].Name = "_Dup";
      h.SecondaryCount = 3;
    });
    r.Run();
    EXPECT_EQ(r.file.Descriptor(2).Name, "__Dup") << "re-checked until unique";
    EXPECT_EQ(r.file.Descriptor(3).Name, "_Dup");
  }
  {
    TRepair r;
    // The right size is 16, the 12 bytes of field 2 plus the suffix; the repair works it out from
    // the fields again.
    r.Prepare([](TIndexHeader& h) { h.Slots[1].KeySize = 99; });
    r.Run();
    EXPECT_EQ(r.file.Descriptor(1).KeySize, 16);
    EXPECT_TRUE(r.Logged("Invalid key size of 99 for secondary index Name, error fixed"));
    EXPECT_TRUE(r.file.SlotUsable(1)) << "a mended size alone changes no key";
    EXPECT_EQ(EngineCode([&] { r.file.OpenFile(); }), 0);
  }
  {
    TRepair r;
    r.Prepare([](TIndexHeader& h) {
      h.Slots[kSystemSlot] = TIndexDescriptor{};
      h.Version = 7;
    });
    r.Run();
    EXPECT_EQ(r.file.Descriptor(kSystemSlot), SystemIndexDescriptor());
    EXPECT_EQ(r.file.Header().Version, 3);
    EXPECT_EQ(EngineCode([&] { r.file.OpenFile(); }), 0);
  }
}

TEST(IndexRepair, ChangedOrUnfixableDefinitionsStayEmptyAndBlockOpen) {
  {
    TRepair r;
    r.Prepare([](TIndexHeader& h) {
      // Dropping field 40 moves field 2 to the front and changes what a key consists of, so keys
      // built earlier would not fit the definition. The slot is left unusable, and a normal open
      // is then refused.
      h.Slots[2].FieldNumbers[0] = 40;  // "Other" loses a field
    });
    r.Run();
    EXPECT_TRUE(r.Logged("Invalid field number 40 in secondary index Other, field removed"));
    EXPECT_TRUE(r.Logged("Index keys not rebuilt for secondary index Other, error not fixed"));
    EXPECT_EQ(r.file.Descriptor(2).FieldCount, 1);
    EXPECT_EQ(r.file.Descriptor(2).FieldNumbers[0], 2);
    EXPECT_FALSE(r.file.SlotUsable(2));
    EXPECT_TRUE(r.file.SlotUsable(0));
    EXPECT_TRUE(r.file.SlotUsable(1));
    EXPECT_EQ(EngineCode([&] { r.file.OpenFile(); }), kErrHeaderCorrupt);
  }
  {
    TRepair r;
    r.Prepare([](TIndexHeader& h) {
      // The sizes stored by Prepare, 16 and 17, no longer match these field lists. They are
      // replaced by 4 x 251 + 27 + 4 = 1035 and 1031 + 5 = 1036, the second exactly at the limit.
      h.Slots[1].FieldCount = 5;
      h.Slots[1].FieldNumbers = {4, 5, 6, 7, 9};  // 1031 + 4 suffix: fine
      h.Slots[2].FieldCount = 6;
      h.Slots[2].FieldNumbers = {4, 5, 6, 7, 9, 1};  // 1036 + 0: fine (unique)
    });
    r.Run();
    EXPECT_TRUE(r.file.SlotUsable(1));
    EXPECT_TRUE(r.file.SlotUsable(2));
    EXPECT_EQ(r.file.Descriptor(1).KeySize, 1035);
    EXPECT_EQ(r.file.Descriptor(2).KeySize, 1036);
  }
  {
    TRepair r;
    r.Prepare([](TIndexHeader& h) {
      h.Slots[1].FieldCount = 6;
      h.Slots[1].FieldNumbers = {4, 5, 6, 7, 9, 1};  // 1036 + 4 suffix: too long
    });
    r.Run();
    // The computed size of 1040 appears in the log alone; the descriptor keeps 0, and that slot
    // stops a normal open.
    EXPECT_TRUE(r.Logged("Invalid key size of 1040 for secondary index Name, error not fixed"));
    EXPECT_FALSE(r.file.SlotUsable(1));
    EXPECT_EQ(r.file.Descriptor(1).KeySize, 0) << "an unusable size is never stored";
    EXPECT_EQ(EngineCode([&] { r.file.OpenFile(); }), kErrHeaderCorrupt);
  }
}

}  // namespace
}  // namespace vellora::engine::testing
