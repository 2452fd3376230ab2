// errno values and share conflicts against the engine codes they map to.
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/os/os_error.h"

namespace vellora::os {
namespace {

// Checks that an errno becomes the same engine code whether it goes through MapErrno or through an
// EOsError built from it, and that the error keeps the errno and is no share conflict. The second
// test covers the other way in, ShareConflictError, where the code is fixed by the kind of error
// and not by the errno.
TEST(ErrnoMap, EveryListedErrnoAndTheRest) {
  struct Case {
    int err;
    std::uint16_t code;
  };
  const Case cases[] = {
      {ENOENT, 0x2B02}, {ENOTDIR, 0x2B02}, {ENAMETOOLONG, 0x2B02}, {ELOOP, 0x2B02},
      {EMFILE, 0x2B04}, {ENFILE, 0x2B04},  {EACCES, 0x2B05},       {EPERM, 0x2B05},
      {EROFS, 0x2B05},  {ETXTBSY, 0x2B05}, {EBUSY, 0x2B05},        {EBADF, 0x2B06},
      {ENOMEM, 0x2B08}, {ENODEV, 0x2B0F},  {ENXIO, 0x2B0F},        {ENOMEDIUM, 0x2B0F},
      {EXDEV, 0x2B11},  {0, 0x2B27},       {EIO, 0x2B27},          {ENOSPC, 0x2B27},
      {EAGAIN, 0x2B27}, {EEXIST, 0x2B27},  {EISDIR, 0x2B27},       {ENOLCK, 0x2B27},
      {-1, 0x2B27},     {100000, 0x2B27},
  };
  // Values such as 0, -1 and 100000 must land on 0x2B27 like EIO does, so the mapping has an
  // answer for numbers outside its list.
  for (const Case& c : cases) {
    EXPECT_EQ(MapErrno(c.err), c.code) << "errno " << c.err;
    const EOsError error(c.err, "open", "/x/y.dat");
    EXPECT_EQ(error.Code(), c.code) << "errno " << c.err;
    EXPECT_EQ(error.Errno(), c.err);
    EXPECT_FALSE(error.ShareConflict());
  }
}

TEST(ErrnoMap, ShareConflictIsAccessDeniedAndKeepsTheLockErrno) {
  // The lock call fails with EAGAIN, which alone would be an unknown error.
  const EOsError error = EOsError::ShareConflictError(EAGAIN, "open", "/data/event.dat");
  EXPECT_EQ(error.Code(), kCodeAccessDenied);
  EXPECT_EQ(error.Errno(), EAGAIN);
  EXPECT_TRUE(error.ShareConflict());
  EXPECT_EQ(error.Path(), "/data/event.dat");
  EXPECT_NE(std::string(error.what()).find("/data/event.dat"), std::string::npos);
}

}  // namespace
}  // namespace vellora::os
