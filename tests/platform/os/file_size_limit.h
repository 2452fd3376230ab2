// A disk that fills up, for tests: while a TFileSizeLimit lives, every
// write of this process that would take a regular file past the limit
// fails with EFBIG, as a full disk fails it (SIGXFSZ is ignored meanwhile,
// so the write reports instead of ending the process). Unlike permissions,
// the limit holds for root too. Pipes and terminals are not affected.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace vellora::testing {

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_action_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_action_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_action_)(int) = SIG_DFL;
};

}  // namespace vellora::testing
