// A peer that vanishes without a word is found dead by TCP keep-alive: the connection
// ends like any other. Tested for real across a pair of network namespaces joined by a
// veth link, whose far end is then taken down. Needs root; skips otherwise.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "feed/attempt.hpp"
#include "feed_harness.hpp"
#include "support/feed_json.hpp"
#include "support/ws_test_server.hpp"

namespace nettest {
namespace {

using namespace support;

using state::App;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Two namespaces, client and server, joined by a veth pair on a link-local /30.
class NamespacePair {
 public:
  NamespacePair() {
    const std::string id = std::to_string(::getpid());
    client_ = "tdka-c-" + id;
    server_ = "tdka-s-" + id;
    server_link_ = "tdkas" + id;
    ok_ = run("ip netns add " + client_) && run("ip netns add " + server_) &&
          run("ip link add tdkac" + id + " netns " + client_ + " type veth peer name " + server_link_ + " netns " +
              server_) &&
          run("ip -n " + client_ + " addr add " + kClientAddress + "/30 dev tdkac" + id) &&
          run("ip -n " + server_ + " addr add " + kServerAddress + "/30 dev " + server_link_) &&
          run("ip -n " + client_ + " link set tdkac" + id + " up") &&
          run("ip -n " + server_ + " link set " + server_link_ + " up") &&
          run("ip -n " + client_ + " link set lo up") && run("ip -n " + server_ + " link set lo up");
  }
  ~NamespacePair() {
    run("ip netns del " + client_);
    run("ip netns del " + server_);
  }
  bool ok() const { return ok_; }

  // Runs `f` on this thread inside a namespace; threads it starts stay there.
  template <class F>
  auto in(bool server, F f) {
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(("/run/netns/" + (server ? server_ : client_)).c_str(), O_RDONLY | O_CLOEXEC);
    if (home < 0 || there < 0 || ::setns(there, CLONE_NEWNET) != 0) throw std::runtime_error("setns");
    struct Back {
      int home, there;
      ~Back() {
        ::setns(home, CLONE_NEWNET);
        ::close(home);
        ::close(there);
      }
    } back{home, there};
    return f();
  }

  // The server's side of the link goes down: its packets go nowhere, and nothing is
  // said to the client.
  bool cut() { return run("ip -n " + server_ + " link set " + server_link_ + " down"); }
  std::string client_sockets() { return capture("ip netns exec " + client_ + " ss -tnoH state established"); }

  static constexpr const char* kClientAddress = "169.254.77.1";
  static constexpr const char* kServerAddress = "169.254.77.2";

 private:
  std::string client_, server_, server_link_;
  bool ok_ = false;
};

TEST(FeedKeepAlive, VanishedPeerEndsTheConnectionWithinAMinuteAndRowsStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces (CI runs as root)";
  NamespacePair net;
  if (!net.ok()) GTEST_SKIP() << "network namespaces or veth links are not available here";

  std::unique_ptr<WsTestServer> server = net.in(true, [] {
    ServerOptions options;
    options.address = NamespacePair::kServerAddress;
    return std::make_unique<WsTestServer>(options);
  });
  std::unique_ptr<FeedRun> feed = net.in(false, [&] { return std::make_unique<FeedRun>(server->url()); });
  ASSERT_TRUE(server->wait_for_clients(1));
  ASSERT_TRUE(feed->wait_connected(true));
  ASSERT_TRUE(server->send_text(snapshot({row("A", 1), row("B", 2)})));
  ASSERT_TRUE(feed->wait_until([](const App& a) { return a.symbol_map.size() == 2; }));

  // The kernel keeps the probes' timer on the feed's socket.
  const std::string sockets = net.client_sockets();
  if (!sockets.empty()) {
    EXPECT_NE(sockets.find("timer:(keepalive"), std::string::npos) << sockets;
  }

  // A quiet but live server answers the probes from its TCP stack: never cut.
  const auto quiet = feed::kKeepAliveIdle + feed::kKeepAliveInterval;
  std::this_thread::sleep_for(quiet);
  EXPECT_TRUE(feed->connected());
  EXPECT_FALSE(server->wait_for_end(0, 0s).has_value());

  ASSERT_TRUE(net.cut());
  const auto cut = Clock::now();
  const auto bound = feed::kKeepAliveIdle + feed::kKeepAliveInterval * feed::kKeepAliveProbes;
  EXPECT_TRUE(feed->wait_connected(false, bound + 30s));
  const auto took = std::chrono::duration<double>(Clock::now() - cut).count();
  std::printf("dead peer found %.1f s after its link went down (bound %lld s from its last packet)\n", took,
              static_cast<long long>(bound.count()));
  RecordProperty("seconds_to_disconnect", std::to_string(took));
  EXPECT_LE(took, std::chrono::duration<double>(bound + 15s).count());
  feed->with_app([](const App& a) {
    EXPECT_EQ(a.symbol_map.size(), 2u);
    EXPECT_TRUE(a.symbol_map.contains("A") && a.symbol_map.contains("B"));
    return 0;
  });
  feed->quit();
}

}  // namespace
}  // namespace nettest
