#pragma once
// Rows are written by the feed task and read by the main loop, on different cores: a loop
// over changed rows asks for the rows some steps ahead so that the waits for their cache
// lines overlap instead of coming one after another.
#include <cstddef>

#include "feed/records.hpp"

namespace state {

enum class RowUse { kRead = 0, kWrite = 1 };

template <RowUse use>
inline void prefetch_row(const feed::SymbolRow* row) {
  const char* bytes = reinterpret_cast<const char*>(row);
  for (size_t at = 0; at < sizeof(feed::SymbolRow); at += 64) __builtin_prefetch(bytes + at, int(use));
}

}  // namespace state
