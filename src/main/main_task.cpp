#include "main/main_task.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "feed_task/feed_task.hpp"
#include "main/cli.hpp"
#include "main/page_height.hpp"
#include "screen/live_screen.hpp"
#include "state/app.hpp"
#include "state/keys.hpp"
#include "state/live_view.hpp"
#include "tui/backend.hpp"
#include "tui/commands.hpp"
#include "tui/terminal.hpp"

namespace program {
namespace {

// The idle wait: bounds how late a feed change reaches the screen while no key is pressed.
constexpr std::chrono::milliseconds kEventWait{100};

void print(std::FILE* stream, const std::string& text) {
  if (!text.empty()) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  }
}

}  // namespace

tui::Result<int> run_main_task(int argc, const char* const* argv, boost::asio::io_context& io) {
  // Help, version and usage errors end here, before the terminal is touched.
  ParseOutcome parsed = parse_args(argc, argv);
  if (auto* exit = std::get_if<Exit>(&parsed)) {
    print(stdout, exit->out);
    print(stderr, exit->err);
    return exit->status;
  }
  const Args args = std::get<Args>(std::move(parsed));

  // Setup. A failure returns at once and leaves switched on whatever was switched on.
  auto opened = tui::TtyBackend::open();
  if (!opened) return opened.take_error();
  std::unique_ptr<tui::TtyBackend> backend = std::move(*opened);
  if (auto s = backend->enter_raw_mode(); !s) return s.take_error();
  if (auto s = backend->write(tui::kEnterAlternateScreen); !s) return s.take_error();
  if (auto s = backend->write(tui::kEnableMouse); !s) return s.take_error();
  if (auto s = backend->flush(); !s) return s.take_error();

  // Declared after the backend so that it is destroyed first: its destructor may still
  // write through the backend (showing the cursor when drawing left it hidden).
  auto created = tui::Terminal::create(*backend);
  if (!created) return created.take_error();
  tui::Terminal terminal = std::move(*created);

  state::AppHandle shared = state::make_app(args.max_rows);
  feed_task::spawn_feed_task(io, args.url, shared);
  // What the screen shows of the rows, kept up to date as they change: frames are made
  // through it, and the keys take the list's length from it.
  state::LiveView view;
  screen::LiveScreen live_screen;

  for (;;) {
    auto size = backend->size();
    const uint16_t page = page_height(size ? std::optional<uint16_t>(size->rows) : std::nullopt);

    if (auto s = live_screen.draw(terminal, *shared, view); !s) return s.take_error();

    auto ready = backend->poll_event(kEventWait);
    if (!ready) return ready.take_error();
    if (!*ready) continue;

    auto event = backend->read_event();
    if (!event) return event.take_error();
    // Mouse, resize, focus and paste events are dropped; the next frame notices a new size.
    const auto* key = std::get_if<tui::KeyEvent>(&*event);
    if (!key) continue;

    bool quit;
    {
      std::lock_guard lock(shared->mutex);
      view.sync(shared->app);  // the feed may have changed the list since the frame
      quit = state::handle_key(*key, shared->app, page, view.total_rows());
    }
    if (quit) break;
  }

  // Exit sequence; a failure skips the rest.
  if (auto s = backend->leave_raw_mode(); !s) return s.take_error();
  if (auto s = backend->write(tui::kLeaveAlternateScreen); !s) return s.take_error();
  if (auto s = backend->write(tui::kDisableMouse); !s) return s.take_error();
  if (auto s = backend->flush(); !s) return s.take_error();
  if (auto s = terminal.show_cursor(); !s) return s.take_error();
  return 0;
}

}  // namespace program
