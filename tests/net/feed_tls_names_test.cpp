// Which certificate names a wss connection to a host name accepts: OpenSSL's host check
// takes the subject CN only from a certificate that has no DNS names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feed_harness.hpp"
#include "support/host_names.hpp"
#include "support/test_certs.hpp"
#include "support/ws_test_server.hpp"

namespace nettest {
namespace {

using namespace support;

struct NameCase {
  const char* what;
  const char* cn;
  std::vector<std::string> dns;
  std::vector<std::string> ips;
  bool connects;
};

TEST(FeedTlsNames, SubjectCnCountsOnlyWithoutDnsNames) {
  ASSERT_TRUE(resolves("localhost"));  // the certificates name it
  TestPki ca;
  ::setenv("SSL_CERT_FILE", ca.ca_file().c_str(), 1);
  ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
  const std::vector<NameCase> cases = {
      {"CN only", "localhost", {}, {}, true},
      {"CN only, other name", "other.example", {}, {}, false},
      {"CN with a DNS name that differs", "localhost", {"other.example"}, {}, false},
      {"CN with only an IP address", "localhost", {}, {"127.0.0.1"}, true},
  };
  std::vector<std::unique_ptr<WsTestServer>> servers;
  std::vector<std::unique_ptr<FeedRun>> feeds;
  for (const auto& c : cases) {
    ServerOptions options;
    options.tls = ca.issue(c.cn, c.dns, c.ips);
    servers.push_back(std::make_unique<WsTestServer>(options));
    feeds.push_back(std::make_unique<FeedRun>("wss://localhost:" + std::to_string(servers.back()->port()) + "/"));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].connects) {
      EXPECT_TRUE(servers[i]->wait_for_clients(1));
      EXPECT_TRUE(feeds[i]->wait_connected(true));
    } else {
      EXPECT_TRUE(servers[i]->wait_for_tls_failures(1));
      EXPECT_EQ(servers[i]->clients(), 0u);
    }
  }
}

}  // namespace
}  // namespace nettest
