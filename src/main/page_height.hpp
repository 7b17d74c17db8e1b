#pragma once
// Rows that one page key scrolls: the data rows the table shows (screen/layout.hpp says
// why), or 20 when the terminal's size is not known.
#include <cstdint>
#include <optional>

#include "screen/layout.hpp"

namespace program {

inline constexpr uint16_t kPageHeightUnknownSize = 20;

// `rows`: the terminal's height, or nothing when the size query failed.
inline uint16_t page_height(std::optional<uint16_t> rows) {
  return rows ? screen::table_data_rows(*rows) : kPageHeightUnknownSize;
}

}  // namespace program
