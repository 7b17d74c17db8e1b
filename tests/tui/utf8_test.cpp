/*
 * Tests the UTF-8 helpers. decode_one classifies the first character as valid, invalid or
 * truncated and reports its byte length, and append re-encodes a code point. cut_at shortens text
 * to a byte limit without splitting a character, and pop_last removes one whole character.
 */
#include "tui/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tui::utf8 {
namespace {

// For invalid input, len counts the bytes up to the offending one, so "\xF0\x9F\x98\x28" gives 3
// and a bad lead byte gives 1.
TEST(Utf8, DecodesOneCharacterStrictly) {
  using K = Decoded::Kind;
  const struct {
    std::string in;
    K kind;
    char32_t cp;
    size_t len;
  } cases[] = {
      {"A", K::kChar, U'A', 1},
      {"é!", K::kChar, U'é', 2},
      {"€", K::kChar, U'€', 3},
      {"😀", K::kChar, U'😀', 4},
      {"\xF4\x8F\xBF\xBF", K::kChar, 0x10FFFF, 4},
      {"\x80", K::kInvalid, 0, 1},              // a stray continuation byte
      {"\xC0\xAF", K::kInvalid, 0, 1},          // overlong lead
      {"\xE0\x80\x80", K::kInvalid, 0, 1},      // overlong: the second byte is out of range
      {"\xED\xA0\x80", K::kInvalid, 0, 1},      // a surrogate
      {"\xF4\x90\x80\x80", K::kInvalid, 0, 1},  // above U+10FFFF
      {"\xE2\x28\xA1", K::kInvalid, 0, 1},      // the offending byte starts afresh
      {"\xF0\x9F\x98\x28", K::kInvalid, 0, 3},
      {"\xE2\x82", K::kTruncated, 0, 2},  // the text ends inside a character
      {"\xF0", K::kTruncated, 0, 1},
  };
  for (const auto& c : cases) {
    const Decoded d = decode_one(c.in);
    EXPECT_EQ(d.kind, c.kind) << c.in;
    EXPECT_EQ(d.len, c.len) << c.in;
    if (c.kind == K::kChar) {
      EXPECT_EQ(d.cp, c.cp) << c.in;
      std::string back;
      append(back, d.cp);
      // Every valid case must encode back to exactly its input bytes.
      EXPECT_EQ(back, c.in.substr(0, c.len));
    }
  }
}

TEST(Utf8, CutsAndPopsWholeCharacters) {
  // With a 12-byte limit, 10 letters plus the 2-byte "é" fit exactly, while 11 letters leave no
  // room for it.
  EXPECT_EQ(cut_at("ABCDEFGHIJé", 12), "ABCDEFGHIJé");
  EXPECT_EQ(cut_at("ABCDEFGHIJKé", 12), "ABCDEFGHIJK");
  EXPECT_EQ(cut_at("ABCDEFGHIJ€x", 12), "ABCDEFGHIJ");
  EXPECT_EQ(cut_at("ABCDEFGHI😀x", 12), "ABCDEFGHI");
  EXPECT_EQ(cut_at("short", 12), "short");
  std::string s = "aé€😀";
  pop_last(s);
  EXPECT_EQ(s, "aé€");
  pop_last(s);
  EXPECT_EQ(s, "aé");
  pop_last(s);
  pop_last(s);
  EXPECT_EQ(s, "");
  // Popping from an empty string leaves it empty.
  pop_last(s);
  EXPECT_EQ(s, "");
}

}  // namespace
}  // namespace tui::utf8
