// The last-update stamp the refresh of each copy compares: every write
// leaves a stamp different from (later than) the one before, even when two
// users write within the same millisecond, so no copy takes a changed table
// for unchanged.
#include <gtest/gtest.h>

#include "app/units/calendar_tables.h"
#include "app/units/event_rows.h"
#include "platform/rtl/date_time.h"
#include "tests/app/startup/startup_test_support.h"

namespace vellora::app {
namespace {

class TableStampTest : public testing::FolderTest {};

TEST_F(TableStampTest, EveryWriteOfEitherUserMovesTheStampOn) {
  // Two handles on one folder: two users. Appends take far less than a
  // millisecond, so a stamp from the clock alone would repeat.
  TCalendarTables first, second;
  MakeAndOpen(first, Folder());
  MakeAndOpen(second, Folder());
  TEventInput input;
  input.Category = kOneTime;
  input.Day = rtl::EncodeDate(2024, 3, 10);
  input.Title = "event";
  const auto event = BuildEventRecord(TEventWriter::Add, input);
  ASSERT_TRUE(event);

  rtl::TDateTime last = first.Table1.LastUpdated();
  for (int i = 0; i < 40; ++i) {
    TCalendarTables& writer = i % 2 == 0 ? first : second;
    TCalendarTables& reader = i % 2 == 0 ? second : first;
    ASSERT_EQ(AppendEvent(writer.Table1, "Main", *event), TEventWriteResult::Done);
    const rtl::TDateTime written = writer.Table1.LastUpdated();
    EXPECT_GT(written, last) << "write " << i;
    reader.Table1.Refresh();
    EXPECT_EQ(reader.Table1.LastUpdated(), written) << "write " << i;
    last = written;
  }
}

}  // namespace
}  // namespace vellora::app
