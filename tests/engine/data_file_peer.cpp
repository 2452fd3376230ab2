// A second process holding a table open, driven one command per line on
// standard input; one reply line per command on standard output. Used by
// the cross-process tests of the lock protocol, and by hand to hold locks
// while lslocks looks:
//   open PATH shared|exclusive [strict]   -> ok
//   beginread | endread | beginwrite | endwrite   -> ok [changed=0|1]
//   read N         -> ok id=LOGICAL_ID | restart   (through the record cache)
//   setid N ID     -> ok   (record N's logical id, written back with the
//                           headers; needs the write bracket)
//   insert A       -> ok n=PHYSICAL  (a record whose first field is A, with
//                           its keys, in a write bracket of its own)
//   keys           -> ok changed=0|1 total=KEYS records=COUNT  (the primary
//                           index's key total, inside a read bracket)
//   lockrecord N | unlockrecord N | locktable | unlocktable -> ok
//   istablelocked | isrecordlocked N   -> yes | no
//   retries COUNT WAIT_MS | bracketlimit N -> ok
//   close -> ok
// A failure replies "error CODE" with the engine code in decimal.
#include <iostream>
#include <sstream>
#include <string>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/session.h"
#include "tests/engine/data_file_test_support.h"

using namespace vellora::engine;

int main() {
  EngineInit();
  TDataFile table;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string reply = "ok";
    try {
      if (cmd == "open") {
        std::string path, mode, strict;
        in >> path >> mode >> strict;
        table.SetFileName(path);
        table.SetExclusive(mode == "exclusive");
        table.SetStrictChangeDetection(strict == "strict");
        table.Open();
      } else if (cmd == "beginread") {
        reply += table.BeginRead() ? " changed=1" : " changed=0";
      } else if (cmd == "endread") {
        table.EndRead();
      } else if (cmd == "beginwrite") {
        table.BeginWrite();
      } else if (cmd == "endwrite") {
        table.EndWrite();
      } else if (cmd == "read") {
        std::uint32_t n = 0;
        in >> n;
        TRecord* e = nullptr;
        if (!table.GetRecordEntry(n, false, false, true, e)) {
          reply = "restart";
        } else {
          reply += " id=" + std::to_string(e->LogicalId());
          table.SetCurrentRecord(e);
          table.ReleaseRecord(e);
        }
        // Like every cursor step, it leaves the read bracket at its end.
        table.EndRead();
      } else if (cmd == "setid") {
        std::uint32_t n = 0;
        std::int32_t id = 0;
        in >> n >> id;
        TRecord* e = nullptr;
        table.GetRecordEntry(n, false, false, true, e);
        e->SetLogicalId(id);
        table.ReleaseRecord(e);
        table.WriteBuffers(false, true, false);
        table.EndRead();
      } else if (cmd == "insert") {
        std::int32_t a = 0;
        in >> a;
        const std::uint32_t n = testing_support::InsertWithKeys(
            table, [&](std::vector<std::uint8_t>& rec, std::int32_t) {
              record_values::PutInt32(rec, table.Fields()[0], a);
            });
        reply += " n=" + std::to_string(n);
      } else if (cmd == "keys") {
        const bool changed = table.BeginRead();
        const std::uint32_t total = table.IndexFile().KeyTotal(0);
        reply += std::string(" changed=") + (changed ? "1" : "0") +
                 " total=" + std::to_string(total) +
                 " records=" + std::to_string(table.IndexFile().RecordCount());
        table.EndRead();
      } else if (cmd == "lockrecord") {
        std::uint32_t n = 0;
        in >> n;
        table.LockRecord(n);
      } else if (cmd == "unlockrecord") {
        std::uint32_t n = 0;
        in >> n;
        table.UnlockRecord(n);
      } else if (cmd == "locktable") {
        table.LockTable();
      } else if (cmd == "unlocktable") {
        table.UnlockTable();
      } else if (cmd == "istablelocked") {
        reply = table.IsTableLocked() ? "yes" : "no";
      } else if (cmd == "isrecordlocked") {
        std::uint32_t n = 0;
        in >> n;
        reply = table.IsRecordLocked(n) ? "yes" : "no";
      } else if (cmd == "retries") {
        int count = 0, wait = 0;
        in >> count >> wait;
        table.LockRetryCount = static_cast<std::uint8_t>(count);
        table.LockWaitTime = static_cast<std::uint16_t>(wait);
      } else if (cmd == "bracketlimit") {
        in >> TDataFile::BracketRetryLimit;
      } else if (cmd == "close") {
        table.Close();
      } else {
        reply = "unknown";
      }
    } catch (const EKovrinEngineError& e) {
      reply = "error " + std::to_string(e.ErrorCode());
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
