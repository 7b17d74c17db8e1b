#pragma once
// The screen as the program draws it: each frame's model is made through the live view
// and compared with the one on screen, and only a frame that shows something new is
// drawn; the others write what an unchanged frame writes.
#include <cstdint>
#include <optional>

#include "screen/frame_model.hpp"
#include "state/app.hpp"
#include "state/live_view.hpp"
#include "tui/result.hpp"
#include "tui/terminal.hpp"

namespace screen {

class LiveScreen {
 public:
  explicit LiveScreen(size_t spare_places = 256) : view_(spare_places) {}

  // One frame of the shared App on `terminal`. Takes the App lock to make the model, unless
  // the App has not changed since the frame on screen was made (App.revision) at this size.
  tui::Status draw(tui::Terminal& terminal, state::SharedApp& shared);

  // The active tab's list length, for the key handler; the caller holds the App lock.
  uint64_t total_rows(state::App& app);

 private:
  state::LiveView view_;
  std::optional<FrameModel> shown_;  // the model of the picture on screen
  tui::Size shown_size_;
  uint64_t shown_revision_ = 0;      // App.revision when it was last found current
};

}  // namespace screen
