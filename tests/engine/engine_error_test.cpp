// Engine messages: the exact texts, the 127-byte cut, and raising in every
// engine state.
#include "engine/engine_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/session.h"

namespace vellora::engine {
namespace {

// The message holds the whole expected what() string, prefix included. The number after # is the
// code in decimal, so 0x2801 has to appear as 10241.
struct TextCase {
  TErrorCode code;
  TErrorContext context;
  std::string message;
};

// Arguments are positional, so a row that needs a later one passes empty strings to reach it, as
// the row with 1450 does. Whatever a row leaves out stays empty or 0.
TErrorContext Ctx(std::string file, std::string field = {}, std::string index = {},
                  std::string text = {}, std::uint16_t os = 0) {
  TErrorContext c;
  c.ErrorFileName = std::move(file);
  c.ErrorFieldName = std::move(field);
  c.ErrorIndexName = std::move(index);
  c.ErrorText = std::move(text);
  c.OSErrorCode = os;
  return c;
}

TEST(EngineErrorText, MessagesForCodeAndContext) {
  // The path is 11 + 200 + 10 = 221 bytes. After the 29 bytes of fixed text only 98 of them fit in
  // 127, so the cut lands among the d's.
  const std::string long_path = "/home/user/" + std::string(200, 'd') + "/event.DAT";
  // Rows naming ignored.DAT have a text without a file name. They show that a context value the
  // text does not use is dropped rather than appended.
  const TextCase cases[] = {
      {0x2801, Ctx("C:\\DATA\\event.DAT"),
       "KOVRIN Engine Error # 10241 The data file C:\\DATA\\event.DAT is already locked by "
       "another user"},
      {0x2601, Ctx("/d/event.DAT", "", "Primary"),
       "KOVRIN Engine Error # 9729 Duplicate key found in index Primary of data file "
       "/d/event.DAT"},
      {0x2727, Ctx("/d/e.DAT", "7", "By Date"),
       "KOVRIN Engine Error # 10023 Invalid field number 7 specified in index By Date for data "
       "file /d/e.DAT"},
      {0x2602, Ctx("f.DAT", "Year"),
       "KOVRIN Engine Error # 9730 The value for the field Year in data file f.DAT is below the "
       "minimum allowable value"},
      {0x2EAD, Ctx("ignored.DAT", "", "", "bad token"),
       "KOVRIN Engine Error # 11949 SQL - bad token"},
      {0x2A06, Ctx("ignored.DAT"), "KOVRIN Engine Error # 10758 KOVRIN engine not initialized"},
      {0x2B08, Ctx("ignored.DAT"),
       "KOVRIN Engine Error # 11016 There is insufficient operating system memory available for "
       "the current operation"},
      {0x2B27, Ctx("n.DAT", "", "", "", 1450),
       "KOVRIN Engine Error # 11047 An unknown operating system error #1450 occurred with data "
       "file n.DAT"},
      {0x2B27, Ctx("n.DAT"),
       "KOVRIN Engine Error # 11047 An unknown operating system error #0 occurred with data file "
       "n.DAT"},
      // No entry for this code.
      {0x2203, Ctx("x.DAT"),
       "KOVRIN Engine Error # 8707 Unknown error occurred with data file x.DAT"},
      // The text (not the prefix) is cut after 127 bytes, inside the name.
      {0x2401, Ctx(long_path),
       "KOVRIN Engine Error # 9217 " +
           std::string("Error reading from data file " + long_path).substr(0, 127)},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.code);
    // The free function and the exception must give the same string, so both are checked against
    // one expectation.
    EXPECT_EQ(EngineErrorMessage(c.code, c.context), c.message);
    const EKovrinEngineError e(c.code, c.context);
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(e.ErrorCode(), c.code);
    // This has to be fatal, because the lines below index element 0.
    ASSERT_EQ(e.Errors().size(), 1u);
    EXPECT_EQ(e.Errors()[0].ErrorCode, c.code);
    // The limit applies to the stored entry. what() can be longer, since its prefix comes on top
    // of the cut text.
    EXPECT_LE(e.Errors()[0].Message.size(), kMaxErrorTextLength);
  }
}

TEST(EngineErrorText, CutNeverSplitsACharacter) {
  // "Error reading from data file " is 29 bytes; 97 ASCII bytes then a
  // two-byte character straddle the 127th byte.
  const std::string name = std::string(97, 'a') + "\xC3\xA9" + "tail";
  const std::string text = EngineErrorText(0x2401, Ctx(name));
  EXPECT_EQ(text, "Error reading from data file " + std::string(97, 'a'));
  // One byte of the limit stays unused: 29 + 97 = 126, and the lead byte \xC3 would fit alone as
  // the 127th, but the character is dropped whole.
  EXPECT_EQ(text.size(), 126u);
}

// Component messages carry no prefix or number, and the name argument can be left out when the
// text has no place for one.
TEST(EngineErrorText, ComponentMessages) {
  EXPECT_EQ(FormatComponentMessage(kMsgDuplicateDatabaseName, "Cal"),
            "Database name Cal already exists.");
  EXPECT_EQ(FormatComponentMessage(kMsgTableNameMissing), "Missing table name.");
}

// Each test chooses the engine state it needs by calling EngineInit itself, or by not calling it,
// so the fixture starts nothing.
class RaiseTest : public ::testing::Test {
 protected:
  // Shutting down here keeps one test's session from reaching the next. It also runs for a test
  // that never started the engine or has already shut it down, so a repeated shutdown must be
  // accepted.
  void TearDown() override { EngineShutdown(); }

  // Runs the callable and returns a copy of the engine error it raises, so that a test can inspect
  // it after the handler has ended. Exceptions of other types pass through and fail the test.
  template <typename F>
  static EKovrinEngineError Catch(F raise) {
    try {
      raise();
    } catch (const EKovrinEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "nothing raised";
    // ADD_FAILURE does not leave the function, so a placeholder with code 0 is returned and the
    // caller's comparisons can still run.
    return EKovrinEngineError(0, TErrorContext{});
  }
};

TEST_F(RaiseTest, StoresContextInCurrentSessionAndResetsOSError) {
  EngineInit();
  // The raise below passes only a code and a file name, so the 13 in its message can come only
  // from this session field.
  CurrentFileSession().ErrorContext.OSErrorCode = 13;
  // A value left from an earlier error must be replaced by the new context, not merged into it.
  CurrentFileSession().ErrorContext.ErrorFieldName = "stale";
  const auto e = Catch([] { RaiseEngineError(0x2B27, "a.DAT"); });
  EXPECT_EQ(std::string(e.what()),
            "KOVRIN Engine Error # 11047 An unknown operating system error #13 occurred with data "
            "file a.DAT");
  const TErrorContext& c = CurrentFileSession().ErrorContext;
  EXPECT_EQ(c.ErrorCode, 0x2B27);
  EXPECT_EQ(c.ErrorFileName, "a.DAT");
  EXPECT_EQ(c.ErrorFieldName, "");
  EXPECT_EQ(c.OSErrorCode, 0);
}

// CurrentFileSession itself raises when there is no session. A raise that fetched its context
// through it unconditionally would therefore call itself again, so it must build the message
// without a session.
TEST_F(RaiseTest, RaisingWithoutSessionNeitherRecursesNorCrashes) {
  // Before start-up.
  auto e = Catch([] { RaiseEngineError(0x2B05, "early.DAT"); });
  EXPECT_EQ(std::string(e.what()),
            "KOVRIN Engine Error # 11013 Access denied to data file early.DAT");
  // This is the tightest case: the error being raised is the same one that the missing session
  // causes.
  e = Catch([] { RaiseEngineError(kErrNotInitialized); });
  EXPECT_EQ(std::string(e.what()), "KOVRIN Engine Error # 10758 KOVRIN engine not initialized");
  e = Catch([] { (void)CurrentFileSession(); });
  EXPECT_EQ(e.ErrorCode(), kErrNotInitialized);
  // After shut-down.
  EngineInit();
  EngineShutdown();
  e = Catch([] { RaiseEngineError(0x2401, "late.DAT"); });
  EXPECT_EQ(std::string(e.what()),
            "KOVRIN Engine Error # 9217 Error reading from data file late.DAT");
  // Setting a session property needs a live session, so after shutdown it reports the same code as
  // before start-up.
  e = Catch([] { SetPrivateDir("/tmp"); });
  EXPECT_EQ(e.ErrorCode(), kErrNotInitialized);
}

// Several errno values share one engine code, and those without a code of their own fall back to
// 11047. The session must exist, because the errno travels through its ErrorContext.
TEST_F(RaiseTest, OperatingSystemErrorsMapToEngineMessages) {
  EngineInit();
  struct Case {
    os::EOsError error;
    std::string message;
  };
  const std::string f = "/data/event.DAT";
  const Case cases[] = {
      {os::EOsError(ENOENT, "open", f),
       "KOVRIN Engine Error # 11010 Invalid path or file name for data file " + f},
      {os::EOsError(ELOOP, "open", f),
       "KOVRIN Engine Error # 11010 Invalid path or file name for data file " + f},
      {os::EOsError(EMFILE, "open", f),
       "KOVRIN Engine Error # 11012 Too many files open while attempting to open data file " + f},
      {os::EOsError(EACCES, "open", f),
       "KOVRIN Engine Error # 11013 Access denied to data file " + f},
      {os::EOsError(EROFS, "open", f),
       "KOVRIN Engine Error # 11013 Access denied to data file " + f},
      // Another handle holds the file exclusively: the sharing violation.
      {os::EOsError::ShareConflictError(EAGAIN, "open", f),
       "KOVRIN Engine Error # 11013 Access denied to data file " + f},
      {os::EOsError(EBADF, "read", f),
       "KOVRIN Engine Error # 11014 Invalid file handle for data file " + f},
      {os::EOsError(ENOMEM, "open", f),
       "KOVRIN Engine Error # 11016 There is insufficient operating system memory available for "
       "the current operation"},
      {os::EOsError(ENXIO, "open", f),
       "KOVRIN Engine Error # 11023 Access denied to logical operating system device for data "
       "file " +
           f},
      {os::EOsError(EXDEV, "rename", f),
       "KOVRIN Engine Error # 11025 Data file " + f + " has been moved"},
      // Unmapped: the errno itself is shown.
      {os::EOsError(EIO, "open", f),
       "KOVRIN Engine Error # 11047 An unknown operating system error #" + std::to_string(EIO) +
           " occurred with data file " + f},
      {os::EOsError(ENOSPC, "write", f),
       "KOVRIN Engine Error # 11047 An unknown operating system error #" + std::to_string(ENOSPC) +
           " occurred with data file " + f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.what());
    // MapOSError is an argument, so it finishes before the raise starts. It leaves the errno in
    // the session, and the raise then puts it into the 11047 text.
    const EKovrinEngineError e = Catch([&] { RaiseEngineError(MapOSError(c.error), f); });
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(CurrentFileSession().ErrorContext.OSErrorCode, 0);  // consumed by the raise
  }
  EXPECT_EQ(MapOSError(ENOTDIR), kErrInvalidPath);
  // No raise has followed this mapping, so the errno is still waiting in the session.
  EXPECT_EQ(CurrentFileSession().ErrorContext.OSErrorCode, ENOTDIR);
  // Zero is not treated as success here: it maps to the unknown error like any unmapped number.
  EXPECT_EQ(MapOSError(0), kErrUnknownOSError);
}

// Where the kind of what lies at the name is the reason, the message ends
// with it and the whole path, after the text's cut; the detail does not
// outlive the raise.
TEST_F(RaiseTest, WhatLiesAtARefusedNameIsSaid) {
  EngineInit();
  // mkdtemp overwrites the six X's in place, so from then on pattern holds the real directory
  // name.
  std::string pattern = ::testing::TempDir() + "engine-error-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  // The 120-character folder makes every path too long for the 127-byte text. The whole path can
  // then appear only in the suffix added after the cut.
  const std::string dir = pattern + "/" + std::string(120, 'd');
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/plain.DAT";
  { std::ofstream(file) << "x"; }
  std::filesystem::create_symlink(file, dir + "/link.DAT");
  std::filesystem::create_directory(dir + "/folder.DAT");
  ASSERT_EQ(::mkfifo((dir + "/fifo.DAT").c_str(), 0600), 0);
  // Both names now refer to one file with a link count of 2, the number the EMLINK row expects in
  // its detail.
  std::filesystem::create_hard_link(file, dir + "/second.IDX");
  const struct {
    int err;
    const char* name;
    const char* detail;  // "" when nothing is added
  } cases[] = {
      {ELOOP, "link.DAT", "a symbolic link"},
      {EISDIR, "folder.DAT", "a folder"},
      {ENXIO, "fifo.DAT", "a FIFO"},
      {EMLINK, "second.IDX", "a file with 2 names (hard links)"},
      // The kind is not the reason of these.
      {EACCES, "folder.DAT", ""},
      {ENOENT, "missing.DAT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    // The errno is supplied by hand while the objects on disk are real, so the detail has to come
    // from looking at the path.
    const EKovrinEngineError e =
        Catch([&] { RaiseEngineError(MapOSError(os::EOsError(c.err, "create", path)), path); });
    const std::string message = e.what();
    const std::string suffix = std::string(" (") + path + " is " + c.detail + ")";
    if (c.detail[0] != 0) {
      // Without this check a shorter message would make the subtraction below wrap around, and
      // substr would throw.
      ASSERT_GE(message.size(), suffix.size());
      EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
    } else {
      EXPECT_EQ(message.find(" is a"), std::string::npos) << message;
    }
    EXPECT_EQ(CurrentFileSession().ErrorContext.OSErrorDetail, "");
  }
  std::filesystem::remove_all(pattern);
}

// CheckEngineError turns a returned code into an exception: 0 passes silently and another code is
// raised.
TEST_F(RaiseTest, CheckEngineError) {
  EngineInit();
  EXPECT_NO_THROW(CheckEngineError(0));
  // CheckEngineError receives only the code, so the file name in its message has to be in the
  // session beforehand.
  SetErrorContext(0x272F, "t.DAT", "", "", "");
  const auto e = Catch([] { CheckEngineError(0x272F); });
  EXPECT_EQ(std::string(e.what()), "KOVRIN Engine Error # 10031 Data file t.DAT is already in use");
}

}  // namespace
}  // namespace vellora::engine
