/*
 * Runs test programs and collects their exit status. spawn builds argv and the environment before
 * fork, then the child redirects descriptors, resets signal state and calls execve. reap polls
 * waitpid until a deadline. ChildProcess connects the child's output and error to pipes drained by
 * a reader thread, which appends to the shared State under its mutex and wakes waiters through its
 * condition variable. wait_for_stderr and the text getters read that State. wait_exit caches the
 * status and joins the reader, and the destructor kills and reaps a child still running.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

// The inherited environment, copied so that request entries can override it.
extern char** environ;

namespace support {

pid_t spawn(const SpawnRequest& request) {
  // Everything the child needs is built before fork: after it only exec-safe calls.
  std::vector<std::string> argv_text{request.program};
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The inherited environment, each entry of the request replacing one of the same name.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  // The name keeps its '=', so "AB=1" does not replace "ABC=2".
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  for (const auto& entry : request.env) {
    // Erasing before appending removes every entry with that name, including earlier request
    // entries, so the last one given wins.
    std::erase_if(env_text, [&](const std::string& e) { return name_of(e) == name_of(entry); });
    env_text.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  // fork failure is reported with errno's text.
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // setsid comes first: a process can take a controlling terminal with TIOCSCTTY only as a
    // session leader.
    if (request.new_session) ::setsid();
    if (request.controlling_terminal) ::ioctl(request.in, TIOCSCTTY, 0);
    if (request.in >= 0) ::dup2(request.in, STDIN_FILENO);
    if (request.out >= 0) ::dup2(request.out, STDOUT_FILENO);
    if (request.err >= 0) ::dup2(request.err, STDERR_FILENO);
    // The signal mask survives both fork and exec, so it is cleared explicitly for the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

std::optional<int> reap(pid_t pid, std::chrono::steady_clock::duration timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    // WNOHANG without WUNTRACED reports only terminated children, so st is either an exit or a
    // death by signal.
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    // A zero timeout checks once and returns.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Shared between the owner and the reader thread, which holds a raw pointer. The destructor joins
// the thread before the State can be freed.
struct ChildProcess::State {
  pid_t pid = -1;
  int out_fd = -1, err_fd = -1;
  std::thread reader;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::string out, err;
  bool done_reading = false;
  std::optional<int> status;
};

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args)
    : state_(std::make_shared<State>()) {
  int out[2], err[2];
  // O_CLOEXEC keeps the read ends out of the child. dup2 gives the child its copies of the write
  // ends without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  SpawnRequest request;
  request.program = path;
  request.args = args;
  request.out = out[1];
  request.err = err[1];
  // The parent closes its write ends, so reads reach end of file once the child and its
  // descendants close theirs.
  state_->pid = spawn(request);
  ::close(out[1]);
  ::close(err[1]);
  state_->out_fd = out[0];
  state_->err_fd = err[0];
  // Drains both pipes so that the child never blocks on a full one.
  state_->reader = std::thread([s = state_.get()] {
    pollfd fds[2] = {{s->out_fd, POLLIN, 0}, {s->err_fd, POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
      // poll waits with no timeout; a poll error ends reading.
      if (::poll(fds, 2, -1) < 0) break;
      for (auto& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        const ssize_t n = ::read(p.fd, buf, sizeof buf);
        // End of file or a read error retires that pipe. The loop ends when both are retired.
        if (n <= 0) {
          p.fd = -1;
          --open;
          continue;
        }
        {
          std::lock_guard lock(s->mutex);
          (p.fd == s->out_fd ? s->out : s->err).append(buf, size_t(n));
        }
        s->changed.notify_all();
      }
    }
    {
      std::lock_guard lock(s->mutex);
      s->done_reading = true;
    }
    s->changed.notify_all();
  });
}

ChildProcess::~ChildProcess() {
  // Only a child not yet reaped is killed; once reaped, its pid may belong to another process.
  if (!state_->status) {
    ::kill(state_->pid, SIGKILL);
    wait_exit(std::chrono::seconds(10));
  }
  if (state_->reader.joinable()) state_->reader.join();
  ::close(state_->out_fd);
  ::close(state_->err_fd);
}

std::optional<std::string> ChildProcess::wait_for_stderr(const std::string& needle,
                                                         std::chrono::steady_clock::duration timeout) const {
  std::unique_lock lock(state_->mutex);
  std::optional<std::string> line;
  // The predicate also returns true when reading is done without a match, leaving `line` empty.
  // Only a complete line, ended by '\n', is returned.
  state_->changed.wait_for(lock, timeout, [&] {
    const size_t at = state_->err.find(needle);
    if (at == std::string::npos) return state_->done_reading;
    const size_t begin = state_->err.rfind('\n', at);
    const size_t end = state_->err.find('\n', at);
    if (end == std::string::npos) return state_->done_reading;  // the line is not complete yet
    const size_t from = begin == std::string::npos ? 0 : begin + 1;
    line = state_->err.substr(from, end - from);
    return true;
  });
  return line;
}

std::string ChildProcess::stdout_text() const {
  std::lock_guard lock(state_->mutex);
  return state_->out;
}

std::string ChildProcess::stderr_text() const {
  std::lock_guard lock(state_->mutex);
  return state_->err;
}

void ChildProcess::signal(int sig) {
  // No signal is sent after the status is known, since the pid has then been reaped.
  if (!state_->status) ::kill(state_->pid, sig);
}

std::optional<int> ChildProcess::wait_exit(std::chrono::steady_clock::duration timeout) {
  // The status is cached, so waitpid runs once per child. A timeout leaves it empty for a later
  // try.
  if (!state_->status) state_->status = reap(state_->pid, timeout);
  // After exit, the reader finishes once every copy of the write ends closes; joining it makes the
  // collected texts complete.
  if (state_->status && state_->reader.joinable()) state_->reader.join();
  return state_->status;
}

pid_t ChildProcess::pid() const { return state_->pid; }

}  // namespace support
