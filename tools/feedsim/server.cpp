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

#include "feedsim/replay.hpp"
#include "market.hpp"
#include "net/transport.hpp"
#include "options/version.hpp"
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

// The Server header of every answer: "feedsim/0.1.0".
std::string server_name() { return "feedsim/" + std::string(options::version()); }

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

// One client connection: its opening handshake (held through a replay's gaps), then its own
// market or replay, timers that produce messages, a queue with a byte bound, a writer and a
// reader.
class Session : public std::enable_shared_from_this<Session> {
 public:
  template <class... Args>
  Session(ServerImpl& server, std::string peer, tcp::socket socket, Args&... args);
  ~Session() = default;  // must not touch the server: it may be gone

  asio::awaitable<void> serve();
  void end(const std::string& why, bool reset = false);
  bool ended() const { return ended_; }
  // Where its replay stands, when it replays: into the recording, the share done, the pass.
  struct ReplayState {
    int64_t position_us = 0;
    double share = 0;
    uint64_t pass = 0;
  };
  std::optional<ReplayState> replay_state() const { return replay_state_; }

 private:
  // The opening handshake.
  asio::awaitable<void> respond(const http::request<http::empty_body>& req, http::status status, std::string body);
  void configure_stream();
  void start_deadline(Clock::duration after);
  error_code deadline_error(error_code ec) const { return timed_out_ ? error_code(beast::error::timeout) : ec; }
  asio::awaitable<std::optional<Place>> replay_admission();
  void watch_for_leaving();

  // After it: the producers, the writer and the reader.
  asio::awaitable<void> run(std::optional<Place> replay_place);
  asio::awaitable<void> producer();
  asio::awaitable<void> writer(std::shared_ptr<Session> self);
  asio::awaitable<void> reader(std::shared_ptr<Session> self);
  asio::awaitable<error_code> write(const Outgoing& m);
  asio::awaitable<error_code> read();
  void close_tcp(bool reset);
  void push(std::string text, bool binary = false);
  void push(std::shared_ptr<const std::string> data, bool binary = false, bool one_frame = false);
  void push(Outgoing m);
  // The faults of the options, at their times; true when the connection was ended.
  struct Faults;
  bool faults_due(Faults& f, Clock::time_point now, Market& market);
  asio::awaitable<void> replay_faults();

  // A replay, in its steps.
  asio::awaitable<void> replay_producer(Place place);
  std::unique_ptr<ReplayPass> start_pass(const Place& place);
  asio::awaitable<bool> send_pass(ReplayPass& pass, uint64_t pass_number);
  asio::awaitable<bool> send_step(ReplayPass::Step& step, uint64_t pass_number);
  asio::awaitable<bool> end_pass(ReplayPass& pass, uint64_t pass_number);
  asio::awaitable<Place> wait_for_place(Place place);
  asio::awaitable<void> wait_until(Clock::time_point when);
  asio::awaitable<void> wait_for_room();
  void log_pass_end(const ReplayPass& pass);

  ServerImpl& server_;
  const Options& opts_;
  std::string peer_;
  websocket::stream<net::Transport, false> ws_;  // without permessage-deflate, which feedsim never accepts
  asio::steady_timer deadline_;
  bool in_handshake_ = true;   // the deadline applies
  bool timed_out_ = false;     // the deadline closed the socket
  bool upgrade_held_ = false;  // a replay holds the upgrade until a recorded connection opens

  asio::steady_timer timer_;        // the producer's next event
  asio::steady_timer fault_timer_;  // a replay's next fault
  asio::steady_timer wake_;         // the writer's "queue not empty"
  std::deque<Outgoing> queue_;
  size_t queued_ = 0;
  bool ended_ = false;
  bool waiting_room_ = false;  // the producer waits for the queue to shrink below kReplayQueue
  std::optional<Market> market_;
  std::optional<ReplayState> replay_state_;
};

class ServerImpl final : public Server {
 public:
  ServerImpl(asio::io_context& io, const Options& o, std::shared_ptr<Replay> replay)
      : io_(io), opts_(o), replay_(std::move(replay)), acceptor_(io) {
    if (replay_) clock_.emplace(*replay_);
  }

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
  const std::shared_ptr<Replay>& replay() const { return replay_; }
  ReplayClock& clock() { return *clock_; }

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
  std::shared_ptr<Replay> replay_;
  std::optional<ReplayClock> clock_;  // with a replay: the one every client shares
  std::optional<ssl::context> tls_;
  tcp::acceptor acceptor_;
  tcp::endpoint bound_;
  std::list<std::weak_ptr<Session>> sessions_;
  std::shared_ptr<const std::string> oversized_;
  size_t drops_ = 0;
};

template <class... Args>
Session::Session(ServerImpl& server, std::string peer, tcp::socket socket, Args&... args)
    : server_(server),
      opts_(server.options()),
      peer_(std::move(peer)),
      ws_(std::move(socket), args...),
      deadline_(ws_.get_executor()),
      timer_(ws_.get_executor()),
      fault_timer_(ws_.get_executor()),
      wake_(ws_.get_executor()) {}

void Session::end(const std::string& why, bool reset) {
  if (ended_) return;
  ended_ = true;
  server_.log("{} {}", peer_, why);
  timer_.cancel();
  fault_timer_.cancel();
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

asio::awaitable<void> Session::run(std::optional<Place> replay_place) {
  auto self = shared_from_this();
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, writer(self), asio::detached);
  asio::co_spawn(ex, reader(self), asio::detached);
  if (!replay_place) {
    co_await producer();
    co_return;
  }
  asio::co_spawn(ex, replay_faults(), asio::detached);
  co_await replay_producer(*replay_place);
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

// The faults of a replay, beside its records, at their times.
asio::awaitable<void> Session::replay_faults() {
  auto self = shared_from_this();
  Market market(opts_.seed, 2, 0);  // only for the garbage fault's rows
  Faults faults(opts_, Clock::now());
  error_code ec;
  auto on_error = redirect_error(use_awaitable, ec);
  while (!ended_ && faults.next() != Clock::time_point::max()) {
    fault_timer_.expires_at(faults.next());
    co_await fault_timer_.async_wait(on_error);
    if (ended_ || faults_due(faults, Clock::now(), market)) co_return;
  }
}

// A replay for one client: a pass through the recorded connection under way, its end at its
// time; after an end that holds the connection, the next recorded connection or pass on it.
asio::awaitable<void> Session::replay_producer(Place place) {
  while (!ended_ && place.what == Place::What::kConnection) {
    const std::unique_ptr<ReplayPass> pass = start_pass(place);
    if (!pass) co_return;
    const uint64_t pass_number = place.time.pass;
    const bool held = co_await send_pass(*pass, pass_number);
    if (!held) co_return;
    const ReplayTime left{pass_number, pass->end_us()};
    const Place next = server_.replay()->after(left, pass->connection());
    place = co_await wait_for_place(next);
  }
}

std::unique_ptr<ReplayPass> Session::start_pass(const Place& place) {
  Replay& replay = *server_.replay();
  std::string error;
  std::unique_ptr<ReplayPass> pass = ReplayPass::start(server_.replay(), *place.connection, place.time.us, error);
  if (!pass) {
    server_.log("{} replay stopped: {}", peer_, error);
    return nullptr;
  }
  replay_state_ = ReplayState{place.time.us, pass->share(), place.time.pass + 1};
  server_.log("{} replay: the recording's connection {} (opened {}) from {}{}", peer_, place.connection->number,
              replay.clock(place.connection->open_us), replay.clock(place.time.us),
              place.time.pass > 0 ? fmt::format(", pass {}", place.time.pass + 1) : "");
  return pass;
}

// Every record of the pass at its time (its catch-up as fast as the client reads), then its
// end at its time. True when the connection is held after it.
asio::awaitable<bool> Session::send_pass(ReplayPass& pass, uint64_t pass_number) {
  const auto began = Clock::now();
  bool caught_up = false;
  while (std::optional<ReplayPass::Step> step = pass.next()) {
    replay_state_->position_us = pass.position_us();
    replay_state_->share = pass.share();
    if (!step->catch_up && !caught_up) {
      caught_up = true;
      if (pass.catch_up_records() > 0)
        server_.log("{} replay caught up to {} ({} messages in {:.2f} s)", peer_, server_.replay()->clock(step->us),
                    pass.catch_up_records(), std::chrono::duration<double>(Clock::now() - began).count());
    }
    const bool sent = co_await send_step(*step, pass_number);
    if (!sent) co_return false;
  }
  const bool held = co_await end_pass(pass, pass_number);
  co_return held;
}

asio::awaitable<bool> Session::send_step(ReplayPass::Step& step, uint64_t pass_number) {
  ReplayClock& clock = server_.clock();
  const ReplayTime at{pass_number, step.us};
  const bool paced = !step.catch_up && server_.replay()->options().speed > 0;
  if (paced) {
    const auto due = clock.due(at);
    co_await wait_until(due);
  } else {
    co_await wait_for_room();
  }
  if (ended_) co_return false;
  recording::Record& r = step.record;
  Outgoing m;
  m.data = std::make_shared<const std::string>(std::move(r.data));
  switch (r.kind) {
    case recording::Kind::kBinary: m.frame = Frame::kBinary; break;
    case recording::Kind::kPing: m.frame = Frame::kPing; break;
    case recording::Kind::kPong: m.frame = Frame::kPong; break;
    case recording::Kind::kClose: m.frame = Frame::kClose, m.code = r.code; break;
    default: m.frame = Frame::kText; break;
  }
  push(std::move(m));
  if (!step.catch_up) clock.reached(at);
  // The writer sends it before the next record is read.
  if (paced) {
    const auto ex = co_await asio::this_coro::executor;
    co_await asio::post(ex, use_awaitable);
  }
  co_return !ended_;
}

// The pass's end, at its time: the recording's close frame was its last record; its server's
// TCP close or reset is done now; any other end holds the connection. True when held.
asio::awaitable<bool> Session::end_pass(ReplayPass& pass, uint64_t pass_number) {
  const ReplayTime at{pass_number, pass.end_us()};
  const bool paced = server_.replay()->options().speed > 0;
  if (paced) {
    const auto due = server_.clock().due(at);
    co_await wait_until(due);
  }
  if (ended_) co_return false;
  server_.clock().reached(at);
  log_pass_end(pass);
  if (pass.end() == ReplayPass::End::kDamaged) co_return false;
  if (pass.end() != ReplayPass::End::kRecording) co_return true;
  const recording::EndHow how = pass.end_record().how;
  if (how == recording::EndHow::kClose) co_return false;  // its close frame was sent
  if (how == recording::EndHow::kEof || how == recording::EndHow::kReset) {
    Outgoing m;
    m.data = std::make_shared<const std::string>();
    m.frame = how == recording::EndHow::kEof ? Frame::kTcpClose : Frame::kTcpReset;
    push(std::move(m));
    co_return false;
  }
  co_return true;
}

void Session::log_pass_end(const ReplayPass& pass) {
  using End = ReplayPass::End;
  const Replay& replay = *server_.replay();
  const std::string where = replay.clock(pass.end_us());
  switch (pass.end()) {
    case End::kDamaged: server_.log("{} replay stopped at {}: {}", peer_, where, pass.problem()); break;
    case End::kCutShort:
      server_.log("{} replay reached the end of the recording at {}: {}", peer_, where, pass.problem());
      break;
    case End::kTo: server_.log("{} replay reached --to ({})", peer_, where); break;
    case End::kRecording: {
      const recording::Record& e = pass.end_record();
      server_.log("{} replay reached the end of the recording's connection {} at {}: {} ({})", peer_,
                  pass.connection().number, where, recording::end_name(e.how), e.error);
      break;
    }
  }
}

// Waits while `place` is a gap, until the moment it names; then where that moment falls.
asio::awaitable<Place> Session::wait_for_place(Place place) {
  Replay& replay = *server_.replay();
  while (!ended_ && place.what == Place::What::kWait) {
    const auto due = server_.clock().due(place.time);
    co_await wait_until(due);
    if (ended_) break;
    server_.clock().reached(place.time);
    place = replay.locate(place.time);
  }
  if (!ended_ && place.what == Place::What::kNever) {
    // Nothing more will come: the wait lasts until the client leaves or feedsim stops.
    server_.log("{} replay over: no recorded connection is left; held until the client leaves", peer_);
    const auto never = Clock::time_point::max();
    co_await wait_until(never);
  }
  co_return place;
}

asio::awaitable<void> Session::wait_until(Clock::time_point when) {
  if (when <= Clock::now()) co_return;
  timer_.expires_at(when);
  error_code ec;
  auto on_error = redirect_error(use_awaitable, ec);
  co_await timer_.async_wait(on_error);
}

// The catch-up (and --speed 0) is queued while less than kReplayQueue waits for the client.
asio::awaitable<void> Session::wait_for_room() {
  while (!ended_ && queued_ >= kReplayQueue) {
    waiting_room_ = true;
    const auto never = Clock::time_point::max();
    co_await wait_until(never);  // the writer cancels the wait
    waiting_room_ = false;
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

asio::awaitable<void> Session::serve() {
  auto self = shared_from_this();
  server_.add(self);
  start_deadline(std::chrono::seconds(10));  // for the TLS and HTTP handshakes
  error_code ec;
  auto on_error = redirect_error(use_awaitable, ec);
  if (auto* tls = ws_.next_layer().tls()) {
    const auto role = ssl::stream_base::server;
    co_await tls->async_handshake(role, on_error);
    if (ec) {
      end("TLS handshake failed: " + deadline_error(ec).message());
      co_return;
    }
  }
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(16 * 1024);
  co_await http::async_read(ws_.next_layer(), buffer, parser, on_error);
  if (ec) {
    end("bad request: " + deadline_error(ec).message());
    co_return;
  }
  auto req = parser.release();
  const std::string_view target = req.target();
  const std::string_view path = target.substr(0, target.find('?'));
  // Arguments of co_await expressions are named locals: GCC 12 miscompiles some temporaries there.
  if (path != opts_.path) {
    const std::string body = "not found; the feed is at " + opts_.path + "\n";
    co_await respond(req, http::status::not_found, body);
    end(fmt::format("refused: no feed at {}", path));
    co_return;
  }
  if (!websocket::is_upgrade(req)) {
    const std::string body = "this is a WebSocket feed\n";
    co_await respond(req, http::status::upgrade_required, body);
    end("refused: not a WebSocket upgrade");
    co_return;
  }
  in_handshake_ = false;
  deadline_.cancel();
  std::optional<Place> replay_place;
  if (server_.replay()) {
    replay_place = co_await replay_admission();
    if (!replay_place) co_return;
  }
  configure_stream();
  co_await ws_.async_accept(req, on_error);
  if (ec) {
    end("handshake failed: " + ec.message());
    co_return;
  }
  server_.log("{} connected", peer_);
  co_await run(replay_place);
}

// A replay answers the upgrade only while a recorded connection is under way: in a gap of
// the recording the client waits, as it waited for the recorded server, until the next
// connection opened. Nothing when the client left meanwhile.
asio::awaitable<std::optional<Place>> Session::replay_admission() {
  Replay& replay = *server_.replay();
  ReplayClock& clock = server_.clock();
  clock.start(Clock::now());
  const ReplayTime now = clock.now(Clock::now());
  Place place = replay.locate(now);
  if (place.what != Place::What::kConnection) {
    server_.log("{} upgrade held: {}", peer_, replay.describe(now));
    upgrade_held_ = true;
    watch_for_leaving();
    place = co_await wait_for_place(place);
    upgrade_held_ = false;
  }
  if (ended_ || place.what != Place::What::kConnection) co_return std::nullopt;
  co_return place;
}

// While the upgrade is held the client says nothing: its socket turning readable means it
// left.
void Session::watch_for_leaving() {
  tcp::socket& s = ws_.next_layer().socket();
  s.async_wait(tcp::socket::wait_read, [weak = weak_from_this()](error_code ec) {
    const auto self = weak.lock();
    if (ec || !self || !self->upgrade_held_) return;
    self->end("left while its upgrade was held");
  });
}

void Session::configure_stream() {
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  if (server_.replay()) {
    // A replay sends what was recorded and nothing else: no pings of the WebSocket layer's
    // own (a client silent for half the idle time would get one), and so no idle timeout.
    timeouts.keep_alive_pings = false;
    timeouts.idle_timeout = websocket::stream_base::none();
  }
  ws_.set_option(timeouts);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, server_name()); }));
  ws_.read_message_max(size_t{64} * 1024);    // clients have nothing to say
  ws_.write_buffer_bytes(size_t{64} * 1024);  // large messages go out in 64 KiB frames
}

asio::awaitable<void> Session::respond(const http::request<http::empty_body>& req, http::status status,
                                       std::string body) {
  http::response<http::string_body> res{status, req.version(), std::move(body)};
  res.set(http::field::server, server_name());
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

asio::awaitable<error_code> Session::write(const Outgoing& m) {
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

asio::awaitable<error_code> Session::read() {
  for (;;) {
    beast::flat_buffer b;
    error_code ec;
    co_await ws_.async_read(b, redirect_error(use_awaitable, ec));
    if (ec) co_return ec;
  }
}

void Session::close_tcp(bool reset) {
  tcp::socket& s = ws_.next_layer().socket();
  error_code ignored;
  if (reset) s.set_option(asio::socket_base::linger(true, 0), ignored);
  s.close(ignored);
}

// The handshakes' deadline: a timer that closes the socket, and the error this causes
// reported as the timeout it is.
void Session::start_deadline(Clock::duration after) {
  deadline_.expires_after(after);
  deadline_.async_wait([weak = weak_from_this()](error_code ec) {
    const auto self = weak.lock();
    if (ec || !self || !self->in_handshake_) return;
    self->timed_out_ = true;
    self->close_tcp(false);
  });
}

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
      auto s = std::make_shared<Session>(*this, std::move(peer), std::move(socket), *tls_);
      asio::co_spawn(io_, s->serve(), asio::detached);
    } else {
      auto s = std::make_shared<Session>(*this, std::move(peer), std::move(socket));
      asio::co_spawn(io_, s->serve(), asio::detached);
    }
  }
}

}  // namespace

std::unique_ptr<Server> Server::create(boost::asio::io_context& io, const Options& options,
                                       std::shared_ptr<Replay> replay, std::string& error) {
  auto s = std::make_unique<ServerImpl>(io, options, std::move(replay));
  if (!s->open(error)) return nullptr;
  return s;
}

}  // namespace feedsim
