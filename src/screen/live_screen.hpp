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
  // One frame of the shared App on `terminal`, its model made through `view`. Takes the App
  // lock to make the model, unless the App has not changed since the frame on screen was made
  // (App.revision) at this size.
  tui::Status draw(tui::Terminal& terminal, state::SharedApp& shared, state::LiveView& view);

 private:
  std::optional<FrameModel> shown_;  // the model of the picture on screen
  tui::Size shown_size_;
  uint64_t shown_revision_ = 0;  // App.revision when it was last found current
};

}  // namespace screen
