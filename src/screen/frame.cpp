#include <array>
#include <mutex>

#include "screen/panels.hpp"
#include "tui/widgets.hpp"

namespace screen {

std::vector<tui::Rect> bands(tui::Rect screen) {
  static constexpr std::array<tui::Constraint, 2> kBands = {tui::Constraint::length(6), tui::Constraint::min(0)};
  return tui::split_vertical(screen, kBands);
}

void draw_frame(tui::Buffer& buf, const state::AppHandle& app) {
  // Layout needs no state, so it is done before the lock; the lock covers exactly the
  // two panels, so both see one state and the feed never waits on terminal output.
  const std::vector<tui::Rect> b = bands(buf.area());
  std::lock_guard lock(app->mutex);
  render_summary(app->app, buf, b[0]);
  render_table(app->app, buf, b[1]);
}

FrameModel live_frame(state::App& app, state::LiveView& view, tui::Rect screen) {
  const std::vector<tui::Rect> b = bands(screen);
  view.sync(app);
  return {summary_model(app.connected, view.breadth(), b[0].intersection(screen)),
          table_model(app, view, b[1].intersection(screen))};
}

void draw_frame(tui::Buffer& buf, const FrameModel& model) {
  const std::vector<tui::Rect> b = bands(buf.area());
  draw_summary(buf, b[0], model.summary);
  draw_table(buf, b[1], model.table);
}

}  // namespace screen
