#pragma once
// Where a text first breaks JSON's grammar (RFC 8259, strict UTF-8, the nesting limit), in
// the feed's own words. The parser library decides whether a text parses; this says why one
// does not, the same whatever version of that library the build links (the libraries name
// different errors for the same text, and the same error in other words).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace feed {

struct SyntaxFault {
  size_t offset = 0;  // of the first byte that cannot be where it is
  std::string what;   // e.g. "a number with a leading zero"
  std::string found;  // the byte or character found there, when it says more: "'x'", "U+00A0"
};

// The first fault of `text` as one JSON value surrounded by JSON whitespace, nested at most
// `max_depth` arrays and objects deep; nothing when it has none. Numbers are checked for
// their writing only: how large a number may be is the format's rule, not the grammar's.
std::optional<SyntaxFault> find_syntax_fault(std::string_view text, size_t max_depth);

}  // namespace feed
