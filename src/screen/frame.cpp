#include <array>
#include <mutex>

#include "screen/panels.hpp"
#include "tui/widgets.hpp"

namespace screen {

namespace {

// Layout needs no state, so it is done before the lock; the lock covers exactly the
// two panels, so both see one state and the feed never waits on terminal output.
std::vector<tui::Rect> bands(const tui::Buffer& buf) {
  static constexpr std::array<tui::Constraint, 2> kBands = {tui::Constraint::length(6), tui::Constraint::min(0)};
  return tui::split_vertical(buf.area(), kBands);
}

}  // namespace

void draw_frame(tui::Buffer& buf, const state::AppHandle& app) {
  const std::vector<tui::Rect> b = bands(buf);
  std::lock_guard lock(app->mutex);
  render_summary(app->app, buf, b[0]);
  render_table(app->app, buf, b[1]);
}

void draw_frame(tui::Buffer& buf, state::SharedApp& app, state::LiveView& view) {
  const std::vector<tui::Rect> b = bands(buf);
  std::lock_guard lock(app.mutex);
  view.sync(app.app);
  render_summary(app.app, view, buf, b[0]);
  render_table(app.app, view, buf, b[1]);
}

}  // namespace screen
