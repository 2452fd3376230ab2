// The index file over the engine file handler (an in-memory table file).

#include <gtest/gtest.h>

#include "engine/index_storage.h"
#include "engine/index_verify.h"
#include "engine/session.h"
#include "tests/engine/index_test_support.h"

namespace vellora::engine::testing {
namespace {

// Runs an index file on a table file handler instead of the byte-vector fake, to show that pages
// and header survive a close and reopen. It inserts 900 keys, empties the file through InitHeader,
// inserts one key and opens the result with a second TIndexFile. The inner blocks end object
// lifetimes in order: the first index file goes before the handler closes, and the handler goes
// before EngineShutdown.
TEST(IndexStorage, IndexFileOverFileHandlerWritesAndReadsBack) {
  EngineInit();
  {
    TFakeIndexTable table;
    TFileHandler handler;
    handler.SetInMemory(true);
    handler.SetExclusive(true);
    handler.SetFileName(TIndexFile::BuildFileName("event.DAT"));
    EXPECT_EQ(handler.FileName().substr(handler.FileName().size() - 4), ".IDX");
    handler.CreateFile();
    TFileHandlerIndexStorage storage(handler);
    {
      TIndexFile f(table, storage);
      f.CreateFile();
      f.DefinePrimaryIndex(Descriptor("", AddKeyFields(table, 9), 1, 1));
      for (std::uint32_t i = 1; i <= 900; ++i) {
        std::vector<std::uint8_t> key(9, 0x33);
        PutU32(key.data(), i * 977u);
        f.InsertKey(0, key, i);
      }
      f.SetRecordCount(900);
      f.FlushPages();
      f.WriteHeader(false);
      f.InitHeader();  // truncates through the handler
      EXPECT_EQ(storage.Size(), kIndexHeaderSize);
      std::vector<std::uint8_t> key(9, 0x33);
      // Repeats the first of the 900 keys, which would be a duplicate if InitHeader had left the
      // old entries reachable.
      PutU32(key.data(), 977u);
      f.InsertKey(0, key, 1);
      f.SetRecordCount(1);
      f.FlushPages();
      f.WriteHeader(false);
    }
    handler.CloseFile();
    handler.SetExclusive(false);
    handler.OpenFile();
    TIndexFile again(table, storage);
    again.OpenFile();
    EXPECT_EQ(again.KeyTotal(0), 1u);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(storage.Size()));
    ASSERT_EQ(storage.ReadAt(0, bytes), bytes.size());
    EXPECT_TRUE(VerifyIndexImage(bytes).Clean());
    handler.CloseFile();
  }
  EngineShutdown();
}

}  // namespace
}  // namespace vellora::engine::testing
