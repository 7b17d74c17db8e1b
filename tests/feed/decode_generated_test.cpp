// Generated messages, every way the format allows them to be written, decode in pieces as
// they decode whole: at the real sizes and at sizes scaled down together (the fuzz target
// decode_gen_fuzz runs the same check on messages the fuzzer steers).
#include <gtest/gtest.h>

#include "support/message_gen.hpp"

namespace {

void print(const message_gen::Counts& counts) {
  std::printf("%llu of %llu decoded, %llu refused by the scaled decoder, %llu of %llu long ones in pieces\n",
              (unsigned long long)counts.decoded, (unsigned long long)counts.messages,
              (unsigned long long)counts.cut_refused, (unsigned long long)counts.real_pieces,
              (unsigned long long)counts.long_decoded);
}

TEST(DecodeGenerated, PiecesAgreeWithTheWholeParse) {
  message_gen::Counts counts;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    message_gen::Choices choices(seed);
    const message_gen::Message m = message_gen::Writer(choices).message();
    const auto problem = message_gen::check(m, counts);
    ASSERT_FALSE(problem) << "seed " << seed << ": " << *problem << "\n" << m.text.substr(0, 2000);
  }
  // Most are messages that decode, so that what decoding in pieces builds is compared.
  EXPECT_GE(counts.decoded * 2, counts.messages);
  print(counts);
}

// The few long messages above mostly hold a "}," inside a text or a nested value, where a
// guessed cut fails, and are short enough to be parsed whole instead. Here long messages
// reach both ways of decoding in pieces at the real sizes: written as a server writes them,
// 128 KiB to 2 MiB long, their cuts are guessed; written every way, and longer than the
// longest parse, they are cut for certain.
TEST(DecodeGenerated, LongMessagesDecodeInPiecesAtTheRealSizes) {
  constexpr size_t kKiB = 1024;
  message_gen::Counts counts;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const bool beyond_parse = seed % 4 == 0;
    message_gen::Shape shape;
    shape.least_list_bytes = beyond_parse ? feed::kLongestParseBytes + 256 * kKiB : (150 + 120 * seed) * kKiB;
    shape.server_like = !beyond_parse;
    message_gen::Choices choices(seed);
    const message_gen::Message m = message_gen::Writer(choices, shape).message();
    const auto problem = message_gen::check(m, counts);
    ASSERT_FALSE(problem) << "seed " << seed << ": " << *problem << "\n" << m.text.substr(0, 2000);
  }
  EXPECT_GE(counts.long_decoded, 6u);
  EXPECT_EQ(counts.real_pieces, counts.long_decoded) << "a long message was parsed whole";
  print(counts);
}

}  // namespace
