#pragma once
// feedsim run by a test: started with the given options on a loopback port (an ephemeral
// one unless the options name a port), and ready once it printed its URL.
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace support {

class FeedsimProcess {
 public:
  // Throws std::runtime_error, with feedsim's standard error, when it does not start.
  explicit FeedsimProcess(std::vector<std::string> args);

  const std::string& url() const { return url_; }  // ws://127.0.0.1:port/ws or wss://
  int port() const { return port_; }
  ChildProcess& process() { return *child_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::string url_;
  int port_ = 0;
};

}  // namespace support
