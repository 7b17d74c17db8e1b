#include "server.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>

#include "asio/transport.hpp"
#include "market.hpp"
#include "replay.hpp"
#include "status_line.hpp"

namespace feedsim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;
using asio::redirect_error;
using asio::use_awaitable;

constexpr const char* kServerName = "feedsim/0.1.0";

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// A periodic event; period zero means never.
struct Tick {
  Clock::duration period{};
  Clock::time_point next = Clock::time_point::max();
  Tick(double every_s, Clock::time_point start) {
    if (every_s > 0) {
      period = std::max(seconds(every_s), Clock::duration(1));
      next = start + period;
    }
  }
  bool due(Clock::time_point now) {
    if (now < next) return false;
    next += period;
    if (next <= now - std::chrono::seconds(1)) next = now + period;  // no bursts after a stall
    return true;
  }
};

// What the writer sends next: a message, a control frame, or the end of the TCP connection
// (a replay of a recording whose server ended it so).
enum class Frame { kText, kBinary, kPing, kPong, kClose, kTcpClose, kTcpReset };

struct Outgoing {
  std::shared_ptr<const std::string> data;
  Frame frame = Frame::kText;
  bool one_frame = false;        // not split into 64 KiB frames
  std::optional<uint16_t> code;  // kClose: the code, none for an empty close frame
};

// A replay's catch-up (and --speed 0) is queued while less than this waits for the client.
constexpr size_t kReplayQueue = size_t{1} << 20;

class ServerImpl;

// One client connection after its opening handshake: its own market, timers that
// produce messages, a queue with a byte bound, a writer and a reader.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ServerImpl& server, const asio::any_io_executor& ex, std::string peer);
  virtual ~Session() = default;  // must not touch the server: it may be gone

  void end(const std::string& why, bool reset = false);
  bool ended() const { return ended_; }
  // Where its replay stands, when it replays: into the recording, the share done, the pass.
  struct ReplayState {
    int64_t position_us = 0;
    double share = 0;
    uint64_t pass = 0;
  };
  std::optional<ReplayState> replay_state() const { return replay_state_; }

 protected:
  asio::awaitable<void> run();
  virtual asio::awaitable<error_code> write(const Outgoing& m) = 0;
  virtual asio::awaitable<error_code> read() = 0;
  virtual void close_tcp(bool reset) = 0;

  ServerImpl& server_;
  const Options& opts_;
  std::string peer_;
  Clock::time_point opened_at_{};  // when the opening handshake was done

 private:
  asio::awaitable<void> producer();
  asio::awaitable<void> replay_producer();
  asio::awaitable<void> writer(std::shared_ptr<Session> self);
  asio::awaitable<void> reader(std::shared_ptr<Session> self);
  void push(std::string text, bool binary = false);
  void push(std::shared_ptr<const std::string> data, bool binary = false, bool one_frame = false);
  void push(Outgoing m);
  // The faults of the options, at their times; true when the connection was ended.
  struct Faults;
  bool faults_due(Faults& f, Clock::time_point now, Market& market);

  asio::steady_timer timer_;  // the producer's next event
  asio::steady_timer wake_;   // the writer's "queue not empty"
  std::deque<Outgoing> queue_;
  size_t queued_ = 0;
  bool ended_ = false;
  bool waiting_room_ = false;  // the producer waits for the queue to shrink below kReplayQueue
  std::optional<Market> market_;
  std::optional<ReplayState> replay_state_;
};

class ServerImpl final : public Server {
 public:
  ServerImpl(asio::io_context& io, const Options& o, std::shared_ptr<const Replay> replay)
      : io_(io), opts_(o), replay_(std::move(replay)), acceptor_(io) {}

  bool open(std::string& error) {
    try {
      if (!opts_.tls_cert.empty()) {
        tls_.emplace(ssl::context::tls_server);
        SSL_CTX_set_min_proto_version(tls_->native_handle(), TLS1_2_VERSION);
        tls_->use_certificate_chain_file(opts_.tls_cert);
        tls_->use_private_key_file(opts_.tls_key, ssl::context::pem);
      }
      const tcp::endpoint ep(asio::ip::make_address(opts_.host), opts_.port);
      acceptor_.open(ep.protocol());
      acceptor_.set_option(tcp::acceptor::reuse_address(true));
      acceptor_.bind(ep);
      acceptor_.listen();
      bound_ = acceptor_.local_endpoint();
    } catch (const std::exception& e) {
      error = fmt::format("cannot listen on {}:{}: {}", opts_.host, opts_.port, e.what());
      return false;
    }
    return true;
  }

  std::string url() const override {
    const auto addr = bound_.address();
    const std::string host = addr.is_v6() ? "[" + addr.to_string() + "]" : addr.to_string();
    return fmt::format("{}://{}:{}{}", tls_ ? "wss" : "ws", host, bound_.port(), opts_.path);
  }

  void start() override { asio::co_spawn(io_, accept_loop(), asio::detached); }

  void stop() override {
    error_code ignored;
    acceptor_.close(ignored);
    auto sessions = sessions_;
    for (auto& w : sessions)
      if (auto s = w.lock()) s->end("server stopping");
  }

  const Options& options() const { return opts_; }
  const std::shared_ptr<const Replay>& replay() const { return replay_; }

  std::string status() const override {
    if (!replay_) return {};
    std::optional<Session::ReplayState> furthest;
    size_t clients = 0;
    for (const auto& w : sessions_) {
      const auto s = w.lock();
      if (!s || s->ended()) continue;
      ++clients;
      const auto state = s->replay_state();
      if (state && (!furthest || state->pass > furthest->pass ||
                    (state->pass == furthest->pass && state->position_us > furthest->position_us)))
        furthest = state;
    }
    if (!furthest) return fmt::format("replay: {} clients, none replaying", clients);
    return fmt::format("replay at {} ({:.0f}% done{}) | {} client{}", replay_->clock(furthest->position_us),
                       100 * furthest->share, furthest->pass > 1 ? fmt::format(", pass {}", furthest->pass) : "",
                       clients, clients == 1 ? "" : "s");
  }
  void add(const std::shared_ptr<Session>& s) { sessions_.push_back(s); }
  void remove(const Session* s) {
    sessions_.remove_if([s](const std::weak_ptr<Session>& w) {
      auto p = w.lock();
      return !p || p.get() == s;
    });
  }
  size_t next_drop() { return drops_++; }

  std::shared_ptr<const std::string> oversized() {
    if (!oversized_)
      oversized_ = std::make_shared<const std::string>(Market::oversized(opts_.oversize_bytes, opts_.oversize_shape));
    return oversized_;
  }

  template <class... Args>
  void log(fmt::format_string<Args...> f, Args&&... args) {
    if (opts_.quiet) return;
    StatusLine::stderr_line().print("feedsim: " + fmt::format(f, std::forward<Args>(args)...));
  }

 private:
  asio::awaitable<void> accept_loop();

  asio::io_context& io_;
  Options opts_;
  std::shared_ptr<const Replay> replay_;
  std::optional<ssl::context> tls_;
  tcp::acceptor acceptor_;
  tcp::endpoint bound_;
  std::list<std::weak_ptr<Session>> sessions_;
  std::shared_ptr<const std::string> oversized_;
  size_t drops_ = 0;
};

Session::Session(ServerImpl& server, const asio::any_io_executor& ex, std::string peer)
    : server_(server), opts_(server.options()), peer_(std::move(peer)), timer_(ex), wake_(ex) {}

void Session::end(const std::string& why, bool reset) {
  if (ended_) return;
  ended_ = true;
  server_.log("{} {}", peer_, why);
  timer_.cancel();
  wake_.cancel();
  close_tcp(reset);
  server_.remove(this);
}

void Session::push(std::string text, bool binary) {
  push(std::make_shared<const std::string>(std::move(text)), binary);
}

void Session::push(std::shared_ptr<const std::string> data, bool binary, bool one_frame) {
  Outgoing m;
  m.data = std::move(data);
  m.frame = binary ? Frame::kBinary : Frame::kText;
  m.one_frame = one_frame;
  push(std::move(m));
}

void Session::push(Outgoing m) {
  if (ended_) return;
  // One message always goes, however large; beyond that the queue is bounded.
  if (!queue_.empty() && queued_ + m.data->size() > opts_.max_queue) {
    end(fmt::format("dropped: too slow ({} bytes waiting)", queued_));
    return;
  }
  queued_ += m.data->size();
  queue_.push_back(std::move(m));
  wake_.cancel();
}

asio::awaitable<void> Session::run() {
  auto self = shared_from_this();
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, writer(self), asio::detached);
  asio::co_spawn(ex, reader(self), asio::detached);
  co_await producer();
}

struct Session::Faults {
  Tick garbage, oversize, drop;
  explicit Faults(const Options& o, Clock::time_point start)
      : garbage(o.garbage_every, start), oversize(o.oversize_every, start), drop(o.drop_every, start) {}
  Clock::time_point next() const { return std::min({garbage.next, oversize.next, drop.next}); }
};

bool Session::faults_due(Faults& f, Clock::time_point now, Market& market) {
  if (f.drop.due(now)) {
    const bool reset = server_.next_drop() % 2 == 1;
    end(reset ? "dropped on purpose (reset)" : "dropped on purpose (TCP close)", reset);
    return true;
  }
  if (f.garbage.due(now)) {
    bool binary = false;
    std::string text = market.garbage(binary);
    push(std::move(text), binary);
  }
  // In one frame, so that a client can refuse it from the frame header alone.
  if (f.oversize.due(now)) push(server_.oversized(), false, true);
  return false;
}

asio::awaitable<void> Session::producer() {
  if (server_.replay()) {
    co_await replay_producer();
    co_return;
  }
  market_.emplace(opts_.seed, opts_.symbols, opts_.afterhours);
  Market& market = *market_;
  push(market.snapshot());
  push(market.afterhours());

  const auto start = Clock::now();
  Tick updates(opts_.rate > 0 ? 1.0 / opts_.rate : 0.0, start);
  Tick pings(opts_.ping_interval, start);
  Tick snapshots(opts_.snapshot_interval, start);
  Faults faults(opts_, start);

  while (!ended_) {
    const auto due = std::min({updates.next, pings.next, snapshots.next, faults.next()});
    timer_.expires_at(due);
    error_code ec;
    co_await timer_.async_wait(redirect_error(use_awaitable, ec));
    if (ended_) break;
    const auto now = Clock::now();
    if (snapshots.due(now)) {
      push(market.snapshot());
      push(market.afterhours());
    }
    for (int n = 0; n < 1000 && !ended_ && updates.due(now); ++n) push(market.update(opts_.batch));
    if (pings.due(now)) push(Market::ping());
    if (faults_due(faults, now, market)) break;
  }
}

// The recording, pass after pass while --loop asks for it, with the faults on top.
asio::awaitable<void> Session::replay_producer() {
  const auto opened = opened_at_;  // the first pass's time starts with the connection
  const auto ex = co_await asio::this_coro::executor;
  const std::shared_ptr<const Replay> replay = server_.replay();
  const ReplayOptions& ro = replay->options();
  Market market(opts_.seed, 2, 0);  // only for the garbage fault's rows
  Faults faults(opts_, Clock::now());
  std::unique_ptr<ReplayPass> pass;
  std::optional<ReplayPass::Step> step;
  Clock::time_point zero{};  // when the pass's real time starts: after its catch-up
  bool caught_up = false;
  Clock::time_point began = Clock::now();
  uint64_t passes = 0;
  bool holding = false;  // the replay is over; the connection stays

  auto start_pass = [&]() -> bool {
    std::string error;
    began = passes == 0 ? opened : Clock::now();  // before the file is opened
    pass = ReplayPass::start(replay, error);
    if (!pass) {
      server_.log("{} replay stopped: {}", peer_, error);
      return false;
    }
    ++passes;
    caught_up = false;
    replay_state_ = ReplayState{replay->from_us(), 0, passes};
    if (passes > 1) server_.log("{} replay starts over (pass {})", peer_, passes);
    return true;
  };
  // What to do once a pass is over; false: the producer is done.
  auto pass_over = [&]() -> bool {
    using End = ReplayPass::End;
    const std::string where = replay->clock(pass->position_us());
    switch (pass->end()) {
      case End::kDamaged: server_.log("{} replay stopped at {}: {}", peer_, where, pass->problem()); return false;
      case End::kCutShort:
        server_.log("{} replay reached the end of the recording at {}: {}", peer_, where, pass->problem());
        break;
      case End::kTo: server_.log("{} replay reached --to ({})", peer_, replay->clock(*replay->to_us())); break;
      case End::kRecording: {
        const recording::Record& e = pass->end_record();
        server_.log("{} replay reached the end of the recording at {}: {} ({})", peer_, where,
                    recording::end_name(e.how), e.error);
        if (e.how == recording::EndHow::kClose) return false;  // its close frame was sent
        if (e.how == recording::EndHow::kEof || e.how == recording::EndHow::kReset) {
          Outgoing m;
          m.data = std::make_shared<const std::string>();
          m.frame = e.how == recording::EndHow::kEof ? Frame::kTcpClose : Frame::kTcpReset;
          push(std::move(m));
          return false;
        }
        break;
      }
    }
    if (ro.loop) return start_pass();
    server_.log("{} replay over: the connection is held until the client leaves", peer_);
    return false;
  };

  if (!start_pass()) co_return;
  while (!ended_) {
    // The next record, and when it is due: at once for the catch-up (and --speed 0) while the
    // queue has room, else at its time.
    if (!step && !holding) {
      step = pass->next();
      if (step && replay_state_) {
        replay_state_->position_us = pass->position_us();
        replay_state_->share = pass->share();
      }
      if (!step) {
        if (!pass_over()) holding = true;
        if (ended_) break;
        continue;
      }
    }
    if (holding && faults.next() == Clock::time_point::max()) break;  // nothing more will be sent
    const bool paced = step && !step->catch_up && ro.speed > 0;
    if (step && !step->catch_up && !caught_up) {
      // Real time starts with the pass, or once its catch-up is queued.
      caught_up = true;
      zero = pass->catch_up_records() > 0 ? Clock::now() : began;
      if (pass->catch_up_records() > 0)
        server_.log("{} replay caught up to {} ({} messages in {:.2f} s)", peer_, replay->clock(replay->from_us()),
                    pass->catch_up_records(), std::chrono::duration<double>(zero - began).count());
    }
    const bool room = queued_ < kReplayQueue;
    Clock::time_point due = Clock::time_point::max();
    if (step) due = paced ? zero + std::chrono::microseconds(step->at_us) : (room ? Clock::time_point::min() : due);
    const auto now = Clock::now();
    if (step && due <= now && (paced || room)) {
      Outgoing m;
      recording::Record& r = step->record;
      m.data = std::make_shared<const std::string>(std::move(r.data));
      switch (r.kind) {
        case recording::Kind::kBinary: m.frame = Frame::kBinary; break;
        case recording::Kind::kPing: m.frame = Frame::kPing; break;
        case recording::Kind::kPong: m.frame = Frame::kPong; break;
        case recording::Kind::kClose: m.frame = Frame::kClose, m.code = r.code; break;
        default: m.frame = Frame::kText; break;
      }
      step.reset();
      push(std::move(m));
      // The writer sends it before the next record is read.
      if (paced) co_await asio::post(ex, use_awaitable);
      if (faults.next() > now) continue;  // straight on to the next record
    }
    const auto wake = std::min(due, faults.next());
    if (wake > now) {
      waiting_room_ = step && !paced && !room;
      timer_.expires_at(wake);
      error_code ec;
      co_await timer_.async_wait(redirect_error(use_awaitable, ec));
      waiting_room_ = false;
      if (ended_) break;
    }
    if (faults_due(faults, Clock::now(), market)) break;
  }
}

asio::awaitable<void> Session::writer(std::shared_ptr<Session> /*keeps the session alive*/) {
  for (;;) {
    while (queue_.empty() && !ended_) {
      wake_.expires_at(Clock::time_point::max());
      error_code ec;
      co_await wake_.async_wait(redirect_error(use_awaitable, ec));
    }
    if (ended_) co_return;
    const Outgoing m = queue_.front();
    if (m.frame == Frame::kTcpClose || m.frame == Frame::kTcpReset) {
      const bool reset = m.frame == Frame::kTcpReset;
      end(reset ? "replay: reset the connection, as the recording's server did"
                : "replay: closed the TCP connection, as the recording's server did",
          reset);
      co_return;
    }
    const error_code ec = co_await write(m);
    if (ec) {
      end("write failed: " + ec.message());
      co_return;
    }
    queue_.pop_front();
    queued_ -= m.data->size();
    if (m.frame == Frame::kClose) {
      end("replay: closed the connection with the recording's close frame");
      co_return;
    }
    if (waiting_room_ && queued_ < kReplayQueue) timer_.cancel();
  }
}

asio::awaitable<void> Session::reader(std::shared_ptr<Session> /*keeps the session alive*/) {
  const error_code ec = co_await read();
  if (ec == websocket::error::closed)
    end("closed by the client");
  else
    end("disconnected: " + ec.message());
}

class WsSession final : public Session {
 public:
  template <class... Args>
  WsSession(ServerImpl& server, std::string peer, tcp::socket socket, Args&... args)
      : Session(server, socket.get_executor(), std::move(peer)),
        ws_(std::move(socket), args...),
        deadline_(ws_.get_executor()) {}

  asio::awaitable<void> serve() {
    auto self = shared_from_this();
    server_.add(self);
    start_deadline(std::chrono::seconds(10));  // for the TLS and HTTP handshakes
    error_code ec;
    if (auto* tls = ws_.next_layer().tls()) {
      co_await tls->async_handshake(ssl::stream_base::server, redirect_error(use_awaitable, ec));
      if (ec) {
        end("TLS handshake failed: " + deadline_error(ec).message());
        co_return;
      }
    }
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(16 * 1024);
    co_await http::async_read(ws_.next_layer(), buffer, parser, redirect_error(use_awaitable, ec));
    if (ec) {
      end("bad request: " + deadline_error(ec).message());
      co_return;
    }
    auto req = parser.release();
    const std::string_view target = req.target();
    const std::string_view path = target.substr(0, target.find('?'));
    if (path != opts_.path) {
      co_await respond(req, http::status::not_found, "not found; the feed is at " + opts_.path + "\n");
      end(fmt::format("refused: no feed at {}", path));
      co_return;
    }
    if (!websocket::is_upgrade(req)) {
      co_await respond(req, http::status::upgrade_required, "this is a WebSocket feed\n");
      end("refused: not a WebSocket upgrade");
      co_return;
    }
    in_handshake_ = false;
    deadline_.cancel();
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    if (server_.replay()) {
      // A replay sends what was recorded and nothing else: no pings of the WebSocket layer's
      // own (a client silent for half the idle time would get one), and so no idle timeout.
      timeouts.keep_alive_pings = false;
      timeouts.idle_timeout = websocket::stream_base::none();
    }
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, kServerName); }));
    ws_.read_message_max(size_t{64} * 1024);    // clients have nothing to say
    ws_.write_buffer_bytes(size_t{64} * 1024);  // large messages go out in 64 KiB frames
    co_await ws_.async_accept(req, redirect_error(use_awaitable, ec));
    if (ec) {
      end("handshake failed: " + ec.message());
      co_return;
    }
    opened_at_ = Clock::now();
    server_.log("{} connected", peer_);
    co_await run();
  }

 private:
  asio::awaitable<void> respond(const http::request<http::empty_body>& req, http::status status, std::string body) {
    http::response<http::string_body> res{status, req.version(), std::move(body)};
    res.set(http::field::server, kServerName);
    res.set(http::field::content_type, "text/plain");
    if (status == http::status::upgrade_required) {
      res.set(http::field::upgrade, "websocket");
      res.set(http::field::connection, "Upgrade");
    }
    res.keep_alive(false);
    res.prepare_payload();
    error_code ec;
    co_await http::async_write(ws_.next_layer(), res, redirect_error(use_awaitable, ec));
  }

  asio::awaitable<error_code> write(const Outgoing& m) override {
    error_code ec;
    switch (m.frame) {
      case Frame::kText:
      case Frame::kBinary: {
        ws_.binary(m.frame == Frame::kBinary);
        ws_.auto_fragment(!m.one_frame);
        const asio::const_buffer bytes = asio::buffer(*m.data);
        co_await ws_.async_write(bytes, redirect_error(use_awaitable, ec));
        break;
      }
      case Frame::kPing:
      case Frame::kPong: {
        const websocket::ping_data payload(m.data->data(),
                                           std::min<size_t>(m.data->size(), websocket::ping_data::static_capacity));
        if (m.frame == Frame::kPing)
          co_await ws_.async_ping(payload, redirect_error(use_awaitable, ec));
        else
          co_await ws_.async_pong(payload, redirect_error(use_awaitable, ec));
        break;
      }
      case Frame::kClose: {
        websocket::close_reason reason;
        if (m.code) {
          reason.code = *m.code;
          reason.reason.assign(m.data->data(), std::min<size_t>(m.data->size(), reason.reason.static_capacity));
        }
        co_await ws_.async_close(reason, redirect_error(use_awaitable, ec));
        break;
      }
      case Frame::kTcpClose:
      case Frame::kTcpReset: break;  // the writer ends the connection itself
    }
    co_return ec;
  }

  asio::awaitable<error_code> read() override {
    for (;;) {
      beast::flat_buffer b;
      error_code ec;
      co_await ws_.async_read(b, redirect_error(use_awaitable, ec));
      if (ec) co_return ec;
    }
  }

  void close_tcp(bool reset) override {
    tcp::socket& s = ws_.next_layer().socket();
    error_code ignored;
    if (reset) s.set_option(asio::socket_base::linger(true, 0), ignored);
    s.close(ignored);
  }

  // The handshakes' deadline: a timer that closes the socket, and the error this causes
  // reported as the timeout it is.
  void start_deadline(Clock::duration after) {
    deadline_.expires_after(after);
    deadline_.async_wait([weak = weak_from_this()](error_code ec) {
      const auto self = std::static_pointer_cast<WsSession>(weak.lock());
      if (ec || !self || !self->in_handshake_) return;
      self->timed_out_ = true;
      self->close_tcp(false);
    });
  }
  error_code deadline_error(error_code ec) const { return timed_out_ ? error_code(beast::error::timeout) : ec; }

  websocket::stream<net::Transport, false> ws_;  // without permessage-deflate, which feedsim never accepts
  asio::steady_timer deadline_;
  bool in_handshake_ = true;  // the deadline applies
  bool timed_out_ = false;    // the deadline closed the socket
};

asio::awaitable<void> ServerImpl::accept_loop() {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(redirect_error(use_awaitable, ec));
    if (!acceptor_.is_open()) co_return;
    if (ec) {
      // Out of descriptors and the like: breathe, then go on accepting.
      asio::steady_timer pause(io_, std::chrono::milliseconds(100));
      co_await pause.async_wait(redirect_error(use_awaitable, ec));
      continue;
    }
    error_code peer_ec;
    const auto peer_ep = socket.remote_endpoint(peer_ec);
    std::string peer = peer_ec ? "client" : fmt::format("{}:{}", peer_ep.address().to_string(), peer_ep.port());
    if (tls_) {
      auto s = std::make_shared<WsSession>(*this, std::move(peer), std::move(socket), *tls_);
      asio::co_spawn(io_, s->serve(), asio::detached);
    } else {
      auto s = std::make_shared<WsSession>(*this, std::move(peer), std::move(socket));
      asio::co_spawn(io_, s->serve(), asio::detached);
    }
  }
}

}  // namespace

std::unique_ptr<Server> Server::create(boost::asio::io_context& io, const Options& options,
                                       std::shared_ptr<const Replay> replay, std::string& error) {
  auto s = std::make_unique<ServerImpl>(io, options, std::move(replay));
  if (!s->open(error)) return nullptr;
  return s;
}

}  // namespace feedsim
