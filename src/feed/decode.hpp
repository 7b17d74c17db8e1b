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
// Buffers sized for texts up to this length are kept for the next message; a longer text's
// are given back once it is decoded. A 10,000-row snapshot is about 2 MB, a 100,000-row one
// about 20 MB, for which the parser alone holds some 100 MB resident: between snapshots,
// seconds apart, the program does without it.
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
  operator PaddedText() const { return PaddedText::promised(buffer_); }  // NOLINT: a view of the copy

 private:
  std::string buffer_;
};

// Decodes message texts, one at a time; one per thread that decodes. The parser holds about
// 15 times a text's size reserved and 3 to 5 times resident; it keeps that for texts up to
// kKeptTextBytes only.
class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  DecodeResult decode(PaddedText text);
  // Takes back a decoded message once it is handled, so that the next one reuses its row
  // list: a flood of updates then allocates no list per message (each such large block
  // made the allocator sort all the small blocks freed since).
  void recycle(WsMessage&& handled);
  // Takes the heap texts of a row that a message replaced, for the texts of rows decoded
  // next: under a flood of updates a row's name then costs no allocation.
  void recycle_texts(SymbolRow& replaced);
  // The longest text the parser is sized for now.
  size_t capacity() const;

 private:
  static constexpr size_t kRecycledRows = 4096;  // a longer list (a snapshot's) is freed
  std::unique_ptr<simdjson::dom::parser> parser_;
  std::vector<SymbolRow> spare_rows_;
  static constexpr size_t kSpareTextBytes = 256;  // a longer text's room is freed
  static constexpr size_t kSpareTexts = 8192;     // at most 2 MiB kept
  std::vector<std::string> spare_texts_;
};

}  // namespace feed
