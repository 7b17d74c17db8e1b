#pragma once
// The panels drawn from the App alone, every figure and list recomputed from every row:
// the reference for what the program draws through its live view
// (screen/live_screen.hpp).
#include "screen/frame_model.hpp"
#include "state/app.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace reference {

void render_summary(const state::App& app, tui::Buffer& buf, tui::Rect area);
screen::TableModel table_model(const state::App& app, tui::Rect area);
void render_table(const state::App& app, tui::Buffer& buf, tui::Rect area);

// The whole frame: bands split first, then both panels under one hold of the lock.
void draw_frame(tui::Buffer& buf, const state::AppHandle& shared);

}  // namespace reference
