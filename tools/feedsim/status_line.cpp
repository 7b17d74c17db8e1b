/*
 * Writes log lines and one redrawable live line to standard error, remembering whether a live line
 * is currently drawn.
 */
#include "status_line.hpp"

#include <cstdio>

namespace feedsim {

StatusLine& StatusLine::stderr_line() {
  static StatusLine line;
  return line;
}

void StatusLine::print(const std::string& line) {
  clear();
  std::fputs((line + "\n").c_str(), stderr);
}

void StatusLine::show(const std::string& text) {
  if (!live_) return;
  // Carriage return then erase-to-end-of-line overwrites the previous live line.
  std::fputs(("\r\x1b[K" + text).c_str(), stderr);
  shown_ = true;
}

void StatusLine::clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  shown_ = false;
}

}  // namespace feedsim
