// Engine start-up, the current session, passwords, scrambling and buffers.
#include "engine/session.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace vellora::engine {
namespace {

// The fixture shuts the engine down after each test, because the current session is shared state
// that outlives a test body. Tests may shut down themselves as well: a second EngineShutdown finds
// nothing to do.
class SessionTest : public ::testing::Test {
 protected:
  void TearDown() override { EngineShutdown(); }
};

TEST_F(SessionTest, StartUpAndShutDown) {
  EngineShutdown();  // without EngineInit: nothing
  EXPECT_FALSE(EngineInitialized());
  EXPECT_EQ(CurrentFileSessionOrNull(), nullptr);
  EngineInit();
  // The address is kept to prove identity, and PrivateDir is set so that a session rebuilt at the
  // same address would still be noticed after the second EngineInit.
  TFileSession* first = &CurrentFileSession();
  first->PrivateDir = "/tmp/p";
  EngineInit();  // keeps the first session
  EXPECT_EQ(&CurrentFileSession(), first);
  EXPECT_EQ(GetPrivateDir(), "/tmp/p");
  EngineShutdown();
  EXPECT_EQ(CurrentFileSessionOrNull(), nullptr);
  EXPECT_THROW((void)CurrentFileSession(), EKovrinEngineError);
}

TEST_F(SessionTest, FreeingTheCurrentSessionNeverLeavesItDangling) {
  EngineInit();
  TFileSession* startup = &CurrentFileSession();
  auto other = CreateFileSession();
  // SetCurrentFileSession gets a raw pointer while the unique_ptr here keeps ownership, so the
  // session must be freed through FreeFileSession, which also clears the caller's pointer and
  // makes the start-up session current again.
  SetCurrentFileSession(other.get());
  EXPECT_EQ(&CurrentFileSession(), other.get());
  FreeFileSession(other);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(&CurrentFileSession(), startup);

  // A session still current at shut-down is not freed by it, and is no
  // longer current afterwards.
  auto late = CreateFileSession();
  SetCurrentFileSession(late.get());
  EngineShutdown();
  EXPECT_EQ(CurrentFileSessionOrNull(), nullptr);
  FreeFileSession(late);
  std::unique_ptr<TFileSession> none;
  FreeFileSession(none);  // nothing for null
}

TEST_F(SessionTest, SessionsKeepTheirOwnMemoryFilesAndPasswords) {
  EngineInit();
  TFileSession& a = CurrentFileSession();
  auto b = CreateFileSession();
  TMemoryFile* f = nullptr;
  // A result above 0 means the file was created. ASSERT stops the test here, since the checks on b
  // prove nothing if a has no such file.
  ASSERT_GT(a.MemoryFiles.CreateFile("t.DAT", f), 0);
  a.AddPassword("pw");
  EXPECT_FALSE(b->MemoryFiles.FileExists("t.DAT"));
  EXPECT_FALSE(b->FindPassword("pw"));
}

TEST(PasswordList, ComparesByteForByte) {
  TFileSession s;
  s.AddPassword("Secret");
  s.AddPassword("Secret");  // kept once
  s.AddPassword("secret");  // differs in case: a second entry
  s.AddPassword("");        // ignored
  EXPECT_EQ(s.Passwords.Count(), 2u);
  EXPECT_TRUE(s.FindPassword("Secret"));
  EXPECT_TRUE(s.FindPassword("secret"));
  EXPECT_FALSE(s.FindPassword("SECRET"));
  // Bytes that a locale might treat as equal stay distinct.
  s.AddPassword("e\xCC\x81");  // e + combining acute
  // These two bytes are the single-character form of the same accented letter, so a comparison
  // that normalises Unicode would wrongly find it.
  EXPECT_FALSE(s.FindPassword("\xC3\xA9"));
  s.RemovePassword("Secret");
  EXPECT_FALSE(s.FindPassword("Secret"));
  EXPECT_TRUE(s.FindPassword("secret"));
  s.RemovePassword("absent");
  s.RemoveAllPasswords();
  EXPECT_EQ(s.Passwords.Count(), 0u);
}

TEST(ScrambleBuffer, KnownBytesAndSelfInverse) {
  std::array<std::uint8_t, 4> b = {0x00, 0x00, 0xFF, 0x10};
  // The first key counts up and the second counts down, wrapping from 0 to 0xFF, and each byte is
  // XORed with both. The last byte shows the wrap: 0x10 ^ 0x04 ^ 0xFF = 0xEB. XOR undoes itself,
  // so the same call with the same starting keys restores the data.
  ScrambleBuffer(b, 0x01, 0x02);
  // keys (1,2) (2,1) (3,0) (4,0xFF)
  EXPECT_EQ(b, (std::array<std::uint8_t, 4>{0x03, 0x03, 0xFC, 0xEB}));
  ScrambleBuffer(b, 0x01, 0x02);
  EXPECT_EQ(b, (std::array<std::uint8_t, 4>{0x00, 0x00, 0xFF, 0x10}));

  // With 600 bytes, both one-byte keys wrap more than once, which the four-byte case can't show
  // for the rising key.
  std::vector<std::uint8_t> data(600);
  std::iota(data.begin(), data.end(), 0);
  const auto original = data;
  const TEngineSettings& k = EngineSettings();
  ScrambleBuffer(data, k.DataKey1, k.DataKey2);
  EXPECT_NE(data, original);
  ScrambleBuffer(data, k.DataKey1, k.DataKey2);
  EXPECT_EQ(data, original);
  ScrambleBuffer(std::span<std::uint8_t>(), 1, 2);  // length 0 changes nothing
}

TEST(EngineRandom, StaysInRangeAndReachesBothEnds) {
  EXPECT_EQ(EngineRandom(0), 0u);
  EXPECT_EQ(EngineRandom(1), 0u);
  bool low = false, high = false;
  // With four equally likely values, the chance of missing one end in 2000 draws is (3/4)^2000,
  // which is negligible.
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t r = EngineRandom(4);
    ASSERT_LT(r, 4u);
    low |= r == 0;
    high |= r == 3;
  }
  EXPECT_TRUE(low && high);
}

TEST(EngineBuffer, ZeroFilledAndGrowsWithZeros) {
  EngineBuffer empty(0);
  EXPECT_EQ(empty.size(), 0u);
  EngineBuffer b(16);
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], 0);
  // The bytes are made non-zero first, so that shrinking to 4 and growing to 64 shows whether old
  // contents at 4 to 15 come back. Growth has to clear them even where the storage is reused.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0xAA;
  b.Resize(4);
  b.Resize(64);
  for (std::size_t i = 4; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST(EngineBuffer, ImpossibleSizeRaisesOutOfMemory) {
  EngineBuffer b(8);
  try {
    // The cast gives the largest size_t. The failure has to arrive as an engine error, since a
    // std::bad_alloc would pass the handler below, and the buffer must keep its old size.
    b.Resize(static_cast<std::size_t>(-1));
    FAIL() << "no error";
  } catch (const EKovrinEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrOutOfMemory);
  }
  EXPECT_EQ(b.size(), 8u);  // unchanged
}

}  // namespace
}  // namespace vellora::engine
