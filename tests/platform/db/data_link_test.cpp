// Master-detail through TDataSource and TDataLink: a detail dataset that
// shows the children of the master's current record.
#include <gtest/gtest.h>

#include "platform/db/db_messages.h"
#include "tests/platform/db/fake_rows.h"

namespace vellora::db::testing {
namespace {

// Follows the master's ID with the detail's Parent, the way a table's master
// link limits it to a range.
class ParentLink : public TDataLink {
 public:
  // Keeps a reference, so the detail dataset must outlive the link.
  explicit ParentLink(FakeDataSet& detail) : detail_(detail) {}
  std::vector<std::string> calls;

 protected:
  void ActiveChanged() override {
    calls.push_back(Active() ? "ActiveChanged(on)" : "ActiveChanged(off)");
    Apply();
  }
  void RecordChanged(const TField* field) override {
    calls.push_back(field ? "RecordChanged(" + field->FieldName() + ")" : "RecordChanged");
    // A null field means the whole record may have changed. A change to a single field matters
    // only when it is the ID the detail follows.
    if (!field || SameName(field->FieldName(), "ID")) Apply();
  }
  void CheckBrowseMode() override {
    calls.push_back("CheckBrowseMode");
    // Called before the master leaves its record, so a pending detail change is settled while the
    // detail still shows the old parent's rows.
    if (detail_.Active()) detail_.CheckBrowseMode();
  }
  void EditingChanged() override { calls.push_back(Editing() ? "Editing(on)" : "Editing(off)"); }

 private:
  // Limits the detail to the children of the master's current ID, or lifts the limit when the
  // master is closed, detached or empty. A closed detail is left alone.
  void Apply() {
    if (!detail_.Active()) return;
    if (Active() && !DataSet()->IsEmpty())
      detail_.parent_filter = DataSet()->FieldByName("ID").AsInteger();
    else
      detail_.parent_filter.reset();
    // The current detail row may not belong to the new parent, so the detail is read again from
    // its first matching row.
    detail_.First();
  }
  FakeDataSet& detail_;
};

class MasterDetailTest : public ::testing::Test {
 protected:
  MasterDetailTest()
      : master({{"ID", TFieldType::ftInteger}, {"Title", TFieldType::ftString, 10}}, nullptr),
        detail(StandardColumns(), nullptr),
        link(detail) {
    // The standard detail rows fit these IDs: a and b belong to 10, c belongs to 20, and 30 has no
    // children.
    master.AddRow({Int32(10), Text("ten", 10)});
    master.AddRow({Int32(20), Text("twenty", 10)});
    master.AddRow({Int32(30), Text("thirty", 10)});
    AddStandardRows(detail);
    source.SetDataSet(&master);
    detail.SetMasterSource(&source);
    detail.Open();
    link.SetDataSource(&source);
    // Opened last, when the detail is open and the link attached, so that the resulting
    // ActiveChanged already sets the filter for ID 10.
    master.Open();
  }
  // Walks the detail from the start and leaves it at its end, so the detail's position is lost
  // after a call.
  std::vector<std::string> DetailNames() {
    std::vector<std::string> out;
    for (detail.First(); !detail.Eof(); detail.Next())
      out.push_back(detail.FieldByName("Name").AsString());
    return out;
  }

  // Members are destroyed in reverse order: the link goes first, then the source, then the
  // datasets they refer to.
  FakeDataSet master;
  FakeDataSet detail;
  TDataSource source;
  ParentLink link;
};

TEST_F(MasterDetailTest, DetailFollowsTheMastersRecord) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(DetailNames(), (Names{"a", "b"}));
  master.Next();
  EXPECT_EQ(DetailNames(), (Names{"c"}));
  master.Next();
  EXPECT_TRUE(detail.IsEmpty());
  master.First();
  EXPECT_EQ(DetailNames(), (Names{"a", "b"}));
  master.Close();
  EXPECT_EQ(DetailNames(), (Names{"a", "b", "c"}));  // no master: no limit
}

TEST_F(MasterDetailTest, MasterMovingPostsTheDetailsPendingChangeFirst) {
  detail.Edit();
  detail.FieldByName("Name").SetAsString("changed");
  // The move makes the link call CheckBrowseMode, which posts the edit of row a; only then does
  // the filter switch to 20, where c is the current row.
  master.Next();
  EXPECT_EQ(detail.State(), TDataSetState::dsBrowse);
  // Value 2 of a row is its Name. Reading the stored row shows that the change was written,
  // although the detail no longer displays it.
  EXPECT_EQ(std::string(detail.Rows()[0].values[2]->c_str()), "changed");
  EXPECT_EQ(detail.FieldByName("Name").AsString(), "c");
}

TEST_F(MasterDetailTest, LinksHearStateAndFieldChangesOfTheMaster) {
  std::vector<TDataSetState> states;
  std::vector<std::string> changes;
  source.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
  source.OnDataChange = [&](TDataSource&, const TField* f) {
    changes.push_back(f ? f->FieldName() : "-");
  };
  // Drops the calls made while the fixture was set up.
  link.calls.clear();
  master.Edit();
  master.FieldByName("title").SetAsString("TEN");
  // The detail follows the edited value before it is posted: ID 20 selects c. Cancel brings back
  // 10 and reports a whole-record change, which selects a again.
  master.FieldByName("id").SetAsInteger(20);
  EXPECT_EQ(detail.FieldByName("Name").AsString(), "c");  // followed the new ID
  master.Cancel();
  EXPECT_EQ(detail.FieldByName("Name").AsString(), "a");
  // Both Edit and Cancel ask for browse mode first, then report the editing state, then the
  // record. Field names come in the spelling of the definition, not that of the lookup.
  EXPECT_EQ(link.calls,
            (std::vector<std::string>{"CheckBrowseMode", "Editing(on)", "RecordChanged",
                                      "RecordChanged(Title)", "RecordChanged(ID)",
                                      "CheckBrowseMode", "Editing(off)", "RecordChanged"}));
  EXPECT_EQ(states, (std::vector<TDataSetState>{TDataSetState::dsEdit, TDataSetState::dsBrowse}));
  EXPECT_EQ(changes, (std::vector<std::string>{"-", "Title", "ID", "-"}));
  // A disabled source stops the notifications and deactivates its links.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  // The master moves to ID 20, but nothing is passed on, so the detail stays without a limit.
  master.Next();
  EXPECT_EQ(DetailNames(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
  TDataSource detail_source;
  detail_source.SetDataSet(&detail);
  try {
    // The detail already depends on the master, so letting the master follow the detail would
    // close a loop in which each move triggers the other.
    master.SetMasterSource(&detail_source);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kSCircularDataLink);
  }
  // The source that feeds the detail cannot be pointed at the detail itself.
  EXPECT_THROW(source.SetDataSet(&detail), EDatabaseError);
  // A refused assignment keeps the previous dataset.
  EXPECT_EQ(source.DataSet(), &master);
}

TEST_F(MasterDetailTest, DestroyingEitherSideDetachesTheOther) {
  {
    TDataSource temp;
    temp.SetDataSet(&master);
    ParentLink other(detail);
    other.SetDataSource(&temp);
    EXPECT_TRUE(other.Active());
  }  // link, then source destroyed while the master is open
  // Moving the master would reach the destroyed source and link if they had not detached
  // themselves.
  master.Next();
  // Allocated by hand so that the dataset can be destroyed while its source and link are still
  // alive.
  auto* orphan = new FakeDataSet({{"ID", TFieldType::ftInteger}}, nullptr);
  TDataSource s2;
  s2.SetDataSet(orphan);
  ParentLink l2(detail);
  l2.SetDataSource(&s2);
  orphan->Open();
  EXPECT_TRUE(l2.Active());
  delete orphan;
  EXPECT_EQ(s2.DataSet(), nullptr);
  EXPECT_FALSE(l2.Active());
}

}  // namespace
}  // namespace vellora::db::testing
