/*
 * Turns the events of feed attempts into report lines (text and JSON records through Output),
 * running counts and an exit status. The address, TLS and upgrade events print what happened and
 * keep the TLS report and the upgrade answer, so that a failed attempt can be explained by a hint.
 * Messages and control frames update the traffic counters, and the findings of review_ go through
 * report(), which limits how many lines each kind gets. Connected time and the longest silence
 * build up across connections in opened_at_, last_traffic_ and connected_before_.
 * connection_over() closes one open span, and open_ keeps it from counting twice. tick() warns
 * about silences and redraws the progress line, and summary() closes any open span before printing
 * totals.
 */
#include "checker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "feed/decode.hpp"

namespace feedcheck {
namespace {

// Lines per kind of warning or note; later ones are only counted.
constexpr uint64_t kLinesPerKind = 5;

// Builds a JSON array of JSON strings, for example ["a","b"], with commas only between items.
std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + json_string(items[i]);
  return out + "]";
}

// Joins the items with sep between them; an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, const char* sep = ", ") {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

const char* severity_name(Severity s) {
  switch (s) {
    case Severity::kRejected: return "rejected";
    case Severity::kWarning: return "warning";
    case Severity::kNote: return "note";
  }
  return "?";
}

// Explains an upgrade answer that is not 101. Statuses not listed here, such as 400, give an empty
// text, which hint() does not print.
std::string upgrade_hint(unsigned status) {
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
    return "tickerdeck does not follow redirects: give it the URL in Location (a proxy location with "
           "or without a trailing slash is a common cause)";
  if (status == 401)
    return "tickerdeck sends no credentials (user information in the URL is not sent): the feed's "
           "location must not require authentication";
  if (status == 403)
    return "tickerdeck sends no Origin header, no cookies and no credentials: an Origin allow-list or an "
           "access rule refuses it";
  if (status == 404) return "there is no WebSocket endpoint at this path";
  if (status == 426) return "the server wants another WebSocket version; tickerdeck speaks version 13";
  if (status >= 200 && status < 300)
    return "the server answered as to a plain HTTP request: the path is not its WebSocket endpoint, or a "
           "proxy in between does not pass the Upgrade and Connection headers on";
  if (status >= 500) return "the server or a proxy in front of it failed (e.g. a proxy that cannot reach the feed)";
  return {};
}

// Matches the verify error text exactly, except for the self-signed case, which matches a
// substring. An empty verify error means the handshake failed before any verification, so the
// suggestion is about the port or the TLS version. Other texts give no hint.
std::string tls_hint(const feed::TlsReport& r, const feed::FeedUrl& url) {
  const std::string& v = r.verify_error;
  if (v == "unable to get local issuer certificate" || v == "unable to get issuer certificate")
    return "no chain to a CA this system trusts: the server may not send its intermediate certificates, "
           "or its CA is not installed here";
  if (v.find("self-signed") != std::string::npos)
    return "a self-signed certificate is trusted only when installed as a CA on this system";
  if (v == "certificate has expired") return "the server's certificate must be renewed (see its validity above)";
  if (v == "certificate is not yet valid") return "check this system's clock and the certificate's validity";
  if (v == "hostname mismatch" || v == "IP address mismatch") {
    std::string names;
    // The names come from the first certificate in the chain. When it has none, its subject is
    // shown instead.
    if (!r.chain.empty()) names = join(r.chain.front().alt_names);
    if (names.empty() && !r.chain.empty()) names = "no alternative names; subject " + r.chain.front().subject;
    return "the certificate does not name " + url.host + " (it names: " + names + ")";
  }
  if (v.empty()) return "the server may not speak TLS on this port (try ws://), or it accepts no TLS 1.2 or later";
  return {};
}

}  // namespace

// try_emplace inserts a zero only on a kind's first appearance, so order keeps the kinds in
// first-seen order for the summary. total counts every call.
void Checker::Counted::add(const std::string& kind) {
  auto [it, inserted] = count.try_emplace(kind, 0);
  if (inserted) order.push_back(kind);
  ++it->second;
  ++total;
}

Checker::Checker(Output& out, const Options& options, std::function<void()> stop)
    : out_(out), options_(options), stop_(std::move(stop)) {}

void Checker::url_accepted(const feed::FeedUrl& url) {
  url_ = url;
  out_.line("url",
            fmt::format("{} to {} port {}, request target {}", url.tls ? "TLS (wss)" : "plain (ws)", url.host, url.port,
                        url.target),
            Json("url").boolean("tls", url.tls).str("host", url.host).str("port", url.port).str("target", url.target));
}

// Uses the host kept by url_accepted(), which must come earlier in the attempt.
void Checker::resolved(const std::vector<std::string>& addresses) {
  out_.line("resolve", url_.host + ": " + join(addresses),
            Json("resolve").str("host", url_.host).raw("addresses", json_list(addresses)));
}

void Checker::address_tried(const std::string& address, const std::string& error) {
  out_.line("connect", address + ": " + (error.empty() ? "connected" : error),
            Json("connect").str("address", address).boolean("ok", error.empty()).str("error", error));
}

void Checker::tls_done(const feed::TlsReport& r) {
  tls_ = r;
  // A failed handshake shows the verify error when there is one, else the general error.
  std::string text = r.ok ? r.version + ", certificate chain and host name verified"
                          : "handshake failed: " + (r.verify_error.empty() ? r.error : r.verify_error);
  std::string chain = "[";
  for (size_t i = 0; i < r.chain.size(); ++i) {
    const auto& c = r.chain[i];
    chain += (i ? "," : "") + Json("certificate")
                                  .integer("depth", int64_t(i))
                                  .str("subject", c.subject)
                                  .str("issuer", c.issuer)
                                  .str("not_before", c.not_before)
                                  .str("not_after", c.not_after)
                                  .raw("names", json_list(c.alt_names))
                                  .text();
  }
  chain += "]";
  out_.line("tls", text,
            Json("tls")
                .boolean("ok", r.ok)
                .str("version", r.version)
                .str("error", r.error)
                .str("verify_error", r.verify_error)
                .raw("chain", chain));
  // In JSON mode the chain is already inside the tls record. Text mode adds one line per
  // certificate, with long fields shortened by printable().
  if (out_.json()) return;
  for (size_t i = 0; i < r.chain.size(); ++i) {
    const auto& c = r.chain[i];
    out_.line("cert",
              fmt::format("{}: subject {}; issuer {}; valid {} to {}{}", i, printable(c.subject, 200),
                          printable(c.issuer, 200), c.not_before, c.not_after,
                          c.alt_names.empty() ? "" : "; names " + printable(join(c.alt_names), 300)),
              Json("cert"));
  }
}

void Checker::upgrade_answered(const feed::UpgradeAnswer& a) {
  answer_ = a;
  std::string headers = "[";
  for (size_t i = 0; i < a.headers.size(); ++i)
    headers += (i ? "," : "") + json_list({a.headers[i].first, a.headers[i].second});
  headers += "]";
  out_.line(
      "upgrade", fmt::format("{} {}", a.status, printable(a.reason)),
      Json("upgrade").integer("status", a.status).str("reason", a.reason).raw("headers", headers).str("body", a.body));
  if (out_.json()) return;
  // Only these five headers are shown in text mode, matched case-insensitively.
  for (const auto& [name, value] : a.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool shown = lower == "location" || lower == "www-authenticate" || lower == "server" ||
                       lower == "sec-websocket-extensions" || lower == "sec-websocket-protocol";
    if (shown) out_.line("upgrade", printable(name, 60) + ": " + printable(value, 300), Json(""));
  }
  // A body is shown only when the answer refused the upgrade.
  if (a.status != 101 && !a.body.empty()) out_.line("upgrade", "body: " + printable(a.body, 200), Json(""));
}

// Resets last_traffic_ and the silence flag, so that the first silence of a new connection is
// measured from the moment it opened.
void Checker::opened() {
  open_ = ever_open_ = true;
  ++connections_;
  opened_at_ = last_traffic_ = Clock::now();
  silence_warned_ = false;
  review_.opened();
  out_.line("open", "connected: tickerdeck would show \"Connected\"", Json("open"));
}

// Each gap between received items, ping and close frames included, may become the longest silence.
// Receiving anything also allows a new silence warning.
void Checker::traffic() {
  const auto now = Clock::now();
  const double gap = std::chrono::duration<double>(now - last_traffic_).count();
  longest_silence_ = std::max(longest_silence_, gap);
  last_traffic_ = now;
  silence_warned_ = false;
}

// Rejections are always printed. For warnings and notes, the first 5 of a kind get lines, the 6th
// prints one notice, and later ones are only counted: n=7 prints nothing but still adds to the
// totals.
void Checker::report(const Finding& f, const std::string& where) {
  Counted& counted = f.severity == Severity::kRejected  ? rejected_
                     : f.severity == Severity::kWarning ? warnings_
                                                        : notes_;
  counted.add(f.kind);
  const uint64_t n = counted.count[f.kind];
  const char* tag = severity_name(f.severity);
  if (f.severity != Severity::kRejected && n > kLinesPerKind) {
    if (n == kLinesPerKind + 1) {
      out_.line(tag, "more of \"" + f.kind + "\" are counted in the summary only",
                Json("more").str("severity", tag).str("kind", f.kind));
    }
    return;
  }
  out_.line(tag, where + ": " + printable(f.text, 300),
            Json(tag).str("where", where).str("kind", f.kind).str("text", f.text));
}

// The post-increment returns 0 only for a type's first message, which then gets one "first" line.
// Pings are counted per type but add no rows. A message limit of 0 means no limit.
void Checker::message(feed::PaddedText payload, bool binary) {
  traffic();
  ++messages_;
  bytes_ += payload.size();
  largest_ = std::max<uint64_t>(largest_, payload.size());
  ItemReport r = review_.message(payload, binary);
  last_type_ = r.type;
  const std::string where = fmt::format("message {} ({}, {} bytes{})", messages_, binary ? "binary" : "text",
                                        payload.size(), r.type.empty() ? "" : ", " + r.type);
  if (!r.type.empty()) {
    if (by_type_[r.type]++ == 0) {
      out_.line(
          "first", fmt::format("{}: {} rows, {} bytes (message {})", r.type, r.rows, payload.size(), messages_),
          Json("first").str("type", r.type).integer("rows", int64_t(r.rows)).integer("bytes", int64_t(payload.size())));
    }
    if (r.type != "ping") rows_by_type_[r.type] += r.rows;
  }
  for (const Finding& f : r.findings) report(f, where);
  if (options_.messages != 0 && messages_ >= options_.messages) stop_();
}

// Control payloads that review_ types as ping are not counted per type. kNames follows the same
// index as controls_: 0 ping, 1 pong, 2 close.
void Checker::control(feed::Control kind, feed::PaddedText payload) {
  traffic();
  ++controls_[int(kind)];
  ItemReport r = review_.control(kind, payload);
  if (!r.type.empty() && r.type != "ping") {
    ++by_type_[r.type];
    rows_by_type_[r.type] += r.rows;
  }
  static constexpr const char* kNames[] = {"ping frame", "pong frame", "close frame"};
  for (const Finding& f : r.findings) report(f, kNames[int(kind)]);
}

void Checker::hint(const std::string& text) {
  if (!text.empty()) out_.line("hint", text, Json("hint").str("text", text));
}

// Called from ended(), stopped() and summary(). The open_ guard keeps a span from being counted
// twice. The silence up to the close is measured from the last traffic.
void Checker::connection_over() {
  if (!open_) return;
  open_ = false;
  last_closed_at_ = Clock::now();
  connected_before_ += last_closed_at_ - opened_at_;
  // The silence up to the end counts too.
  longest_silence_ = std::max(longest_silence_, std::chrono::duration<double>(last_closed_at_ - last_traffic_).count());
}

// An ended connection sets any_ended_, and an attempt that never opened counts as failed; either
// makes the exit status faulty.
void Checker::ended(const feed::Outcome& outcome) {
  outcome_ = outcome;
  if (open_) {
    // Measured before connection_over() clears open_.
    const double lasted = std::chrono::duration<double>(Clock::now() - opened_at_).count();
    connection_over();
    any_ended_ = true;
    out_.line(
        "end", fmt::format("{} after {:.1f} s connected", printable(outcome.error, 300), lasted),
        Json("end").str("step", feed::step_name(outcome.step)).str("error", outcome.error).num("seconds", lasted));
    hint("tickerdeck shows \"Disconnected\", keeps its rows and tries again 5 s later");
    if (outcome.error.find("without a closing handshake") != std::string::npos)
      hint(
          "if this comes after the same quiet time each run, a proxy cuts idle connections: send pings more "
          "often");
    return;
  }
  ++failed_attempts_;
  out_.line("FAILED", std::string(feed::step_name(outcome.step)) + ": " + printable(outcome.error, 300),
            Json("failed").str("step", feed::step_name(outcome.step)).str("error", outcome.error));
  attempt_hints(outcome);
}

// The TLS hint needs a report from tls_done(). For the upgrade step, a refused status explains
// itself. A 101 with an error mentioning "carries" points to an extension or subprotocol the
// server chose.
void Checker::attempt_hints(const feed::Outcome& outcome) {
  switch (outcome.step) {
    case feed::Step::kUrl: hint("tickerdeck takes ws://host[:port][/path] or wss://host[:port][/path]"); break;
    case feed::Step::kResolve: hint("the host name does not resolve on this system"); break;
    case feed::Step::kConnect:
      hint("tickerdeck tries each address in turn; none accepted a TCP connection on port " + url_.port);
      break;
    case feed::Step::kTls:
      if (tls_) hint(tls_hint(*tls_, url_));
      break;
    case feed::Step::kUpgrade:
      if (answer_ && answer_->status != 101) {
        hint(upgrade_hint(answer_->status));
      } else if (outcome.error.find("carries") != std::string::npos) {
        hint("tickerdeck offers no extension and no subprotocol, so the server must not choose one");
      }
      break;
    case feed::Step::kReceive: break;
  }
}

// Clears the last attempt's TLS report and upgrade answer, so that the next attempt's hints never
// use them.
void Checker::waiting(double seconds) {
  tls_.reset();
  answer_.reset();
  out_.line("wait", fmt::format("connecting again in {:.0f} s, as tickerdeck does", seconds),
            Json("wait").num("seconds", seconds));
}

void Checker::stopped(const std::string& why) {
  connection_over();
  out_.line("stop", why, Json("stop").str("why", why));
}

// Closed spans plus the current one when a connection is open.
double Checker::seconds_open() const {
  const auto open = open_ ? Clock::now() - opened_at_ : Clock::duration{};
  return std::chrono::duration<double>(connected_before_ + open).count();
}

// One silence warning per quiet stretch, at options_.silence seconds or more; traffic() or
// opened() re-arms it. The rate is messages over connected seconds: 120 messages in 60 s shows
// 2.0/s.
void Checker::tick() {
  if (!open_) return;
  const double quiet = std::chrono::duration<double>(Clock::now() - last_traffic_).count();
  if (quiet >= options_.silence && !silence_warned_) {
    silence_warned_ = true;
    report(Finding{Severity::kWarning, "long silence",
                   fmt::format("nothing received for {:.0f} s: proxies often end a connection that is quiet for "
                               "60 s; send pings more often",
                               quiet)},
           "connection");
  }
  const double open = seconds_open();
  out_.progress(fmt::format("connected {:.0f} s | {} messages ({:.1f}/s) | {} rejected | {} warnings", open, messages_,
                            open > 0 ? double(messages_) / open : 0.0, rejected_.total, warnings_.total));
}

namespace {

const char* result_name(int status) {
  switch (status) {
    case kExitClean: return "clean";
    case kExitWarnings: return "clean, with warnings";
    case kExitFaults: return "not clean";
    case kExitNoConnection: return "no connection";
    case kExitRecording: return "the recording failed";
    default: return "?";
  }
}

// {"a":1,"b":2}, in the given order of keys.
template <class Keys, class Count>
std::string counts_json(const Keys& keys, Count count) {
  std::string out = "{";
  for (const auto& k : keys) out += (out.size() > 1 ? "," : "") + json_string(k) + ":" + std::to_string(count(k));
  return out + "}";
}

// Keys come in the map's sorted order.
std::string map_json(const std::map<std::string, uint64_t>& m) {
  std::vector<std::string> keys;
  keys.reserve(m.size());
  for (const auto& [k, v] : m) keys.push_back(k);
  return counts_json(keys, [&](const std::string& k) { return m.at(k); });
}

}  // namespace

// connection_over() runs first, so the time and the final silence of a connection still open
// count. JSON mode writes one summary record; text mode writes one line each.
void Checker::summary() {
  connection_over();
  const int status = exit_status();
  std::vector<std::string> lines;
  Json json("summary");
  summarize_connections(lines, json);
  summarize_traffic(lines, json);
  summarize_findings(lines, json);
  lines.push_back(fmt::format("result: {} (exit status {})", result_name(status), status));
  json.integer("exit_status", status);
  if (out_.json()) {
    out_.line("", "", json);
    return;
  }
  for (const std::string& line : lines) out_.line("summary", line, Json(""));
}

void Checker::summarize_connections(std::vector<std::string>& lines, Json& json) const {
  const double open = seconds_open();
  json.boolean("connected", ever_open_)
      .num("seconds_connected", open)
      .integer("connections", int64_t(connections_))
      .integer("failed_attempts", int64_t(failed_attempts_));
  if (options_.reconnect)
    lines.push_back(fmt::format("{} connection{}, {} failed attempt{}", connections_, connections_ == 1 ? "" : "s",
                                failed_attempts_, failed_attempts_ == 1 ? "" : "s"));
  if (!ever_open_) lines.push_back("never connected");
}

// The JSON fields are always written; the text lines only when some connection was open. The
// largest message is also shown as a percentage of feed::kMaxMessageBytes.
void Checker::summarize_traffic(std::vector<std::string>& lines, Json& json) const {
  const double open = seconds_open();
  const double rate = open > 0 ? double(messages_) / open : 0.0;
  json.integer("messages", int64_t(messages_))
      .raw("messages_by_type", map_json(by_type_))
      .raw("rows_by_type", map_json(rows_by_type_))
      .integer("ping_frames", int64_t(controls_[0]))
      .integer("pong_frames", int64_t(controls_[1]))
      .integer("close_frames", int64_t(controls_[2]))
      .num("messages_per_second", rate)
      .integer("largest_message", int64_t(largest_))
      .integer("message_limit", int64_t(feed::kMaxMessageBytes))
      .num("longest_silence", longest_silence_);
  if (!ever_open_) return;
  std::vector<std::string> types, rows;
  for (const auto& [type, n] : by_type_) types.push_back(fmt::format("{} {}", n, type));
  for (const auto& [type, n] : rows_by_type_) rows.push_back(fmt::format("{} in {}", n, type));
  lines.push_back(fmt::format("connected for {:.1f} s; {} messages ({:.1f}/s){}{}", open, messages_, rate,
                              types.empty() ? "" : ": ", join(types)));
  if (!rows.empty()) lines.push_back("rows: " + join(rows));
  lines.push_back(fmt::format("control frames: {} ping, {} pong, {} close", controls_[0], controls_[1], controls_[2]));
  lines.push_back(fmt::format("largest message: {} bytes, {:.2f}% of the {}-byte limit", largest_,
                              100.0 * double(largest_) / double(feed::kMaxMessageBytes), feed::kMaxMessageBytes));
  lines.push_back(fmt::format("longest silence: {:.1f} s", longest_silence_));
}

void Checker::summarize_findings(std::vector<std::string>& lines, Json& json) const {
  // count_of returns a lambda that holds a reference to a member Counted, so it stays valid for
  // the call it is passed to.
  auto count_of = [](const Counted& c) { return [&c](const std::string& kind) { return c.count.at(kind); }; };
  json.integer("rejected", int64_t(rejected_.total))
      .raw("rejected_by_kind", counts_json(rejected_.order, count_of(rejected_)))
      .integer("warnings", int64_t(warnings_.total))
      .raw("warnings_by_kind", counts_json(warnings_.order, count_of(warnings_)));
  if (!ever_open_) return;
  // Rejections first, then warnings, each followed by its kinds in first-seen order.
  for (const auto& [name, counted] : {std::pair{"rejected", &rejected_}, std::pair{"warnings", &warnings_}}) {
    lines.push_back(counted->total == 0 ? fmt::format("{}: none", name) : fmt::format("{}: {}", name, counted->total));
    for (const auto& kind : counted->order) lines.push_back(fmt::format("  {} x {}", counted->count.at(kind), kind));
  }
}

// The first matching rule wins: a recording failure, then no connection at all, then any
// rejection, ended connection or failed attempt. Warnings matter only with strict: connected with
// 3 warnings and nothing else gives kExitClean without it.
int Checker::exit_status() const {
  if (recording_failed_) return kExitRecording;
  if (!ever_open_) return kExitNoConnection;
  if (rejected_.total > 0 || any_ended_ || failed_attempts_ > 0) return kExitFaults;
  if (options_.strict && warnings_.total > 0) return kExitWarnings;
  return kExitClean;
}

}  // namespace feedcheck
