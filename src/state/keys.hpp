#pragma once
#include <cstdint>

#include "state/app.hpp"
#include "tui/event.hpp"

namespace state {

// Applies one key to the view fields; true means quit. A key that changed a field
// advances app.revision. Down, j and PageDown scroll no further than the last page of
// the active tab's list, which holds `row_count` rows (the caller takes it from the live
// view under the same hold of the lock, so that it counts the feed's latest changes).
bool handle_key(const tui::KeyEvent& key, App& app, uint16_t page_height, uint64_t row_count);

}  // namespace state
