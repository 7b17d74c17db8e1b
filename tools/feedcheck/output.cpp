/*
 * Writes the report as plain tagged lines, or as one JSON object per line, and keeps a live
 * progress line on a terminal. Json builds its object by appending text, member by member.
 */
#include "output.hpp"

#include <fmt/format.h>

#include <cmath>

#include "common/json_string.hpp"

namespace feedcheck {

// The report's texts come from outside (a server's headers, certificate names, message
// contents): bytes that are not UTF-8 are written as '?', so that every line is valid JSON.
std::string json_string(std::string_view text) { return common::json_words(text); }

Json::Json(std::string_view event) : text_("{\"event\":" + json_string(event)) {}

void Json::key(std::string_view k) { text_ += "," + json_string(k) + ":"; }

Json& Json::str(std::string_view k, std::string_view value) {
  key(k);
  text_ += json_string(value);
  return *this;
}

Json& Json::num(std::string_view k, double value) {
  key(k);
  // NaN and the infinities have no JSON form, so they are written as null.
  text_ += std::isfinite(value) ? fmt::format("{}", value) : "null";
  return *this;
}

Json& Json::integer(std::string_view k, int64_t value) {
  key(k);
  text_ += std::to_string(value);
  return *this;
}

Json& Json::boolean(std::string_view k, bool value) {
  key(k);
  text_ += value ? "true" : "false";
  return *this;
}

Json& Json::raw(std::string_view k, std::string_view json) {
  key(k);
  text_ += json;
  return *this;
}

// The live line is only kept in plain mode, since its escape sequences would break the JSON lines.
Output::Output(std::FILE* out, bool json, bool progress) : out_(out), json_(json), live_(progress && !json) {}

void Output::line(std::string_view tag, std::string_view text, const Json& json) {
  clear_progress();
  if (json_)
    fmt::print(out_, "{}\n", json.text());
  else
    fmt::print(out_, "{:<8} {}\n", tag, text);
  std::fflush(out_);
}

void Output::progress(std::string_view text) {
  if (!live_) return;
  // "\r" goes back to the start of the line and ESC[K erases to its end, so a shorter text leaves
  // nothing of a longer one.
  fmt::print(out_, "\r\x1b[K{}", text);
  std::fflush(out_);
  shown_ = true;
}

void Output::clear_progress() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", out_);
  shown_ = false;
}

// The stream's error flag stays set once raised, so one check reports any earlier failed write.
bool Output::failed() const { return std::ferror(out_) != 0; }

}  // namespace feedcheck
