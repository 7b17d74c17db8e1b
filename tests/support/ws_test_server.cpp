/*
 * Runs a Beast WebSocket server for tests on one background thread, over plain TCP or TLS. Its
 * io_context accepts connections, performs the TLS and WebSocket handshakes and sends the
 * configured greeting. It then reads until the client ends, recording each handshake and how and
 * when the connection ended. Records, sessions and counters live under one mutex, and each change
 * notifies a condition variable that the wait_for_* methods block on. The test thread reaches a
 * session only through act, which posts the operation to the io_context and waits for its
 * completion, so every Beast call runs on the server thread.
 */
#include "support/ws_test_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "net/transport.hpp"

namespace support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using beast::error_code;

// Sorts how the read loop stopped: a received close frame, a clean end of stream (a TLS stream cut
// without close_notify counts as one), a reset or broken pipe, or anything else.
ClientEnd classify(const error_code& ec) {
  if (ec == websocket::error::closed) return ClientEnd::CloseFrame;
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated) return ClientEnd::Eof;
  if (ec == asio::error::connection_reset || ec == asio::error::broken_pipe) return ClientEnd::Reset;
  return ClientEnd::OtherError;
}

}  // namespace

// The server's own types are named, not in the anonymous namespace: they are members of
// WsTestServer::Impl and of its coroutines' frames, which GCC warns of (-Wsubobject-linkage)
// once a unity build includes this file in another.
namespace ws_server {

// One completed handshake; end and end_time stay empty until the read loop for that client stops.
struct Record {
  Handshake handshake;
  Clock::time_point handshake_time{};
  std::optional<ClientEnd> end;
  Clock::time_point end_time{};
};

// What the test thread asks of one client's session; runs on the server's thread.
struct Session {
  virtual ~Session() = default;
  using Done = std::function<void(bool)>;
  virtual void send(bool binary, std::shared_ptr<const std::string> data, Done done) = 0;
  virtual void control(bool pong, std::string payload, Done done) = 0;
  virtual void raw(std::shared_ptr<const std::string> bytes, Done done) = 0;
  virtual void close(std::string reason, Done done) = 0;
  virtual void end_tcp(bool reset) = 0;
  virtual std::string sni() = 0;
};

// Over plain TCP or TLS, as one type: Beast's operations compile once. Without
// permessage-deflate, which the client never offers.
struct SessionImpl : Session, std::enable_shared_from_this<SessionImpl> {
  // net::Transport is the next layer in both modes, and false turns off deflate support at compile
  // time.
  websocket::stream<net::Transport, false> ws;
  template <class... Args>
  explicit SessionImpl(Args&&... args) : ws(std::forward<Args>(args)...) {}

  // Every operation captures the session's own shared pointer so it stays alive until its
  // completion runs; the data is captured too because async_write reads from that buffer until
  // then.
  void send(bool binary, std::shared_ptr<const std::string> data, Done done) override {
    ws.binary(binary);
    ws.auto_fragment(false);  // one message, one frame
    ws.async_write(asio::buffer(*data),
                   [data, done, self = this->shared_from_this()](error_code ec, size_t) { done(!ec); });
  }
  void control(bool pong, std::string payload, Done done) override {
    // The ping data lives in a shared pointer captured by the completion, so it outlives the
    // asynchronous write.
    auto p = std::make_shared<websocket::ping_data>(payload.data(), payload.size());
    auto cb = [p, done, self = this->shared_from_this()](error_code ec) { done(!ec); };
    if (pong)
      ws.async_pong(*p, cb);
    else
      ws.async_ping(*p, cb);
  }
  void raw(std::shared_ptr<const std::string> bytes, Done done) override {
    // Writes to the transport beneath the WebSocket layer, so the bytes bypass framing and go out
    // exactly as given.
    asio::async_write(ws.next_layer(), asio::buffer(*bytes),
                      [bytes, done, self = this->shared_from_this()](error_code ec, size_t) { done(!ec); });
  }
  void close(std::string reason, Done done) override {
    ws.async_close(websocket::close_reason(websocket::close_code::normal, reason),
                   [done, self = this->shared_from_this()](error_code ec) { done(!ec); });
  }
  void end_tcp(bool reset) override {
    error_code ignored;
    tcp::socket& socket = ws.next_layer().socket();
    // Linger on with a zero timeout makes close send a TCP reset instead of a normal FIN.
    if (reset) socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }
  std::string sni() override {
    net::Transport::TlsStream* tls = ws.next_layer().tls();
    if (!tls) return {};
    // The host name the client sent in the TLS handshake; empty on plain TCP or when the client
    // sent none.
    const char* name = SSL_get_servername(tls->native_handle(), TLSEXT_NAMETYPE_host_name);
    return name ? name : "";
  }
};

}  // namespace ws_server

struct WsTestServer::Impl : std::enable_shared_from_this<Impl> {
  using Record = ws_server::Record;
  using Session = ws_server::Session;
  using SessionImpl = ws_server::SessionImpl;

  std::optional<ssl::context> tls;  // outlives the sessions destroyed with `io`
  asio::io_context io;
  // The work guard keeps io.run from returning until stop, even before listening starts or while
  // no operation is pending.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  std::thread thread;
  uint16_t port = 0;
  std::string address;
  std::vector<std::pair<std::string, std::string>> response_headers;
  std::vector<std::string> greeting;
  std::string http_answer;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Record> records;                     // one per completed handshake
  std::vector<std::shared_ptr<Session>> sessions;  // same index
  size_t tcp_accepts = 0;
  size_t tls_failures = 0;

  // The change is made under the lock and the notification sent after releasing it, so woken
  // waiters can take the lock at once.
  void notify(const std::function<void()>& f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      // An error once the acceptor is closed ends the loop; any other accept error is skipped and
      // accepting goes on.
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (!acceptor.is_open()) co_return;
        continue;
      }
      notify([&] { ++tcp_accepts; });
      // Each connection gets its own session and coroutine, so clients are served side by side.
      auto s = tls ? std::make_shared<SessionImpl>(std::move(socket), *tls)
                   : std::make_shared<SessionImpl>(std::move(socket));
      asio::co_spawn(io, serve(s), asio::detached);
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<SessionImpl> s) {
    error_code ec;
    if (net::Transport::TlsStream* tls_stream = s->ws.next_layer().tls()) {
      // A failed TLS handshake is only counted; that connection never gets a record.
      co_await tls_stream->async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        notify([&] { ++tls_failures; });
        co_return;
      }
    }
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    // The request is read here instead of by async_accept, so its method, target and headers can
    // be recorded first.
    co_await http::async_read(s->ws.next_layer(), buffer, req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    Handshake hs;
    hs.sni = s->sni();
    hs.method = std::string(req.method_string());
    hs.target = std::string(req.target());
    for (const auto& field : req) hs.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    // With http_answer set, the server replies with those bytes instead of upgrading, then closes
    // the socket whether or not the write worked; no record is made, so clients() does not count
    // it.
    if (!http_answer.empty()) {
      co_await asio::async_write(s->ws.next_layer(), asio::buffer(http_answer),
                                 asio::redirect_error(asio::use_awaitable, ec));
      s->end_tcp(false);
      co_return;
    }
    // The decorator adds the configured headers to the 101 response.
    s->ws.set_option(websocket::stream_base::decorator([this](websocket::response_type& res) {
      for (const auto& [name, value] : response_headers) res.insert(name, value);
    }));
    co_await s->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    s->ws.auto_fragment(false);
    // Greeting messages go out before the record is made, so a test that sees the client counted
    // has also seen every greeting written; a failed write skips the rest, but the record is still
    // made.
    for (const std::string& message : greeting) {
      co_await s->ws.async_write(asio::buffer(message), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    size_t index = 0;
    notify([&] {
      // index is this client's position in both records and sessions; entries are only ever
      // appended, so it stays valid.
      index = records.size();
      records.push_back(Record{std::move(hs), Clock::now(), {}, {}});
      sessions.push_back(s);
    });
    // Keep reading so that control frames are answered and the end is seen.
    for (;;) {
      beast::flat_buffer b;
      // A fresh buffer for each message; the content is thrown away.
      co_await s->ws.async_read(b, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    // ec holds the error that ended the read loop, which classify sorts into the recorded end.
    const ClientEnd end = classify(ec);
    notify([&] {
      records[index].end = end;
      records[index].end_time = Clock::now();
    });
  }

  // Runs `f(session, done)` on the server thread and waits for done(ok).
  bool act(size_t client, const std::function<void(Session&, Session::Done)>& f) {
    // kLatest picks the newest session; with no sessions or an index out of range, act returns
    // false without posting anything.
    std::shared_ptr<Session> s;
    {
      std::lock_guard lock(mutex);
      if (sessions.empty()) return false;
      const size_t i = client == kLatest ? sessions.size() - 1 : client;
      if (i >= sessions.size()) return false;
      s = sessions[i];
    }
    auto result = std::make_shared<std::promise<bool>>();
    auto future = result->get_future();
    // The promise is shared so it stays alive for the completion even after this call has returned
    // on timeout.
    asio::post(io, [s, f, result] { f(*s, [result](bool ok) { result->set_value(ok); }); });
    // After 60 seconds without a completion, act gives up and returns false; the operation may
    // still finish later.
    if (future.wait_for(60s) != std::future_status::ready) return false;
    return future.get();
  }

  // Callers hold the lock; kLatest means the last record.
  size_t index_of(size_t client) const { return client == kLatest ? records.size() - 1 : client; }
};

// Options are copied into Impl before the thread starts, so the server thread reads them without
// the lock.
WsTestServer::WsTestServer(ServerOptions options) : impl_(std::make_shared<Impl>()) {
  auto& im = *impl_;
  im.address = options.address;
  im.response_headers = options.response_headers;
  im.greeting = options.greeting;
  im.http_answer = options.http_answer;
  if (options.tls) {
    im.tls.emplace(ssl::context::tls_server);
    // Any key and signature: which are strong enough is the client's to decide.
    SSL_CTX_set_security_level(im.tls->native_handle(), 0);
    // The chain and key files are loaded now, and a missing or unreadable file throws from the
    // constructor.
    im.tls->use_certificate_chain_file(options.tls->cert_chain);
    im.tls->use_private_key_file(options.tls->key, ssl::context::pem);
  }
  // Port 0 lets the system pick; the bound port is read back before listening, so port() and url()
  // work even when options.listen is false.
  const tcp::endpoint ep(asio::ip::make_address(options.address), 0);
  im.acceptor.open(ep.protocol());
  im.acceptor.set_option(tcp::acceptor::reuse_address(true));
  im.acceptor.bind(ep);
  im.port = im.acceptor.local_endpoint().port();
  // Called before the thread exists, so start_listening takes its direct path.
  if (options.listen) start_listening();
  im.thread = std::thread([&im] { im.io.run(); });
}

// Before the server thread exists, it listens directly. After that, it posts the listen and the
// start of the accept loop to the server thread and waits until they have run, so the acceptor is
// only used from one thread.
void WsTestServer::start_listening() {
  auto im = impl_;
  auto begin = [im] {
    im->acceptor.listen();
    asio::co_spawn(im->io, im->accept_loop(), asio::detached);
  };
  if (!im->thread.joinable()) {
    begin();
    return;
  }
  std::promise<void> done;
  // The posted function uses the local promise by reference, and the wait below keeps it alive
  // until the function has run.
  asio::post(im->io, [&] {
    begin();
    done.set_value();
  });
  done.get_future().wait();
}

WsTestServer::~WsTestServer() {
  // Stopping the context makes run return, so the join can finish; handlers still pending are not
  // run.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Sessions hold shared pointers to themselves through pending handlers; destroying
  // the context releases them.
  std::lock_guard lock(impl_->mutex);
  impl_->sessions.clear();
}

uint16_t WsTestServer::port() const { return impl_->port; }

std::string WsTestServer::url(std::string_view path) const {
  const bool v6 = impl_->address.find(':') != std::string::npos;
  std::string host = v6 ? "[" + impl_->address + "]" : impl_->address;
  return std::string(impl_->tls ? "wss://" : "ws://") + host + ":" + std::to_string(impl_->port) + std::string(path);
}

// Counts completed WebSocket handshakes, not TCP connections; tcp_accepts counts those.
size_t WsTestServer::clients() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.size();
}

// Returns false if the timeout passes before at least n handshakes are recorded.
bool WsTestServer::wait_for_clients(size_t n, Clock::duration timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->records.size() >= n; });
}

// records.at throws std::out_of_range for an unknown client index.
Clock::time_point WsTestServer::handshake_time(size_t client) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.at(impl_->index_of(client)).handshake_time;
}

Handshake WsTestServer::handshake(size_t client) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.at(impl_->index_of(client)).handshake;
}

size_t WsTestServer::tcp_accepts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tcp_accepts;
}

size_t WsTestServer::tls_failures() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tls_failures;
}

bool WsTestServer::wait_for_tls_failures(size_t n, Clock::duration timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->tls_failures >= n; });
}

// The text is copied into a shared string that the asynchronous write keeps alive through its
// completion.
bool WsTestServer::send_text(std::string_view text, size_t client) {
  auto data = std::make_shared<const std::string>(text);
  return impl_->act(client, [data](auto& s, auto done) { s.send(false, data, std::move(done)); });
}

bool WsTestServer::send_binary(std::string_view payload, size_t client) {
  auto data = std::make_shared<const std::string>(payload);
  return impl_->act(client, [data](auto& s, auto done) { s.send(true, data, std::move(done)); });
}

bool WsTestServer::send_ping(std::string_view payload, size_t client) {
  std::string p(payload);
  return impl_->act(client, [p](auto& s, auto done) { s.control(false, p, std::move(done)); });
}

bool WsTestServer::send_pong(std::string_view payload, size_t client) {
  std::string p(payload);
  return impl_->act(client, [p](auto& s, auto done) { s.control(true, p, std::move(done)); });
}

bool WsTestServer::send_raw(std::string_view bytes, size_t client) {
  auto data = std::make_shared<const std::string>(bytes);
  return impl_->act(client, [data](auto& s, auto done) { s.raw(data, std::move(done)); });
}

bool WsTestServer::close(std::string_view reason, size_t client) {
  std::string r(reason);
  return impl_->act(client, [r](auto& s, auto done) { s.close(r, std::move(done)); });
}

// The posted function reports success at once; act's result is ignored, so an unknown client leads
// to nothing.
void WsTestServer::reset(size_t client) {
  impl_->act(client, [](auto& s, const auto& done) {
    s.end_tcp(true);
    done(true);
  });
}

// Same as reset, but the socket closes normally with a FIN.
void WsTestServer::drop(size_t client) {
  impl_->act(client, [](auto& s, const auto& done) {
    s.end_tcp(false);
    done(true);
  });
}

// Returns empty for a client with no record; otherwise the end once it is known, or still empty if
// the timeout passes first.
std::optional<ClientEnd> WsTestServer::wait_for_end(size_t client, Clock::duration timeout) const {
  std::unique_lock lock(impl_->mutex);
  const size_t i = impl_->index_of(client);
  if (i >= impl_->records.size()) return std::nullopt;
  // i is computed once before waiting; records only grow, so the index stays valid while the lock
  // is released.
  impl_->changed.wait_for(lock, timeout, [&] { return impl_->records[i].end.has_value(); });
  return impl_->records[i].end;
}

// Returns a default time point while the client has not ended.
Clock::time_point WsTestServer::end_time(size_t client) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.at(impl_->index_of(client)).end_time;
}

}  // namespace support
