/*
 * Builds a frame's model from the App through the synced live view, then draws a model; both
 * recompute the layout from the size, so they agree.
 */
#include "screen/layout.hpp"
#include "screen/panels.hpp"

namespace screen {

FrameModel live_frame(state::App& app, state::LiveView& view, tui::Rect screen) {
  const Layout l = layout(screen);
  view.sync(app);
  return {summary_model(app.connected, view.breadth(), l.summary), table_model(app, view, l.table_band)};
}

void draw_frame(tui::Buffer& buf, const FrameModel& model) {
  const Layout l = layout(buf.area());
  draw_summary(buf, l.summary, model.summary);
  draw_table(buf, l.table_band, model.table);
}

}  // namespace screen
