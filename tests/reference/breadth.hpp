#pragma once
// The summary's figures computed afresh from every row, literally: group, sum and sort.
// The reference for the live view's breadth (state/breadth_index.hpp).
#include "state/app.hpp"
#include "state/breadth.hpp"

namespace reference {

state::Breadth breadth_of(const state::SymbolMap& map);

}  // namespace reference
