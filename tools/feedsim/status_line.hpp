#pragma once
// feedsim's standard error: log lines, and on a terminal one live line beneath them that
// each log line clears first and the next show() draws again.
#include <string>

namespace feedsim {

class StatusLine {
 public:
  static StatusLine& stderr_line();
  void enable(bool live) { live_ = live; }
  bool live() const { return live_; }
  void print(const std::string& line);  // a log line
  void show(const std::string& text);   // the live line (terminals only)
  void clear();

 private:
  bool live_ = false;
  bool shown_ = false;
};

}  // namespace feedsim
