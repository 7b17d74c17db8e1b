#include "feed/feed_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <charconv>
#include <cstdint>

namespace feed {

std::optional<FeedUrl> parse_feed_url(std::string_view text, std::string& why) {
  namespace urls = boost::urls;
  auto refuse = [&why](const char* reason) {
    why = reason;
    return std::nullopt;
  };
  auto parsed = urls::parse_uri(text);
  if (!parsed) return refuse("not a URL (a scheme, \"//\", a host and no spaces or control characters)");
  const urls::url_view& u = *parsed;

  FeedUrl out;
  uint16_t default_port = 0;
  switch (u.scheme_id()) {
    case urls::scheme::ws: default_port = 80; break;
    case urls::scheme::wss:
      default_port = 443;
      out.tls = true;
      break;
    default: return refuse("the scheme is not ws or wss");
  }
  if (!u.has_authority()) return refuse("no host (the URL needs \"//host\" after the scheme)");

  switch (u.host_type()) {
    case urls::host_type::name: out.host = u.host_name(); break;
    case urls::host_type::ipv4:
      out.host = u.host_ipv4_address().to_string();
      out.host_is_ip = true;
      break;
    case urls::host_type::ipv6:
      out.host = u.host_ipv6_address().to_string();
      out.host_is_ip = true;
      break;
    default:  // none, IPvFuture
      return refuse("the host is not a name, an IPv4 address or an IPv6 address");
  }
  // A decoded %00 or an empty name can only fail later, in less obvious ways.
  if (out.host.empty()) return refuse("the host is empty");
  if (out.host.find('\0') != std::string::npos) return refuse("the host holds a NUL character (%00)");

  uint32_t port = default_port;
  if (u.has_port() && !u.port().empty()) {  // "host:" means the default port
    const std::string_view digits = u.port();
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
      return refuse("the port is not a number from 1 to 65535");
    port = value;
  }
  out.port = std::to_string(port);

  // RFC 6455 4.1: the Host header carries the port when it is not the scheme's default.
  out.host_header = std::string(u.encoded_host());
  if (port != default_port) out.host_header += ":" + out.port;

  out.target = std::string(u.encoded_path());
  if (out.target.empty()) out.target.push_back('/');
  // After an authority the path is empty or absolute; anything else was a bad port.
  if (out.target.front() != '/') return refuse("the port is not a number from 1 to 65535");
  if (u.has_query()) {
    out.target += '?';
    out.target += std::string_view(u.encoded_query());
  }
  return out;
}

}  // namespace feed
