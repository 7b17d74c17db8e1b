#pragma once
// The panels. Each is drawn from a model of what it shows (frame_model.hpp); the program
// makes the models through a LiveView kept up to date with the App (live_frame, drawn by
// screen/live_screen.hpp).
#include <cstdint>

#include "screen/frame_model.hpp"
#include "state/app.hpp"
#include "state/breadth.hpp"
#include "state/live_view.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace screen {

SummaryModel summary_model(bool connected, const state::Breadth& breadth, tui::Rect area);
void draw_summary(tui::Buffer& buf, tui::Rect area, const SummaryModel& model);

// What the table band in `area` shows of a list of `total` rows: its model without the
// rows, and the window of the list whose rows it shows (from the scroll, clamped to the
// last row, as many as fit under the header).
struct TableWindow {
  TableModel model;
  uint64_t first = 0;
  uint64_t count = 0;
};
TableWindow table_window(const state::App& app, uint64_t total, tui::Rect area);
TableModel::SymbolCells cells_of(const state::SymbolRow& row);
TableModel::AhCells cells_of(const state::AhRow& row);

TableModel table_model(const state::App& app, state::LiveView& view, tui::Rect area);
void draw_table(tui::Buffer& buf, tui::Rect area, const TableModel& model);
void render_footer(uint64_t scroll, uint64_t total, tui::Buffer& buf, tui::Rect area);

// The frame's model through `view`, brought up to date with `app` first; the caller holds
// the App lock.
FrameModel live_frame(state::App& app, state::LiveView& view, tui::Rect screen);
void draw_frame(tui::Buffer& buf, const FrameModel& model);

}  // namespace screen
