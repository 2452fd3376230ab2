// A small indexed table with a memo field, made fresh for each test that
// drives it from this process and a peer process (data_file_peer).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data_file.h"
#include "engine/session.h"
#include "tests/engine/data_file_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine::testing_support {

// Gives a test a fresh three-row table that a second process can open too. SetUp creates it
// exclusively, fills field A with 10, 20 and 30, and closes the handle, so tests start with the
// table closed and open their own handles through OpenHere. The retry limit is a static of
// TDataFile shared by all tests in the process, so SetUp saves it and TearDown puts it back.
class CrossProcessTable : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineInit();
    saved_limit_ = TDataFile::BracketRetryLimit;
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    TTableDefinition def;
    def.Fields = {Field("A", kFldInteger), Field("Memo", kFldBlob, 0, kSubMemo)};
    def.Primary = IndexDef("", {1});
    def.Secondary = {IndexDef("ByA", {1})};
    t.CreateTable(def);
    t.SetExclusive(true);
    t.Open();
    for (int i = 1; i <= 3; ++i) {
      InsertWithKeys(t, [&](std::vector<std::uint8_t>& rec, std::int32_t) {
        record_values::PutInt32(rec, t.Fields()[0], i * 10);
      });
    }
    t.Close();
  }
  void TearDown() override { TDataFile::BracketRetryLimit = saved_limit_; }

  std::string Base() const { return dir_.File("event"); }
  // The data file itself, with its extension; SetFileName is given Base(), without one.
  std::string Path() const { return Base() + ".DAT"; }
  void OpenHere(TDataFile& t, bool strict = false) {
    t.SetFileName(Base());
    t.SetStrictChangeDetection(strict);
    t.Open();
  }

  os::testing::TempDir dir_;
  std::uint32_t saved_limit_ = 0;
};

}  // namespace vellora::engine::testing_support
