// feedsim, the bundled scanner server, run as a program and read by the feed task.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "feed_harness.hpp"
#include "support/child_process.hpp"
#include "support/feedsim_process.hpp"
#include "support/host_names.hpp"
#include "support/test_certs.hpp"

namespace nettest {
namespace {

using namespace support;

using state::App;
using state::SymbolMap;

// A plain TCP client for what the feed task never does: other paths, and not reading.
class RawClient {
 public:
  // A positive rcvbuf shrinks the kernel receive buffer before connect, so it limits how much the
  // server can push before this client reads; 0 keeps the system default. A failed connect throws,
  // so a test never runs on an unconnected client.
  explicit RawClient(int port, int rcvbuf = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~RawClient() { ::close(fd_); }
  // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE in the
  // test process. A short write also fails the assertion, which returns only from this method.
  void send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  // Reads until the response head ends, the peer closes or the time is up.
  std::string read_head(std::chrono::milliseconds timeout = 5000ms) {
    // Reads one byte at a time so nothing past the blank line is consumed. The timeout applies to
    // each byte, so the whole read can take longer than it.
    std::string got;
    while (got.find("\r\n\r\n") == std::string::npos) {
      char c;
      pollfd p{fd_, POLLIN, 0};
      // A poll timeout or error, or a recv of 0 (peer closed), ends the loop with what has arrived
      // so far. An empty result makes the callers' substr(0, 12) comparisons fail rather than
      // throw.
      if (::poll(&p, 1, int(timeout.count())) <= 0 || ::recv(fd_, &c, 1, 0) != 1) break;
      got.push_back(c);
    }
    return got;
  }
  // True when the peer ends the connection within the time, whatever it sent first.
  bool drain_until_closed(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    char buf[65536];
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      // Polls in 100 ms slices so the deadline is checked again even while nothing arrives.
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Data is discarded. An orderly close (0) or an error such as a reset (negative) both count
      // as the peer ending the connection.
      if (n <= 0) return true;
    }
    // Reached only when the deadline passes with the connection still open.
    return false;
  }

 private:
  int fd_ = -1;
};

// A minimal WebSocket upgrade with a fixed key; the tests read only the status line, so the key's
// value does not matter.
std::string upgrade_request(int port, const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n";
}

// Bytes are read as unsigned char so values of 0x80 and above stay positive; any such byte means
// multibyte UTF-8 text.
bool non_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

TEST(Feedsim, ServesARealisticMarketAndStopsCleanlyOnSignal) {
  FeedsimProcess sim({"--rate", "0", "--ping-interval", "0"});
  FeedRun feed(sim.url());
  // Both counts must match exactly: the full 3000-symbol snapshot and the 20 afterhours rows.
  ASSERT_TRUE(feed.wait_until([](const App& a) { return a.symbol_map.size() == 3000 && a.ah_rows.size() == 20; }, 20s));
  EXPECT_TRUE(feed.connected());
  feed.with_app([](const App& a) {
    std::set<std::string> sectors;
    size_t unnamed = 0, no_sector = 0, no_float = 0, no_rvol = 0, no_mcap = 0, untraded = 0, highs = 0,
           non_ascii_names = 0, up = 0, down = 0, gap_up = 0, gap_down = 0;
    for (const auto& [sym, r] : a.symbol_map) {
      EXPECT_EQ(sym, r.sym);
      EXPECT_FALSE(sym.empty());
      if (r.sector) sectors.insert(*r.sector);
      unnamed += !r.name;
      no_sector += !r.sector;
      no_float += !r.float_;
      no_rvol += !r.rvol;
      no_mcap += !r.mcap;
      if (r.name && non_ascii(*r.name)) ++non_ascii_names;
      // A last price of 0 counts as untraded: such a row must carry no change and is left out of
      // the price checks below.
      if (r.last == 0) {
        ++untraded;
        EXPECT_FALSE(r.chg.has_value()) << sym;
        continue;
      }
      EXPECT_GE(r.hod, r.last) << sym;
      EXPECT_GT(r.vol, 0) << sym;
      // dvol / vol is the average traded price, which must lie within 60% of last. For example,
      // last 10, dvol 1,000,000 and vol 100,000 give 10, inside 4..16. The max with 1 keeps a zero
      // vol from dividing by zero.
      EXPECT_NEAR(r.dvol / std::max<double>(1, double(r.vol)), r.last, r.last * 0.6) << sym << ": dvol from price";
      highs += r.hodc > 0;
      up += r.chg.value_or(0) > 0;
      down += r.chg.value_or(0) < 0;
      gap_up += r.gap.value_or(0) > 0;
      gap_down += r.gap.value_or(0) < 0;
    }
    // Exactly 12 distinct sectors; at least one longer than 12 bytes and one with non-ASCII text
    // must appear, to exercise display widths.
    EXPECT_EQ(sectors.size(), 12u);
    bool long_sector = false, non_ascii_sector = false;
    for (const auto& s : sectors) {
      long_sector |= s.size() > 12;
      non_ascii_sector |= non_ascii(s);
    }
    EXPECT_TRUE(long_sector);
    EXPECT_TRUE(non_ascii_sector);
    // Each optional field must be missing for some rows but present for most: 1 to 899 rows out of
    // 3000.
    for (size_t n : {unnamed, no_sector, no_float, no_rvol, no_mcap, untraded, non_ascii_names}) {
      EXPECT_GT(n, 0u);
      EXPECT_LT(n, 900u);
    }
    // Each kind of movement must show up in more than 100 rows.
    for (size_t n : {highs, up, down, gap_up, gap_down}) EXPECT_GT(n, 100u);
    // Afterhours rows must be sorted by change, descending (ties allowed), and every change must
    // be positive.
    for (size_t i = 1; i < a.ah_rows.size(); ++i) EXPECT_GE(a.ah_rows[i - 1].chg, a.ah_rows[i].chg);
    for (const auto& r : a.ah_rows) EXPECT_GT(r.chg, 0);
    return 0;
  });

  // SIGTERM must give exit status 0 within 10 s, and the client must then see the connection end.
  sim.process().signal(SIGTERM);
  EXPECT_EQ(sim.process().wait_exit(10s), 0);
  EXPECT_TRUE(feed.wait_connected(false, 5s));
}

TEST(Feedsim, TheSameSeedGivesTheSameMarket) {
  const std::vector<std::string> quiet = {"--rate",    "0",  "--ping-interval", "0", "--snapshot-interval", "0",
                                          "--symbols", "500"};
  auto with_seed = [&](const char* seed) {
    auto args = quiet;
    args.insert(args.end(), {"--seed", seed});
    return std::make_unique<FeedsimProcess>(args);
  };
  // a and b share seed 5 and c uses 6. Two clients on a also check that one server gives every
  // client the same market.
  auto a = with_seed("5"), b = with_seed("5"), c = with_seed("6");
  FeedRun a1(a->url()), a2(a->url()), b1(b->url()), c1(c->url());
  auto filled = [](const App& app) { return app.symbol_map.size() == 500 && !app.ah_rows.empty(); };
  for (FeedRun* f : {&a1, &a2, &b1, &c1}) ASSERT_TRUE(f->wait_until(filled, 20s));
  auto state_of = [](const FeedRun& f) {
    return f.with_app([](const App& app) {
      // Copied into a std::map ordered by symbol, so equality compares rows key by key together
      // with the afterhours rows.
      return std::make_pair(std::map<std::string, state::SymbolRow>(app.symbol_map.begin(), app.symbol_map.end()),
                            app.ah_rows);
    });
  };
  const auto sa1 = state_of(a1);
  EXPECT_TRUE(sa1 == state_of(a2));
  EXPECT_TRUE(sa1 == state_of(b1));
  // A different seed must give a different market.
  EXPECT_FALSE(sa1 == state_of(c1));
}

// Updates, pings, fresh snapshots and every kind of droppable garbage, at a high pace:
// the client stays connected and always holds the whole market.
TEST(Feedsim, BusyFeedWithGarbageKeepsTheClientWhole) {
  FeedsimProcess sim({"--symbols", "800", "--rate", "200", "--batch", "20", "--ping-interval", "0.05",
                      "--snapshot-interval", "0.5", "--garbage-every", "0.05"});
  FeedRun feed(sim.url());
  ASSERT_TRUE(feed.wait_until([](const App& a) { return a.symbol_map.size() == 800; }, 20s));
  // The first complete market, kept so the test can later prove that updates changed it.
  const auto first = feed.with_app([](const App& a) { return a.symbol_map; });
  size_t wrong_size = 0;
  const auto end = Clock::now() + 2500ms;
  while (Clock::now() < end) {
    // Sampled every 5 ms for 2.5 s. Each sample adds 1 when the map is not exactly 800 rows or the
    // client is disconnected.
    feed.with_app([&](const App& a) { return wrong_size += a.symbol_map.size() != 800 || !a.connected; });
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(wrong_size, 0u);
  EXPECT_TRUE(feed.with_app([&](const App& a) { return a.symbol_map != first; })) << "updates change rows";
  // A 0 s wait checks the server log as it stands: no connection may have been reported
  // disconnected.
  EXPECT_FALSE(sim.process().wait_for_stderr("disconnected", 0s).has_value()) << sim.process().stderr_text();
}

TEST(Feedsim, FaultsThatEndTheConnection) {
  FeedsimProcess drops({"--symbols", "50", "--drop-every", "1"});
  FeedsimProcess oversize({"--symbols", "50", "--oversize-every", "1"});
  FeedRun a(drops.url()), b(oversize.url());
  for (FeedRun* f : {&a, &b}) {
    EXPECT_TRUE(f->wait_connected(true, 10s));
    // Each client must first receive all 50 rows before its fault arrives.
    EXPECT_TRUE(f->wait_until([](const App& app) { return app.symbol_map.size() == 50; }));
  }
  for (FeedRun* f : {&a, &b}) {
    // Each connection must then end within 20 s. The 50 rows must still be held afterwards: a lost
    // connection does not clear the market.
    EXPECT_TRUE(f->wait_connected(false, 20s));
    EXPECT_EQ(f->with_app([](const App& app) { return app.symbol_map.size(); }), 50u);
  }
}

TEST(Feedsim, OtherPathsAndPlainHttpAreRefused) {
  FeedsimProcess sim({"--symbols", "10"});
  {
    // An upgrade to an unknown path gets 404.
    RawClient c(sim.port());
    c.send(upgrade_request(sim.port(), "/other"));
    EXPECT_EQ(c.read_head().substr(0, 12), "HTTP/1.1 404");
  }
  {
    RawClient c(sim.port());
    // A plain GET on the feed path without upgrade headers gets 426.
    c.send("GET /ws HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.read_head().substr(0, 12), "HTTP/1.1 426");
  }
  {
    RawClient c(sim.port());
    // A query string after the feed path is ignored, so the upgrade succeeds with 101.
    c.send(upgrade_request(sim.port(), "/ws?x=1"));
    EXPECT_EQ(c.read_head().substr(0, 12), "HTTP/1.1 101");
  }
  const std::string other = sim.url().substr(0, sim.url().rfind('/')) + "/other";
  FeedRun feed(other);
  EXPECT_TRUE(sim.process().wait_for_stderr("refused: no feed at /other", 10s).has_value());
  EXPECT_FALSE(feed.connected());
}

TEST(Feedsim, AClientThatDoesNotFinishItsHandshakeIsLetGoAfterTenSeconds) {
  TestPki pki;
  const TlsFiles files = pki.issue("feedsim", {"localhost"}, {"127.0.0.1"});
  FeedsimProcess plain({"--symbols", "10"});
  FeedsimProcess tls({"--symbols", "10", "--tls-cert", files.cert_chain, "--tls-key", files.key});
  const auto start = Clock::now();
  // silent sends nothing, half sends a request head that never ends, and no_hello opens TCP to the
  // TLS server without a ClientHello.
  RawClient silent(plain.port()), half(plain.port()), no_hello(tls.port());
  half.send("GET /ws HTTP/1.1\r\nHost: x\r\n");  // the request's head never ends
  for (RawClient* c : {&silent, &half, &no_hello}) EXPECT_TRUE(c->drain_until_closed(30000ms));
  // None may be let go before about 9 s; the margin allows for timer slack around the ten-second
  // limit.
  EXPECT_GE(Clock::now() - start, 9s);
  EXPECT_TRUE(plain.process().wait_for_stderr("bad request: The socket was closed due to a timeout", 5s).has_value())
      << plain.process().stderr_text();
  EXPECT_TRUE(
      tls.process().wait_for_stderr("TLS handshake failed: The socket was closed due to a timeout", 5s).has_value())
      << tls.process().stderr_text();
}

TEST(Feedsim, AClientThatDoesNotReadIsDropped) {
  // About 0.5 MB/s against a limit of 1 MB: the slow client is dropped within about ten
  // seconds (the socket buffers fill first), and the reader would have to stall for two
  // seconds to be dropped too (a sanitizer build on a loaded machine stalls for less).
  FeedsimProcess sim({"--symbols", "200", "--rate", "10", "--batch", "200", "--max-queue", "1000000"});
  FeedRun reader(sim.url());  // a client that keeps up, for comparison
  // Connected first: on a loaded machine its connect may otherwise still be under way.
  ASSERT_TRUE(reader.wait_until([](const App& a) { return a.connected && a.symbol_map.size() == 200; }, 20s));
  // The 4096-byte receive buffer makes the unread data back up into the server's queue sooner.
  RawClient slow(sim.port(), 4096);
  slow.send(upgrade_request(sim.port(), "/ws"));
  // The upgrade succeeds; after this the client never reads.
  ASSERT_EQ(slow.read_head().substr(0, 12), "HTTP/1.1 101");
  const auto line = sim.process().wait_for_stderr("dropped: too slow", 30s);
  ASSERT_TRUE(line.has_value()) << sim.process().stderr_text();
  EXPECT_TRUE(slow.drain_until_closed(30000ms));
  // The reader that keeps up must still be connected after the slow one was dropped.
  EXPECT_TRUE(reader.connected());
  const std::string log = sim.process().stderr_text();
  // find equals rfind only when the phrase occurs exactly once; it was found above.
  EXPECT_EQ(log.find("dropped: too slow"), log.rfind("dropped: too slow")) << log;  // only the slow one
}

TEST(Feedsim, ServesWssWithAGivenCertificate) {
  ASSERT_TRUE(resolves("localhost"));  // the certificates name it
  TestPki pki;
  const TlsFiles files = pki.issue("feedsim", {"localhost"}, {"127.0.0.1"});
  ::setenv("SSL_CERT_FILE", pki.ca_file().c_str(), 1);
  FeedsimProcess sim({"--symbols", "100", "--tls-cert", files.cert_chain, "--tls-key", files.key});
  // Giving a certificate and key switches the URL scheme to wss.
  ASSERT_EQ(sim.url().substr(0, 6), "wss://");
  // Connects by the name localhost, which the certificate was issued for. The CA file set in
  // SSL_CERT_FILE above lets the client verify the chain.
  FeedRun feed("wss://localhost:" + std::to_string(sim.port()) + "/ws");
  EXPECT_TRUE(feed.wait_until([](const App& a) { return a.connected && a.symbol_map.size() == 100; }, 20s));
}

TEST(Feedsim, CommandLine) {
  {
    ChildProcess help(FEEDSIM_BINARY, {"--help"});
    // --help must exit 0 and name every option on stdout.
    ASSERT_EQ(help.wait_exit(10s), 0);
    const std::string text = help.stdout_text();
    for (const char* option :
         {"--host",           "--port",           "--path",           "--symbols",       "--seed",
          "--rate",           "--batch",          "--afterhours",     "--ping-interval", "--snapshot-interval",
          "--tls-cert",       "--tls-key",        "--max-queue",      "--drop-every",    "--garbage-every",
          "--oversize-every", "--oversize-bytes", "--oversize-shape", "--quiet",         "--version"})
      EXPECT_NE(text.find(option), std::string::npos) << option;
  }
  // Usage errors, with the words feedsim says, the same on every CLI11 release (one
  // saturated --seed -1, another refused it; nan and hexadecimal rates were taken by both).
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--symbols", "many"}, "--symbols: 'many' is not a whole number from 0 to 1000000"},
      {{"--seed", "-1"}, "--seed: '-1' is not a whole number from 0 to 18446744073709551615"},
      {{"--seed", "99999999999999999999"}, "--seed: '99999999999999999999' is not a whole number"},
      {{"--rate", "-1"}, "--rate: '-1' is not a number from 0 to 100000"},
      {{"--rate", "nan"}, "--rate: 'nan' is not a number"},
      {{"--rate", "0x10"}, "--rate: '0x10' is not a number"},
      {{"--ping-interval", "nan"}, "--ping-interval: 'nan' is not a number"},
      {{"--drop-every", "1e400"}, "--drop-every: '1e400' is not a number"},
      {{"--port", "70000"}, "--port: '70000' is not a whole number from 0 to 65535"},
      {{"--max-queue", "0"}, "--max-queue: '0' is not a whole number from 1 to"},
      {{"--replay", "x", "--speed", "inf"}, "--speed: 'inf' is not a number from 0 to 1000000"},
      {{"--path", "ws"}, "--path: must start with /"},
      {{"--oversize-shape", "cubes"}, "cubes"},
      {{"--tls-cert", FEEDSIM_BINARY}, "--tls-key"},
      {{"--nope"}, "--nope"},
  };
  // Every usage error must exit with status 2, and stderr must contain the expected words.
  for (const auto& [args, says] : bad) {
    ChildProcess p(FEEDSIM_BINARY, args);
    EXPECT_EQ(p.wait_exit(10s), 2) << args[0];
    EXPECT_NE(p.stderr_text().find(says), std::string::npos) << p.stderr_text();
  }
  ChildProcess taken(FEEDSIM_BINARY, {"--host", "203.0.113.1", "--port", "1"});  // not an address of ours
  // Failing to bind at run time exits with 1, distinct from the usage errors' 2.
  EXPECT_EQ(taken.wait_exit(10s), 1);
}

}  // namespace
}  // namespace nettest
