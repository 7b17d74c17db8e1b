#pragma once
// The WebSocket server: accepts clients on one address and gives each its own
// simulated market (or a replay of a recording), paced by timers, through a bounded send queue.
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "feedsim/replay.hpp"
#include "options.hpp"

namespace feedsim {

class Server {
 public:
  // Binds and listens; on failure returns nothing and sets `error`. With a replay, every
  // client gets it instead of a market.
  static std::unique_ptr<Server> create(boost::asio::io_context& io, const Options& options,
                                        std::shared_ptr<Replay> replay, std::string& error);
  virtual ~Server() = default;
  virtual std::string url() const = 0;     // ws://host:port/path or wss://
  virtual void start() = 0;                // accepts until stop()
  virtual void stop() = 0;                 // closes the listener and every connection
  virtual std::string status() const = 0;  // a replay's live line: where it stands; else empty
};

}  // namespace feedsim
