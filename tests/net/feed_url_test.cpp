/*
 * Checks parse_feed_url against a table of accepted URLs, each compared whole with the FeedUrl it
 * must give, and a list of rejected ones, each of which must give no value and a non-empty reason.
 * The accepted table fixes the defaults and normal forms: port 80 for ws and 443 for wss, a
 * default port left out of the host header, leading zeros dropped from the port, brackets taken
 * off IPv6 hosts but kept in the header, and the fragment and user information dropped.
 */
#include "feed/feed_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using feed::FeedUrl;
using feed::parse_feed_url;

// One accepted input and the FeedUrl it must parse to; the comparison is on the whole value, so
// every field counts.
struct UrlCase {
  const char* text;
  std::optional<FeedUrl> want;
};

// Builds the expected FeedUrl in field order: tls, host, whether the host is an IP literal, port,
// the Host header text and the request target.
FeedUrl url(bool tls, std::string host, bool ip, std::string port, std::string host_header, std::string target) {
  return FeedUrl{tls, std::move(host), ip, std::move(port), std::move(host_header), std::move(target)};
}

TEST(FeedUrl, AcceptedFormsAndTheirParts) {
  // A host with a percent escape is decoded in host (my%2Dhost gives my-host) but kept as written
  // in host_header; a scheme in capitals is accepted while the host keeps its case; a lone query
  // gets the path "/".
  const UrlCase cases[] = {
      {"ws://scanner.local:8765/ws", url(false, "scanner.local", false, "8765", "scanner.local:8765", "/ws")},
      {"ws://scanner.local/ws", url(false, "scanner.local", false, "80", "scanner.local", "/ws")},
      {"wss://scanner.local/feed", url(true, "scanner.local", false, "443", "scanner.local", "/feed")},
      {"wss://scanner.local:443/", url(true, "scanner.local", false, "443", "scanner.local", "/")},
      {"wss://scanner.local:80/", url(true, "scanner.local", false, "80", "scanner.local:80", "/")},
      {"ws://h", url(false, "h", false, "80", "h", "/")},
      {"ws://h:", url(false, "h", false, "80", "h", "/")},
      {"ws://h:0080/x", url(false, "h", false, "80", "h", "/x")},
      {"WS://Scanner.Local:9/a", url(false, "Scanner.Local", false, "9", "Scanner.Local:9", "/a")},
      {"ws://127.0.0.1:8765/ws", url(false, "127.0.0.1", true, "8765", "127.0.0.1:8765", "/ws")},
      {"ws://[::1]:8765/ws", url(false, "::1", true, "8765", "[::1]:8765", "/ws")},
      {"wss://[2001:db8::1]/", url(true, "2001:db8::1", true, "443", "[2001:db8::1]", "/")},
      {"ws://h/a/b?x=1&y=%20#frag", url(false, "h", false, "80", "h", "/a/b?x=1&y=%20")},
      {"ws://h?only=query", url(false, "h", false, "80", "h", "/?only=query")},
      {"ws://user:secret@h:1/p", url(false, "h", false, "1", "h:1", "/p")},
      {"ws://my%2Dhost/", url(false, "my-host", false, "80", "my%2Dhost", "/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // For accepted forms only the returned value is checked, not what is left in `why`.
    std::string why;
    EXPECT_EQ(parse_feed_url(c.text, why), c.want);
  }
}

TEST(FeedUrl, RejectedForms) {
  for (const char* text : {"", "scanner.local:8765", "http://h/ws", "https://h/ws", "ftp://h/", "wss:/h/ws", "ws:///ws",
                           "ws://:8765/ws", "ws://h:0/", "ws://h:65536/", "ws://h:99999999999/", "ws://h:12a/",
                           "ws://[v1.x]/", "ws://bad host/", " ws://h/", "ws://h/\n", "ws://%00/", "not a url"}) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_EQ(parse_feed_url(text, why), std::nullopt);
    // A rejection must also say why: nullopt with an empty reason fails.
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
