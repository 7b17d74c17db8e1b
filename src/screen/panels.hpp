#pragma once
// The panels: each draws one area of the frame from the locked App. Two ways to the same
// picture: from the App alone, recomputing everything from every row (the reference), and
// from a LiveView kept up to date with it (what the program draws).
#include <cstdint>

#include "state/app.hpp"
#include "state/live_view.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace screen {

void render_summary(const state::App& app, tui::Buffer& buf, tui::Rect area);
void render_table(const state::App& app, tui::Buffer& buf, tui::Rect area);
void render_footer(uint64_t scroll, uint64_t total, tui::Buffer& buf, tui::Rect area);

// The same from `view`, synced with `app` under the same hold of the lock.
void render_summary(const state::App& app, const state::LiveView& view, tui::Buffer& buf, tui::Rect area);
void render_table(const state::App& app, state::LiveView& view, tui::Buffer& buf, tui::Rect area);

// The whole frame: bands split first, then both panels under one hold of the lock.
void draw_frame(tui::Buffer& buf, const state::AppHandle& app);
// The same through `view`, which it brings up to date under that hold.
void draw_frame(tui::Buffer& buf, state::SharedApp& app, state::LiveView& view);

}  // namespace screen
