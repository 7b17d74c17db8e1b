// libFuzzer target: the input steers the writing of a feed message
// (support/message_gen.hpp), which must decode in pieces as it decodes whole. Every 2^k
// messages it prints how many decoded.
#include <cstdint>
#include <cstdio>

#include "support/message_gen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static message_gen::Counts counts;
  message_gen::Choices choices(data, size);
  const message_gen::Message m = message_gen::Writer(choices).message();
  if (const auto problem = message_gen::check(m, counts)) {
    std::fprintf(stderr, "decoding in pieces disagrees: %s\n", problem->c_str());
    __builtin_trap();
  }
  if ((counts.messages & (counts.messages - 1)) == 0) {
    std::fprintf(stderr, "messages %llu, decoded %llu (%.1f %%), refused by the scaled decoder %llu\n",
                 (unsigned long long)counts.messages, (unsigned long long)counts.decoded,
                 100.0 * double(counts.decoded) / double(counts.messages), (unsigned long long)counts.cut_refused);
  }
  return 0;
}
