#pragma once
// Name resolution that never holds up quitting.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <vector>

namespace feed {

struct Resolved {
  std::vector<boost::asio::ip::tcp::endpoint> endpoints;
  std::string error;  // why there are none, in words
};

// The TCP endpoints of `host` (a name or an IP literal) at the numeric `port`, in the
// order the system gives them; none when the name does not resolve. A name is looked up
// on a thread of its own that nothing ever waits for: Asio's resolver would run the
// lookup on an internal thread that the runtime joins when it is destroyed, so a name
// server that never answers would hold up quitting until the lookup timed out.
// Must run on a strand (or a single-threaded executor).
boost::asio::awaitable<Resolved> resolve_endpoints(const std::string& host, const std::string& port);

}  // namespace feed
