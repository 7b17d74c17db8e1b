#include "state/search.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <random>
#include <string>

namespace state {
namespace {

// Independent reference: ICU's UTF-16 full mapping under the root locale.
std::string icu_reference_upper(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

TEST(UpperCase, FullMappingUnderTheRootLocale) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"aapl", "AAPL"},
      {"Mixed 123 [x]~", "MIXED 123 [X]~"},
      {"straße", "STRASSE"},     // one character, two letters
      {"ﬃ", "FFI"},              // one character, three letters
      {"istanbul", "ISTANBUL"},  // no Turkish dotted I
      {"ı", "I"},
      {"société", "SOCIÉTÉ"},
      {"zürich", "ZÜRICH"},
      {"ǰ", "J\xCC\x8C"},  // J + combining caron: no precomposed capital exists
      {"άλφα", "ΆΛΦΑ"},    // root keeps Greek accents
      {"日本", "日本"},
      {"😀x", "😀X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upper_case(c.in), c.out) << c.in;
    EXPECT_EQ(upper_case(c.in), icu_reference_upper(c.in)) << c.in;
  }
}

// The live view upper-cases only the characters typed onto a search (LiveView::sync):
// the root locale's mapping looks at no context, so upper(s + c) is upper(s) + upper(c)
// for every character c, after prefixes that would matter to a mapping with context
// (final sigma, Turkish and Lithuanian dots, combining marks, Greek accents).
TEST(UpperCase, EachCharacterMapsWithoutContext) {
  const char* prefixes[] = {"", "a", "Σ", "σ", "ΆΛΦ", "i", "I", "i\u0307", "\u0307", "ß", "ﬃ", "e\u0301", "ǰ"};
  for (char32_t c = 1; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c > 0x3000 && c < 0x10000 && c % 7 != 0) continue;  // CJK and the rest: a sample
    if (c >= 0x10000 && c % 97 != 0) continue;
    std::string ch;
    icu::UnicodeString(UChar32(c)).toUTF8String(ch);
    const std::string alone = icu_reference_upper(ch);
    for (const char* prefix : prefixes) {
      ASSERT_EQ(icu_reference_upper(std::string(prefix) + ch), icu_reference_upper(prefix) + alone)
          << "U+" << std::hex << uint32_t(c) << " after '" << prefix << "'";
    }
    ASSERT_EQ(upper_case(ch), alone) << "U+" << std::hex << uint32_t(c);
  }
}

TEST(UpperCase, AsciiFastPathAgreesWithIcu) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all += char(c);
  EXPECT_EQ(upper_case(all), icu_reference_upper(all));
}

TEST(UpperCase, IllFormedTextNeverFails) {
  const struct {
    const char* bad;
    bool has_x;  // its well-formed part holds an x
  } cases[] = {
      {"\xFF", false}, {"ab\xC3", false}, {"\xE2\x82", false}, {"x\x80y", true}, {"\xED\xA0\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(upper_case(c.bad).empty()) << c.bad;
    EXPECT_EQ(SearchNeedle("X", true).in_upper_case_of(c.bad), c.has_x) << c.bad;
  }
}

std::string utf8(char32_t c) {
  std::string s;
  icu::UnicodeString(UChar32(c)).toUTF8String(s);
  return s;
}

// Characters up to U+07FF are mapped from a table; every one of them, alone and among
// neighbours, must map as ICU maps the whole text.
TEST(UpperCase, TabledCharactersAgreeWithIcu) {
  for (char32_t c = 0; c < 0x800; ++c) {
    const std::string one = utf8(c);
    ASSERT_EQ(upper_case(one), icu_reference_upper(one)) << std::hex << uint32_t(c);
    const std::string among = "i" + one + utf8(0x307) + one + "\xCE\xB9";
    ASSERT_EQ(upper_case(among), icu_reference_upper(among)) << std::hex << uint32_t(c);
  }
  std::mt19937 rng(11);
  const char32_t specials[] = {0x345, 0x390, 0x3B0, 0x3C2,  0x149,  0x1F0,  0xDF, 0x130, 0x131, 0x307,
                               0x301, 0x3A3, 0x587, 0x1E9E, 0xFB01, 0x1F80, 'i',  'a',   ' '};
  for (int i = 0; i < 5000; ++i) {
    std::string s;
    for (size_t n = rng() % 10; n > 0; --n)
      s += utf8(rng() % 3 ? specials[rng() % std::size(specials)] : rng() % 0x800);
    ASSERT_EQ(upper_case(s), icu_reference_upper(s)) << s;
  }
}

// SearchNeedle::in_upper_case_of (ASCII texts matched with letters folded, others
// upper-cased first) against the plain definition, on random texts of letters that case-map specially,
// plain letters and the non-letters next to them in ASCII.
TEST(UpperCase, ContainsMatchesTheDefinition) {
  const char* pieces[] = {"a", "A", "b", "s", "S", "i", " ", "ß", "é",    "É", "ﬁ", "f",  "I",
                          "ı", "-", "@", "`", "[", "{", "z", "Z", "\x7F", "n", "N", "in", "IN"};
  std::mt19937 rng(7);
  auto random_text = [&](size_t max_bytes, bool ascii_only) {
    std::string s;
    const size_t n = rng() % (max_bytes + 1);
    while (s.size() < n) {
      const char* p = pieces[rng() % std::size(pieces)];
      if (ascii_only && static_cast<unsigned char>(p[0]) >= 0x80) continue;
      s += p;
    }
    return s;
  };
  for (int i = 0; i < 40000; ++i) {
    const std::string text = random_text(i % 4 == 0 ? 60 : 14, i % 2 == 0);
    const std::string upper_text = icu_reference_upper(text);
    std::string needle;
    if (i % 13 == 0 && !upper_text.empty()) {
      // A piece of the upper-cased text itself: long needles, found anywhere.
      const size_t from = rng() % upper_text.size();
      needle = upper_text.substr(from, 1 + rng() % (upper_text.size() - from));
    } else {
      const std::string typed = random_text(1 + i % 5, i % 3 == 0);
      // Callers pass upper-cased needles; a raw one must still follow the definition.
      needle = i % 7 == 0 ? typed : upper_case(typed);
    }
    const bool expected = upper_text.find(needle) != std::string::npos;
    const SearchNeedle prepared(needle, is_upper_ascii(needle));
    ASSERT_EQ(prepared.in_upper_case_of(text), expected) << '"' << text << "\" / \"" << needle << '"';
  }
}

}  // namespace
}  // namespace state
