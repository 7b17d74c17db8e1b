#pragma once
// Strict decoding of one feed message text: the whole message or nothing.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "feed/records.hpp"

namespace simdjson::dom {
class parser;
}

namespace feed {

struct DecodeError {
  std::string reason;  // for diagnosis only: where and what, e.g. "row 17: vol: 12.0 has a fraction..."
  std::string kind;    // the same without the place and the value, to count reasons by
};

using DecodeResult = std::variant<WsMessage, DecodeError>;

// Longest message text that decodes; a longer one fails without being parsed. It is also the
// connection's limit, so that everything received can be decoded: a generated row with every
// member is 250 to 400 bytes, so a 100,000-row snapshot is 25 to 40 MB.
inline constexpr size_t kMaxMessageBytes = size_t{64} << 20;
// Deepest nesting of arrays and objects, the message object counting as level 1.
inline constexpr size_t kMaxNestingDepth = 1024;
// Buffers sized for texts up to this length are kept for the next message; a longer one's are
// given back once it is handled. A 10,000-row snapshot is about 2.5 MB, a 100,000-row one
// about 25 MB, for which a whole parse would hold some 80 MB resident.
inline constexpr size_t kKeptTextBytes = size_t{4} << 20;
// Texts up to this length are parsed whole; a longer one a run of rows of about kPieceBytes
// at a time, which keeps the parser's buffers small and in the cache: a 10,000-row snapshot
// then decodes 5 % faster, a 100,000-row one in 40 ms instead of 72.
inline constexpr size_t kWholeTextBytes = size_t{128} << 10;
inline constexpr size_t kPieceBytes = size_t{64} << 10;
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
  operator PaddedText() const { return PaddedText::promised(buffer_); }  // NOLINT: a view of the copy

 private:
  std::string buffer_;
};

// Decodes message texts, one at a time; one per thread that decodes. A parser holds about
// 15 times the text it parses reserved and 3 to 5 times resident: texts longer than
// kWholeTextBytes are parsed in pieces, unless they cannot be cut, and buffers grown past
// kKeptTextBytes are given back.
class Decoder {
 public:
  // Texts longer than `whole_text_bytes` are parsed in pieces of about `piece_bytes`, so that
  // the parser's buffers stay small; the result is the same.
  explicit Decoder(size_t whole_text_bytes = kWholeTextBytes, size_t piece_bytes = kPieceBytes);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  DecodeResult decode(PaddedText text);
  // Takes back a decoded message once it is handled, so that the next one reuses its row
  // list: a flood of updates then allocates no list per message (each such large block
  // made the allocator sort all the small blocks freed since).
  void recycle(WsMessage&& handled);
  // The longest text the parsers are sized for now.
  size_t capacity() const;
  // The longest text parsed at once for the last message: the text itself, or for a long
  // one decoded in pieces, the longest piece.
  size_t last_parse_bytes() const { return last_parse_bytes_; }

 private:
  static constexpr size_t kRecycledRows = 4096;  // a longer list (a snapshot's) is freed
  std::unique_ptr<simdjson::dom::parser> parser_;
  std::unique_ptr<simdjson::dom::parser> piece_parser_;  // made for the first long text
  size_t whole_text_bytes_;
  size_t piece_bytes_;
  size_t last_parse_bytes_ = 0;
  std::vector<SymbolRow> spare_rows_;
};

}  // namespace feed
