// An environment variable set (or unset) for the life of an object: the
// folders a test gives the program (XDG_CONFIG_HOME, XDG_DATA_HOME, HOME),
// PATH, TZ and the program's own variables.
//
// Contract: the constructor sets name to value (unsets it for nullopt);
// the destructor puts back what the variable held before, set or unset.
// Guards of one name nest when destroyed in reverse order of making, as
// scoped objects are. Not copyable.
// Who may call: tests and the programs they start, on one thread (the
// environment is the process's).
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace vellora::test_support {

class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~TScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vellora::test_support
