#pragma once
// Programs run by tests: one way to start a process (spawn) and to collect its exit status
// (reap), used by the pipe-reading ChildProcess below and by the pseudo-terminal session.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct SpawnRequest {
  std::string program;            // a path; no search of PATH
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // NAME=VALUE entries set over the inherited environment
  // Descriptors that become the child's standard input, output and error; -1 keeps the test's.
  int in = -1, out = -1, err = -1;
  // A session of its own, with `in` as its controlling terminal when that is a terminal.
  bool new_session = false;
  bool controlling_terminal = false;
};

// Starts the program with signals unblocked and at their defaults (a test runner may have
// blocked or ignored some); throws std::runtime_error when it cannot fork. A program that
// cannot be executed exits with status 127.
pid_t spawn(const SpawnRequest& request);

// The exit status of `pid` (128 + n for a death by signal n), or nothing when it still runs
// after `timeout` (zero: just look).
std::optional<int> reap(pid_t pid, std::chrono::steady_clock::duration timeout);

// A program with its standard output and error collected as it goes.
class ChildProcess {
 public:
  ChildProcess(const std::string& path, const std::vector<std::string>& args);
  ~ChildProcess();  // kills it if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line of standard error (collected so far or arriving in time) that
  // contains `needle`.
  std::optional<std::string> wait_for_stderr(const std::string& needle,
                                             std::chrono::steady_clock::duration timeout) const;
  std::string stdout_text() const;
  std::string stderr_text() const;

  void signal(int sig);
  // The exit status, or 128 + signal number; nothing if still running after `timeout`.
  std::optional<int> wait_exit(std::chrono::steady_clock::duration timeout);
  pid_t pid() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace support
