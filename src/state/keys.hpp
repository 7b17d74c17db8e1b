#pragma once
#include <cstdint>
#include <functional>

#include "state/app.hpp"
#include "tui/event.hpp"

namespace state {

// Applies one key to the view fields; true means quit. A key that changed a field
// advances app.revision. Down, j and PageDown ask `row_count` for the active tab's list
// length.
bool handle_key(const tui::KeyEvent& key, App& app, uint16_t page_height,
                const std::function<uint64_t()>& row_count);

}  // namespace state
