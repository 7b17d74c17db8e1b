#pragma once
// Feed messages that decode, written every way the format allows: members in any order,
// any spacing, escapes, number forms, unknown members in the message and in its rows, now and
// then one damaged. Each is decoded whole and in pieces, at the real sizes and at sizes scaled
// down together, and the results must agree. Used by the generating fuzz target and by the
// feed tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "feed/decode.hpp"

namespace message_gen {

// The choices a message is written with: the fuzzer's input while it lasts (one byte a
// choice, so that a small change of the input changes few choices), then a generator seeded
// from the input.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size), state_(0x9E3779B97F4A7C15ull) {
    for (size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3ull;
  }
  explicit Choices(uint64_t seed) : state_(seed) {}

  // 0 to n - 1.
  uint64_t below(uint64_t n) {
    if (n <= 1) return 0;
    if (at_ < size_ && n <= 256) return data_[at_++] % n;
    return random() % n;
  }
  bool percent(unsigned p) { return below(100) < p; }
  // Mostly small: 1 to `most`, each power of two about as likely.
  uint64_t spread(uint64_t most) {
    const uint64_t bits = below(64 - __builtin_clzll(most) + 1);
    return std::min(most, 1 + (bits == 0 ? 0 : below(uint64_t{1} << bits)));
  }

 private:
  uint64_t random() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  uint64_t state_;
};

struct Message {
  std::string text;
  bool damaged = false;                 // one change made after it was written: it may not decode
  size_t longest_row = 0;               // bytes of its longest row
  size_t around_list = 0;               // bytes of the message without its list (all of it when none)
  size_t list_key = std::string::npos;  // where the message's own "symbols" key is written plainly
};

// How a message is written beyond its choices; by default every way the format allows.
struct Shape {
  size_t least_list_bytes = 0;  // rows are added until the list is at least this long
  // Only what a server writes: no member the record does not define, texts without the
  // characters that decide structure, the list's key written plainly, no ping with a list. The
  // cuts of a long list can then be guessed.
  bool server_like = false;
};

class Writer {
 public:
  explicit Writer(Choices& c, Shape shape = {}) : c_(c), shape_(shape) {}

  Message message() {
    Message m;
    spacing_ = unsigned(c_.below(4));
    const uint64_t kind = c_.below(20);
    const char* type = kind < 11 ? "snapshot" : kind < 16 ? "update" : kind < 19 ? "afterhours" : "ping";
    const bool ah = kind >= 16 && kind < 19;
    const bool has_list = kind < 19 || (c_.percent(50) && !shape_.server_like);
    const size_t rows = c_.percent(15) ? c_.spread(3000) : c_.spread(40);

    // The message's members, in a random order: type, symbols and up to three others.
    std::vector<int> members = {0};  // 0: type, 1: symbols, 2: another
    if (has_list) members.push_back(1);
    const uint64_t others = c_.below(4);
    if (!shape_.server_like) members.insert(members.end(), others, 2);
    for (size_t i = members.size(); i > 1; --i) std::swap(members[i - 1], members[c_.below(i)]);

    std::string& t = m.text;
    space(t);
    t += '{';
    size_t list_open = 0, list_close = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i > 0) comma(t);
      space(t);
      if (members[i] == 0) {
        key(t, "type");
        text_value(t, type);
      } else if (members[i] == 1) {
        if (c_.percent(3) && !shape_.server_like) {
          key(t, "\\u0073ymbols", /*raw=*/true);
        } else {
          m.list_key = t.size();
          key(t, "symbols");
        }
        list_open = t.size();
        t += '[';
        for (size_t r = 0; r < rows || t.size() - list_open < shape_.least_list_bytes; ++r) {
          if (r > 0) comma(t);
          space(t);
          const size_t start = t.size();
          ah ? ah_row(t) : symbol_row(t);
          m.longest_row = std::max(m.longest_row, t.size() - start);
          space(t);
        }
        t += ']';
        list_close = t.size();
      } else {
        key(t, unknown_name(/*in_row=*/false));
        any_value(t, 0, c_.percent(5) ? c_.spread(20000) : c_.spread(60));
      }
      space(t);
    }
    t += '}';
    space(t);
    m.around_list = t.size() - (list_close - list_open);
    if (c_.percent(12)) damage(m);
    return m;
  }

 private:
  // ---- spacing and punctuation
  void space(std::string& t) {
    static constexpr char kSpaces[] = {' ', '\t', '\n', '\r'};
    if (spacing_ == 0) return;
    if (spacing_ == 1) {
      if (c_.percent(30)) t += ' ';
      return;
    }
    for (uint64_t n = c_.below(spacing_ == 2 ? 3 : 6); n > 0; --n) t += kSpaces[c_.below(4)];
  }
  void comma(std::string& t) {
    space(t);
    t += ',';
  }
  void key(std::string& t, std::string_view name, bool raw = false) {
    if (raw) {
      t.append(1, '"').append(name).append(1, '"');
    } else {
      text_value(t, name, /*plain=*/true);
    }
    space(t);
    t += ':';
    space(t);
  }

  // ---- values
  void text_value(std::string& t, std::string_view s, bool plain = false) {
    t += '"';
    for (const char ch : s) {
      if (!plain && c_.percent(3)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(uint8_t(ch)));
        t += buf;
      } else {
        t += ch;
      }
    }
    t += '"';
  }
  // A random text: letters, the characters that decide where a long text is cut, escapes
  // and UTF-8 of every length.
  void random_text(std::string& t, size_t most) {
    // clang-format off
    static constexpr std::string_view kPieces[] = {
        "A", "b", "Z", " ", "}", ",", "{", "]", "[", ":", "},{", "\\\"", "\\\\", "\\/", "\\n", "\\t", "\\b",
        "\\f", "\\r", "\\u0001", "\\u00e9", "\\ud83d\\ude00", "\\u007d", "é", "漢", "😀", "\\\"symbols\\\":["};
    // clang-format on
    static constexpr std::string_view kPlainPieces[] = {"A", "b", "Z", " ", "é", "漢"};
    t += '"';
    for (uint64_t n = c_.below(most + 1); n > 0; --n) {
      t += shape_.server_like ? kPlainPieces[c_.below(std::size(kPlainPieces))] : kPieces[c_.below(std::size(kPieces))];
    }
    t += '"';
  }
  void float_value(std::string& t) {
    // clang-format off
    static constexpr std::string_view kForms[] = {"0", "-0", "12", "-3", "1.5", "-0.25", "1e3", "2.5E-2", "1E+2",
                                                  "123456789012345678901234", "-98765432109876543210",
                                                  "1.7976931348623157e308", "4.9e-324", "0.1", "100.000"};
    // clang-format on
    if (c_.percent(50)) {
      t += std::to_string(int64_t(c_.below(2000000)) - 1000000);
      if (c_.percent(50)) t += "." + std::to_string(c_.below(100000));
    } else {
      t += kForms[c_.below(std::size(kForms))];
    }
  }
  void int_value(std::string& t) {
    static constexpr std::string_view kForms[] = {"0", "-0", "9223372036854775807", "-9223372036854775808", "1"};
    if (c_.percent(80))
      t += std::to_string(int64_t(c_.below(20000000)) - 1000000);
    else
      t += kForms[c_.below(std::size(kForms))];
  }
  void count_value(std::string& t) {
    t += c_.percent(90) ? std::to_string(c_.below(100)) : c_.percent(50) ? "4294967295" : "0";
  }
  // Any JSON value, nested at most a few levels, of at most about `size` bytes.
  void any_value(std::string& t, int depth, size_t size) {
    const bool container = size >= 8 && depth <= 3;
    switch (container ? c_.below(7) : c_.below(4)) {
      case 0: float_value(t); break;
      case 1: random_text(t, std::min<size_t>(size / 2, 8000)); break;
      case 2: t += c_.percent(50) ? "null" : c_.percent(50) ? "true" : "false"; break;
      case 3: t += "\"\""; break;
      case 4:
      case 5: {
        const size_t n = c_.below(std::min<size_t>(size / 4, 2000) + 1);
        t += '[';
        for (size_t i = 0; i < n; ++i) {
          if (i > 0) comma(t);
          space(t);
          any_value(t, depth + 1, size / n);
        }
        t += ']';
        break;
      }
      default: {
        const size_t n = c_.below(std::min<size_t>(size / 8, 500) + 1);
        t += '{';
        for (size_t i = 0; i < n; ++i) {
          if (i > 0) comma(t);
          space(t);
          key(t, unknown_name());
          any_value(t, depth + 1, size / n);
        }
        t += '}';
      }
    }
  }
  // A name the record does not define. In a row it may be a name of the message's; in the
  // message, not, nor a name that unescapes to one.
  std::string unknown_name(bool in_row = true) {
    static constexpr const char* kNames[] = {"x", "extra", "Sym",  "VOL",     "Symbols", "syms", "lastt",
                                             "",  "a}",    "row,", "\\u0061", "symbols", "type", "\\u0074ype"};
    return kNames[c_.below(std::size(kNames) - (in_row ? 0 : 3))];
  }

  // ---- rows
  enum Type { kText, kFloat, kInt, kCount };
  struct Member {
    const char* name;
    Type type;
    bool required;
  };
  void row(std::string& t, const Member* members, size_t count) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    if (c_.percent(70)) {
      for (size_t i = count; i > 1; --i) std::swap(order[i - 1], order[c_.below(i)]);
    }
    t += '{';
    bool first = true;
    auto next = [&] {
      if (!first) comma(t);
      first = false;
      space(t);
    };
    for (const size_t i : order) {
      const Member& m = members[i];
      if (!m.required && c_.percent(30)) continue;  // absent
      if (c_.percent(8) && !shape_.server_like) {
        next();
        key(t, unknown_name());
        any_value(t, 1, c_.spread(100));
      }
      next();
      key(t, m.name);
      if (!m.required && c_.percent(15)) {
        t += "null";
      } else {
        switch (m.type) {
          case kText: random_text(t, 12); break;
          case kFloat: float_value(t); break;
          case kInt: int_value(t); break;
          case kCount: count_value(t); break;
        }
      }
      space(t);
    }
    t += '}';
  }
  void symbol_row(std::string& t) {
    static constexpr Member kMembers[] = {{"sym", kText, true},     {"name", kText, false}, {"last", kFloat, true},
                                          {"chg", kFloat, false},   {"vol", kInt, true},    {"rvol", kFloat, false},
                                          {"float", kInt, false},   {"gap", kFloat, false}, {"hod", kFloat, true},
                                          {"hodc", kCount, true},   {"dvol", kFloat, true}, {"mcap", kFloat, false},
                                          {"sector", kText, false}, {"tc", kInt, true},     {"vpm", kInt, true}};
    row(t, kMembers, std::size(kMembers));
  }
  void ah_row(std::string& t) {
    static constexpr Member kMembers[] = {{"sym", kText, true},   {"name", kText, false}, {"last", kFloat, true},
                                          {"prev", kFloat, true}, {"chg", kFloat, true},  {"vol", kInt, true},
                                          {"dvol", kFloat, true}};
    row(t, kMembers, std::size(kMembers));
  }

  // One change: a character that decides structure put in, taken out or over another; a
  // value of the wrong type; the text cut short or followed by more.
  void damage(Message& m) {
    static constexpr std::string_view kStructure = "{}[],:\"\\ 0";
    std::string& t = m.text;
    m.damaged = true;
    const size_t at = c_.below(t.size());
    switch (c_.below(6)) {
      case 0: t.insert(at, 1, kStructure[c_.below(kStructure.size())]); break;
      case 1: t.erase(at, 1); break;
      case 2: t[at] = kStructure[c_.below(kStructure.size())]; break;
      case 3: {
        const size_t vol = t.find("\"vol\"", at);
        if (vol != std::string::npos) t.insert(t.find(':', vol) + 1, "1.5,\"x\":");
        break;
      }
      case 4: t.resize(at); break;
      default: t += c_.percent(50) ? " {}" : ",";
    }
  }

  Choices& c_;
  Shape shape_;
  unsigned spacing_ = 0;  // none, a space now and then, a little, a lot
};

// How decoding one message went, for the figures.
struct Counts {
  uint64_t messages = 0;
  uint64_t decoded = 0;      // by the whole parse
  uint64_t cut_refused = 0;  // by the scaled decoder, a part being too long
  // Undamaged messages that decode, longer than the real decoder parses whole, whose list
  // can be found (not a ping, its key written plainly near the start): they can be decoded
  // in pieces at the real sizes.
  uint64_t long_decoded = 0;
  uint64_t real_pieces = 0;  // of those, decoded in pieces at the real sizes: no parse took the whole text
};

// Sizes scaled down together from the real ones (kWholeTextBytes 128 KiB, kPieceBytes and
// kListSearchBytes half that, kLongestParseBytes 16 times it), so that messages of a few
// thousand rows reach every way of cutting.
inline constexpr feed::DecodeSizes kScaled{
    .whole_text = 1024, .piece = 512, .list_search = 512, .longest_parse = 16384};

// What is wrong with decoding `m` in pieces, against the whole parse, or nothing.
inline std::optional<std::string> check(const Message& m, Counts& counts) {
  static feed::Decoder whole({.whole_text = SIZE_MAX});
  static feed::Decoder real;
  static feed::Decoder scaled(kScaled);
  const feed::DecodeResult expected = whole.decode(feed::PaddedCopy(m.text));
  ++counts.messages;
  if (std::holds_alternative<feed::WsMessage>(expected)) ++counts.decoded;

  auto compare = [&](feed::Decoder& decoder, const feed::DecodeSizes& sizes) -> std::optional<std::string> {
    const feed::DecodeResult got = decoder.decode(feed::PaddedCopy(m.text));
    const std::string where = " (pieces of " + std::to_string(sizes.piece) + ")";
    const auto* message = std::get_if<feed::WsMessage>(&expected);
    if (&decoder == &real && m.text.size() > sizes.whole_text && !m.damaged && message &&
        !std::holds_alternative<feed::Ping>(*message) && m.list_key < sizes.list_search) {
      ++counts.long_decoded;
      if (decoder.last_parse_bytes() < m.text.size()) ++counts.real_pieces;
    }
    if (decoder.last_parse_bytes() > std::max(sizes.longest_parse, sizes.whole_text))
      return "parsed too much at once" + where;
    const auto* e = std::get_if<feed::DecodeError>(&got);
    const auto* f = std::get_if<feed::DecodeError>(&expected);
    if (e && e->kind.find("cannot be parsed in pieces") != std::string::npos) {
      // Only a text too long to parse whole, with a part too long to parse, or no list to cut.
      const bool part_too_long = m.longest_row + 2 > sizes.longest_parse || m.around_list + 2 > sizes.longest_parse ||
                                 m.list_key == std::string::npos || m.list_key >= sizes.list_search;
      if (m.text.size() <= sizes.longest_parse || (!m.damaged && !part_too_long)) return "cut refused" + where;
      if (&decoder == &scaled) ++counts.cut_refused;
      return std::nullopt;
    }
    if (!e != !f)
      return std::string(e ? "only the whole parse decodes: " + e->reason : "only the pieces decode") + where;
    if (!e) {
      if (std::get<feed::WsMessage>(got) == std::get<feed::WsMessage>(expected)) return std::nullopt;
      return "different messages" + where;
    }
    if (e->reason == f->reason && e->kind == f->kind) return std::nullopt;
    return "reasons differ: " + e->reason + " | " + f->reason + where;
  };
  if (auto problem = compare(real, feed::DecodeSizes{})) return problem;
  return compare(scaled, kScaled);
}

}  // namespace message_gen
