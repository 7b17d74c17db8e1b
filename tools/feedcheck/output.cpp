#include "output.hpp"

#include <fmt/format.h>

#include <cmath>

namespace feedcheck {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04x}", c);
        else
          out.push_back(ch);
    }
  }
  return out + "\"";
}

Json::Json(std::string_view event) : text_("{\"event\":" + json_string(event)) {}

void Json::key(std::string_view k) { text_ += "," + json_string(k) + ":"; }

Json& Json::str(std::string_view k, std::string_view value) {
  key(k);
  text_ += json_string(value);
  return *this;
}

Json& Json::num(std::string_view k, double value) {
  key(k);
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
  fmt::print(out_, "\r\x1b[K{}", text);
  std::fflush(out_);
  shown_ = true;
}

void Output::clear_progress() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", out_);
  shown_ = false;
}

bool Output::failed() const { return std::ferror(out_) != 0; }

}  // namespace feedcheck
