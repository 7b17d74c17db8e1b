// feedcheck, run as a program: the cause of each failed connection in its first lines,
// each dropped message with its reason, warnings, the summary and the exit status.
#include <signal.h>

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/feed_json.hpp"
#include "support/feedsim_process.hpp"
#include "support/host_names.hpp"
#include "support/test_certs.hpp"
#include "support/ws_test_server.hpp"

namespace nettest {
namespace {

using namespace support;

// The exit statuses feedcheck must end with, the same numbers its result line prints: 0 clean, 1
// clean with warnings, 2 a bad command line, 3 faults such as rejected messages or bad endings, 4
// never connected.
constexpr int kClean = 0, kWarnings = 1, kUsage = 2, kFaults = 3, kNoConnection = 4;

// status holds what wait_exit returned; an empty optional compares unequal to every expected
// status, so a child that did not end fails the check.
struct CheckRun {
  std::optional<int> status;
  std::string out;
};

// Standard output is read only after the wait, so it includes the lines written up to the exit.
CheckRun finish(ChildProcess& child, Clock::duration timeout = 30s) {
  CheckRun r;
  r.status = child.wait_exit(timeout);
  r.out = child.stdout_text();
  return r;
}

// Runs feedcheck with `args` to its end with the default 30 s wait; the child lives only within
// this call.
CheckRun feedcheck(const std::vector<std::string>& args) {
  ChildProcess child(FEEDCHECK_BINARY, args);
  return finish(child);
}

// Polls the child's standard output for `needle`.
bool wait_for_stdout(const ChildProcess& child, const std::string& needle, Clock::duration timeout = 20s) {
  // Rechecks the whole output every 10 ms and gives false once the deadline has passed, so a
  // needle that never shows costs the full timeout.
  const auto end = Clock::now() + timeout;
  while (child.stdout_text().find(needle) == std::string::npos) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// feedsim prints only its address: its log would say nothing these tests read.
FeedsimProcess feedsim(std::vector<std::string> args) {
  // --quiet goes after the caller's options.
  args.push_back("--quiet");
  return FeedsimProcess(std::move(args));
}

void expect_contains(const std::string& out, const std::vector<std::string>& needles) {
  // Each missing needle fails on its own, with the whole output attached.
  for (const auto& n : needles) EXPECT_NE(out.find(n), std::string::npos) << "missing: " << n << "\nin:\n" << out;
}

// The line of `out` that starts with `tag`, or empty.
std::string first_line(const std::string& out, const std::string& tag) {
  // rfind(tag, 0) == 0 is a prefix test. When no line matches, the empty result has no prefix, so
  // the check that the FAILED line starts with the expected text fails instead of passing.
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(tag, 0) == 0) return line;
  return {};
}

std::string answer(const std::string& status_line, const std::string& headers = {}) {
  // A reply with no body; answer("200 OK") gives "HTTP/1.1 200 OK\r\nContent-Length:
  // 0\r\nConnection: close\r\n\r\n". Each line of `headers` must already end in \r\n.
  return "HTTP/1.1 " + status_line + "\r\n" + headers + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

struct FailureCase {
  const char* what;
  std::string url;
  std::vector<std::string> expected;  // in the output, the FAILED line first
};

TEST(Feedcheck, EachFailedConnectionGivesItsCause) {
  ASSERT_TRUE(resolves("localhost"));  // the certificates name it
  // Two CAs: the child inherits SSL_CERT_FILE, so only `trusted` is accepted, and certificates
  // issued by `stranger` fail as untrusted.
  TestPki trusted, stranger;
  ::setenv("SSL_CERT_FILE", trusted.ca_file().c_str(), 1);  // inherited by the child
  ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
  // Each server sits behind a unique_ptr, so the reference the lambda returns stays valid while
  // more servers are added to the vector.
  std::vector<std::unique_ptr<WsTestServer>> servers;
  auto server = [&](const ServerOptions& o) -> WsTestServer& {
    return *servers.emplace_back(std::make_unique<WsTestServer>(o));
  };
  // from and until are the validity offsets in seconds given to issue; the expired case passes
  // -7200 and -3600, where the default is -3600 to 86400.
  auto tls = [&](TestPki& ca, const std::vector<std::string>& dns, long from = -3600, long until = 86400) {
    ServerOptions o;
    o.tls = ca.issue("feed server", dns, {}, from, until);
    return o;
  };
  // A server whose answer to the upgrade request is this fixed text, used for the cases that
  // answer with something other than a plain 101.
  auto plain_answer = [](std::string text) {
    ServerOptions o;
    o.http_answer = std::move(text);
    return o;
  };
  auto local = [](const WsTestServer& s) { return "wss://localhost:" + std::to_string(s.port()) + "/ws"; };
  // Not listening, so connecting to its URL is refused.
  ServerOptions refusing;
  refusing.listen = false;
  // A 101 answer that carries an extension the client never offered.
  ServerOptions extension;
  extension.response_headers = {{"Sec-WebSocket-Extensions", "permessage-deflate"}};

  const std::vector<FailureCase> cases = {
      {"not a feed URL", "http://127.0.0.1:1/ws", {"FAILED   url: the scheme is not ws or wss"}},
      {"bad port", "ws://127.0.0.1:70000/ws", {"FAILED   url: the port is not a number from 1 to 65535"}},
      {"refused port", server(refusing).url(), {"FAILED   connect: Connection refused", "connect  127.0.0.1:"}},
      {"untrusted certificate",
       local(server(tls(stranger, {"localhost"}))),
       {"FAILED   tls: certificate not accepted: unable to get local issuer certificate",
        "cert     0: subject CN=feed server; issuer CN=tickerdeck test CA", "intermediate certificates"}},
      {"host-name mismatch",
       local(server(tls(trusted, {"other.example"}))),
       {"FAILED   tls: certificate not accepted: hostname mismatch", "names DNS:other.example",
        "does not name localhost"}},
      {"expired certificate",
       local(server(tls(trusted, {"localhost"}, -7200, -3600))),
       {"FAILED   tls: certificate not accepted: certificate has expired", "must be renewed"}},
      {"301",
       server(plain_answer(answer("301 Moved Permanently", "Location: http://127.0.0.1/ws/\r\n"))).url(),
       {"FAILED   upgrade: the server answered 301 Moved Permanently instead of 101 Switching Protocols",
        "Location: http://127.0.0.1/ws/", "does not follow redirects"}},
      {"401",
       server(plain_answer(answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"feed\"\r\n"))).url(),
       {"FAILED   upgrade: the server answered 401 Unauthorized", "sends no credentials"}},
      {"200",
       server(plain_answer(answer("200 OK"))).url(),
       {"FAILED   upgrade: the server answered 200 OK instead of 101", "plain HTTP request"}},
      {"101 with an extension",
       server(extension).url(),
       {"FAILED   upgrade: the 101 answer carries Sec-WebSocket-Extensions",
        "Sec-WebSocket-Extensions: "
        "permessage-deflate"}},
  };
  // Every child starts before any is awaited, so the cases run at once and their waits overlap.
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (const auto& c : cases)
    runs.push_back(std::make_unique<ChildProcess>(FEEDCHECK_BINARY, std::vector<std::string>{"--url", c.url}));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const CheckRun r = finish(*runs[i]);
    EXPECT_EQ(r.status, kNoConnection);
    // The cause comes before the summary, and the summary says there was no connection.
    EXPECT_EQ(first_line(r.out, "FAILED").rfind(cases[i].expected.front(), 0), 0u) << r.out;
    expect_contains(r.out, cases[i].expected);
    expect_contains(r.out, {"summary  never connected", "result: no connection (exit status 4)"});
  }
}

// A value that is not a number by the programs' rules is refused, not wrapped or saturated.
TEST(Feedcheck, BadValuesAreUsageErrors) {
  // Each value goes after a valid --url, so the value alone is at fault. 18446744073709551616 is
  // 2^64, one past the largest 64-bit unsigned number, so it must be refused rather than wrapped
  // to 0.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--messages", "-1"}, "--messages: '-1' is not a whole number"},
      {{"--messages", "18446744073709551616"}, "--messages: '18446744073709551616' is not a whole number"},
      {{"--messages", "1.5"}, "--messages: '1.5'"},
      {{"--messages", ""}, "--messages: ''"},
      {{"--duration", "nan"}, "--duration: 'nan' is not a number"},
      {{"--duration", "1e3"}, "--duration: '1e3' is not a number"},
      {{"--silence", "0"}, "--silence: '0' is not a number above 0"},
      {{"--record", ""}, "--record: no file named"},
  };
  for (const auto& [args, says] : bad) {
    std::vector<std::string> argv = {"--url", "ws://127.0.0.1:1/ws"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(FEEDCHECK_BINARY, argv);
    const CheckRun r = finish(child);
    EXPECT_EQ(r.status, kUsage) << args[0] << " '" << args[1] << "'\n" << r.out;
    // The usage message is looked for on standard error, not in the report.
    EXPECT_NE(child.stderr_text().find(says), std::string::npos) << child.stderr_text();
  }
}

// --reconnect: every attempt is told, with tickerdeck's pause between them, until --duration.
TEST(Feedcheck, ReconnectsAsTickerdeckDoes) {
  ServerOptions refusing;
  refusing.listen = false;
  WsTestServer nobody(refusing);
  const auto started = Clock::now();
  // With a 5 s pause and --duration 7, attempts fall at 0 s and 5 s and the next would come at 10
  // s, past the end: two failures, two waits and a run of at least 6 s.
  const CheckRun r = feedcheck({"--url", nobody.url(), "--reconnect", "--duration", "7", "--json"});
  EXPECT_EQ(r.status, kNoConnection) << r.out;
  EXPECT_GE(Clock::now() - started, 6s);
  size_t failed = 0, waits = 0;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // The counts match line prefixes, so they need "event" to be the first key and "seconds" the
    // one after it.
    failed += line.rfind("{\"event\":\"failed\"", 0) == 0;
    waits += line.rfind("{\"event\":\"wait\",\"seconds\":5", 0) == 0;
  }
  EXPECT_EQ(failed, 2u) << r.out;  // at 0 s and 5 s
  EXPECT_EQ(waits, 2u) << r.out;
  expect_contains(r.out,
                  {"\"connections\":0,\"failed_attempts\":2", "{\"event\":\"stop\",\"why\":\"watched for 7 s\"}"});
}

TEST(Feedcheck, CleanFeedGivesACleanReport) {
  FeedsimProcess sim = feedsim({"--symbols", "300", "--rate", "20", "--ping-interval", "0.2"});
  // The stop line is expected to print these 1.5 s as 1 s.
  const CheckRun r = feedcheck({"--url", sim.url(), "--duration", "1.5"});
  EXPECT_EQ(r.status, kClean);
  expect_contains(r.out, {"open     connected", "first    snapshot: 300 rows", "first    afterhours: 20 rows",
                          "first    update: 50 rows", "first    ping", "stop     watched for 1 s", "rejected: none",
                          "result: clean (exit status 0)"});
  // The trailing space tells a rejected-message line apart from the "rejected: none" summary.
  EXPECT_EQ(r.out.find("rejected "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
}

TEST(Feedcheck, EachDroppedMessageIsReportedWithItsReason) {
  FeedsimProcess sim = feedsim({"--symbols", "50", "--rate", "5", "--garbage-every", "0.05"});
  const CheckRun r = feedcheck({"--url", sim.url(), "--duration", "1.5"});
  EXPECT_EQ(r.status, kFaults);
  expect_contains(
      r.out,
      {"bytes): not valid JSON at offset 0: a word that is not true, false or null",
       "bytes): row 2: vol: 1.5 has a fraction or an exponent; integer members take neither",
       "bytes): unknown message type \"quote\"", "(binary, 102 bytes): binary message that is not UTF-8",
       "x vol has a fraction or an exponent; integer members take neither", "result: not clean (exit status 3)"});
}

TEST(Feedcheck, ConnectionEndingsGiveTheirCause) {
  struct EndCase {
    const char* what;
    std::vector<std::string> sim_args;
    std::string expected;
  };
  // 67108865 bytes is one over 64 MiB (67108864), the smallest message that breaks the limit.
  const std::vector<EndCase> cases = {
      {"oversized message",
       {"--oversize-every", "0.3", "--oversize-bytes", "67108865"},
       "end      a message exceeded the 64 MiB limit after"},
      {"dropped", {"--drop-every", "0.5"}, "end      the server ended the TCP connection without a closing handshake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.sim_args;
    args.insert(args.end(), {"--symbols", "20", "--rate", "2"});
    FeedsimProcess sim = feedsim(args);
    // Ten seconds leave time for the ending and for the line announcing the next try.
    const CheckRun r = feedcheck({"--url", sim.url(), "--duration", "10"});
    EXPECT_EQ(r.status, kFaults);
    expect_contains(r.out, {c.expected, "tries again 5 s later", "result: not clean (exit status 3)"});
  }
}

TEST(Feedcheck, WarnsOfWhatTickerdeckTakesButLikelyNotMeant) {
  WsTestServer server;
  // --strict and --messages 3 end the run after the three messages sent below; warnings alone must
  // give status 1.
  ChildProcess child(FEEDCHECK_BINARY, {"--url", server.url(), "--strict", "--messages", "3"});
  ASSERT_TRUE(server.wait_for_clients(1));
  // An update as the first message, before any snapshot, gives the "message 1" and "update before
  // any snapshot" lines.
  ASSERT_TRUE(server.send_text(update({row("U", 1)})));
  // Row numbers count from 0: A twice at rows 0 and 1, Z with last 0 at row 2, a 10-character
  // symbol at row 3, and at row 4 a name with a bell character and a 22-byte sector against the 12
  // shown.
  ASSERT_TRUE(server.send_text(snapshot(
      {row("A", 1), row("A", 2), row("Z", 0), row("TOOLONGSYM", 3),
       R"({"sym":"C","name":"bell\u0007","sector":"Communication Services","last":1,"vol":1,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1})"})));
  ASSERT_TRUE(server.send_text(afterhours({ah_row("P", 9)})));
  const CheckRun r = finish(child);
  EXPECT_EQ(r.status, kWarnings);
  expect_contains(
      r.out, {"message 1 (text, ", "update before any snapshot",
              "1 row: the snapshot lists a symbol twice; the later row wins; first row 1 (A): first at row 0",
              "1 row: last is 0 or less, so the symbol tabs never show the row; first row 2 (Z)",
              "1 row: symbol longer than the 6 characters its column shows; first row 3 (TOOLONGSYM)",
              "1 row: a text holds control characters, which are not drawn; first row 4 (C): name",
              "1 row: sector longer than the 12 bytes shown; first row 4 (C): Communication Services", "rejected: none",
              "result: clean, with warnings (exit status 1)"});
}

TEST(Feedcheck, WarnsOfSilencesAndMessagesNearTheLimit) {
  // A snapshot and the after-hours list, a quiet 1.5 s, then a ping message of 83% of the limit.
  FeedsimProcess sim = feedsim({"--symbols", "5", "--rate", "0", "--ping-interval", "0", "--snapshot-interval", "0",
                                "--oversize-every", "1.5", "--oversize-bytes", "56000000"});
  // The 1.5 s quiet passes --silence 1. Message 3, after the snapshot and the after-hours list, is
  // the 56000000-byte ping: 56000000 / 67108864 is 0.834, printed as 83%.
  const CheckRun r = feedcheck({"--url", sim.url(), "--silence", "1", "--duration", "3"});
  EXPECT_EQ(r.status, kClean);
  expect_contains(
      r.out, {"warning  connection: nothing received for 1 s: proxies often end a connection", "send pings more often",
              "warning  message 3 (text, 56000000 bytes, ping): message of 56000000 bytes, 83% of the limit",
              "x message near the size limit", "x long silence"});
}

TEST(Feedcheck, CtrlCEndsWithTheSummary) {
  FeedsimProcess sim = feedsim({"--symbols", "20", "--rate", "5"});
  ChildProcess child(FEEDCHECK_BINARY, {"--url", sim.url()});
  // The first update shows the child is connected and receiving before the interrupt is sent.
  ASSERT_TRUE(wait_for_stdout(child, "first    update"));
  child.signal(SIGINT);
  const CheckRun r = finish(child, 10s);
  EXPECT_EQ(r.status, kClean);
  expect_contains(r.out, {"stop     interrupted", "summary  connected for", "result: clean (exit status 0)"});
}

TEST(Feedcheck, JsonLinesForPrograms) {
  FeedsimProcess sim = feedsim({"--symbols", "20", "--rate", "20", "--garbage-every", "0.1"});
  const CheckRun r = feedcheck({"--url", sim.url(), "--json", "--messages", "8"});
  EXPECT_EQ(r.status, kFaults);
  simdjson::dom::parser parser;
  std::istringstream in(r.out);
  std::vector<std::string> events;
  std::string last;
  // Every line must parse as a JSON object with a string "event"; one line of plain text fails the
  // test.
  for (std::string line; std::getline(in, line);) {
    simdjson::dom::object obj;
    ASSERT_EQ(parser.parse(line).get(obj), simdjson::SUCCESS) << line;
    std::string_view event;
    ASSERT_EQ(obj["event"].get(event), simdjson::SUCCESS) << line;
    events.emplace_back(event);
    last = line;
  }
  ASSERT_GE(events.size(), 6u);
  // The first five events must come in the order the connection is made.
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
            (std::vector<std::string>{"url", "resolve", "connect", "upgrade", "open"}));
  EXPECT_NE(std::find(events.begin(), events.end(), "rejected"), events.end()) << r.out;
  EXPECT_EQ(events.back(), "summary");
  simdjson::dom::object summary;
  // The summary is parsed again from its saved text, since each parse reuses the parser and
  // elements from an earlier parse cannot be kept.
  ASSERT_EQ(parser.parse(last).get(summary), simdjson::SUCCESS);
  // The summary must count exactly the 8 messages --messages asked for.
  EXPECT_EQ(int64_t(summary["messages"]), 8);
  EXPECT_EQ(int64_t(summary["exit_status"]), kFaults);
}

}  // namespace
}  // namespace nettest
