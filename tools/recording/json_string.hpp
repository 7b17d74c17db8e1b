#pragma once
// UTF-8 text as a JSON string: only what JSON requires is escaped (the quote, the
// backslash and control characters), so that other text stays as it is for grep.
#include <string>
#include <string_view>

namespace recording {

// Appends `text`, which must be valid UTF-8, quoted and escaped.
void append_json_string(std::string& out, std::string_view text);

bool valid_utf8(std::string_view bytes);

}  // namespace recording
