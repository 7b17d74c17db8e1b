// Why a text is not JSON, in the feed's own words, and the agreement of those words with the
// parser: a text is refused exactly when the grammar check finds its fault, whatever version
// of the parser the build links.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "feed/decode.hpp"
#include "feed/json_syntax.hpp"
#include "support/decode_invariants.hpp"
#include "support/message_gen.hpp"

namespace {

// Returns the decoder's failure reason, or "(decoded)" when the text decodes, so a case that
// expects a reason fails with a visible marker instead of an empty string.
std::string reason_of(std::string_view text) {
  // One decoder per thread is reused for every call, so each case runs on a decoder that has
  // already decoded earlier texts rather than on a fresh one.
  thread_local feed::Decoder decoder;
  const feed::DecodeResult got = decoder.decode(feed::PaddedCopy(text));
  if (const auto* e = std::get_if<feed::DecodeError>(&got)) return e->reason;
  return "(decoded)";
}

// Pairs a text with the exact reason expected for it, which is compared whole, offset included.
struct ReasonCase {
  std::string text;
  std::string reason;
};

// Offsets count bytes from the start of the text. For example, ping is 15 bytes long, so `ping +
// ","` faults at offset 15, while `ping + " {}"` faults at 16 because the space is allowed
// whitespace and the '{' after it is the fault.
TEST(JsonSyntax, ReasonsNameTheFirstFaultAndItsOffset) {
  const std::string ping = R"({"type":"ping"})";
  // In the last case, the 1025th '[' sits at offset 1024, and that is where the depth fault is
  // reported.
  const ReasonCase cases[] = {
      {"\xEF\xBB\xBF" + ping, "not valid JSON at offset 0: a byte order mark before the value"},
      {" \n", "not valid JSON at offset 2: no value"},
      {ping + " {}", "not valid JSON at offset 16: more after the value ('{')"},
      {ping + ",", "not valid JSON at offset 15: more after the value (',')"},
      {ping + std::string(1, '\0'), "not valid JSON at offset 15: more after the value (byte 0x00)"},
      {ping + "\f", "not valid JSON at offset 15: more after the value (byte 0x0C)"},
      {ping + "\xC2\xA0", "not valid JSON at offset 15: more after the value (U+00A0)"},
      {R"({"type":"ping")", "not valid JSON at offset 14: the text ends inside an object"},
      {R"({"type":["ping")", "not valid JSON at offset 15: the text ends inside an array"},
      {R"({"type":)", "not valid JSON at offset 8: the text ends inside an object"},
      {R"({'type':'ping'})", "not valid JSON at offset 1: a character where a member's name (a text) must be (''')"},
      {R"({type:"ping"})", "not valid JSON at offset 1: a character where a member's name (a text) must be ('t')"},
      {R"({"type" "ping"})",
       "not valid JSON at offset 8: a character where a colon must follow a member's name ('\"')"},
      {R"({"type":"ping",})", "not valid JSON at offset 14: a comma before '}'"},
      {R"({"a":[1,2,]})", "not valid JSON at offset 9: a comma before ']'"},
      {R"({"a":[1,,2]})", "not valid JSON at offset 8: a character where a value must be (',')"},
      {R"({"a":[1 2]})", "not valid JSON at offset 8: a character where a comma or ']' must be ('2')"},
      {R"({"a":1 "b":2})", "not valid JSON at offset 7: a character where a comma or '}' must be ('\"')"},
      {R"({"a":NaN})", "not valid JSON at offset 5: a character where a value must be ('N')"},
      {R"({"a":nul})", "not valid JSON at offset 5: a word that is not true, false or null"},
      {R"({"a":+1})", "not valid JSON at offset 5: a character where a value must be ('+')"},
      {R"({"a":01})", "not valid JSON at offset 5: a number with a leading zero"},
      {R"({"a":-})", "not valid JSON at offset 5: a minus sign without digits"},
      {R"({"a":1.})", "not valid JSON at offset 5: a number's fraction without digits"},
      {R"({"a":.5})", "not valid JSON at offset 5: a character where a value must be ('.')"},
      {R"({"a":1e+})", "not valid JSON at offset 5: a number's exponent without digits"},
      {R"({"a":"x)", "not valid JSON at offset 5: a text that is not closed"},
      {"{\"a\":\"x\ty\"}",
       "not valid JSON at offset 7: a control character inside a text (it must be escaped) (byte 0x09)"},
      {R"({"a":"\x"})", "not valid JSON at offset 6: an escape that JSON does not have ('x')"},
      {R"({"a":"\u12"})", "not valid JSON at offset 6: \\u without four hex digits"},
      {R"({"a":"\ud800"})", "not valid JSON at offset 6: a lone surrogate escape (a high one)"},
      {R"({"a":"\ud800\u0041"})", "not valid JSON at offset 6: a lone surrogate escape (a high one)"},
      {R"({"a":"\udc00"})", "not valid JSON at offset 6: a lone surrogate escape (a low one)"},
      {"{\"a\":\"\xC0\x80\"}", "not valid JSON at offset 6: invalid UTF-8 (byte 0xC0)"},
      {"{\"a\":\"\xED\xA0\x80\"}", "not valid JSON at offset 6: invalid UTF-8 (byte 0xED)"},
      {"{\"a\":\"\xF4\x90\x80\x80\"}", "not valid JSON at offset 6: invalid UTF-8 (byte 0xF4)"},
      {"{\"a\":\"\xE2\x82\"}", "not valid JSON at offset 6: invalid UTF-8 (byte 0xE2)"},
      {"\xFF", "not valid JSON at offset 0: invalid UTF-8 (byte 0xFF)"},
      {std::string(1025, '[') + std::string(1025, ']'),
       "not valid JSON at offset 1024: nested deeper than 1024 levels"},
  };
  // Streaming the text with the failure shows which case differed.
  for (const ReasonCase& c : cases) EXPECT_EQ(reason_of(c.text), c.reason) << c.text;
}

// What the grammar allows, the format may still refuse, or take: numbers of any size, any
// text, any nesting up to the limit.
TEST(JsonSyntax, ValidTextsHaveNoFault) {
  // These include a top-level number and a text in surrounding whitespace, and brackets nested
  // exactly 1024 deep; the test above shows that one more level is refused.
  const std::string valid[] = {
      R"({"type":"ping","x":123456789012345678901234567890})",
      R"({"type":"ping","x":-1e400,"y":1e-400,"z":-0})",
      R"({"type":"ping","x":"\ud83d\ude00 \u00e9 \" \\ \/ \b \f \n \r \t"})",
      "{\"type\":\"ping\",\"x\":\"\xF0\x9F\x98\x80\xE2\x82\xAC\"}",
      std::string(1024, '[') + std::string(1024, ']'),
      "5",
      " \t\r\n\"x\" \t\r\n",
  };
  for (const std::string& text : valid) {
    // The grammar check is called directly with the decoder's depth limit, so only syntax is
    // judged here, not the message format.
    const auto fault = feed::find_syntax_fault(text, feed::kMaxNestingDepth);
    // gtest evaluates the streamed message only when the expectation fails, which is exactly when
    // fault holds a value, so `fault->what` is read only then.
    EXPECT_FALSE(fault.has_value()) << text << ": " << fault->what;
  }
}

// Messages damaged every which way: for each, the parser and the grammar check must agree on
// whether it is JSON (with every other property of decoding, support/decode_invariants.hpp).
TEST(JsonSyntax, AgreesWithTheParserOnDamagedMessages) {
  static constexpr char kByteList[] =
      "{}[],:\"\\/-+.0123456789eEuntfl \t\r\n\f\x00\x7F\x80\xBF\xC3\xE2\xED\xEF\xF0\xF4\xFF";
  // sizeof counts the array's terminating NUL, so subtracting 1 drops only that. A string_view
  // built from the pointer alone would stop at the embedded \x00.
  constexpr std::string_view kBytes(kByteList, sizeof kByteList - 1);  // the NUL among them
  // Counts the damaged texts the decoder rejects as not JSON.
  size_t refused = 0;
  // Fixed seeds make the run repeatable; each seed drives both the generated message and every
  // edit made to it.
  for (uint64_t seed = 1; seed <= 3000; ++seed) {
    message_gen::Choices choices(seed);
    std::string text = message_gen::Writer(choices).message().text;
    // Longer messages are skipped, so fewer than 3000 texts may be checked.
    if (text.size() > 4096) continue;
    for (uint64_t edits = 1 + choices.below(3); edits > 0; --edits) {
      // When `at` equals text.size(), an insert appends, a replace or erase does nothing, and the
      // resize leaves the text unchanged.
      const size_t at = choices.below(text.size() + 1);
      const char byte = kBytes[choices.below(kBytes.size())];
      switch (choices.below(4)) {
        case 0: text.insert(at, 1, byte); break;
        case 1:
          if (at < text.size()) text[at] = byte;
          break;
        case 2:
          if (at < text.size()) text.erase(at, 1);
          break;
        // Truncation can cut a message anywhere, such as inside a string or an open object.
        default: text.resize(at); break;
      }
    }
    // A present value describes which decoding property the text broke; the assert stops the test
    // at the first one.
    const auto problem = decode_check::check(text);
    ASSERT_FALSE(problem.has_value()) << *problem << "\n  text: " << text;
    // starts_with yields a bool, which adds 0 or 1 to the count.
    refused += reason_of(text).starts_with("not valid JSON at offset");
  }
  // More than 1000 refusals are required, so the agreement is exercised on many texts that are not
  // JSON, not mostly on ones that still parse.
  EXPECT_GT(refused, 1000u) << "too few damaged texts were not JSON: the test checks little";
}

}  // namespace
