// Beast and Asio's TLS live in this file alone: they are slow to compile.
#include "feed/attempt.hpp"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <openssl/x509v3.h>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

#include "feed/feed_resolve.hpp"
#include "feed/tls_report.hpp"

namespace feed {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using beast::error_code;

// A TCP socket type of our own, so that the closing of a connection can be ours too.
struct FeedSocket : tcp::socket {
  using tcp::socket::socket;
};

// Beast's own teardown waits, without any time limit, for the server to end the TCP
// connection (and for TLS, for its close_notify) once the close frames are exchanged
// or the connection has failed. A server that never does would keep the task there,
// showing connected. We have nothing left to receive at that point, so the socket is
// closed at once (RFC 6455 7.1.1 lets a client close after the Close exchange).
template <class Handler>
void close_now(FeedSocket& socket, Handler&& handler) {
  error_code ignored;
  socket.close(ignored);
  asio::post(socket.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), error_code{}));
}

template <class Handler>
void async_teardown(beast::role_type, FeedSocket& socket, Handler&& handler) {
  close_now(socket, std::forward<Handler>(handler));
}

template <class Handler>
void async_teardown(beast::role_type, ssl::stream<FeedSocket>& stream, Handler&& handler) {
  close_now(stream.next_layer(), std::forward<Handler>(handler));
}

// Compiled without permessage-deflate: no extension is ever offered.
using PlainWs = websocket::stream<FeedSocket, false>;
using TlsWs = websocket::stream<ssl::stream<FeedSocket>, false>;

template <class Ws>
constexpr bool kIsTls = !std::is_same_v<Ws, PlainWs>;

template <class Ws>
FeedSocket& tcp_layer(Ws& ws) {
  if constexpr (kIsTls<Ws>)
    return ws.next_layer().next_layer();
  else
    return ws.next_layer();
}

Outcome fail(Step step, std::string error) { return Outcome{step, std::move(error)}; }

std::string address_text(const tcp::endpoint& ep) {
  std::ostringstream out;
  out << ep;
  return out.str();
}

template <class Ws>
void configure(Ws& ws, AttemptEvents& events) {
  // Only the headers RFC 6455 requires go out.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
  ws.read_message_max(kMaxMessageBytes);
  // The callback runs inside the read, so control frames come in arrival order.
  // A control payload is at most 125 bytes: copied, it gets the padding decoding needs.
  ws.control_callback([&events](websocket::frame_type kind, beast::string_view payload) {
    const PaddedCopy copy(std::string_view(payload.data(), payload.size()));
    const PaddedText text = copy;
    switch (kind) {
      case websocket::frame_type::close: events.control(Control::kClose, text); break;
      case websocket::frame_type::ping: events.control(Control::kPing, text); break;
      case websocket::frame_type::pong: events.control(Control::kPong, text); break;
    }
  });
}

bool prepare_tls(ssl::stream<FeedSocket>& stream, const FeedUrl& url) {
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
asio::awaitable<std::optional<Outcome>> connect_addresses(FeedSocket& socket,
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
  co_return fail(Step::kConnect, endpoints.size() == 1
                                     ? last_error
                                     : "no address accepted the connection (last: " + last_error + ")");
}

// A peer that vanished (a host powered off, NAT or proxy state lost) sends nothing, not
// even a reset: without probes the connection would look open forever. The kernel's
// keep-alive probes are answered by any live peer's TCP stack, so a quiet server is never
// cut, and nothing of this shows at the WebSocket level. The user timeout, the same
// minute, also ends a connection whose own data (a pong, a close frame) stays
// unacknowledged that long, which the probes do not cover; it is set after the connect so
// that connecting keeps the system's time limit. A failure here leaves the socket as it was.
void keep_alive(FeedSocket& socket) {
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
  for (const auto& field : res)
    a.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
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

std::string describe_end(const error_code& ec, const websocket::close_reason& reason) {
  if (ec == websocket::error::closed) {
    std::string out = "the server closed the connection (code " + std::to_string(reason.code);
    if (!reason.reason.empty()) out += ", reason \"" + std::string(reason.reason.c_str()) + "\"";
    return out + ")";
  }
  if (ec == websocket::error::message_too_big)
    return "a message exceeded the " + std::to_string(kMaxMessageBytes >> 20) + " MiB limit";
  if (ec == websocket::error::bad_frame_payload) return "a text message was not valid UTF-8";
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated)
    return "the server ended the TCP connection without a closing handshake";
  if (ec == websocket::condition::protocol_violation) return "WebSocket protocol violation: " + ec.message();
  return ec.message();
}

// Receives until the connection fails or ends; every message is handed over before
// the next read starts.
template <class Ws>
asio::awaitable<Outcome> receive(Ws& ws, AttemptEvents& events) {
  beast::flat_buffer buffer;
  for (;;) {
    error_code ec;
    co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(Step::kReceive, describe_end(ec, ws.reason()));
    // Room after the text lets the decoder parse it in place instead of copying it.
    buffer.prepare(kDecodePadding);
    const auto data = buffer.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    events.message(PaddedText::promised(text), ws.got_binary());
    buffer.consume(buffer.size());
    if (buffer.capacity() > kKeptTextBytes + kDecodePadding) {
      // The decoder has given back its buffers for this text, and what the message
      // brought is applied: the memory freed may sit inside the heap, so hand it back.
      buffer.shrink_to_fit();
      ::malloc_trim(0);
    }
  }
}

// The attempt after the lookup, the same for both transports.
template <class Ws>
asio::awaitable<Outcome> connect_and_receive(Ws& ws, const FeedUrl& url,
                                             const std::vector<tcp::endpoint>& endpoints,
                                             AttemptEvents& events) {
  configure(ws, events);
  if constexpr (kIsTls<Ws>) {
    if (!prepare_tls(ws.next_layer(), url)) co_return fail(Step::kTls, "cannot set the host name to verify");
  }
  std::optional<Outcome> failed = co_await connect_addresses(tcp_layer(ws), endpoints, events);
  if (failed) co_return std::move(*failed);
  keep_alive(tcp_layer(ws));

  error_code ec;
  if constexpr (kIsTls<Ws>) {
    co_await ws.next_layer().async_handshake(ssl::stream_base::client,
                                             asio::redirect_error(asio::use_awaitable, ec));
    const TlsReport report = tls_report(ws.next_layer().native_handle(), ec ? ec.message() : std::string());
    events.tls_done(report);
    if (ec) {
      co_return fail(Step::kTls, report.verify_error.empty()
                                     ? "TLS handshake failed: " + report.error
                                     : "certificate not accepted: " + report.verify_error);
    }
  }

  websocket::response_type res;
  co_await ws.async_handshake(res, url.host_header, url.target, asio::redirect_error(asio::use_awaitable, ec));
  if (res.result_int() != 0) events.upgrade_answered(answer_of(res));
  if (ec) co_return fail(Step::kUpgrade, describe_upgrade_failure(res, ec));
  if (const char* header = unoffered_header(res)) {
    error_code ignored;
    tcp_layer(ws).close(ignored);
    co_return fail(Step::kUpgrade, std::string("the 101 answer carries ") + header +
                                       ", but the client offered no extension and no subprotocol");
  }
  events.opened();
  Outcome ended = co_await receive(ws, events);
  co_return ended;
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
    PlainWs ws(ex);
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
  TlsWs ws(ex, ctx);
  Outcome outcome = co_await connect_and_receive(ws, *url, resolved.endpoints, events);
  co_return outcome;
}

}  // namespace feed
