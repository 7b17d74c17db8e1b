#pragma once
// What tickerdeck would make of each item a connection hands over: dropped (and why),
// or taken, with warnings for what a server author most likely did not mean.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "feed/attempt.hpp"
#include "feed/payload.hpp"

namespace feedcheck {

enum class Severity { kRejected, kWarning, kNote };

struct Finding {
  Severity severity;
  std::string kind;  // the same for every finding of its sort, to count by
  std::string text;  // this finding, for a line
};

struct ItemReport {
  std::string type;  // "snapshot", "update", "afterhours" or "ping"; empty when not a message
  size_t rows = 0;
  std::vector<Finding> findings;
};

// A message this share of tickerdeck's size limit or longer is warned of.
inline constexpr double kNearLimitShare = 0.8;

class MessageReview {
 public:
  // A new connection: nothing seen on it yet.
  void opened() { snapshot_seen_ = false; }
  // Payloads are read by the program's own rules (feed/payload.hpp).
  ItemReport message(feed::PaddedText payload, bool binary);
  ItemReport control(feed::Control kind, feed::PaddedText payload);

 private:
  // A payload that became a message; `carrier` names the control frame that carried it.
  ItemReport described(const feed::WsMessage& msg, const char* carrier);
  feed::Decoder decoder_;
  bool snapshot_seen_ = false;
};

// `text` with control characters, invalid UTF-8 and backslashes escaped, cut after
// about `max` bytes: safe to print on a terminal.
std::string printable(std::string_view text, size_t max = 80);

// Unicode code points in valid UTF-8 text.
size_t code_points(std::string_view text);
bool has_control_characters(std::string_view text);

}  // namespace feedcheck
