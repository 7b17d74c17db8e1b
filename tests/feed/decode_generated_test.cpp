// Generated messages, every way the format allows them to be written, decode in pieces as
// they decode whole: at the real sizes and at sizes scaled down together (the fuzz target
// decode_gen_fuzz runs the same check on messages the fuzzer steers).
#include <gtest/gtest.h>

#include "support/message_gen.hpp"

namespace {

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
  std::printf("%llu of %llu decoded, %llu refused by the scaled decoder\n", (unsigned long long)counts.decoded,
              (unsigned long long)counts.messages, (unsigned long long)counts.cut_refused);
}

}  // namespace
