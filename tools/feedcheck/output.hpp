#pragma once
// Where feedcheck's report goes: plain lines, or JSON Lines for programs, with a live
// progress line when a person watches a terminal.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace feedcheck {

// One JSON object, built member by member.
class Json {
 public:
  explicit Json(std::string_view event);
  Json& str(std::string_view key, std::string_view value);
  Json& num(std::string_view key, double value);
  Json& integer(std::string_view key, int64_t value);
  Json& boolean(std::string_view key, bool value);
  Json& raw(std::string_view key, std::string_view json);  // an already formed JSON value
  std::string text() const { return text_ + "}"; }

 private:
  void key(std::string_view k);
  std::string text_;
};

std::string json_string(std::string_view text);

class Output {
 public:
  Output(std::FILE* out, bool json, bool progress);
  // A report line: `tag` and `text` in plain mode, `json` in JSON mode.
  void line(std::string_view tag, std::string_view text, const Json& json);
  // Replaces the live progress line (terminals only).
  void progress(std::string_view text);
  void clear_progress();
  bool json() const { return json_; }
  bool failed() const;  // a write failed (e.g. the reader of a pipe went away)

 private:
  std::FILE* out_;
  bool json_;
  bool live_;
  bool shown_ = false;
};

}  // namespace feedcheck
