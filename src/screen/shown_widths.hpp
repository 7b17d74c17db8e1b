#pragma once
// How much of a feed text the screen shows: the screen cuts to these, and feedcheck warns
// of texts longer than them. Depends on nothing, so that feedcheck uses it without the
// screen or the state.
#include <cstddef>

namespace screen {

// Columns of a symbol in the tables' first column (after its leading space).
inline constexpr size_t kSymbolColumn = 6;
// Bytes of a sector's name in the summary's sector line.
inline constexpr size_t kSectorBytes = 12;

}  // namespace screen
