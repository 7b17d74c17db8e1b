// Long texts are parsed in pieces: whatever the text, the result (or the reason for failing)
// is the one the whole parse gives, and an ordinary long message is really parsed in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "feed/decode.hpp"

namespace {

// Decodes every text in pieces (when it can be cut) and whole, and says how the two differ,
// if they do. With `longest_parse` set, no part longer than that is parsed: a text longer
// than it is cut where its structure says, may be found not to be JSON in another place than
// the whole parse finds, and fails when it cannot be cut.
struct TwoWays {
  explicit TwoWays(size_t piece_bytes, size_t longest_parse = feed::kLongestParseBytes)
      : pieces({.whole_text = 0, .piece = piece_bytes, .longest_parse = longest_parse}),
        whole({.whole_text = SIZE_MAX}),
        longest_parse(longest_parse) {}

  std::string differences(const std::string& text) {
    const feed::DecodeResult a = pieces.decode(feed::PaddedCopy(text));
    const feed::DecodeResult b = whole.decode(feed::PaddedCopy(text));
    if (pieces.last_parse_bytes() > longest_parse) {
      return "parsed " + std::to_string(pieces.last_parse_bytes()) + " bytes at once";
    }
    const auto* e = std::get_if<feed::DecodeError>(&a);
    const auto* f = std::get_if<feed::DecodeError>(&b);
    if (e && e->kind.find("cannot be parsed in pieces") != std::string::npos) return "cannot be cut";
    if (!e != !f) return "one decodes, the other does not";
    if (e) {
      return e->reason == f->reason && e->kind == f->kind ? "" : "reasons: " + e->reason + " | " + f->reason;
    }
    return std::get<feed::WsMessage>(a) == std::get<feed::WsMessage>(b) ? "" : "different messages";
  }

  feed::Decoder pieces;
  feed::Decoder whole;
  size_t longest_parse;
};

std::string row(const std::string& sym, const std::string& extra = "") {
  return R"({"sym":")" + sym + R"(","last":1.5,"vol":10,"hod":2,"hodc":1,"dvol":3.5,"tc":4,"vpm":5)" + extra + "}";
}

std::string rows(size_t n, const std::string& extra = "") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + row("S" + std::to_string(i), extra);
  return out;
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DecodePieces, OrdinaryMessagesAreCutAndDecodeAsWhole) {
  const std::string snapshot = R"({"type":"snapshot","symbols":[)" + rows(300) + "]}";
  for (const size_t piece : {size_t{1}, size_t{100}, size_t{1000}, size_t{100'000}}) {
    TwoWays two(piece);
    EXPECT_EQ(two.differences(snapshot), "") << piece;
    EXPECT_LE(two.pieces.last_parse_bytes(), std::max(piece, size_t{200}) + 200) << "cut into pieces of " << piece;
    const std::string spaced = "\n{ \"symbols\" :\t[ " + rows(50) + " ] , \"type\" : \"update\" }\r\n";
    EXPECT_EQ(two.differences(spaced), "") << piece;
    EXPECT_LT(two.pieces.last_parse_bytes(), spaced.size()) << piece;
  }
  TwoWays two(100);
  const std::string ah = R"({"type":"afterhours","symbols":[)" +
                         std::string(R"({"sym":"A","last":1,"prev":1,"chg":0,"vol":1,"dvol":1},)") +
                         R"({"sym":"B","name":"}, {","last":2,"prev":1,"chg":100,"vol":1,"dvol":2}]})";
  EXPECT_EQ(two.differences(ah), "");
}

// Texts whose guessed cuts are wrong, or that are not what they first look like.
struct Doubtful {
  const char* name;
  std::string text;
};
std::vector<Doubtful> doubtful_texts() {
  const std::string head = R"({"type":"snapshot","symbols":[)";
  return {
      {"braces and commas in texts", head + rows(20, R"(,"name":"a}, {\"b}]},[")") + "]}"},
      {"the member's name in a text",
       R"({"type":"update","note":"\"symbols\":[)" + row("X") + R"(]","symbols":[)" + rows(20) + "]}"},
      {"a nested symbols list", R"({"x":{"symbols":[)" + rows(20) + R"(]},"type":"snapshot","symbols":[]})"},
      {"a nested list after the escaped one",
       R"({"type":"snapshot","\u0073ymbols":[],"y":{"symbols":[)" + rows(20) + "]}}"},
      {"nested members in rows", head + rows(20, R"(,"x":{"a":[{},{"b":"}"}]},"y":[])") + "]}"},
      {"lists after the list", head + rows(20) + R"(],"x":[1,[2]],"z":{"a":[]}})"},
      {"type after the list", R"({"symbols":[)" + rows(20) + R"(],"type":"update"})"},
      {"the list twice", head + rows(20) + R"(],"symbols":[]})"},
      {"the name escaped", R"({"type":"snapshot","\u0073ymbols":[)" + rows(5) + R"(],"symbols":[)" + rows(20) + "]}"},
      {"an unknown type", R"({"type":"quote","symbols":[)" + rows(20) + "]}"},
      {"a ping with rows", R"({"type":"ping","symbols":[)" + rows(20) + "]}"},
      {"a bad row late", head + rows(18) + "," + row("BAD", R"(,"vol":1.5)") + "," + rows(3) + "]}"},
      {"a row that is not an object", head + rows(18) + ",[1]," + rows(3) + "]}"},
      {"an empty list", head + "  ]}"},
      {"a trailing comma", head + rows(20) + ",]}"},
      {"two commas", head + rows(10) + ",," + rows(10) + "]}"},
      {"no closing bracket", head + rows(20) + "}"},
      {"text after the message", head + rows(20) + "]} {}"},
      {"a second list after the message", head + rows(20) + "]}[]"},
      {"a wide integer", head + rows(10) + "," + row("W", R"(,"mcap":123456789012345678901234567890)") + "]}"},
      {"a number beyond double", head + rows(10) + "," + row("D", R"(,"gap":1e400)") + "]}"},
      {"not UTF-8 in a row", head + rows(10) + "," + row("U", ",\"name\":\"\xC3\x28\"") + "]}"},
      {"a control character", head + rows(10) + "," + row("C", ",\"name\":\"a\x01\"") + "]}"},
      {"nested 1,024 deep", head + rows(5) + "," + row("N", ",\"x\":" + nested(1021)) + "]}"},
      {"nested 1,025 deep", head + rows(5) + "," + row("N", ",\"x\":" + nested(1022)) + "]}"},
      {"a deep member beside the list", R"({"type":"update","x":)" + nested(1023) + R"(,"symbols":[)" + rows(5) + "]}"},
      {"not an object", "[" + rows(20) + "]"},
  };
}

// Each gives what the whole parse gives.
TEST(DecodePieces, DoubtfulTextsDecodeAsWhole) {
  for (const size_t piece : {size_t{1}, size_t{150}, size_t{700}}) {
    TwoWays two(piece);
    for (const auto& [name, text] : doubtful_texts()) {
      EXPECT_EQ(two.differences(text), "") << name << ", pieces of " << piece;
    }
  }
}

// Too long to be parsed whole, each is cut where its structure says and gives what the whole
// parse gives, or fails when a part would be too long: a long row, a long message around the
// list, no list at the message's level (a name written with an escape is not looked for).
TEST(DecodePieces, DoubtfulTextsCutForCertain) {
  const std::set<std::string> cannot_be_cut = {
      "a nested symbols list", "a nested list after the escaped one", "the name escaped", "nested 1,024 deep",
      "nested 1,025 deep",     "a deep member beside the list",       "not an object"};
  for (const size_t piece : {size_t{1}, size_t{150}}) {
    TwoWays two(piece, 300);
    for (const auto& [name, text] : doubtful_texts()) {
      EXPECT_EQ(two.differences(text), cannot_be_cut.contains(name) ? "cannot be cut" : "")
          << name << ", pieces of " << piece;
    }
  }
}

// Random damage to a long message, of the characters that decide where pieces are cut.
TEST(DecodePieces, DamagedTextsDecodeAsWhole) {
  const std::string text = R"({"type":"update","symbols":[)" + rows(30, R"(,"name":"n},{m","sector":"s]")") + "]}";
  const std::string damage = "{}[],\"\\: 1";
  std::mt19937 rng(7);
  TwoWays two(200);
  TwoWays certain(200, 400);
  for (int i = 0; i < 3000; ++i) {
    std::string t = text;
    for (int k = 0, n = 1 + int(rng() % 3); k < n; ++k) {
      const size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0: t.erase(at, 1); break;
        case 1: t.insert(at, 1, damage[rng() % damage.size()]); break;
        default: t[at] = damage[rng() % damage.size()];
      }
    }
    ASSERT_EQ(two.differences(t), "") << t;
    // Damage to the list's name leaves no list to cut: the whole parse fails then too.
    const std::string cut = certain.differences(t);
    if (cut == "cannot be cut") {
      ASSERT_TRUE(std::holds_alternative<feed::DecodeError>(certain.whole.decode(feed::PaddedCopy(t)))) << t;
    } else {
      ASSERT_EQ(cut, "") << t;
    }
  }
}

}  // namespace
