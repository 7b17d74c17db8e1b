// How much memory the decoder keeps between messages: enough for ordinary messages, not for
// a long one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed/decode.hpp"

namespace {

std::string big_ping(size_t bytes) {
  std::string text = R"({"type":"ping","pad":")";
  text.resize(bytes - 2, 'x');
  return text + "\"}";
}

TEST(DecoderMemory, KeepsBuffersForOrdinaryTextsOnly) {
  feed::Decoder decoder;
  const std::string ordinary = big_ping(feed::kKeptTextBytes);
  ASSERT_TRUE(std::holds_alternative<feed::WsMessage>(decoder.decode(feed::PaddedCopy(ordinary))));
  EXPECT_GE(decoder.capacity(), ordinary.size()) << "kept for the next one";

  const std::string long_text = big_ping(feed::kKeptTextBytes + 1);
  ASSERT_TRUE(std::holds_alternative<feed::WsMessage>(decoder.decode(feed::PaddedCopy(long_text))));
  EXPECT_LT(decoder.capacity(), size_t{1} << 20) << "given back";

  // A failed decode gives them back as well, and the decoder works on.
  EXPECT_TRUE(std::holds_alternative<feed::DecodeError>(decoder.decode(feed::PaddedCopy(long_text + "x"))));
  EXPECT_LT(decoder.capacity(), size_t{1} << 20);
  EXPECT_TRUE(std::holds_alternative<feed::WsMessage>(decoder.decode(feed::PaddedCopy(R"({"type":"ping"})"))));
}

// Texts of replaced rows are reused for the rows decoded next: whatever their length and room,
// a message decodes as it does with a fresh decoder.
TEST(DecoderMemory, RecycledTextsDecodeAsFreshOnes) {
  auto update = [](const std::string& sym, const std::string& name, const std::string& sector) {
    return R"({"type":"update","symbols":[{"sym":")" + sym + R"(","name":")" + name +
           R"(","last":1,"vol":1,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1,"sector":")" + sector + R"("}]})";
  };
  const std::vector<std::string> texts = {"", "AB", std::string(15, 's'), std::string(16, 'm'), std::string(40, 'l'),
                                          std::string(200, 'x'), std::string(300, 'h')};
  feed::Decoder recycling;
  for (size_t round = 0; round < 3; ++round) {
    for (size_t i = 0; i < texts.size(); ++i) {
      for (size_t j = 0; j < texts.size(); ++j) {
        const std::string text = update("S" + texts[j], texts[i], texts[(i + j) % texts.size()]);
        feed::Decoder fresh;
        const feed::DecodeResult want = fresh.decode(feed::PaddedCopy(text));
        feed::DecodeResult got = recycling.decode(feed::PaddedCopy(text));
        ASSERT_TRUE(std::holds_alternative<feed::WsMessage>(want)) << text;
        ASSERT_TRUE(std::holds_alternative<feed::WsMessage>(got)) << text;
        EXPECT_EQ(std::get<feed::WsMessage>(got), std::get<feed::WsMessage>(want)) << text;
        // The decoded row goes back as a replaced one, with its texts' room.
        recycling.recycle_texts(std::get<feed::Update>(std::get<feed::WsMessage>(got)).symbols.at(0));
        recycling.recycle(std::move(std::get<feed::WsMessage>(got)));
      }
    }
  }
}

}  // namespace
