/*
 * Drives a terminal through its file descriptors: raw mode through termios, buffered output, the
 * window size, and input turned into events. A non-blocking self-pipe carries SIGWINCH from the
 * signal handler into the poll loop. The same loop feeds input bytes to an InputParser and queues
 * every event the parser completes. poll_event is the only place that waits: read_event loops on
 * it. The Impl destructor restores the previous SIGWINCH handler and closes the descriptors it
 * owns.
 */
#include "tui/backend.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

#include "tui/input_parser.hpp"

namespace tui {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes buffered before write() pushes them out without waiting for flush().
constexpr std::size_t kOutputLimit = std::size_t(256) << 10;

// Write end of the self-pipe, for the SIGWINCH handler.
volatile sig_atomic_t g_resize_fd = -1;

// errno is saved and restored because write() may change it while the interrupted code is still
// reading it.
extern "C" void on_sigwinch(int) {
  const int saved = errno;
  const int fd = g_resize_fd;
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // a full pipe already holds a wake-up
  }
  errno = saved;
}

Error io_error() { return Error::from_errno(EIO); }

}  // namespace

struct TtyBackend::Impl {
  int in_fd = -1;
  bool own_in = false;
  int out_fd = STDOUT_FILENO;
  int pipe_read = -1, pipe_write = -1;
  struct sigaction old_winch = {};
  bool handler_installed = false;

  termios saved{};
  bool raw = false;

  InputParser parser;
  std::deque<Event> queue;
  Clock::time_point last_input = Clock::now();
  std::string out;

  ~Impl() {
    // The old handler is restored and g_resize_fd cleared before the pipe is closed, so a late
    // signal cannot write into a descriptor number that has been reused.
    if (handler_installed) {
      sigaction(SIGWINCH, &old_winch, nullptr);
      g_resize_fd = -1;
    }
    if (pipe_read >= 0) ::close(pipe_read);
    if (pipe_write >= 0) ::close(pipe_write);
    if (own_in && in_fd >= 0) ::close(in_fd);
  }

  void take_parsed() {
    while (auto e = parser.next_event()) queue.push_back(std::move(*e));
  }

  // The pipe is non-blocking, so read() fails with EAGAIN once it is empty and the loop ends;
  // several resizes collapse into one ResizeEvent.
  void drain_resize_pipe() {
    char buf[64];
    while (::read(pipe_read, buf, sizeof buf) > 0) {
    }
  }
};

Result<std::unique_ptr<TtyBackend>> TtyBackend::open() {
  if (::isatty(STDIN_FILENO)) return open(STDIN_FILENO, STDOUT_FILENO);
  // O_NOCTTY keeps /dev/tty from becoming the controlling terminal when it is opened.
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return Error::from_errno(errno);
  auto backend = open(tty, STDOUT_FILENO);
  if (!backend) {
    ::close(tty);
    return backend;
  }
  (*backend)->impl_->own_in = true;
  return backend;
}

Result<std::unique_ptr<TtyBackend>> TtyBackend::open(int input_fd, int output_fd) {
  std::unique_ptr<TtyBackend> backend(new TtyBackend());
  backend->impl_ = std::make_unique<Impl>();
  Impl& im = *backend->impl_;
  im.in_fd = input_fd;
  im.out_fd = output_fd;

  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return Error::from_errno(errno);
  im.pipe_read = fds[0];
  im.pipe_write = fds[1];

  // Set before the handler is installed, so a signal that arrives right after installation already
  // finds the pipe.
  g_resize_fd = im.pipe_write;
  struct sigaction sa = {};
  sa.sa_handler = on_sigwinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGWINCH, &sa, &im.old_winch) != 0) {
    g_resize_fd = -1;
    return Error::from_errno(errno);
  }
  im.handler_installed = true;
  return backend;
}

TtyBackend::~TtyBackend() = default;

Status TtyBackend::enter_raw_mode() {
  Impl& im = *impl_;
  if (im.raw) return {};
  termios t{};
  if (::tcgetattr(im.in_fd, &t) != 0) return Error::from_errno(errno);
  // The settings are saved only when raw mode is not already on, so a second call cannot save raw
  // settings as the ones to restore.
  im.saved = t;
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~tcflag_t(OPOST);
  // With ISIG cleared, Ctrl-C arrives as byte 0x03 instead of SIGINT, and the parser turns it into
  // Control+'c' ('a' + 2).
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  t.c_cflag |= CS8;
  // VMIN 1 and VTIME 0: a read returns as soon as one byte is available.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  int rc;
  do rc = ::tcsetattr(im.in_fd, TCSANOW, &t);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return Error::from_errno(errno);
  im.raw = true;
  return {};
}

Status TtyBackend::leave_raw_mode() {
  Impl& im = *impl_;
  if (!im.raw) return {};
  int rc;
  do rc = ::tcsetattr(im.in_fd, TCSANOW, &im.saved);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return Error::from_errno(errno);
  im.raw = false;
  return {};
}

Status TtyBackend::write(std::string_view bytes) {
  impl_->out.append(bytes);
  // Output collects in memory, and a write that brings it to 256 KiB flushes at once.
  if (impl_->out.size() >= kOutputLimit) return flush();
  return {};
}

Status TtyBackend::flush() {
  Impl& im = *impl_;
  std::size_t done = 0;
  while (done < im.out.size()) {
    const ssize_t n = ::write(im.out_fd, im.out.data() + done, im.out.size() - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    // A write of zero bytes counts as EIO, so the loop cannot spin on it.
    const int err = n == 0 ? EIO : errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // Standard output was left non-blocking by someone else: wait until it drains.
      pollfd p{im.out_fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      const int poll_err = errno;
      im.out.clear();
      return Error::from_errno(poll_err);
    }
    im.out.clear();  // what was not written is lost with the terminal
    return Error::from_errno(err);
  }
  im.out.clear();
  return {};
}

Result<Size> TtyBackend::size() {
  winsize ws{};
  // The output descriptor is tried first; when both fail, the error reported is the output's.
  if (::ioctl(impl_->out_fd, TIOCGWINSZ, &ws) == 0) return Size{ws.ws_col, ws.ws_row};
  const int err = errno;
  if (::ioctl(impl_->in_fd, TIOCGWINSZ, &ws) == 0) return Size{ws.ws_col, ws.ws_row};
  return Error::from_errno(err);
}

Result<bool> TtyBackend::poll_event(std::chrono::milliseconds timeout) {
  Impl& im = *impl_;
  // The deadline is fixed once, so retries after EINTR or after a partial sequence do not extend
  // the timeout.
  const auto deadline = Clock::now() + timeout;
  bool polled = false;
  for (;;) {
    im.take_parsed();
    if (!im.queue.empty()) return true;
    const auto now = Clock::now();
    auto wake = deadline;
    if (im.parser.has_pending()) {
      // Held input (a lone ESC, say) becomes final once its delay passed without input.
      const auto due = im.last_input + im.parser.pending_delay();
      if (due <= now) {
        im.parser.flush_pending();
        continue;
      }
      wake = std::min(wake, due);
    }
    // `polled` makes even a zero timeout poll once, so ready input is still picked up.
    if (polled && now >= deadline) return false;
    polled = true;

    // Rounding up turns a wait of 0.3 ms into 1 ms rather than 0, which would busy-loop until the
    // pending input's due time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    pollfd fds[2] = {{im.in_fd, POLLIN, 0}, {im.pipe_read, POLLIN, 0}};
    const int rc = ::poll(fds, 2, int(std::max<long long>(0, left)));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (fds[1].revents & POLLIN) {
      im.drain_resize_pipe();
      im.queue.push_back(ResizeEvent{});
    }
    if (fds[0].revents & POLLIN) {
      char buf[4096];
      const ssize_t n = ::read(im.in_fd, buf, sizeof buf);
      if (n > 0) {
        im.parser.feed(std::string_view(buf, std::size_t(n)));
        im.last_input = Clock::now();
      } else if (n == 0) {
        return io_error();  // the terminal is gone
      } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Error::from_errno(errno);
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return io_error();
    }
  }
}

Result<Event> TtyBackend::read_event() {
  Impl& im = *impl_;
  while (im.queue.empty()) {
    // A false result only repeats the loop, so the hour bounds each wait, not the whole call.
    auto ready = poll_event(std::chrono::hours(1));
    if (!ready) return ready.take_error();
  }
  Event e = std::move(im.queue.front());
  im.queue.pop_front();
  return e;
}

}  // namespace tui
