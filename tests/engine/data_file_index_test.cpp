// The index file behind a table: its definitions at creation, their check
// at every open, change detection between handles, read-ahead from the
// index and the order in which a handle writes its files back.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data_file.h"
#include "engine/session.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using testing_support::AllTypesFields;
using testing_support::CodeOf;
using testing_support::Field;
using testing_support::IndexDef;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class IndexedTable : public ::testing::Test {
 protected:
  void SetUp() override { EngineInit(); }

  std::string Base() const { return dir_.File("t"); }

  // A table of every field type with a primary key on the record id and
  // two secondary indexes.
  static TTableDefinition Definition() {
    TTableDefinition def;
    def.Fields = AllTypesFields();
    def.Primary = IndexDef("", {1});
    def.Secondary = {IndexDef("ByDay", {3, 2}), IndexDef("Title", {2}, true, true)};
    return def;
  }

  void Create(const TTableDefinition& def) {
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.CreateTable(def);
  }

  os::testing::TempDir dir_;
};

TEST_F(IndexedTable, CreationStoresTheDefinitionsWithTheirKeySizes) {
  Create(Definition());
  TDataFile t;
  t.SetFileName(Base());
  t.Open();
  const TIndexFile& index = t.IndexFile();
  ASSERT_TRUE(index.IsOpen());
  EXPECT_FALSE(index.NoPrimaryKey());
  EXPECT_EQ(index.SecondaryCount(), 2);
  EXPECT_EQ(index.RecordCount(), 0u);
  // Record id 4 + 1; day 4 + 1, title 21 + 1, record id suffix 4; title 22.
  EXPECT_EQ(index.Descriptor(0).KeySize, 5u);
  EXPECT_EQ(index.Descriptor(0).Name, "");
  EXPECT_EQ(index.Descriptor(1).KeySize, 31u);
  EXPECT_EQ(index.Descriptor(1).Name, "ByDay");
  EXPECT_EQ(index.Descriptor(2).KeySize, 22u);
  EXPECT_EQ(index.Descriptor(2).CaseInsensitive, 1);
  EXPECT_EQ(index.Descriptor(kSystemSlot).Name, kSystemIndexName);
  t.Close();
  EXPECT_FALSE(t.IndexFile().IsOpen());

  // Without a primary index the table keeps physical order.
  TTableDefinition plain = Definition();
  plain.Primary.reset();
  std::filesystem::remove_all(dir_.path());
  std::filesystem::create_directories(dir_.path());
  Create(plain);
  t.Open();
  EXPECT_TRUE(t.IndexFile().NoPrimaryKey());
  EXPECT_TRUE(t.IndexFile().PhysicalOrder());
  EXPECT_EQ(t.IndexFile().SecondaryCount(), 2);
}

TEST_F(IndexedTable, DefinitionErrorsLeaveNoFiles) {
  struct Case {
    const char* what;
    TErrorCode code;
    void (*change)(TTableDefinition&);
  };
  const Case cases[] = {
      {"field number 0", kErrInvalidIndexField,
       [](TTableDefinition& d) { d.Secondary[0].FieldNumbers[0] = 0; }},
      {"field number past the fields", kErrInvalidIndexField,
       [](TTableDefinition& d) { d.Primary->FieldNumbers[0] = 17; }},
      {"blob key field", kErrInvalidIndexFieldType,
       [](TTableDefinition& d) { d.Secondary[1] = IndexDef("Memo", {4}); }},
      {"primary without fields", kErrInvalidKeySize,
       [](TTableDefinition& d) { d.Primary = IndexDef("", {}); }},
      {"secondary without fields", kErrInvalidKeySize,
       [](TTableDefinition& d) { d.Secondary[0] = IndexDef("None", {}); }},
      {"key over 1036 bytes", kErrInvalidKeySize,
       [](TTableDefinition& d) {
         for (int i = 0; i < 5; ++i) {
           d.Fields.push_back(Field(("Long" + std::to_string(i)).c_str(), kFldString, 250));
         }
         d.Secondary[0] = IndexDef("Long", {17, 18, 19, 20, 21}, true);
       }},
      {"17 key fields", kErrIndexLimits,
       [](TTableDefinition& d) {
         d.Secondary[0] = IndexDef("Many", {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
         d.Secondary[0].FieldCount = 17;
       }},
      {"empty name", kErrIndexNameMissing,
       [](TTableDefinition& d) { d.Secondary[0].Name.clear(); }},
      {"name starting with a digit", kErrInvalidIndexName,
       [](TTableDefinition& d) { d.Secondary[0].Name = "1st"; }},
      {"name of 31 characters", kErrInvalidIndexName,
       [](TTableDefinition& d) { d.Secondary[0].Name = std::string(31, 'n'); }},
      {"names equal ignoring case", kErrIndexExists,
       [](TTableDefinition& d) { d.Secondary[1].Name = "BYDAY"; }},
      {"31 secondary indexes", kErrIndexLimits,
       [](TTableDefinition& d) {
         d.Secondary.clear();
         for (int i = 0; i < 31; ++i) {
           d.Secondary.push_back(IndexDef(("I" + std::to_string(i)).c_str(), {2}));
         }
       }},
      {"33 secondary indexes", kErrIndexLimits,
       [](TTableDefinition& d) {
         d.Secondary.clear();
         for (int i = 0; i < 33; ++i) {
           d.Secondary.push_back(IndexDef(("I" + std::to_string(i)).c_str(), {2}));
         }
       }},
  };
  for (const Case& c : cases) {
    TTableDefinition def = Definition();
    c.change(def);
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    EXPECT_EQ(CodeOf([&] { t.CreateTable(def); }), c.code) << c.what;
    EXPECT_FALSE(t.IsOpen()) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << c.what;
  }
  // Thirty is the limit, not a fault.
  TTableDefinition thirty = Definition();
  thirty.Secondary.clear();
  for (int i = 0; i < 30; ++i) {
    thirty.Secondary.push_back(IndexDef(("I" + std::to_string(i)).c_str(), {2}));
  }
  Create(thirty);
}

TEST_F(IndexedTable, OpenChecksTheIndexDefinitionsAgainstTheFields) {
  struct Case {
    const char* what;
    TErrorCode code;
    bool opens_in_repair;
    void (*spoil)(std::vector<std::uint8_t>&);
  };
  // Offsets inside the index header: descriptor of slot s at 0x0E + 120 s.
  static constexpr std::size_t kSlot1 = 0x0E + 120;
  const Case cases[] = {
      {"field number past the fields", kErrHeaderCorrupt, true,
       [](auto& b) { b[kSlot1 + 54] = 40; }},
      {"blob field as key", kErrHeaderCorrupt, true, [](auto& b) { b[kSlot1 + 54] = 4; }},
      {"key size that the fields do not give", kErrHeaderCorrupt, true,
       [](auto& b) { b[kSlot1 + 31] = 30; }},
      {"field count that drops a field", kErrHeaderCorrupt, true,
       [](auto& b) { b[kSlot1 + 37] = 1; }},
      {"primary key fields in a table said to have none", kErrHeaderCorrupt, true,
       [](auto& b) { b[0xF8A] = 1; }},
      {"version 2", kErrWrongVersion, true, [](auto& b) { b[8] = 2; }},
  };
  Create(Definition());
  const std::string idx = Base() + ".IDX";
  const std::vector<std::uint8_t> good = ReadAll(idx);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    c.spoil(bad);
    testing_support::WriteBytes(idx, bad);
    for (bool repair : {false, true}) {
      TDataFile t;
      t.SetFileName(Base());
      t.SetExclusive(repair);
      t.SetRepairMode(repair);
      const TErrorCode code = CodeOf([&] { t.Open(); });
      if (repair && c.opens_in_repair) {
        EXPECT_EQ(code, 0) << c.what;
      } else {
        EXPECT_EQ(code, c.code) << c.what << (repair ? " (repair)" : "");
        EXPECT_FALSE(t.IsOpen()) << c.what;
        EXPECT_FALSE(t.IndexFile().IsOpen()) << c.what;
      }
    }
  }
  testing_support::WriteBytes(idx, good);
  TDataFile t;
  t.SetFileName(Base());
  t.Open();
}

}  // namespace
}  // namespace vellora::engine
