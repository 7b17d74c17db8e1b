#pragma once
// Properties every decode must have, whatever the input: checked by the fuzz target on
// each generated input and by the feed tests on the seed corpus and the kept crash inputs.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "feed/decode.hpp"
#include "feed/json_syntax.hpp"
#include "support/feed_json.hpp"

namespace decode_check {

inline bool same(const feed::DecodeResult& a, const feed::DecodeResult& b) {
  if (a.index() != b.index()) return false;
  if (a.index() == 1) return std::get<1>(a).reason == std::get<1>(b).reason;
  return std::get<0>(a) == std::get<0>(b);
}

// What is wrong with decoding `data`, or nothing.
inline std::optional<std::string> check(std::string_view data) {
  static feed::Decoder decoder;
  auto decode_message = [](std::string_view text) { return decoder.decode(feed::PaddedCopy(text)); };
  const feed::DecodeResult first = decode_message(data);
  if (!same(first, decode_message(data))) return "decoding twice gave different results";

  std::string padded(data);
  padded.append(feed::kDecodePadding, '"');  // slack the decoder may read but must not use
  if (!same(first, decoder.decode(feed::PaddedText::promised(std::string_view(padded).substr(0, data.size()))))) {
    return "what follows the padded text changed the result";
  }

  // Long texts are parsed in pieces: cut wherever they can be, any text decodes as whole.
  static feed::Decoder by_rows({.whole_text = 0, .piece = 1});
  static feed::Decoder by_runs({.whole_text = 0, .piece = 48});
  if (!same(first, by_rows.decode(feed::PaddedCopy(data))) || !same(first, by_runs.decode(feed::PaddedCopy(data)))) {
    return "decoding in pieces gave another result than decoding whole";
  }
  // Too long to parse whole, a text is cut where its structure says, and fails when a part
  // would be too long to parse at once.
  constexpr size_t kLongestParse = 256;
  static feed::Decoder cut({.whole_text = 0, .piece = 48, .longest_parse = kLongestParse});
  const feed::DecodeResult by_cuts = cut.decode(feed::PaddedCopy(data));
  if (cut.last_parse_bytes() > kLongestParse) return "a part longer than the longest parse was parsed";
  if (const auto* err = std::get_if<feed::DecodeError>(&by_cuts); err && !same(first, by_cuts)) {
    const bool refused = err->kind.find("cannot be parsed in pieces") != std::string::npos;
    if (data.size() <= kLongestParse || !refused) return "cutting for certain gave another result";
  } else if (!same(first, by_cuts)) {
    return "cutting for certain decoded what the whole parse does not, or otherwise";
  }

  // The parser refuses a text exactly when the grammar check finds its fault (which then
  // gives the reason), whatever version of the parser is linked.
  if (!data.empty() && data.size() <= feed::kMaxMessageBytes) {
    const auto* err = std::get_if<feed::DecodeError>(&first);
    const bool refused = err && err->kind.starts_with("not valid JSON");
    const bool fault = feed::find_syntax_fault(data, feed::kMaxNestingDepth).has_value();
    if (refused != fault) {
      return refused ? "the parser refused a text the grammar check finds no fault in: " + err->reason
                     : "the parser took a text the grammar check finds a fault in";
    }
  }

  if (const auto* err = std::get_if<feed::DecodeError>(&first)) {
    if (err->reason.empty()) return "a failure without a reason";
    return std::nullopt;
  }
  const feed::WsMessage& msg = std::get<feed::WsMessage>(first);

  const std::string written = support::to_json(msg);
  const feed::DecodeResult again = decode_message(written);
  if (!std::holds_alternative<feed::WsMessage>(again) || !(std::get<feed::WsMessage>(again) == msg)) {
    return "the decoded message, written back, decodes differently: " + written;
  }

  const std::string spaced = " \t\r\n" + std::string(data) + "\n\r\t ";
  if (!same(first, decode_message(spaced))) return "surrounding whitespace changed the result";
  if (!std::holds_alternative<feed::DecodeError>(decode_message(std::string(data) + " {}"))) {
    return "a second value after the message was accepted";
  }
  return std::nullopt;
}

}  // namespace decode_check
