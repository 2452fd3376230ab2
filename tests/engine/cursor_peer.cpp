// A second process changing the cursor tests' table, one command per line
// on standard input, one reply line per command on standard output:
//   open PATH                          -> ok
//   add NAME NUM SCORE                 -> ok PHYSICAL   (NAME "-" is null)
//   del PHYSICAL                       -> ok
//   rewrite PHYSICAL NAME NUM SCORE    -> ok   (same record id)
//   close                              -> ok
// A failure replies "error CODE" with the engine code in decimal.
#include <iostream>
#include <sstream>
#include <string>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/session.h"
#include "tests/engine/cursor_test_support.h"

using namespace vellora::engine;
using namespace vellora::engine::testing_support;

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
      std::string name;
      std::uint32_t n = 0;
      int num = 0;
      double score = 0;
      if (cmd == "open") {
        std::string path;
        in >> path;
        table.SetFileName(path);
        table.Open();
      } else if (cmd == "add") {
        in >> name >> num >> score;
        reply += " " + std::to_string(AddDirect(table, name == "-" ? "" : name, num, score));
      } else if (cmd == "del") {
        in >> n;
        DeleteDirect(table, n);
      } else if (cmd == "rewrite") {
        in >> n >> name >> num >> score;
        RewriteDirect(table, n, name == "-" ? "" : name, num, score, false);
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
