#pragma once
// A received message's text as the WebSocket frames hand it over and the decoder reads it:
// the padding after it, its longest length and its UTF-8 check. Below both the frames and
// the decoder, so that the frames need nothing of the message format.
#include <cstddef>
#include <string>
#include <string_view>

namespace feed {

// Longest message text that decodes; a longer one fails without being parsed. It is also the
// connection's limit, so that everything received can be decoded: a generated row with every
// member is 250 to 400 bytes, so a 100,000-row snapshot is 25 to 40 MB.
inline constexpr size_t kMaxMessageBytes = size_t{64} << 20;
// Buffers sized for texts up to this length are kept for the next message; a longer one's are
// given back once it is handled.
inline constexpr size_t kKeptTextBytes = size_t{4} << 20;
// Readable bytes that must follow a text to decode (their content is never used): the
// parser reads the text in place, in blocks that may run past its end.
inline constexpr size_t kDecodePadding = 64;

// A text followed by kDecodePadding readable bytes.
class PaddedText {
 public:
  // The caller promises the padding after `text`, e.g. a buffer prepared that much larger.
  static PaddedText promised(std::string_view text) { return PaddedText(text); }
  std::string_view text() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  explicit PaddedText(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// A copy of a text with the padding after it, for texts held without it.
class PaddedCopy {
 public:
  explicit PaddedCopy(std::string_view text) {
    buffer_.reserve(text.size() + kDecodePadding);
    buffer_.assign(text);
  }
  operator PaddedText() const { return PaddedText::promised(buffer_); }  // a view of the copy

 private:
  std::string buffer_;
};

// Whether `text` is UTF-8 exactly as RFC 3629 defines it: no overlong form, no surrogate,
// nothing above U+10FFFF, no character cut short. Text messages and close reasons must be
// (RFC 6455 8.1), and a lax check would let through what the decoder and the screen trust.
bool valid_utf8(std::string_view text);

}  // namespace feed
