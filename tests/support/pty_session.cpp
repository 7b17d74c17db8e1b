/*
 * Drives a program on a pseudo-terminal. The constructor opens the pty pair, a pipe for standard
 * error and a libvterm screen, then spawns the program with the pty slave as its input and output.
 * pump drains both descriptors without blocking: terminal bytes are kept raw and also fed to the
 * emulator. The wait helpers loop pump, a condition and a short poll until a deadline. running,
 * wait_exit and the destructor share status_, so the child is reaped at most once.
 */
#include "support/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/child_process.hpp"
#include "tui/utf8.hpp"

namespace support {
namespace {

// Reads errno as it is at the throw, so it must be called right after the failing call.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Default colors are tested first and become the Default kind whatever value they carry. An
// indexed color keeps its palette index, and anything else is read as RGB.
CellColor to_color(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return CellColor{};
  if (VTERM_COLOR_IS_INDEXED(&c)) return CellColor::indexed(c.indexed.idx);
  return CellColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

// Records only cursor visibility and the alternate screen, into the TermProps passed as user data.
// Returning 1 reports every property as handled.
int settermprop(VTermProp prop, VTermValue* val, void* user) {
  auto* props = static_cast<PtySession::TermProps*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) props->cursor_visible = val->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) props->alt_screen = val->boolean;
  return 1;
}

// One callback; the others null, however many the libvterm release has (0.3 added one).
VTermScreenCallbacks screen_callbacks() {
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = settermprop;
  return callbacks;
}
const VTermScreenCallbacks kScreenCallbacks = screen_callbacks();

}  // namespace

PtySession::PtySession(const SpawnOptions& options)
    : controlling_(options.controlling_terminal), cols_(options.cols), rows_(options.rows) {
  winsize ws{};
  ws.ws_col = cols_;
  ws.ws_row = rows_;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) fail("openpty");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Non-blocking, so pump can read until EAGAIN and return.
  set_nonblocking(master_);
  // Read before spawning, so initial_modes_ holds the modes from before the program could change
  // them.
  if (::tcgetattr(slave_, &initial_modes_) != 0) fail("tcgetattr");

  int err_pipe[2];
  // The read end stays here and is non-blocking. The child gets the write end, and this process
  // closes its copy after spawning.
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe2");
  err_ = err_pipe[0];
  set_nonblocking(err_);

  SpawnRequest request;
  request.program = options.program;
  request.args = options.args;
  request.env = {"TERM=xterm-256color"};
  request.env.insert(request.env.end(), options.env.begin(), options.env.end());  // a TERM there wins
  request.in = request.out = slave_;
  request.err = err_pipe[1];
  // A session of its own; the pty becomes its controlling terminal only when asked.
  request.new_session = true;
  request.controlling_terminal = options.controlling_terminal;
  pid_ = spawn(request);
  ::close(err_pipe[1]);

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  // props_ is the user pointer that settermprop writes into.
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, &props_);
  vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
  // A program already reaped has status_ set and is left alone. Otherwise it is killed and reaped,
  // waiting up to ten seconds.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    reap(pid_, std::chrono::seconds(10));
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  if (err_ >= 0) ::close(err_);
  if (vt_) vterm_free(vt_);
}

// Loops until every byte is written; a zero result or EINTR retries at once.
void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(size_t(n));
    } else if (n < 0 && errno == EAGAIN) {
      pump();  // the program reads only as fast as it runs
      // After draining, waits up to 50 ms for room in the pty before writing again.
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else if (n < 0 && errno != EINTR) {
      fail("write to pty");
    }
  }
}

// Replies that libvterm queues are read off and dropped, so its output buffer never fills.
void PtySession::feed_screen(const char* data, size_t n) {
  output_.append(data, n);
  vterm_input_write(vt_, data, n);
  char discard[256];  // the emulator's replies to queries; nobody asks here
  while (vterm_output_read(vt_, discard, sizeof discard) > 0) {
  }
}

void PtySession::pump() {
  char buf[8192];
  if (master_ >= 0) {
    for (;;) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        feed_screen(buf, size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // EAGAIN, or EIO once nothing holds the other side
    }
  }
  if (err_ >= 0) {
    for (;;) {
      const ssize_t n = ::read(err_, buf, sizeof buf);
      if (n > 0) {
        error_.append(buf, size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
}

void PtySession::wait_io(std::chrono::milliseconds max_wait) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {err_, POLLIN, 0}};
  ::poll(fds, 2, int(max_wait.count()));
}

// Pumps before each test of `done`, so the test sees the newest output, and sleeps at most 20 ms
// between tries. A zero timeout still pumps and tests once.
bool PtySession::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    wait_io(20ms);
  }
}

bool PtySession::wait_for_output(std::string_view bytes, std::chrono::milliseconds timeout) {
  return wait_until([&] { return output_.find(bytes) != std::string::npos; }, timeout);
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return screen_text().find(text) != std::string::npos; }, timeout);
}

CellInfo PtySession::cell(int row, int col) const {
  VTermScreenCell c{};
  CellInfo out;
  // A position off the screen yields the default CellInfo: empty text, width 1.
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) return out;
  // Characters stop at the first 0, or at -1, which marks the second half of a wide character.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0 && c.chars[i] != uint32_t(-1); ++i)
    tui::utf8::append(out.text, c.chars[i]);
  out.width = static_cast<unsigned char>(c.width);
  out.fg = to_color(c.fg, true);
  out.bg = to_color(c.bg, false);
  out.bold = c.attrs.bold;
  out.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
  return out;
}

std::string PtySession::row_text(int row) const {
  std::string out;
  for (int col = 0; col < cols_;) {
    CellInfo c = cell(row, col);
    out += c.text.empty() ? " " : c.text;
    // A wide cell also covers the next column. A width-2 character at column 5 moves on to column
    // 7, so it appears once.
    col += c.width > 1 ? c.width : 1;
  }
  return out;
}

std::string PtySession::screen_text() const {
  std::string out;
  for (int row = 0; row < rows_; ++row) {
    if (row) out.push_back('\n');
    out += row_text(row);
  }
  return out;
}

void PtySession::resize(uint16_t cols, uint16_t rows) {
  cols_ = cols;
  rows_ = rows;
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
  vterm_set_size(vt_, rows, cols);
  // The kernel signals the foreground process group of a controlling terminal only.
  if (!controlling_ && pid_ > 0 && !status_) ::kill(pid_, SIGWINCH);
}

termios PtySession::terminal_modes() const {
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) fail("tcgetattr");
  return t;
}

// Pumps first so output already written is kept. Both ends are then closed and set to -1, which
// pump, poll in wait_io and the destructor skip.
void PtySession::close_terminal() {
  pump();
  ::close(master_);
  master_ = -1;
  ::close(slave_);
  slave_ = -1;
}

bool PtySession::running() {
  if (status_) return false;
  // A zero wait only checks. Once a status comes back it is kept, and later calls answer from it
  // without reaping again.
  status_ = reap(pid_, std::chrono::steady_clock::duration::zero());
  return !status_;
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  wait_until([&] { return !running(); }, timeout);
  pump();
  return status_;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace support
