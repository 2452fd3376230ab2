// The framework's call sequences, editing, errors and bookmarks on the
// in-memory fake dataset.
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/db_messages.h"
#include "tests/platform/db/fake_rows.h"

namespace vellora::db::testing {
namespace {

using Trace = std::vector<std::string>;

// The dataset's own hooks and the event handlers write to one shared trace, so a test can compare
// their combined order.
class DataSetTest : public ::testing::Test {
 protected:
  DataSetTest() : ds(StandardColumns(), &trace) {
    AddStandardRows(ds);
    // Makes a handler that appends its event's name. BeforeScroll, AfterScroll and OnNewRecord get
    // no handler here; the fake dataset records those itself.
    const auto log = [this](const char* name) {
      return [this, name](TDataSet&) { trace.push_back(name); };
    };
    ds.BeforeOpen = log("BeforeOpen");
    ds.AfterOpen = log("AfterOpen");
    ds.BeforeClose = log("BeforeClose");
    ds.AfterClose = log("AfterClose");
    ds.BeforeInsert = log("BeforeInsert");
    ds.AfterInsert = log("AfterInsert");
    ds.BeforeEdit = log("BeforeEdit");
    ds.AfterEdit = log("AfterEdit");
    ds.BeforePost = log("BeforePost");
    ds.AfterPost = log("AfterPost");
    ds.BeforeCancel = log("BeforeCancel");
    ds.AfterCancel = log("AfterCancel");
    ds.BeforeDelete = log("BeforeDelete");
    ds.AfterDelete = log("AfterDelete");
  }
  std::string Name() { return ds.FieldByName("Name").AsString(); }

  // Declared before ds because ds is given its address and must not outlive it.
  Trace trace;
  FakeDataSet ds;
};

// One traced call. The setup brings the dataset to its starting point, and only what the call
// itself logs is compared with the expected list.
struct SequenceCase {
  const char* label;
  std::function<void(FakeDataSet&)> setup;  // runs before the trace starts
  std::function<void(FakeDataSet&)> call;
  Trace expected;
  TDataSetState state_after;
  const char* name_after;  // "" when the dataset is empty or closed
};

TEST_F(DataSetTest, EachCallRunsItsHooksAndEventsInOrder) {
  const auto open = [](FakeDataSet& d) { d.Open(); };
  // Stops on b in edit state with nothing changed yet. Whether change_name follows decides if
  // leaving the record posts it or cancels it.
  const auto edit_b = [](FakeDataSet& d) {
    d.Open();
    d.Next();
    d.Edit();
  };
  const auto change_name = [](FakeDataSet& d) { d.FieldByName("Name").SetAsString("x"); };
  // The word in parentheses after GetRecord is the read asked for: the next record, the prior one
  // or the current one. Hooks and events stand in one list because their order relative to each
  // other is what is being fixed.
  const SequenceCase cases[] = {
      {"Open",
       [](FakeDataSet&) {},
       open,
       {"BeforeOpen", "InternalOpen", "InternalInitFieldDefs", "GetRecord(next)", "AfterOpen",
        "AfterScroll"},
       TDataSetState::dsBrowse,
       "a"},
      {"Close",
       open,
       [](FakeDataSet& d) { d.Close(); },
       {"BeforeClose", "InternalClose", "AfterClose"},
       TDataSetState::dsInactive,
       ""},
      {"Close while editing releases the edit",
       edit_b,
       [](FakeDataSet& d) { d.Close(); },
       {"BeforeClose", "InternalCancel", "InternalClose", "AfterClose"},
       TDataSetState::dsInactive,
       ""},
      {"First",
       [](FakeDataSet& d) {
         // Starting from c means that ending on a proves the move.
         d.Open();
         d.Last();
       },
       [](FakeDataSet& d) { d.First(); },
       {"BeforeScroll", "InternalFirst", "GetRecord(next)", "AfterScroll"},
       TDataSetState::dsBrowse,
       "a"},
      {"Last",
       open,
       [](FakeDataSet& d) { d.Last(); },
       {"BeforeScroll", "InternalLast", "GetRecord(prior)", "AfterScroll"},
       TDataSetState::dsBrowse,
       "c"},
      {"Next",
       open,
       [](FakeDataSet& d) { d.Next(); },
       {"BeforeScroll", "GetRecord(next)", "AfterScroll"},
       TDataSetState::dsBrowse,
       "b"},
      {"Prior on the first record does nothing",
       open,
       [](FakeDataSet& d) { d.Prior(); },
       {},
       TDataSetState::dsBrowse,
       "a"},
      {"MoveBy past the end stops on the last record",
       open,
       [](FakeDataSet& d) { EXPECT_EQ(d.MoveBy(5), 2); },
       {"BeforeScroll", "GetRecord(next)", "GetRecord(next)", "GetRecord(next)", "AfterScroll"},
       TDataSetState::dsBrowse,
       "c"},
      {"Prior after stepping off the end puts the cursor back first",
       [](FakeDataSet& d) {
         d.Open();
         // From a this reads b and c, then fails at the end. The dataset still shows c while the
         // underlying cursor is past it, so Prior has to set the cursor back to c before its read
         // can give b.
         d.MoveBy(5);
       },
       [](FakeDataSet& d) { d.Prior(); },
       {"BeforeScroll", "InternalSetToRecord", "InternalGotoBookmark", "GetRecord(prior)",
        "AfterScroll"},
       TDataSetState::dsBrowse,
       "b"},
      {"Edit",
       [](FakeDataSet& d) {
         d.Open();
         d.Next();
       },
       [](FakeDataSet& d) { d.Edit(); },
       {"BeforeEdit", "InternalEdit", "AfterEdit"},
       TDataSetState::dsEdit,
       "b"},
      {"Insert",
       open,
       [](FakeDataSet& d) { d.Insert(); },
       {"BeforeInsert", "BeforeScroll", "InternalInitRecord", "OnNewRecord", "AfterInsert",
        "AfterScroll"},
       TDataSetState::dsInsert,
       ""},
      {"Append",
       open,
       [](FakeDataSet& d) { d.Append(); },
       {"BeforeInsert", "BeforeScroll", "InternalLast", "InternalInitRecord", "OnNewRecord",
        "AfterInsert", "AfterScroll"},
       TDataSetState::dsInsert,
       ""},
      {"Post",
       [&](FakeDataSet& d) {
         edit_b(d);
         // The changed name reaches the stored row on Post, so reading the current record again
         // gives "x".
         change_name(d);
       },
       [](FakeDataSet& d) { d.Post(); },
       {"BeforePost", "InternalPost", "GetRecord(current)", "AfterPost"},
       TDataSetState::dsBrowse,
       "x"},
      {"Cancel",
       edit_b,
       [](FakeDataSet& d) { d.Cancel(); },
       {"BeforeCancel", "InternalCancel", "GetRecord(current)", "AfterCancel"},
       TDataSetState::dsBrowse,
       "b"},
      {"Cancel of an insert returns to the record it started on",
       [](FakeDataSet& d) {
         d.Open();
         d.Next();
         // The insert starts while b is current, and that position is remembered. Cancelling goes
         // back to it by bookmark and reads b again.
         d.Insert();
       },
       [](FakeDataSet& d) { d.Cancel(); },
       {"BeforeCancel", "InternalCancel", "InternalGotoBookmark", "GetRecord(current)",
        "AfterCancel"},
       TDataSetState::dsBrowse,
       "b"},
      {"Delete",
       [](FakeDataSet& d) {
         d.Open();
         // Once b is deleted, c has moved into its place, so one read of the current record is
         // enough.
         d.Next();
       },
       [](FakeDataSet& d) { d.Delete(); },
       {"BeforeDelete", "BeforeScroll", "InternalDelete", "GetRecord(current)", "AfterDelete",
        "AfterScroll"},
       TDataSetState::dsBrowse,
       "c"},
      {"Delete of the last record moves to the one before",
       [](FakeDataSet& d) {
         d.Open();
         // After c is deleted there is no record at that place and none following, so the first
         // two reads fail and the prior one finds b.
         d.Last();
       },
       [](FakeDataSet& d) { d.Delete(); },
       {"BeforeDelete", "BeforeScroll", "InternalDelete", "GetRecord(current)", "GetRecord(next)",
        "GetRecord(prior)", "AfterDelete", "AfterScroll"},
       TDataSetState::dsBrowse,
       "b"},
      {"Refresh",
       open,
       [](FakeDataSet& d) { d.Refresh(); },
       {"InternalRefresh", "GetRecord(current)"},
       TDataSetState::dsBrowse,
       "a"},
      {"CheckBrowseMode posts a changed record",
       [&](FakeDataSet& d) {
         edit_b(d);
         // The modified record is worth keeping, so it is posted; the next case leaves the record
         // untouched and it is cancelled instead.
         change_name(d);
       },
       [](FakeDataSet& d) { d.CheckBrowseMode(); },
       {"BeforePost", "InternalPost", "GetRecord(current)", "AfterPost"},
       TDataSetState::dsBrowse,
       "x"},
      {"CheckBrowseMode cancels an unchanged record",
       edit_b,
       [](FakeDataSet& d) { d.CheckBrowseMode(); },
       {"BeforeCancel", "InternalCancel", "GetRecord(current)", "AfterCancel"},
       TDataSetState::dsBrowse,
       "b"},
      {"Moving while editing posts first",
       [&](FakeDataSet& d) {
         edit_b(d);
         // The post has to finish before the move begins, which is why its four entries come ahead
         // of BeforeScroll.
         change_name(d);
       },
       [](FakeDataSet& d) { d.First(); },
       {"BeforePost", "InternalPost", "GetRecord(current)", "AfterPost", "BeforeScroll",
        "InternalFirst", "GetRecord(next)", "AfterScroll"},
       TDataSetState::dsBrowse,
       "a"},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.label);
    trace.clear();
    // Each case gets its own dataset and rows, so a deletion or edit in one case cannot affect the
    // next. It shares the fixture's trace, to which the copied handlers also write.
    FakeDataSet fresh(StandardColumns(), &trace);
    AddStandardRows(fresh);
    // Copy the logging handlers of the fixture's dataset.
    fresh.BeforeOpen = ds.BeforeOpen;
    fresh.AfterOpen = ds.AfterOpen;
    fresh.BeforeClose = ds.BeforeClose;
    fresh.AfterClose = ds.AfterClose;
    fresh.BeforeInsert = ds.BeforeInsert;
    fresh.AfterInsert = ds.AfterInsert;
    fresh.BeforeEdit = ds.BeforeEdit;
    fresh.AfterEdit = ds.AfterEdit;
    fresh.BeforePost = ds.BeforePost;
    fresh.AfterPost = ds.AfterPost;
    fresh.BeforeCancel = ds.BeforeCancel;
    fresh.AfterCancel = ds.AfterCancel;
    fresh.BeforeDelete = ds.BeforeDelete;
    fresh.AfterDelete = ds.AfterDelete;
    c.setup(fresh);
    // Removes what the setup logged.
    trace.clear();
    c.call(fresh);
    EXPECT_EQ(trace, c.expected);
    EXPECT_EQ(fresh.State(), c.state_after);
    // A closed dataset has no record to read and an insert shows a blank one, so name_after is
    // compared only for cases that end in browse state on a record.
    if (fresh.Active() && !fresh.IsEmpty() && fresh.State() == TDataSetState::dsBrowse) {
      EXPECT_EQ(fresh.FieldByName("Name").AsString(), c.name_after);
    }
  }
}

TEST_F(DataSetTest, OpeningAnEmptyDatasetSetsBothEndsAndSkipsAfterScroll) {
  // This dataset has none of the fixture's handlers, so the trace holds only the fake's own
  // entries. The single read fails, and with no record to show there is no AfterScroll.
  FakeDataSet empty(StandardColumns(), &trace);
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(trace, (Trace{"InternalOpen", "InternalInitFieldDefs", "GetRecord(next)"}));
  EXPECT_THROW(empty.Delete(), EDatabaseError);
  // Edit on an empty dataset starts a new record instead.
  empty.Edit();
  EXPECT_EQ(empty.State(), TDataSetState::dsInsert);
  // The new record counts although it is not posted, so the dataset stops being empty until Cancel
  // discards it.
  EXPECT_FALSE(empty.IsEmpty());
  empty.Cancel();
  EXPECT_TRUE(empty.IsEmpty());
}

enum class Op { kPost, kEdit, kDelete };

// One refused operation and the answer its error handler gives. The handler runs once per refusal,
// so "post retries" with two refusals means two handler calls and a third attempt that succeeds.
struct ErrorCase {
  const char* label;
  Op op;
  TDataAction action;
  int refusals;  // how often the hook refuses
  bool raises;   // the call raises
  bool abort;    // ... silently (EAbort)
  int handler_calls;
  TDataSetState state_after;
  std::size_t rows_after;
};

TEST_F(DataSetTest, ErrorEventsChooseBetweenFailAbortAndRetry) {
  using S = TDataSetState;
  const ErrorCase cases[] = {
      {"post fails", Op::kPost, TDataAction::daFail, 1, true, false, 1, S::dsEdit, 3},
      {"post aborts", Op::kPost, TDataAction::daAbort, 1, true, true, 1, S::dsEdit, 3},
      {"post retries", Op::kPost, TDataAction::daRetry, 2, false, false, 2, S::dsBrowse, 3},
      {"edit fails", Op::kEdit, TDataAction::daFail, 1, true, false, 1, S::dsBrowse, 3},
      {"edit retries", Op::kEdit, TDataAction::daRetry, 1, false, false, 1, S::dsEdit, 3},
      {"delete aborts", Op::kDelete, TDataAction::daAbort, 1, true, true, 1, S::dsBrowse, 3},
      {"delete retries", Op::kDelete, TDataAction::daRetry, 1, false, false, 1, S::dsBrowse, 2},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDataSet d(StandardColumns(), nullptr);
    AddStandardRows(d);
    d.Open();
    int calls = 0;
    std::string seen;
    // The action arrives as daFail, so a handler that leaves it alone lets the error through to
    // the caller. daAbort turns it into an EAbort, and daRetry runs the operation again.
    const TDataSetErrorEvent handler = [&](TDataSet&, const EDatabaseError& e, TDataAction& a) {
      ++calls;
      seen = e.what();
      EXPECT_EQ(a, TDataAction::daFail);  // the default offered to the handler
      a = c.action;
    };
    // The preparation runs in the switch and only the operation under test is put in call, so an
    // exception from the preparation is not mistaken for the expected one.
    std::function<void()> call;
    switch (c.op) {
      case Op::kPost:
        d.OnPostError = handler;
        // Only posting is made to fail, so the Edit below still works and leaves a changed record
        // to post.
        d.fail_post = c.refusals;
        d.Edit();
        d.FieldByName("Name").SetAsString("new");
        call = [&] { d.Post(); };
        break;
      case Op::kEdit:
        d.OnEditError = handler;
        d.fail_edit = c.refusals;
        call = [&] { d.Edit(); };
        break;
      case Op::kDelete:
        d.OnDeleteError = handler;
        d.fail_delete = c.refusals;
        call = [&] { d.Delete(); };
        break;
    }
    // Both exception types count as raised; the EAbort branch also marks the failure as a silent
    // one.
    bool raised = false, aborted = false;
    try {
      call();
    } catch (const EAbort&) {
      raised = aborted = true;
    } catch (const EDatabaseError&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(aborted, c.abort);
    EXPECT_EQ(calls, c.handler_calls);
    // Every case refuses at least once, so the handler must have received a message even when the
    // retry succeeded.
    EXPECT_FALSE(seen.empty());
    // A failed post stays in edit state with the change pending, while a failed edit or delete
    // stays in browse state.
    EXPECT_EQ(d.State(), c.state_after);
    EXPECT_EQ(d.Rows().size(), c.rows_after);
  }
}

TEST_F(DataSetTest, RequiredFieldsAreCheckedBeforeTheRecordIsWritten) {
  ds.Open();
  std::string seen;
  // The handler leaves the action at its default, so the error is both reported here and raised to
  // the caller.
  ds.OnPostError = [&](TDataSet&, const EDatabaseError& e, TDataAction&) { seen = e.what(); };
  ds.Append();
  // Name is left without a value on purpose; it is the required field the post has to complain
  // about.
  ds.FieldByName("ID").SetAsInteger(4);
  EXPECT_THROW(ds.Post(), EDatabaseError);
  EXPECT_EQ(seen, "Field 'Name' must have a value");
  // The refused record stays open in insert state with its ID kept, so filling in the name and
  // posting again is enough.
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ds.Rows().size(), 3u);
  ds.FieldByName("name").SetAsString("d");
  ds.Post();
  EXPECT_EQ(ds.Rows().size(), 4u);
  EXPECT_EQ(Name(), "d");  // positioned on the new record
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 4);
}

TEST_F(DataSetTest, BeforeHandlersStopAnOperationAndLeaveTheStateAsItWas) {
  ds.Open();
  // Abort raises EAbort. The handler runs before the state changes, so there is nothing to undo.
  ds.BeforeEdit = [](TDataSet&) { Abort(); };
  EXPECT_THROW(ds.Edit(), EAbort);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  ds.BeforeInsert = [](TDataSet&) { throw EDatabaseError("no"); };
  EXPECT_THROW(ds.Append(), EDatabaseError);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Name(), "a");
  // Cleared so that the insert below gets as far as OnNewRecord.
  ds.BeforeInsert = nullptr;
  // A failing OnNewRecord returns to the record the insert started on.
  ds.Next();
  // OnNewRecord runs when the blank record has already been set up, so unlike the Before handlers
  // a failure here has to be rolled back to b.
  ds.OnNewRecord = [](TDataSet&) { throw EDatabaseError("no defaults"); };
  EXPECT_THROW(ds.Insert(), EDatabaseError);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Name(), "b");
}

TEST_F(DataSetTest, WritesOutsideEditingAndOnReadOnlyDatasetsAreRefused) {
  ds.Open();
  try {
    // The dataset is open but in browse state, where field values may be read but not set.
    ds.FieldByName("Name").SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kSNotEditing);
  }
  // Set while the dataset is open, so it is the editing calls themselves that must check it.
  ds.read_only = true;
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not share one list.
  for (auto call : {+[](TDataSet& d) { d.Edit(); }, +[](TDataSet& d) { d.Append(); },
                    +[](TDataSet& d) { d.Insert(); }}) {
    try {
      call(ds);
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), kSDataSetReadOnly);
    }
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  }
  ds.Close();
  // Moving needs an open dataset, just as deleting does.
  EXPECT_THROW(ds.First(), EDatabaseError);
  try {
    ds.Delete();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kSDataSetClosed);
  }
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  ds.Open();
  ds.Next();
  const TBookmark b = ds.GetBookmark();
  // The fake's bookmarks are four bytes long; an empty one stands for a record that has none.
  ASSERT_EQ(b.size(), 4u);
  ds.Last();
  // Leaves only the entries of GotoBookmark in the trace.
  trace.clear();
  ds.GotoBookmark(b);
  EXPECT_EQ(trace,
            (Trace{"BeforeScroll", "InternalGotoBookmark", "GetRecord(current)", "AfterScroll"}));
  EXPECT_EQ(Name(), "b");
  EXPECT_TRUE(ds.BookmarkValid(b));
  // A record inserted but not posted has no bookmark yet.
  ds.Insert();
  EXPECT_TRUE(ds.GetBookmark().empty());
  ds.Cancel();
  // A bookmark of a record removed behind the dataset's back fails cleanly.
  ds.Rows().erase(ds.Rows().begin() + 1);
  // The current record was b, whose row has just been erased. Moving to a gives the dataset an
  // existing record before the old bookmark is tried.
  ds.First();
  EXPECT_FALSE(ds.BookmarkValid(b));
  EXPECT_THROW(ds.GotoBookmark(b), EDatabaseError);
  // The failed jump must not leave the dataset in some other state.
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetTest, DeletingEveryRecordLeavesAnEmptyDataset) {
  ds.Open();
  while (!ds.IsEmpty()) ds.Delete();
  // With no rows left the dataset is at its beginning and its end at once, as after opening an
  // empty one.
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Rows().empty());
  try {
    ds.Delete();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kSDataSetEmpty);
  }
}

TEST_F(DataSetTest, FilterRecordHandlerSeesEachCandidateInTheFilterState) {
  std::vector<TDataSetState> states;
  // While the handler runs, field reads give the candidate record and not the current one, which
  // is what dsFilter signals. Rejecting b leaves a and c.
  ds.SetOnFilterRecordValue([&](TDataSet& d, bool& accept) {
    states.push_back(d.State());
    accept = d.FieldByName("Name").AsString() != "b";
  });
  // Switched on before Open, so even the first record read goes through the handler.
  ds.SetFilteredValue(true);
  ds.Open();
  std::vector<std::string> seen;
  for (; !ds.Eof(); ds.Next()) seen.push_back(Name());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
  // The count covers the accepted records, two of the three stored rows.
  EXPECT_EQ(ds.RecordCount(), 2);
  ASSERT_FALSE(states.empty());
  for (auto s : states) EXPECT_EQ(s, TDataSetState::dsFilter);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetTest, CalculatedFieldsAreComputedPerRecordInTheirOwnArea) {
  // Fields added before opening are persistent: the dataset uses them as they are and keeps them
  // when it closes.
  TField& upper = ds.AddField("Upper", TFieldType::ftString, 10, TFieldKind::fkCalculated);
  std::vector<int> recnos;
  ds.OnCalcFields = [&](TDataSet& d) {
    recnos.push_back(d.RecNo());
    std::string s = d.FieldByName("Name").AsString();
    // Shifts a lower-case ASCII letter to upper case, which is enough for the names a, b and c.
    for (char& ch : s) ch = static_cast<char>(ch - 'a' + 'A');
    // Setting a calculated field is allowed inside this event; the same call on the open dataset
    // further down is refused.
    d.FieldByName("Upper").SetAsString(s);
  };
  // Persistent fields: the data fields must be added too.
  ds.AddField("ID", TFieldType::ftInteger);
  ds.AddField("Parent", TFieldType::ftInteger);
  ds.AddField("Name", TFieldType::ftString, 10);
  ds.AddField("Note", TFieldType::ftMemo);
  ds.Open();
  // Reading the first record has already run the calculation, so "a" gives "A" without a further
  // call.
  EXPECT_EQ(upper.AsString(), "A");
  ds.Last();
  EXPECT_EQ(upper.AsString(), "C");
  EXPECT_EQ(recnos.back(), 3);                           // RecNo reads the buffer being calculated
  EXPECT_THROW(upper.SetAsString("Z"), EDatabaseError);  // only while calculating
  ds.Close();
  // The calculated field and the four data fields.
  EXPECT_EQ(ds.FieldCount(), 5);  // persistent fields stay
}

}  // namespace
}  // namespace vellora::db::testing
