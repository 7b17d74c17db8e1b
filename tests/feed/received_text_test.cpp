// The UTF-8 check of text messages and close reasons: exactly what RFC 3629 allows, wherever
// in a text the sequence lies (a fast validator works in blocks; their edges are crossed).
#include "feed/received_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The cases cover both ends of each encoded length, both sides of the surrogate range and of
// U+10FFFF, overlong forms, lone and cut-short sequences, and lead bytes that can never begin a
// sequence; `valid` is what feed::valid_utf8 must return.
TEST(ValidUtf8, ExactlyRfc3629) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"NUL", std::string(1, '\0'), true},
      {"U+0080", "\xC2\x80", true},
      {"U+07FF", "\xDF\xBF", true},
      {"U+0800", "\xE0\xA0\x80", true},
      {"U+D7FF, before the surrogates", "\xED\x9F\xBF", true},
      {"U+E000, after the surrogates", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+10000", "\xF0\x90\x80\x80", true},
      {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", true},
      {"a lone continuation byte", "\x80", false},
      {"overlong NUL", "\xC0\x80", false},
      {"overlong in 2 bytes", "\xC1\xBF", false},
      {"overlong in 3 bytes", "\xE0\x9F\xBF", false},
      {"overlong in 4 bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate U+D800", "\xED\xA0\x80", false},
      {"surrogate U+DFFF", "\xED\xBF\xBF", false},
      {"a surrogate pair (CESU-8)", "\xED\xA0\xBD\xED\xB3\x88", false},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"a lead byte F5", "\xF5\x80\x80\x80", false},
      {"FE", "\xFE", false},
      {"FF", "\xFF", false},
      {"2 bytes cut short", "\xC3", false},
      {"3 bytes cut short", "\xE2\x82", false},
      {"4 bytes cut short", "\xF0\x9F\x93", false},
      {"not a continuation", "\xC3\x28", false},
  };
  for (const Case& c : cases) {
    // Each sequence is put after 0 to 70 'a' bytes and before 70 minus that many 'z' bytes, so it
    // begins at every offset from 0 to 70 and crosses any block edge in that span. For example,
    // before = 63 puts a 4-byte sequence at offsets 63 to 66.
    for (size_t before = 0; before <= 70; ++before) {
      const std::string text = std::string(before, 'a') + c.bytes + std::string(70 - before, 'z');
      // A failure names the case and the offset it was placed at.
      EXPECT_EQ(feed::valid_utf8(text), c.valid) << c.name << ", after " << before << " bytes";
    }
  }
}

}  // namespace
