// How much memory decoding takes: no text is parsed at once beyond kLongestParseBytes, so
// that a parse's buffers (up to 12 times what it parses) stay small whatever the message's
// shape, and the decoder keeps buffers for ordinary messages only.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "feed/decode.hpp"

namespace {

using feed::DecodeError;
using feed::WsMessage;

// `head`, then `unit` repeated until the text is about `bytes` long, then `tail`.
std::string repeated(const std::string& head, const std::string& unit, const std::string& tail, size_t bytes) {
  std::string text = head;
  text.reserve(bytes + unit.size() + tail.size());
  while (text.size() + unit.size() + tail.size() <= bytes) text += unit;
  if (text.back() == ',') text.pop_back();
  return text + tail;
}

const std::string kRow = R"({"sym":"A","last":1,"vol":1,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1},)";
constexpr const char* kUncut = "cannot be parsed in pieces";

TEST(DecoderMemory, WorstShapesAreNeverParsedWhole) {
  constexpr size_t kBytes = size_t{8} << 20;
  struct Case {
    const char* shape;
    std::string text;
    std::string outcome;  // "message", or a piece of the failure's reason
  };
  const std::vector<Case> cases = {
      {"an array of zeros", repeated(R"({"type":"ping","x":[)", "0,", "]}", kBytes), kUncut},
      {"a list of zeros", repeated(R"({"type":"snapshot","symbols":[)", "0,", "]}", kBytes), "row 0: not an object"},
      {"a ping's list of zeros", repeated(R"({"type":"ping","symbols":[)", "0,", "]}", kBytes), "message"},
      {"a list of empty objects", repeated(R"({"type":"update","symbols":[)", "{},", "]}", kBytes),
       "row 0: sym is missing"},
      {"many short unknown members", repeated(R"({"type":"ping")", R"(,"a":1)", "}", kBytes), kUncut},
      {"a row of many short unknown members",
       repeated(R"({"type":"update","symbols":[{"sym":"A")", R"(,"a":1)", "}]}", kBytes), kUncut},
      {"a string of escapes", repeated(R"({"type":"ping","x":")", R"(\n)", "\"}", kBytes), kUncut},
      {"arrays nested to the depth limit",
       repeated(R"({"type":"snapshot","symbols":[)", std::string(1022, '[') + std::string(1022, ']') + ",", "]}",
                kBytes),
       "row 0: not an object"},
      {"arrays nested past the depth limit",
       repeated(R"({"type":"snapshot","symbols":[)", std::string(1023, '[') + std::string(1023, ']') + ",", "]}",
                kBytes),
       "not valid JSON"},
      {"a small message behind whitespace", std::string(size_t{60} << 20, ' ') + R"({"type":"ping"})", kUncut},
      {"the shortest rows, the last bad",
       repeated(R"({"type":"snapshot","symbols":[)", kRow, R"(,{"sym":"Z"}]})", kBytes), "last is missing"},
      {"the shortest rows", repeated(R"({"type":"snapshot","symbols":[)", kRow, "]}", kBytes), "message"},
  };
  feed::Decoder decoder;
  for (const Case& c : cases) {
    const feed::DecodeResult result = decoder.decode(feed::PaddedCopy(c.text));
    EXPECT_LE(decoder.last_parse_bytes(), feed::kLongestParseBytes) << c.shape;
    EXPECT_LT(decoder.kept_bytes(), size_t{1} << 20) << c.shape << ": given back";
    if (c.outcome == "message") {
      EXPECT_TRUE(std::holds_alternative<WsMessage>(result)) << c.shape << ": " << std::get<DecodeError>(result).reason;
    } else if (const auto* e = std::get_if<DecodeError>(&result)) {
      EXPECT_NE(e->reason.find(c.outcome), std::string::npos) << c.shape << ": " << e->reason;
    } else {
      ADD_FAILURE() << c.shape << " decoded";
    }
  }
}

TEST(DecoderMemory, KeepsBuffersForOrdinaryTextsOnly) {
  feed::Decoder decoder;
  const std::string update = repeated(R"({"type":"update","symbols":[)", kRow, "]}", 100 * kRow.size());
  ASSERT_TRUE(std::holds_alternative<WsMessage>(decoder.decode(feed::PaddedCopy(update))));
  EXPECT_GE(decoder.kept_bytes(), update.size()) << "kept for the next one";

  // Parsed whole: too long to cut (the list is not looked for that far), short enough.
  const std::string long_text =
      repeated(R"({"type":"ping","x":[)", "0,", R"(],"symbols":[]})", feed::kLongestParseBytes - 100);
  ASSERT_TRUE(std::holds_alternative<WsMessage>(decoder.decode(feed::PaddedCopy(long_text))));
  EXPECT_EQ(decoder.last_parse_bytes(), long_text.size());
  EXPECT_LT(decoder.kept_bytes(), size_t{1} << 20) << "given back";

  // A failed decode gives them back as well, and the decoder works on.
  EXPECT_TRUE(std::holds_alternative<DecodeError>(decoder.decode(feed::PaddedCopy(long_text + "x"))));
  EXPECT_LT(decoder.kept_bytes(), size_t{1} << 20);
  EXPECT_TRUE(std::holds_alternative<WsMessage>(decoder.decode(feed::PaddedCopy(update))));
}

}  // namespace
