#pragma once
// The columns a text takes, cluster by cluster through the grapheme reader: the reference
// for where Buffer::put_text places text (its ASCII runs skip the reader).
#include <cstdint>
#include <string_view>

namespace reference {

// Terminal columns taken by `text` after the sanitising rules of tui/text.hpp.
uint16_t text_width(std::string_view text);

}  // namespace reference
