#pragma once
// One connection attempt to the feed, and the connection while it lasts: the URL, the
// lookup, the address-by-address connect, TLS, the WebSocket handshake and the receive
// loop. What happens is told to an AttemptEvents as it goes; how the attempt ended is a
// value. The feed task and feedcheck run the same attempt with their own events.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feed/decode.hpp"
#include "feed/feed_url.hpp"
#include "feed/tls_report.hpp"

namespace feed {

// The largest message the connection accepts (a longer one is an error on the connection)
// is the decoder's own limit, kMaxMessageBytes, so that everything received can be decoded.

// TCP keep-alive on the feed's socket: a peer that has vanished is noticed within about
// idle + interval * probes (a minute) of the last thing it sent.
inline constexpr std::chrono::seconds kKeepAliveIdle{30};
inline constexpr std::chrono::seconds kKeepAliveInterval{10};
inline constexpr int kKeepAliveProbes = 3;

// Where an attempt ended.
enum class Step {
  kUrl,      // the URL was refused
  kResolve,  // the host name did not resolve
  kConnect,  // no address accepted the TCP connection
  kTls,      // TLS set-up or handshake, certificate verification included
  kUpgrade,  // the HTTP upgrade to WebSocket was not a valid 101 answer
  kReceive,  // the connection was open and then ended
};

const char* step_name(Step step);

struct Outcome {
  Step step = Step::kUrl;
  std::string error;  // what went wrong, in words
};

// The server's answer to the upgrade request.
struct UpgradeAnswer {
  unsigned status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;                                          // the start of it, if any
};

enum class Control { kPing, kPong, kClose };

// Called on the attempt's strand, in the order things happen; each default does nothing.
class AttemptEvents {
 public:
  virtual ~AttemptEvents() = default;
  virtual void url_accepted(const FeedUrl&) {}
  virtual void resolved(const std::vector<std::string>& addresses) { (void)addresses; }
  // One call per address tried; `error` is empty when the connection was made.
  virtual void address_tried(const std::string& address, const std::string& error) {
    (void)address;
    (void)error;
  }
  virtual void tls_done(const TlsReport&) {}
  virtual void upgrade_answered(const UpgradeAnswer&) {}
  // The handshake passed: the connection is open until the attempt returns.
  virtual void opened() {}
  // A whole message, text or binary (text messages were checked as UTF-8, binary ones
  // were not).
  virtual void message(PaddedText payload, bool binary) {
    (void)payload;
    (void)binary;
  }
  // After message(), once its text is given back (a long message's receive buffers are
  // then freed): work that no longer needs the text is best done here.
  virtual void message_done() {}
  // A control frame's payload, at its place among the messages. A close payload is its
  // reason text, checked as UTF-8; ping and pong payloads are unchecked.
  virtual void control(Control kind, PaddedText payload) {
    (void)kind;
    (void)payload;
  }
  // The code of the server's close frame (0 when it had none), just before its control().
  virtual void close_code(uint16_t code) { (void)code; }
};

// Makes one attempt and keeps the connection until it ends. Must run on a strand (or a
// single-threaded executor). May throw std::bad_alloc (e.g. for a huge message).
boost::asio::awaitable<Outcome> run_attempt(const std::string& url, AttemptEvents& events);

}  // namespace feed
