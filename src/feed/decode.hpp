#pragma once
// Strict decoding of one feed message text: the whole message or nothing.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "feed/received_text.hpp"  // PaddedText, kMaxMessageBytes, kDecodePadding: the text decoded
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

// Deepest nesting of arrays and objects, the message object counting as level 1.
inline constexpr size_t kMaxNestingDepth = 1024;
// Texts up to this length are parsed whole; a longer one a run of rows of about kPieceBytes
// at a time, which keeps the parser's buffers small and in the cache: a 10,000-row snapshot
// then decodes 5 % faster, a 100,000-row one in 40 ms instead of 72.
inline constexpr size_t kWholeTextBytes = size_t{128} << 10;
inline constexpr size_t kPieceBytes = size_t{64} << 10;
// How far into a long text its "symbols" member is looked for.
inline constexpr size_t kListSearchBytes = size_t{64} << 10;
// The longest text parsed at once. A parse takes up to 12 times what it parses (an array of
// zeros), so a long text that cannot be cut into runs of rows of at most this length, or
// whose message around the list is longer, fails: the memory a message takes stays within
// about 4 times its text.
inline constexpr size_t kLongestParseBytes = size_t{2} << 20;

// Where a decoder cuts long texts: the limits above, or smaller ones for tests.
struct DecodeSizes {
  size_t whole_text = kWholeTextBytes;
  size_t piece = kPieceBytes;
  size_t list_search = kListSearchBytes;
  size_t longest_parse = kLongestParseBytes;
};

// Decodes message texts, one at a time; one per thread that decodes. A text longer than
// `whole_text` is parsed a run of rows at a time when it can be cut, and the result is the
// one the whole parse gives; a text that cannot be cut is parsed whole up to `longest_parse`
// and fails beyond it. Parsers grown for a long text are given back after it.
class Decoder {
 public:
  explicit Decoder(DecodeSizes sizes = {});
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  DecodeResult decode(PaddedText text);
  // Takes back a decoded message once it is handled, so that the next one reuses its row
  // list: a flood of updates then allocates no list per message (each such large block
  // made the allocator sort all the small blocks freed since).
  void recycle(WsMessage&& handled);
  // What the decoder keeps for the next message: the longest text its parsers are sized for,
  // and the bytes of its spare row list.
  size_t kept_bytes() const;
  // The longest text parsed at once for the last message: the text itself, or for a long
  // one decoded in pieces, the longest piece.
  size_t last_parse_bytes() const { return last_parse_bytes_; }

 private:
  DecodeResult decode_text(std::string_view text);
  DecodeResult decode_whole(std::string_view text);
  std::optional<WsMessage> decode_guessed(std::string_view text);
  DecodeResult decode_cut(std::string_view text);
  simdjson::dom::parser& piece_parser();

  static constexpr size_t kRecycledRows = 4096;  // a longer list (a snapshot's) is freed
  DecodeSizes sizes_;
  std::unique_ptr<simdjson::dom::parser> parser_;
  std::unique_ptr<simdjson::dom::parser> piece_parser_;  // made for the first long text
  size_t last_parse_bytes_ = 0;
  std::vector<SymbolRow> spare_rows_;
};

}  // namespace feed
