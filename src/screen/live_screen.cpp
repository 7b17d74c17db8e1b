#include "screen/live_screen.hpp"

#include <mutex>
#include <utility>

#include "screen/panels.hpp"

namespace screen {

tui::Status LiveScreen::draw(tui::Terminal& terminal, state::SharedApp& shared, state::LiveView& view) {
  // Read before the model is made: a change after it makes the next frame look again.
  const uint64_t revision = shared.app.revision.get();
  std::optional<FrameModel> next;
  tui::Size next_size;
  const auto make = [&](tui::Size size) {
    std::lock_guard lock(shared.mutex);
    next = live_frame(shared.app, view, tui::Rect{0, 0, size.cols, size.rows});
    next_size = size;
  };
  tui::Status status = terminal.draw(
      [&](tui::Buffer& buf) {
        if (!next) make(tui::Size{buf.width(), buf.height()});
        draw_frame(buf, *next);
      },
      [&](tui::Size size) {  // unchanged: the model on screen is still the frame's
        if (!shown_ || size != shown_size_) return false;
        if (revision == shown_revision_) return true;
        make(size);
        return *next == *shown_;
      });
  if (!status) return status;
  if (next) {
    shown_ = std::move(next);
    shown_size_ = next_size;
  }
  shown_revision_ = revision;
  return status;
}

}  // namespace screen
