#include "list_cuts.hpp"

#include <string_view>

namespace feed::cuts {
namespace {

constexpr bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view text, size_t i) {
  while (i < text.size() && json_space(text[i])) ++i;
  return i;
}

// Follows a text's nesting from its start, so that it can tell whether a place is in the
// message object itself: outside any string and not inside a member's value.
class NestingScan {
 public:
  explicit NestingScan(std::string_view text) : text_(text) {}
  // `at` is not before the place last asked about.
  bool at_message_level(size_t at) {
    for (; i_ < at; ++i_) {
      const char c = text_[i_];
      if (in_string_) {
        if (c == '\\')
          ++i_;
        else if (c == '"')
          in_string_ = false;
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '{' || c == '[') {
        ++depth_;
      } else if (c == '}' || c == ']') {
        --depth_;
      }
    }
    return i_ == at && !in_string_ && depth_ == 1;
  }

 private:
  std::string_view text_;
  size_t i_ = 0;
  int depth_ = 0;
  bool in_string_ = false;
};

}  // namespace

size_t list_start(std::string_view text, size_t search) {
  constexpr std::string_view kKey = "\"symbols\"";
  NestingScan scan(text);
  for (size_t key = text.find(kKey); key != std::string_view::npos && key < search; key = text.find(kKey, key + 1)) {
    if (!scan.at_message_level(key)) continue;
    size_t i = skip_space(text, key + kKey.size());
    if (i >= text.size() || text[i] != ':') continue;
    i = skip_space(text, i + 1);
    if (i < text.size() && text[i] == '[') return i;
  }
  return std::string_view::npos;
}

size_t guess_run_end(std::string_view text, size_t begin, size_t end, size_t piece) {
  if (end - begin <= piece) return end;
  for (size_t at = begin + piece;;) {
    const size_t brace = text.find('}', at);
    if (brace == std::string_view::npos || brace >= end) return end;
    const size_t next = skip_space(text, brace + 1);
    if (next < end && text[next] == ',') return next;
    at = brace + 1;
  }
}

Cut cut_list(std::string_view text, size_t open, size_t piece, size_t longest, ListCuts& out) {
  out.ends.clear();
  size_t begin = open + 1;  // of the current run
  int depth = 0;            // inside the list's elements
  for (size_t i = begin; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':  // a text: to its closing quote, escapes skipped
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
        break;
      case '[':
      case '{': ++depth; break;
      case '}':
        if (depth == 0) return Cut::kNotClosed;
        --depth;
        break;
      case ']':
        if (depth > 0) {
          --depth;
          break;
        }
        if (i - begin > longest) return Cut::kTooLong;
        out.ends.push_back(i);
        out.close = i;
        return Cut::kDone;
      case ',':
        if (depth > 0 || i - begin < piece) break;
        if (i - begin > longest) return Cut::kTooLong;
        out.ends.push_back(i);
        begin = i + 1;
        break;
      default: break;
    }
  }
  return Cut::kNotClosed;
}

}  // namespace feed::cuts
