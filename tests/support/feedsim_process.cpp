/*
 * Starts feedsim on loopback, with port 0 unless `--port` was given, then takes its URL and port
 * from the "listening on" line it writes to standard error.
 */
#include "support/feedsim_process.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace support {

FeedsimProcess::FeedsimProcess(std::vector<std::string> args) {
  args.insert(args.end(), {"--host", "127.0.0.1"});
  if (std::find(args.begin(), args.end(), "--port") == args.end()) args.insert(args.end(), {"--port", "0"});
  child_ = std::make_unique<ChildProcess>(FEEDSIM_BINARY, args);
  const auto line = child_->wait_for_stderr("listening on ", std::chrono::seconds(20));
  if (!line) throw std::runtime_error("feedsim did not start: " + child_->stderr_text());
  const size_t at = line->find("listening on ") + 13;
  url_ = line->substr(at, line->find(' ', at) - at);
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

}  // namespace support
