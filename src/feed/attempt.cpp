// Beast and Asio's TLS live in this file alone: they are slow to compile. Its co_await
// statements keep to the rule GCC 12's coroutine faults call for (docs/gcc12-co_await.md).
#include "feed/attempt.hpp"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <optional>
#include <span>
#include <sstream>
#include <utility>

#include "feed/feed_resolve.hpp"
#include "feed/tls_report.hpp"
#include "feed/ws_assembler.hpp"
#include "feed/ws_frames.hpp"
#include "feed/ws_masking.hpp"
#include "net/transport.hpp"

namespace feed {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using beast::error_code;

// The opening handshake is Beast's; the frames after it are read by receive() below, in
// large pieces, and cut into messages by a ws::MessageAssembler. So Beast must not read past the
// end of the server's answer: this layer hands it the bytes up to the end of the answer's
// header at most (an answer to an upgrade has no body) and keeps the rest for receive().
template <class Next>
class UpgradeReader {
 public:
  using executor_type = typename Next::executor_type;
  template <class... Args>
  explicit UpgradeReader(Args&&... args) : next_(std::forward<Args>(args)...) {}
  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() { return next_; }
  // What was read and not handed over: the first frames, after a handshake.
  std::string& unread() { return unread_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return asio::async_compose<Token, void(error_code, size_t)>(
        [this, buffers, state = 0](auto& self, error_code ec = {}, size_t n = 0) mutable {
          if (state == 0) {
            state = 1;
            if (!unread_.empty()) return asio::post(next_.get_executor(), std::move(self));
            chunk_.resize(4096);
            return next_.async_read_some(asio::buffer(chunk_), std::move(self));
          }
          if (ec) return self.complete(ec, 0);
          unread_.append(chunk_.data(), std::min(n, chunk_.size()));
          chunk_.clear();
          const size_t copied = asio::buffer_copy(buffers, asio::buffer(unread_.data(), handable()));
          unread_.erase(0, copied);
          header_end_ -= std::min(header_end_, copied);
          scanned_ -= std::min(scanned_, copied);
          self.complete(error_code{}, copied);
        },
        token, next_);
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  // Bytes of unread_ that may be handed over now: none past the end of the header.
  size_t handable() {
    for (; !header_seen_ && scanned_ < unread_.size(); ++scanned_) {
      static constexpr char kEnd[] = "\r\n\r\n";
      const char c = unread_[scanned_];
      matched_ = c == kEnd[matched_] ? matched_ + 1 : c == '\r' ? 1 : 0;
      if (matched_ == 4) {
        header_seen_ = true;
        header_end_ = scanned_ + 1;
      }
    }
    return header_seen_ && header_end_ > 0 ? header_end_ : unread_.size();
  }

  Next next_;
  std::string unread_;
  std::string chunk_;
  size_t scanned_ = 0;     // bytes of unread_ looked at for the end of the header
  size_t header_end_ = 0;  // bytes of unread_ up to the end of the header, once seen
  int matched_ = 0;        // bytes of "\r\n\r\n" matched so far
  bool header_seen_ = false;
};

// Compiled without permessage-deflate: no extension is ever offered.
using Ws = websocket::stream<UpgradeReader<net::Transport>, false>;

// Beast's own teardown waits, without any time limit, for the server to end the TCP
// connection (and for TLS, for its close_notify) once the close frames are exchanged or the
// connection has failed: a server that never does would keep the task there, showing
// connected. Nothing is left to receive at that point, so the socket is closed at once
// (RFC 6455 7.1.1 lets a client close after the Close exchange).
constexpr auto kTeardown = net::Transport::Teardown::kAtOnce;

template <class Handler>
void async_teardown(beast::role_type role, UpgradeReader<net::Transport>& stream, Handler&& handler) {
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

Outcome fail(Step step, std::string error) { return Outcome{step, std::move(error)}; }

std::string address_text(const tcp::endpoint& ep) {
  std::ostringstream out;
  out << ep;
  return out.str();
}

void configure(Ws& ws) {
  // Only the headers RFC 6455 requires go out.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
}

bool prepare_tls(net::Transport::TlsStream& stream, const FeedUrl& url) {
  SSL* ssl = stream.native_handle();
  if (url.host_is_ip) {
    // An IP literal is checked against the certificate's IP addresses; RFC 6066 keeps
    // it out of the server name indication.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str()) != 1) return false;
  } else {
    if (SSL_set_tlsext_host_name(ssl, url.host.c_str()) != 1) return false;
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, url.host.c_str()) != 1) return false;
  }
  return true;
}

// Connects to each address in turn until one accepts, as asio::async_connect does,
// telling each outcome.
asio::awaitable<std::optional<Outcome>> connect_addresses(tcp::socket& socket,
                                                          const std::vector<tcp::endpoint>& endpoints,
                                                          AttemptEvents& events) {
  std::string last_error;
  for (const tcp::endpoint& ep : endpoints) {
    error_code ec;
    socket.close(ec);
    co_await socket.async_connect(ep, asio::redirect_error(asio::use_awaitable, ec));
    const std::string address = address_text(ep);
    events.address_tried(address, ec ? ec.message() : std::string());
    if (!ec) co_return std::nullopt;
    last_error = ec.message();
  }
  error_code ignored;
  socket.close(ignored);
  co_return fail(Step::kConnect,
                 endpoints.size() == 1 ? last_error : "no address accepted the connection (last: " + last_error + ")");
}

// A peer that vanished (a host powered off, NAT or proxy state lost) sends nothing, not
// even a reset: without probes the connection would look open forever. The kernel's
// keep-alive probes are answered by any live peer's TCP stack, so a quiet server is never
// cut, and nothing of this shows at the WebSocket level. The user timeout, the same
// minute, also ends a connection whose own data (a pong, a close frame) stays
// unacknowledged that long, which the probes do not cover; it is set after the connect so
// that connecting keeps the system's time limit. A failure here leaves the socket as it was.
void keep_alive(tcp::socket& socket) {
  const int fd = socket.native_handle();
  const int on = 1;
  const int idle = int(kKeepAliveIdle.count());
  const int interval = int(kKeepAliveInterval.count());
  const int probes = kKeepAliveProbes;
  const auto limit = std::chrono::milliseconds(kKeepAliveIdle + kKeepAliveInterval * probes);
  const unsigned timeout_ms = unsigned(limit.count());
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout_ms, sizeof timeout_ms);
}

UpgradeAnswer answer_of(const websocket::response_type& res) {
  UpgradeAnswer a;
  a.status = res.result_int();
  a.reason = std::string(res.reason());
  for (const auto& field : res) a.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  a.body = res.body().substr(0, 512);
  return a;
}

// RFC 6455 4.1: a client that offered no extension and no subprotocol must fail the
// connection when the answer names one. Beast does not check this.
const char* unoffered_header(const websocket::response_type& res) {
  if (res.count(http::field::sec_websocket_extensions) != 0) return "Sec-WebSocket-Extensions";
  if (res.count(http::field::sec_websocket_protocol) != 0) return "Sec-WebSocket-Protocol";
  return nullptr;
}

std::string describe_upgrade_failure(const websocket::response_type& res, const error_code& ec) {
  if (res.result_int() == 0) return "no HTTP answer to the upgrade request: " + ec.message();
  if (res.result_int() != 101) {
    return "the server answered " + std::to_string(res.result_int()) + " " + std::string(res.reason()) +
           " instead of 101 Switching Protocols";
  }
  return "the 101 answer is not a valid WebSocket upgrade: " + ec.message();
}

std::string describe_read_error(const error_code& ec) {
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated)
    return "the server ended the TCP connection without a closing handshake";
  return ec.message();
}

// Sends a close frame with `code` (none when no fresh masking key can be had), then closes
// the socket at once: nothing more is read after it.
asio::awaitable<void> close_with(net::Transport& stream, uint16_t code) {
  const char code_bytes[2] = {char(code >> 8), char(code & 0xFF)};
  const std::optional<std::string> frame = ws::masked_client_frame(ws::kClose, std::string_view(code_bytes, 2));
  error_code ignored;
  auto on_error = asio::redirect_error(asio::use_awaitable, ignored);
  if (frame) {
    const asio::const_buffer bytes = asio::buffer(*frame);
    co_await asio::async_write(stream, bytes, on_error);
  }
  stream.socket().close(ignored);
}

std::string closed_text(const ws::Event& close) {
  std::string text = "the server closed the connection (code " + std::to_string(close.code);
  if (!close.payload.empty()) text += ", reason \"" + std::string(close.payload.text()) + "\"";
  return text + ")";
}

// Receives until the connection fails or ends; every message, and every control frame's
// payload, is handed over before the next is looked at. The server's pings are answered
// and its close is echoed, as RFC 6455 asks of a client; a frame that breaks the protocol
// fails the connection with the close code for it.
asio::awaitable<Outcome> receive(UpgradeReader<net::Transport>& reader, AttemptEvents& events) {
  net::Transport& stream = reader.next_layer();
  ws::MessageAssembler frames;
  frames.append(reader.unread());
  std::string().swap(reader.unread());
  error_code ec;
  auto on_error = asio::redirect_error(asio::use_awaitable, ec);
  for (;;) {
    const ws::Event event = frames.next();
    std::optional<std::string> pong;  // the answer to a ping
    switch (event.kind) {
      case ws::EventKind::kNeedMore: break;
      case ws::EventKind::kMessage: events.message(event.payload, event.binary); break;
      case ws::EventKind::kPing:
        events.control(Control::kPing, event.payload);
        pong = ws::masked_client_frame(ws::kPong, event.payload.text());
        if (!pong) {
          error_code ignored;
          stream.socket().close(ignored);
          co_return fail(Step::kReceive, ws::kNoMaskingKey);
        }
        break;
      case ws::EventKind::kPong: events.control(Control::kPong, event.payload); break;
      case ws::EventKind::kClose: {
        events.close_code(event.code);
        events.control(Control::kClose, event.payload);
        const uint16_t echo = event.code != 0 ? event.code : ws::kNormal;
        co_await close_with(stream, echo);
        co_return fail(Step::kReceive, closed_text(event));
      }
      case ws::EventKind::kFailure: {
        const uint16_t code = event.code;
        co_await close_with(stream, code);
        co_return fail(Step::kReceive, event.failure);
      }
    }
    // A message's receive buffers are given back before it is applied (a long one's memory
    // with them, and the heap they and the decoder leave).
    const bool gave_back = frames.release();
    if (event.kind == ws::EventKind::kMessage) events.message_done();
    if (gave_back) ::malloc_trim(0);
    if (pong) {
      const asio::const_buffer answer = asio::buffer(*pong);
      co_await asio::async_write(stream, answer, on_error);
      if (ec) co_return fail(Step::kReceive, describe_read_error(ec));
    }
    if (event.kind == ws::EventKind::kNeedMore) {
      const std::span<char> room = frames.room(event.need);
      const asio::mutable_buffer into(room.data(), room.size());
      const size_t n = co_await stream.async_read_some(into, on_error);
      if (ec) co_return fail(Step::kReceive, describe_read_error(ec));
      frames.commit(n);
    }
  }
}

// The attempt after the lookup, the same for both transports.
asio::awaitable<Outcome> connect_and_receive(Ws& ws, const FeedUrl& url, const std::vector<tcp::endpoint>& endpoints,
                                             AttemptEvents& events) {
  configure(ws);
  net::Transport& transport = ws.next_layer().next_layer();
  net::Transport::TlsStream* tls = transport.tls();
  if (tls && !prepare_tls(*tls, url)) co_return fail(Step::kTls, "cannot set the host name to verify");
  std::optional<Outcome> failed = co_await connect_addresses(transport.socket(), endpoints, events);
  if (failed) co_return std::move(*failed);
  keep_alive(transport.socket());

  error_code ec;
  if (tls) {
    co_await tls->async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    const TlsReport report = tls_report(tls->native_handle(), ec ? ec.message() : std::string());
    events.tls_done(report);
    if (ec) {
      co_return fail(Step::kTls, report.verify_error.empty() ? "TLS handshake failed: " + report.error
                                                             : "certificate not accepted: " + report.verify_error);
    }
  }

  websocket::response_type res;
  co_await ws.async_handshake(res, url.host_header, url.target, asio::redirect_error(asio::use_awaitable, ec));
  if (res.result_int() != 0) events.upgrade_answered(answer_of(res));
  if (ec) co_return fail(Step::kUpgrade, describe_upgrade_failure(res, ec));
  if (const char* header = unoffered_header(res)) {
    error_code ignored;
    transport.socket().close(ignored);
    co_return fail(Step::kUpgrade, std::string("the 101 answer carries ") + header +
                                       ", but the client offered no extension and no subprotocol");
  }
  events.opened();
  Outcome ended = co_await receive(ws.next_layer(), events);
  co_return ended;
}

// In the anonymous namespace with the stream types its frame holds (in the feed namespace,
// GCC warns of them once a unity build includes this file in another).
asio::awaitable<Outcome> attempt(const std::string& url_text, AttemptEvents& events) {
  std::string why;
  const std::optional<FeedUrl> url = parse_feed_url(url_text, why);
  if (!url) co_return fail(Step::kUrl, why);
  events.url_accepted(*url);

  const Resolved resolved = co_await resolve_endpoints(url->host, url->port);
  if (resolved.endpoints.empty()) co_return fail(Step::kResolve, url->host + ": " + resolved.error);
  std::vector<std::string> addresses;
  for (const auto& ep : resolved.endpoints) addresses.push_back(address_text(ep));
  events.resolved(addresses);

  auto ex = co_await asio::this_coro::executor;
  if (!url->tls) {
    Ws ws(tcp::socket(ex), kTeardown);
    Outcome outcome = co_await connect_and_receive(ws, *url, resolved.endpoints, events);
    co_return outcome;
  }
  // Made for each attempt, so that a changed trust store is used on the next one.
  ssl::context ctx(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
  error_code ec;
  ctx.set_default_verify_paths(ec);
  if (ec) co_return fail(Step::kTls, "cannot load the system's trusted certificates: " + ec.message());
  ctx.set_verify_mode(ssl::verify_peer);
  Ws ws(tcp::socket(ex), ctx, kTeardown);
  Outcome outcome = co_await connect_and_receive(ws, *url, resolved.endpoints, events);
  co_return outcome;
}

}  // namespace

const char* step_name(Step step) {
  switch (step) {
    case Step::kUrl: return "url";
    case Step::kResolve: return "resolve";
    case Step::kConnect: return "connect";
    case Step::kTls: return "tls";
    case Step::kUpgrade: return "upgrade";
    case Step::kReceive: return "receive";
  }
  return "?";
}

asio::awaitable<Outcome> run_attempt(const std::string& url_text, AttemptEvents& events) {
  return attempt(url_text, events);
}

}  // namespace feed
