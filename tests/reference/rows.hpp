#pragma once
// The tabs' lists computed afresh from every row: the reference for the live view's lists
// (state/live_view.hpp).
#include <cstdint>
#include <vector>

#include "state/app.hpp"

namespace reference {

// Rows of the active symbol tab: filtered, searched, stably sorted from map order,
// capped; copies. Nothing on the after-hours tab.
std::vector<state::SymbolRow> get_rows(const state::App& app);
// The after-hours entries that match the search, in feed order; copies.
std::vector<state::AhRow> ah_visible_rows(const state::App& app);
// The length of the active tab's list.
uint64_t total_rows(const state::App& app);

}  // namespace reference
