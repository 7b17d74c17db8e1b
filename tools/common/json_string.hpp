#pragma once
// Text as a JSON string, for every JSON line the tools write (recordings, feedcheck's report,
// feedsim's market) and the tests' feed texts. Only what JSON requires is escaped: the quote,
// the backslash and the control characters below U+0020 (\b \f \n \r \t by their short
// escapes, the others as \u00XX). Everything else stays as it is, so that the text stays
// greppable: DEL and non-ASCII characters included.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace common {

// Appends `text` quoted and escaped; bytes of 0x80 and above are copied as they are, so the
// string is valid JSON when `text` is valid UTF-8.
void append_json_string(std::string& out, std::string_view text);
void append_json_string(fmt::memory_buffer& out, std::string_view text);
std::string json_string(std::string_view text);

// Words from outside (a URL, an error message, a server's header): the same, with any byte
// that is not part of valid UTF-8 written as '?', so that the line is always valid JSON.
void append_json_words(std::string& out, std::string_view text);
std::string json_words(std::string_view text);

bool valid_utf8(std::string_view bytes);

}  // namespace common
