// A child process driven through a pipe: one command line in, one reply
// line out. Started by fork and exec, so it inherits only what survives an
// exec (nothing of ours: every descriptor of the file layer is close-on-exec).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::os::testing {

class PeerProcess {
 public:
  explicit PeerProcess(std::vector<std::string> argv) {
    signal(SIGPIPE, SIG_IGN);  // a dead peer must fail a test, not end the run
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // dup2 clears close-on-exec on the copies.
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
  }
  ~PeerProcess() {
    if (in_ != nullptr) fclose(in_);
    if (out_ != nullptr) fclose(out_);
    if (pid_ > 0) {
      // The peer exits at end of input; a stuck one is killed.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends one command and returns the reply line ("" when the peer is gone).
  std::string Ask(const std::string& command) {
    Send(command);
    return Reply();
  }

  // Sends a command without waiting for its reply (for a peer that is
  // expected to block on it).
  void Send(const std::string& command) {
    fputs((command + "\n").c_str(), in_);
    fflush(in_);
  }

  // True when a reply line has started to arrive within timeout_ms. Only a
  // "nothing yet" answer depends on the wait; a reply is never missed.
  bool ReplyArrived(int timeout_ms) {
    pollfd p{fileno(out_), POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
  }

  // Reads the next reply line ("" when the peer is gone).
  std::string Reply() {
    std::string reply;
    int c;
    while ((c = fgetc(out_)) != EOF && c != '\n') reply.push_back(static_cast<char>(c));
    return reply;
  }

  // Kills the peer at once, as a crash would, and reaps it.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

}  // namespace vellora::os::testing
