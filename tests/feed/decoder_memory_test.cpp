// How much memory the decoder keeps between messages: enough for ordinary messages, not for
// a long one.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
