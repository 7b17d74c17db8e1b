#pragma once
// Base64 (RFC 4648, the standard alphabet with padding): how a recording keeps payload bytes
// that are not UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace recording {

void append_base64(std::string& out, std::string_view bytes);
// The bytes, or nothing when `text` is not base64 of that form exactly.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace recording
