/*
 * Finds the first place a text breaks strict JSON and says why, in the feed's own words. Walk
 * moves one cursor `i_` forward and keeps a stack `open_` of the containers around it: value()
 * reads one value and, for a non-empty container, pushes it and reads its first element, and run()
 * then calls after_element() until the stack is empty. Any failed check records a SyntaxFault
 * through fail() and returns false, and every caller passes that false up unchanged, so the first
 * fault is the one returned.
 */
#include "feed/json_syntax.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace feed {
namespace {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of the well-formed UTF-8 sequence at `i` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
size_t utf8_length(std::string_view s, size_t i) {
  // Past the end at() gives 0, which is never a continuation byte, so a sequence cut off by the
  // end of the text yields 0 without reading beyond it.
  const auto at = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : uint8_t{0}; };
  const auto tail = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
  const uint8_t b = at(0);
  if (b < 0x80) return 1;
  // C0 and C1 could only start overlong forms; "\xC3\xA9" gives 2.
  if (b >= 0xC2 && b <= 0xDF) return tail(1) ? 2 : 0;
  // For example E0 80 80 gives 0, since 0x80 is below the lower bound 0xA0.
  if (b >= 0xE0 && b <= 0xEF) {
    const uint8_t lo = b == 0xE0 ? 0xA0 : 0x80;  // no overlong form
    const uint8_t hi = b == 0xED ? 0x9F : 0xBF;  // no surrogate
    return at(1) >= lo && at(1) <= hi && tail(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const uint8_t lo = b == 0xF0 ? 0x90 : 0x80;  // no overlong form
    const uint8_t hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return at(1) >= lo && at(1) <= hi && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

// The four digits have already been checked by unicode_escape(); `c | 0x20` lowercases a letter,
// so "00E9" and "00e9" both give 0xE9.
unsigned hex4(std::string_view s, size_t i) {
  unsigned v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const char c = s[i + k];
    v = v * 16 + unsigned(digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

class Walk {
 public:
  Walk(std::string_view text, size_t max_depth) : s_(text), max_depth_(max_depth) {}

  std::optional<SyntaxFault> run() {
    // The mark is tested before whitespace is skipped, so it is always reported at offset 0.
    if (s_.starts_with("\xEF\xBB\xBF")) return fault_at(0, "a byte order mark before the value");
    space();
    if (i_ == s_.size()) return fault_at(i_, "no value");
    if (!value()) return fault_;
    // Each pass closes one container or reads one more element; the loop ends once no container is
    // open.
    for (;;) {
      space();
      if (open_.empty()) break;
      if (!after_element()) return fault_;
    }
    // Only JSON whitespace may follow the value, so "1 2" fails at the "2".
    if (i_ != s_.size()) return fault_at(i_, "more after the value", shown(i_));
    return std::nullopt;
  }

 private:
  bool fail(size_t at, std::string what, std::string found = {}) {
    fault_ = SyntaxFault{at, std::move(what), std::move(found)};
    return false;
  }
  std::optional<SyntaxFault> fault_at(size_t at, std::string what, std::string found = {}) {
    fail(at, std::move(what), std::move(found));
    return fault_;
  }

  // The byte at `at` for a reason: a printable character quoted, a well-formed character
  // beyond ASCII by its code point, anything else by its value.
  std::string shown(size_t at) const {
    // Example: for C2 A0, n is 2, the mask is 0xFF >> 3 = 0x1F, the first byte gives 0x02, and
    // 0x02 << 6 | 0x20 is 0xA0, shown as "U+00A0".
    const auto b = uint8_t(s_[at]);
    char buf[32];
    if (b >= 0x20 && b < 0x7F) {
      std::snprintf(buf, sizeof buf, "'%c'", char(b));
    } else if (const size_t n = utf8_length(s_, at); b >= 0x80 && n > 0) {
      uint32_t cp = b & (0xFF >> (n + 1));
      for (size_t k = 1; k < n; ++k) cp = cp << 6 | (uint8_t(s_[at + k]) & 0x3F);
      std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
    } else {
      std::snprintf(buf, sizeof buf, "byte 0x%02X", unsigned(b));
    }
    return buf;
  }

  void space() {
    while (i_ < s_.size() && json_space(s_[i_])) ++i_;
  }

  // A value at i_; a container is opened and left for after_element() to go on with.
  bool value() {
    if (i_ == s_.size()) return fail(i_, ends_inside());
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      // The depth is checked before the push, so with `max_depth` 0 any array or object fails.
      if (open_.size() == max_depth_) return fail(i_, "nested deeper than " + std::to_string(max_depth_) + " levels");
      open_.push_back(c);
      ++i_;
      space();
      const char close = c == '{' ? '}' : ']';
      // An empty container is closed here because value() would reject its "]" or "}" as a value,
      // and member_name() would reject "}" as a name.
      if (i_ < s_.size() && s_[i_] == close) {
        open_.pop_back();
        ++i_;
        return true;
      }
      return c == '{' ? member_name() : value();
    }
    if (c == '"') return text();
    if (c == '-' || digit(c)) return number();
    // Only the word's bytes are matched: "trueX" passes here and then fails at the "X" in the
    // caller.
    for (const std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(i_, word.size()) == word) {
        i_ += word.size();
        return true;
      }
    }
    if (c >= 'a' && c <= 'z') return fail(i_, "a word that is not true, false or null");
    if (utf8_length(s_, i_) == 0) return fail(i_, "invalid UTF-8", shown(i_));
    return fail(i_, "a character where a value must be", shown(i_));
  }

  // After an element of the innermost open array or object: a comma and the next, or the
  // container's end.
  bool after_element() {
    const bool object = open_.back() == '{';
    const char close = object ? '}' : ']';
    if (i_ == s_.size()) return fail(i_, ends_inside());
    if (s_[i_] == close) {
      open_.pop_back();
      ++i_;
      return true;
    }
    if (s_[i_] != ',') {
      if (utf8_length(s_, i_) == 0) return fail(i_, "invalid UTF-8", shown(i_));
      return fail(i_, std::string("a character where a comma or '") + close + "' must be", shown(i_));
    }
    // A trailing comma is reported at the comma itself, not at the closing bracket after it.
    const size_t comma = i_++;
    space();
    if (i_ < s_.size() && s_[i_] == close) return fail(comma, std::string("a comma before '") + close + "'");
    return object ? member_name() : value();
  }

  // A member's name, its colon and its value.
  bool member_name() {
    if (i_ == s_.size()) return fail(i_, ends_inside());
    if (s_[i_] != '"') {
      if (utf8_length(s_, i_) == 0) return fail(i_, "invalid UTF-8", shown(i_));
      return fail(i_, "a character where a member's name (a text) must be", shown(i_));
    }
    if (!text()) return false;
    space();
    if (i_ == s_.size()) return fail(i_, ends_inside());
    if (s_[i_] != ':') return fail(i_, "a character where a colon must follow a member's name", shown(i_));
    ++i_;
    space();
    return value();
  }

  std::string ends_inside() const {
    if (open_.empty()) return "the text ends where a value must be";
    return open_.back() == '{' ? "the text ends inside an object" : "the text ends inside an array";
  }

  // Entered at the opening quote; on success `i_` is just past the closing one.
  bool text() {
    const size_t start = i_++;
    while (i_ < s_.size()) {
      const auto c = uint8_t(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      // Tab and newline count here too: inside a text they must be escaped.
      if (c < 0x20) return fail(i_, "a control character inside a text (it must be escaped)", shown(i_));
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      const size_t n = utf8_length(s_, i_);
      if (n == 0) return fail(i_, "invalid UTF-8", shown(i_));
      i_ += n;
    }
    return fail(start, "a text that is not closed");
  }

  bool escape() {
    const size_t at = i_;
    // A backslash that is the last byte leaves the text unclosed.
    if (i_ + 1 == s_.size()) return fail(at, "a text that is not closed");
    const char e = s_[i_ + 1];
    if (e != 'u') {
      if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos)
        return fail(at, "an escape that JSON does not have", shown(i_ + 1));
      i_ += 2;
      return true;
    }
    if (!unicode_escape(at)) return fail(at, "\\u without four hex digits");
    const unsigned unit = hex4(s_, at + 2);
    // `i_` moves past the first escape before a pair is looked for, but any surrogate fault still
    // points at the first backslash.
    i_ = at + 6;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(at, "a lone surrogate escape (a low one)");
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    // A high surrogate must be followed at once by a low one.
    if (s_.substr(i_, 2) != "\\u" || !unicode_escape(i_)) return fail(at, "a lone surrogate escape (a high one)");
    const unsigned low = hex4(s_, i_ + 2);
    if (low < 0xDC00 || low > 0xDFFF) return fail(at, "a lone surrogate escape (a high one)");
    i_ += 6;
    return true;
  }

  bool unicode_escape(size_t at) const {
    // Covers the backslash, the "u" and four digits; a shorter rest means no escape.
    if (at + 6 > s_.size()) return false;
    for (size_t k = 2; k < 6; ++k) {
      if (!hex_digit(s_[at + k])) return false;
    }
    return true;
  }

  // A number ends at its first byte that cannot continue it, and that byte is judged by the
  // caller: "1x" fails as more after the value.
  bool number() {
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ == s_.size() || !digit(s_[i_])) return fail(start, "a minus sign without digits");
    // Only a zero followed by a digit is refused, so "0", "0.5" and "-0e1" pass while "01" and
    // "-01" fail.
    if (s_[i_] == '0' && i_ + 1 < s_.size() && digit(s_[i_ + 1])) return fail(start, "a number with a leading zero");
    while (i_ < s_.size() && digit(s_[i_])) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ == s_.size() || !digit(s_[i_])) return fail(start, "a number's fraction without digits");
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ == s_.size() || !digit(s_[i_])) return fail(start, "a number's exponent without digits");
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
    }
    return true;
  }

  // A view only: the text must outlive the walk.
  std::string_view s_;
  size_t max_depth_;
  size_t i_ = 0;
  // Each entry is '{' or '['; its size is the current depth compared with `max_depth_`.
  std::vector<char> open_;  // the arrays and objects open around i_, innermost last
  // Filled by fail(); run() returns it only after a failure.
  SyntaxFault fault_;
};

}  // namespace

// A fresh Walk on each call, so no state carries over between texts.
std::optional<SyntaxFault> find_syntax_fault(std::string_view text, size_t max_depth) {
  Walk walk(text, max_depth);
  return walk.run();
}

}  // namespace feed
