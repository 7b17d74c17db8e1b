/*
 * Draws the summary and table panels straight from the App, recomputing breadth and the row lists
 * from every row on every call. draw_frame splits the screen into bands first. It then holds the
 * App's mutex while both panels read the App, so they show one state.
 */
#include "reference/frame.hpp"

#include <mutex>
#include <vector>

#include "reference/breadth.hpp"
#include "reference/rows.hpp"
#include "screen/layout.hpp"
#include "screen/panels.hpp"
#include "state/tabs.hpp"

namespace reference {

void render_summary(const state::App& app, tui::Buffer& buf, tui::Rect area) {
  // Clipping first lets an area partly off the buffer draw its visible part; an area wholly
  // outside draws nothing.
  area = area.intersection(buf.area());
  if (area.empty()) return;
  screen::draw_summary(buf, area, screen::summary_model(app.connected, breadth_of(app.symbol_map), area));
}

screen::TableModel table_model(const state::App& app, tui::Rect area) {
  // The after-hours tab lists AhRow entries and fills only ah_rows; every other tab fills only
  // rows.
  if (app.tab == state::AH_TAB) {
    const std::vector<state::AhRow> list = ah_visible_rows(app);
    // table_window chooses the slice of the list that fits the area; only rows from first to first
    // + count are turned into cells.
    screen::TableWindow w = screen::table_window(app, list.size(), area);
    for (uint64_t i = w.first; i < w.first + w.count; ++i) w.model.ah_rows.push_back(screen::cells_of(list[size_t(i)]));
    return w.model;
  }
  const std::vector<state::SymbolRow> list = get_rows(app);
  screen::TableWindow w = screen::table_window(app, list.size(), area);
  for (uint64_t i = w.first; i < w.first + w.count; ++i) w.model.rows.push_back(screen::cells_of(list[size_t(i)]));
  return w.model;
}

void render_table(const state::App& app, tui::Buffer& buf, tui::Rect area) {
  area = area.intersection(buf.area());
  screen::draw_table(buf, area, table_model(app, area));
}

void draw_frame(tui::Buffer& buf, const state::AppHandle& shared) {
  // Layout needs no state, so it is done before the lock; the lock covers exactly the
  // two panels, so both see one state.
  const screen::Layout l = screen::layout(buf.area());
  // The lock_guard is released on return, including when a panel throws.
  std::lock_guard lock(shared->mutex);
  render_summary(shared->app, buf, l.summary);
  render_table(shared->app, buf, l.table_band);
}

}  // namespace reference
