// A random mix of inserts, key and non-key modifies, deletes and memo
// growth and shrinking, on a table with a primary key and on one without,
// checked after every step against an in-memory model: the live records
// and their values, the record and key counts, the keys of the record the
// step touched, and (every few steps, and at the end) every key, every
// memo, and both file verifiers. Operations that must fail (duplicate
// keys) must change nothing. Now and then the table is closed and opened
// again.
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/blob_verify.h"
#include "engine/data_file.h"
#include "engine/index_verify.h"
#include "engine/session.h"
#include "tests/engine/record_ops_test_support.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

using namespace testing_support;

#ifdef RECORD_OPS_MODEL_LONG
constexpr int kOperations = 200000;
constexpr int kFullCheckEvery = 1;
#else
constexpr int kOperations = 20000;
// 97 shares no factor with the reopen interval, so full checks fall at varying distances from a
// reopen. The short run makes 206 of them before the final one.
constexpr int kFullCheckEvery = 97;
#endif
constexpr int kReopenEvery = 1500;

// The expected state of one live record. Insert fills it by position, so the order of the first
// four fields matters. An empty Memo stands for a record whose memo field is null.
struct TModelRecord {
  std::string Name;
  std::int32_t Code = 0;
  double Amount = 0;
  std::string Memo;
  // Set once, at the insert. Checks compare it with the record's place in the table, so a modify
  // must leave the record where it is.
  std::uint32_t Physical = 0;  // where the table keeps it
};

class RecordOpsModel : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    EngineInit();
    const char* seed = std::getenv("VELLORA_MODEL_SEED");
    // A seed from the environment applies to both table kinds; text that isn't a number becomes 0.
    // Without it, each kind has its own fixed seed, so a failing run can be repeated.
    seed_ = seed != nullptr ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10))
                            : (GetParam() ? 1143u : 2143u);
    rng_.seed(seed_);
    primary_ = GetParam();
    TDataFile t;
    t.SetFileName(dir_.File("m"));
    t.SetExclusive(true);
    t.CreateTable(PeopleDefinition(primary_, true));
    table_.SetFileName(dir_.File("m"));
    table_.Open();
  }

  // Both ends are included. The standard leaves the distribution's algorithm open, so one seed can
  // give a different run with another standard library.
  int Random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string RandomName() {
    static const char* const kNames[] = {"ann", "bob", "cy", "dee", "eve", "fay", "gus", "hal"};
    return kNames[Random(0, 7)];
  }

  std::string RandomMemo() {
    // One memo in four is long, 400 to 2600 characters. The others may come out with size 0, which
    // counts as no memo.
    const int size = Random(0, 3) == 0 ? Random(400, 2600) : Random(0, 600);
    std::string s(static_cast<std::size_t>(size), ' ');
    for (char& c : s) c = static_cast<char>('a' + Random(0, 25));
    return s;
  }

  // Codes clash often enough to exercise the unique indexes.
  std::int32_t RandomCode() { return Random(1, 300); }

  // Predicts whether the table must refuse the record. With 120 live records, a random code is
  // taken in 120 of 300 cases under the primary key; without it, only 120 of the 2400 name and
  // code pairs are. A modify passes its own id so that the record doesn't clash with itself.
  bool Clashes(const TModelRecord& r, std::int32_t except_id) const {
    for (const auto& [id, m] : model_) {
      if (id == except_id) continue;
      if (primary_ && m.Code == r.Code) return true;
      if (m.Name == r.Name && m.Code == r.Code) return true;  // unique NameCode
    }
    return false;
  }

  // Physical number of each live record, by logical id, from the table.
  std::map<std::int32_t, std::uint32_t> Scan() {
    std::map<std::int32_t, std::uint32_t> out;
    // Physical numbers start at 1, and NextRecord is the first one not yet used.
    for (std::uint32_t n = 1; n < table_.Header().NextRecord; ++n) {
      TRecord* e = nullptr;
      // The call answers false when the entry was not had, so it is repeated until it is.
      while (!table_.GetRecordEntry(n, true, false, true, e)) {
      }
      // The bytes are copied while the entry is still held; after ReleaseRecord its buffer must
      // not be relied on.
      const std::vector<std::uint8_t> rec(e->Buffer().begin(), e->Buffer().end());
      table_.ReleaseRecord(e);
      table_.EndRead();
      // A deleted record keeps its physical number, so it's passed over here and not counted as
      // live.
      if (RecordDeletedFlag(rec) != 0) continue;
      const std::int32_t id = RecordLogicalId(std::span<const std::uint8_t>(rec));
      EXPECT_TRUE(out.emplace(id, n).second) << "id " << id << " twice";
    }
    return out;
  }

  // Takes the record by value, because the blob calls work on the buffer and the caller goes on
  // comparing its own copy.
  std::string ReadMemo(std::vector<std::uint8_t> rec) {
    std::uint32_t size = 0;
    EXPECT_EQ(table_.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadOnly, rec), 0);
    EXPECT_EQ(table_.GetBlobSize(1, kPeopleNote, size, rec), 0);
    std::string s(size, '\0');
    std::uint32_t got = 0;
    EXPECT_EQ(
        table_.ReadBlob(1, kPeopleNote, 0,
                        std::span(reinterpret_cast<std::uint8_t*>(s.data()), s.size()), got, rec),
        0);
    EXPECT_EQ(table_.CloseBlob(1, kPeopleNote, rec), 0);
    table_.EndRead();
    return s;
  }

  // Takes the record by reference, because the blob calls may change the memo reference in it,
  // which the caller then stores. The blob stays open until CloseMemo, after the insert or modify.
  void SetMemo(std::vector<std::uint8_t>& rec, const std::string& memo) {
    ASSERT_EQ(table_.OpenBlob(1, kPeopleNote, TBlobOpenMode::ReadWrite, rec), 0);
    // Emptying the blob first keeps the tail of a longer old memo from surviving a shorter new
    // one.
    ASSERT_EQ(table_.TruncateBlob(1, kPeopleNote, 0, rec), 0);
    ASSERT_EQ(table_.WriteBlob(
                  1, kPeopleNote, 0,
                  std::span(reinterpret_cast<const std::uint8_t*>(memo.data()), memo.size()), rec),
              0);
    table_.EndRead();
  }

  void CloseMemo(std::vector<std::uint8_t>& rec) {
    // Many steps never open a memo, so callers can call this without checking.
    if (table_.IsBlobOpen(1, kPeopleNote, rec)) {
      ASSERT_EQ(table_.CloseBlob(1, kPeopleNote, rec), 0);
    }
  }

  std::vector<std::uint8_t> Build(const TModelRecord& m) {
    auto rec = PersonRecord(table_, m.Name, m.Code, m.Amount);
    return rec;
  }

  void ExpectKeysOf(std::span<const std::uint8_t> rec, const std::string& what) {
    TIndexFile& index = table_.IndexFile();
    // Slot 0 is the primary key and exists only with one; secondary indexes run from 1 to
    // SecondaryCount inclusive.
    for (std::uint8_t s = primary_ ? 0 : 1; s <= index.SecondaryCount(); ++s) {
      EXPECT_TRUE(index.KeyExists(s, index.BuildKey(s, rec))) << what << " slot " << int{s};
    }
    if (primary_) {
      EXPECT_TRUE(index.KeyExists(kSystemSlot, TIndexFile::SystemKey(false, RecordLogicalId(rec))))
          << what;
    }
  }

  // Everything the model says, compared with the table.
  void Check(int step, std::int32_t touched, bool full) {
    const std::string at = "step " + std::to_string(step) + " seed " + std::to_string(seed_);
    std::map<std::int32_t, std::uint32_t> live;
    if (full) {
      live = Scan();
      ASSERT_EQ(live.size(), model_.size()) << at;
    } else {
      // Between full checks the places come from the model itself, so the comparison of places
      // below proves something only after a Scan.
      for (const auto& [id, m] : model_) live[id] = m.Physical;
    }
    TIndexFile& index = table_.IndexFile();
    EXPECT_EQ(index.RecordCount(), model_.size()) << at;
    for (std::uint8_t s = primary_ ? 0 : 1; s <= index.SecondaryCount(); ++s) {
      EXPECT_EQ(index.KeyTotal(s), model_.size()) << at << " slot " << int{s};
    }
    if (primary_) {
      // The system slot counts deleted records too, unlike the other slots, which count live ones.
      EXPECT_EQ(index.KeyTotal(kSystemSlot), table_.Header().PhysicalRecordCount()) << at;
    } else {
      // Without a primary key each insert takes a new physical record and deletes give none back:
      // three inserts and one delete leave 3 physical and 2 live.
      EXPECT_EQ(table_.Header().PhysicalRecordCount(), inserted_) << at;
    }
    for (const auto& [id, m] : model_) {
      const auto it = live.find(id);
      ASSERT_NE(it, live.end()) << at << " id " << id;
      EXPECT_EQ(it->second, m.Physical) << at << " id " << id;
      // A quick check reads only the touched record; 0 matches no id, so after a delete or a
      // refused insert just the counts are compared.
      if (!full && id != touched) continue;
      const auto rec = PeekPhysical(table_, m.Physical);
      ASSERT_EQ(RecordDeletedFlag(rec), 0) << at << " id " << id;
      ASSERT_EQ(RecordLogicalId(std::span<const std::uint8_t>(rec)), id) << at;
      EXPECT_EQ(GetText(table_, rec, kPeopleName), m.Name) << at << " id " << id;
      EXPECT_EQ(GetInt(table_, rec, kPeopleCode), m.Code) << at << " id " << id;
      std::uint8_t b[8];
      ASSERT_FALSE(table_.GetFieldValue(1, kPeopleAmount, b, rec));
      double amount;
      std::memcpy(&amount, b, 8);
      // Exact comparison works because amounts are multiples of 0.25, which a double holds without
      // rounding.
      EXPECT_EQ(amount, m.Amount) << at << " id " << id;
      EXPECT_EQ(GetInt(table_, rec, kPeopleNote).has_value(), !m.Memo.empty()) << at;
      EXPECT_EQ(ReadMemo(rec), m.Memo) << at << " id " << id;
      ExpectKeysOf(rec, at + " id " + std::to_string(id));
    }
    if (full) Verify(at, live);
  }

  void Verify(const std::string& at, const std::map<std::int32_t, std::uint32_t>& live) {
    TIndexVerifyOptions io;
    if (primary_) io.PhysicalRecordCount = table_.Header().PhysicalRecordCount();
    // The verifiers read the files from disk while the table is open, so a finished step must
    // already have written its changes out.
    const TIndexVerifyReport ir = VerifyIndexImage(ReadFileBytes(dir_.File("m.IDX")), io);
    for (const auto& p : ir.Problems) ADD_FAILURE() << at << " index: " << p;
    TBlobVerifyOptions bo;
    bo.UseReferences = true;
    TFieldDesc note;
    table_.GetFieldDesc(0, kPeopleNote, note);
    // Lists the memo reference of each live record, with or without a memo, under its physical
    // number.
    for (const auto& [id, n] : live) {
      const auto rec = PeekPhysical(table_, n);
      bo.References.push_back({n, static_cast<std::uint32_t>(record_values::GetInt32(rec, note))});
    }
    const TBlobVerifyReport br = VerifyBlobFile(ReadFileBytes(dir_.File("m.BLB")), bo);
    for (const auto& f : br.Findings) ADD_FAILURE() << at << " blob: " << f;
  }

  // One random step; answers the id it touched (0 for none).
  std::int32_t Step() {
    const int kind = Random(0, 99);
    const bool grow = model_.size() < 120;
    // Below 120 records, 35 of 100 steps insert and 20 delete; from 120 on, both are 20. Refused
    // duplicates take their share of the inserts, so the table hovers around that size. An empty
    // model must insert, as there is no record to pick.
    if (model_.empty() || kind < (grow ? 35 : 20)) return Insert();
    auto it = model_.begin();
    std::advance(it, Random(0, static_cast<int>(model_.size()) - 1));
    const std::int32_t id = it->first;
    if (kind < 45) return Modify(id, /*key=*/true, /*memo=*/false);
    if (kind < 65) return Modify(id, false, false);
    if (kind < 80) return Modify(id, Random(0, 3) == 0, true);
    Delete(id);
    // The record is gone, so there is no id to check; a leftover would show in the counts or the
    // next scan.
    return 0;
  }

  std::int32_t Insert() {
    // Braces fix the order of evaluation from left to right, so the draws come in the same order
    // for a given seed.
    TModelRecord m{RandomName(), RandomCode(), Random(-1000, 1000) / 4.0,
                   Random(0, 2) == 0 ? RandomMemo() : std::string()};
    auto rec = Build(m);
    // The memo is written before the outcome is known, so a refused insert also has an open blob
    // to close.
    if (!m.Memo.empty()) SetMemo(rec, m.Memo);
    if (Clashes(m, 0)) {
      // A copy of the header, so it still holds the old values after the attempt.
      const auto before = table_.Header();
      EXPECT_EQ(CodeOf([&] { table_.InsertRecord(rec, true); }), kErrDuplicateKey);
      // A refused insert must use up neither a physical number nor a logical id.
      EXPECT_EQ(table_.Header().NextRecord, before.NextRecord);
      EXPECT_EQ(table_.Header().LastRecordId, before.LastRecordId);
      CloseMemo(rec);
      return 0;
    }
    table_.InsertRecord(rec, true);
    CloseMemo(rec);
    // The insert puts the new logical id into the buffer, so it can be read only afterwards.
    const std::int32_t id = RecordLogicalId(std::span<const std::uint8_t>(rec));
    EXPECT_FALSE(model_.contains(id));
    // The insert leaves the new record current.
    EXPECT_NE(table_.CurrentRecord(), nullptr);
    if (table_.CurrentRecord() == nullptr) return 0;
    m.Physical = table_.CurrentRecord()->Number();
    model_[id] = m;
    ++inserted_;
    return id;
  }

  std::int32_t Modify(std::int32_t id, bool key, bool memo) {
    // Works on a copy; the model is changed only once the table has accepted the modify.
    TModelRecord m = model_.at(id);
    auto rec = GotoPhysical(table_, m.Physical);
    if (key) {
      // The draw may repeat the old value, which makes a key modify that leaves the key as it was.
      if (Random(0, 1) == 0) {
        m.Name = RandomName();
      } else {
        m.Code = RandomCode();
      }
      PutText(table_, rec, kPeopleName, m.Name);
      PutInt(table_, rec, kPeopleCode, m.Code);
    } else {
      m.Amount = Random(-1000, 1000) / 4.0;
      PutDouble(table_, rec, kPeopleAmount, m.Amount);
    }
    if (memo) {
      // Grow or shrink the memo that is there (to nothing now and then).
      const std::size_t old = m.Memo.size();
      const int how = Random(0, 3);
      if (how == 0) {
        m.Memo.clear();
      } else if (how == 1) {
        // Halving rounds down: 7 characters become 3, and 1 becomes none.
        m.Memo.resize(old / 2);
      } else {
        m.Memo += RandomMemo();
      }
      SetMemo(rec, m.Memo);
    }
    // 0 means the current record, which GotoPhysical has set. EndRead then lets go of the read
    // bracket, while the record lock stays for ModifyRecord.
    table_.LockRecord(0);
    table_.EndRead();
    if (Clashes(m, id)) {
      EXPECT_EQ(CodeOf([&] { table_.ModifyRecord(rec, true, true); }), kErrDuplicateKey);
      CloseMemo(rec);
      // A refused modify keeps the record lock, so it is released by hand; a successful one must
      // leave no lock, as checked below.
      table_.UnlockRecord(m.Physical);
      return id;
    }
    table_.ModifyRecord(rec, true, true);
    CloseMemo(rec);
    EXPECT_TRUE(table_.LockedRecords().empty());
    model_[id] = m;
    return id;
  }

  void Delete(std::int32_t id) {
    // DeleteRecord works on the current record, so the position comes first, and the model entry
    // goes last because it supplies the physical number.
    GotoPhysical(table_, model_.at(id).Physical);
    table_.DeleteRecord(true);
    model_.erase(id);
  }

  void Run() {
    for (int step = 1; step <= kOperations; ++step) {
      const std::int32_t touched = Step();
      Check(step, touched, step % kFullCheckEvery == 0);
      // A failed assertion in a helper leaves only that helper, so the loop has to look for
      // failures itself. It stops at the first, since later steps would compare against a model
      // that no longer fits.
      if (HasFatalFailure() || HasFailure()) {
        ADD_FAILURE() << "stopped at step " << step << " (seed " << seed_ << ")";
        return;
      }
      if (step % kReopenEvery == 0) {
        table_.Close();
        table_.Open();
      }
    }
    // The last step need not be a full-check step, so the whole table is compared once more.
    Check(kOperations, 0, true);
  }

  os::testing::TempDir dir_;
  // Declared after the directory, so it is destroyed before the directory that holds its files.
  TDataFile table_;
  std::mt19937 rng_;
  std::uint32_t seed_ = 0;
  bool primary_ = true;
  // Ordered by logical id, so picking the nth record gives the same one for the same seed.
  std::map<std::int32_t, TModelRecord> model_;
  // Counts successful inserts only, and deletes don't lower it.
  std::uint32_t inserted_ = 0;
};

TEST_P(RecordOpsModel, MixMatchesTheModel) {
  Run();
}

INSTANTIATE_TEST_SUITE_P(Tables, RecordOpsModel, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("PrimaryKey")
                                             : std::string("NoPrimaryKey");
                         });

}  // namespace
}  // namespace vellora::engine
