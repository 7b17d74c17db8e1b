#pragma once
// The panels. Each is drawn from a model of what it shows (frame_model.hpp), and a model
// is made two ways: from the App alone, recomputing everything from every row (the
// reference, and the render_* calls), or from a LiveView kept up to date with it (what
// the program draws, screen/live_screen.hpp).
#include <cstdint>
#include <vector>

#include "screen/frame_model.hpp"
#include "state/app.hpp"
#include "state/breadth.hpp"
#include "state/live_view.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace screen {

void render_summary(const state::App& app, tui::Buffer& buf, tui::Rect area);
void render_table(const state::App& app, tui::Buffer& buf, tui::Rect area);
void render_footer(uint64_t scroll, uint64_t total, tui::Buffer& buf, tui::Rect area);

// The whole frame from the App alone: bands split first, then both panels under one hold
// of the lock.
void draw_frame(tui::Buffer& buf, const state::AppHandle& shared);

SummaryModel summary_model(bool connected, const state::Breadth& breadth, tui::Rect area);
TableModel table_model(const state::App& app, tui::Rect area);
TableModel table_model(const state::App& app, state::LiveView& view, tui::Rect area);
void draw_summary(tui::Buffer& buf, tui::Rect area, const SummaryModel& model);
void draw_table(tui::Buffer& buf, tui::Rect area, const TableModel& model);

// The frame's model through `view`, brought up to date with `app` first; the caller holds
// the App lock.
FrameModel live_frame(state::App& app, state::LiveView& view, tui::Rect screen);
void draw_frame(tui::Buffer& buf, const FrameModel& model);

}  // namespace screen
