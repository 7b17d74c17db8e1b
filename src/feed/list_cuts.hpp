#pragma once
// Where a long message text can be cut so that its "symbols" list is parsed a run of rows at
// a time (decode.cpp). Text positions only: nothing here parses or decodes. Not part of the
// feed library's interface.
#include <cstddef>
#include <string_view>
#include <vector>

namespace feed::cuts {

// Where the message's list opens (its "["), if the text begins as a message with a
// "symbols" member at its own level within the first `search` bytes; else npos.
size_t list_start(std::string_view text, size_t search);

// A guess at where the run of rows that starts at `begin` ends: at the comma after the first
// "}" that ends `piece` or more bytes past `begin`, or at `end`. The guess may fall inside
// a text or a nested value: only a parse of the run can confirm it.
size_t guess_run_end(std::string_view text, size_t begin, size_t end, size_t piece);

// The list that opens at `open` cut for certain: the text is followed byte by byte (texts,
// escapes, nesting). Each run ends at the first comma between elements that is `piece` or
// more bytes past the run's start, or at the list's closing "]". Exact for a valid text; an
// invalid one is told by a parse of the runs or of what surrounds them.
struct ListCuts {
  std::vector<size_t> ends;  // of each run: a comma between elements, the last the closing "]"
  size_t close = 0;          // the closing "]"
};
enum class Cut {
  kDone,
  kNotClosed,  // the text ends inside the list, or a "}" closes it
  kTooLong,    // a run would be longer than `longest`: one element is
};
Cut cut_list(std::string_view text, size_t open, size_t piece, size_t longest, ListCuts& out);

}  // namespace feed::cuts
