/*
 * Checks that DatabaseErrorFmt raises an EDatabaseError with its argument put into the message
 * text, and that filter options combine into sets whose members can be tested one by one.
 */
#include "platform/db/database_error.h"

#include <gtest/gtest.h>

#include "platform/db/db_types.h"

namespace vellora::db {
namespace {

TEST(DatabaseError, FormatsTheNameIntoTheFirstPlaceholderOnly) {
  try {
    DatabaseErrorFmt("Field '%s' is not of type Boolean (%s)", "Active");
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Active' is not of type Boolean (%s)");
  }
  try {
    // With no placeholder the argument is dropped and the text stays as it is. The handler below
    // also shows that the exception is a std::runtime_error.
    DatabaseErrorFmt("Constant out of range", "x");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Constant out of range");
  }
}

TEST(DatabaseError, FilterOptionSetsCombine) {
  TFilterOptions none;
  TFilterOptions both = TFilterOption::foCaseInsensitive | TFilterOption::foNoPartialCompare;
  EXPECT_FALSE(none.Contains(TFilterOption::foCaseInsensitive));
  EXPECT_TRUE(both.Contains(TFilterOption::foCaseInsensitive));
  EXPECT_TRUE(both.Contains(TFilterOption::foNoPartialCompare));
  EXPECT_FALSE(
      TFilterOptions(TFilterOption::foNoPartialCompare).Contains(TFilterOption::foCaseInsensitive));
}

}  // namespace
}  // namespace vellora::db
