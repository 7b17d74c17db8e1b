/*
 * Builds feedsim's command line with CLI11 and turns it into Options. Numeric options are taken as
 * text and read afterwards by the project's value rules. Parsing comes first, then the numbers,
 * then the replay options only when --replay was given, then the path. Any error prints its text
 * and sets exit status 2, while CLI11's help and version exits keep 0.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "market.hpp"
#include "options/values.hpp"
#include "options/version.hpp"

namespace feedsim {
namespace {

constexpr const char* kDescription =
    "feedsim: a scanner server for trying tickerdeck and for checking a feed against. It serves\n"
    "simulated market data over WebSocket: on each connection a snapshot of every symbol and an\n"
    "after-hours list, then updates, pings and now and then a fresh snapshot. The same --seed gives\n"
    "every connection the same sequence of messages.\n"
    "\n"
    "With --replay FILE it serves a recording made by feedcheck --record instead, on one clock for\n"
    "every client: each client gets the recorded connection under way, with its recorded timing, the\n"
    "same texts and binary payloads, pings and ending; in a gap between recorded connections its\n"
    "upgrade waits for the next one to open. --from, --to: seconds into the recording, or a time of\n"
    "its day (10:29, 10:29:30); a client first gets the connection's last snapshot and after-hours\n"
    "list before that moment and every update after them, as fast as it reads, then the rest in real\n"
    "time. The fault options work on top of a replay.\n"
    "\n"
    "Exit status: 0 stopped by SIGINT or SIGTERM; 1 cannot listen, or the recording cannot be\n"
    "replayed (missing, not a recording, another version, damaged before --from); 2 bad command line.";

// The texts of the options whose values are read by the project's rules (options/values.hpp).
struct ValueTexts {
  // Each numeric option stays text here until read_numbers; speed starts at "1", so an absent
  // --speed reads as 1.
  std::string port, symbols, seed, rate, batch, afterhours, ping_interval, snapshot_interval, max_queue, drop_every,
      garbage_every, oversize_every, oversize_bytes, speed = "1", from, to, replay;
  bool loop = false;
};

// The market's options: they mean nothing to a replay.
constexpr const char* kMarketOptions[] = {
    "--symbols", "--seed", "--rate", "--batch", "--afterhours", "--ping-interval", "--snapshot-interval"};

// The text takes its fallback before the option is registered, so an option left out reads as that
// default and the help shows it.
CLI::Option* value(CLI::App& app, const char* name, std::string& text, const std::string& fallback, const char* type,
                   const char* help) {
  text = fallback;
  return app.add_option(name, text, help)->type_name(type)->capture_default_str();
}

void add_serving(CLI::App& app, Options& o, ValueTexts& v) {
  app.set_version_flag("-V,--version", options::program_version("feedsim"));
  app.add_option("--host", o.host, "address to listen on (IPv4 or IPv6 literal)")->capture_default_str();
  value(app, "--port", v.port, std::to_string(o.port), "N",
        "TCP port to listen on; 0 picks a free one (the address is printed)");
  app.add_option("--path", o.path, "request path served; any other path is answered with 404")->capture_default_str();
  auto* cert = app.add_option("--tls-cert", o.tls_cert, "PEM certificate chain: serve wss:// instead of ws://")
                   ->check(CLI::ExistingFile);
  auto* key = app.add_option("--tls-key", o.tls_key, "PEM private key of --tls-cert")->check(CLI::ExistingFile);
  // Each TLS file needs the other, so giving one alone is a parse error.
  cert->needs(key);
  key->needs(cert);
  value(app, "--max-queue", v.max_queue, std::to_string(o.max_queue), "BYTES",
        "bytes that may wait for one client; a client further behind is dropped");
  app.add_flag("-q,--quiet", o.quiet, "print only the listening address, not each client");
}

void add_market(CLI::App& app, Options& o, ValueTexts& v) {
  value(app, "--symbols", v.symbols, std::to_string(o.symbols), "N", "symbols in the market");
  value(app, "--seed", v.seed, std::to_string(o.seed), "N", "seed of the simulated market");
  value(app, "--rate", v.rate, options::decimal_text(o.rate), "R",
        "update messages per second, per client; 0 sends none");
  value(app, "--batch", v.batch, std::to_string(o.batch), "N", "rows per update message");
  value(app, "--afterhours", v.afterhours, std::to_string(o.afterhours), "N", "rows of the after-hours gainers list");
  value(app, "--ping-interval", v.ping_interval, options::decimal_text(o.ping_interval), "SECONDS",
        "seconds between ping messages; 0 sends none");
  value(app, "--snapshot-interval", v.snapshot_interval, options::decimal_text(o.snapshot_interval), "SECONDS",
        "seconds between fresh snapshots (each followed by a new after-hours list); 0: only the first");
}

void add_replay(CLI::App& app, ValueTexts& v) {
  auto* replay = app.add_option("--replay", v.replay,
                                "serve this recording (feedcheck --record) to every client instead of a market")
                     ->type_name("FILE");
  auto* speed =
      value(app, "--speed", v.speed, "1", "X", "replay speed: 2 twice as fast, 0 as fast as the client reads");
  auto* from = app.add_option("--from", v.from,
                              "replay from this moment: seconds into the recording, or a time of its day (10:29)")
                   ->type_name("T");
  auto* to = app.add_option("--to", v.to, "replay up to this moment (as --from)")->type_name("T");
  auto* loop = app.add_flag("--loop", v.loop, "start the replay over at the end of its window, on the same clock");
  // Each of these needs --replay, so CLI11 rejects them given without it.
  for (auto* opt : {speed, from, to, loop}) opt->needs(replay);
}

void add_faults(CLI::App& app, Options& o, ValueTexts& v) {
  value(app, "--drop-every", v.drop_every, "0", "SECONDS",
        "fault: end each connection this many seconds after it opened, without a closing\n"
        "handshake (alternately a TCP close and a reset); 0: never");
  value(app, "--garbage-every", v.garbage_every, "0", "SECONDS",
        "fault: every this many seconds send a message a client must drop (not JSON, a bad row,\n"
        "an unknown type, binary that is not UTF-8, in turn); 0: never");
  value(app, "--oversize-every", v.oversize_every, "0", "SECONDS",
        "fault: every this many seconds send a message of --oversize-bytes; 0: never");
  value(app, "--oversize-bytes", v.oversize_bytes, std::to_string(o.oversize_bytes), "N",
        "size of the --oversize-every message (default: one byte over tickerdeck's limit)");
  // IsMember limits the shape to kOversizeShapes, so oversized() receives only listed shapes.
  app.add_option("--oversize-shape", o.oversize_shape,
                 "what the --oversize-every message holds: a ping padded with a list of texts, which decodes at\n"
                 "any size (ping), or with one text, an array of zeros, of empty objects, short members, escapes\n"
                 "or nested arrays, a ping behind spaces, a snapshot of the shortest rows whose last is bad")
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kOversizeShapes), std::end(kOversizeShapes))))
      ->capture_default_str();
}

// The numbers, by the project's rules; the first that is not one, in words.
std::string read_numbers(const ValueTexts& v, Options& o) {
  using options::read_decimal;
  using options::read_whole;
  // Every seconds option shares this default-constructed range.
  const options::DecimalRange seconds;
  // All reads run while the initializer list is built, before the loop starts. So o takes every
  // valid value even when one fails, and the loop returns the first error in list order.
  for (std::string error : {
           // max-queue is held to 1..2^40 and oversize-bytes to 32..2^32; port and seed take
           // read_whole's default range.
           read_whole("--port", v.port, o.port),
           read_whole("--max-queue", v.max_queue, o.max_queue, {1, uint64_t{1} << 40}),
           read_whole("--symbols", v.symbols, o.symbols, {0, 1'000'000}),
           read_whole("--seed", v.seed, o.seed),
           read_decimal("--rate", v.rate, o.rate, {0, 100'000}),
           read_whole("--batch", v.batch, o.batch, {0, 1'000'000}),
           read_whole("--afterhours", v.afterhours, o.afterhours, {0, 100'000}),
           read_decimal("--ping-interval", v.ping_interval, o.ping_interval, seconds),
           read_decimal("--snapshot-interval", v.snapshot_interval, o.snapshot_interval, seconds),
           read_decimal("--drop-every", v.drop_every, o.drop_every, seconds),
           read_decimal("--garbage-every", v.garbage_every, o.garbage_every, seconds),
           read_decimal("--oversize-every", v.oversize_every, o.oversize_every, seconds),
           read_whole("--oversize-bytes", v.oversize_bytes, o.oversize_bytes, {32, uint64_t{1} << 32}),
       }) {
    if (!error.empty()) return error;
  }
  return {};
}

// --replay and its options; the first thing wrong, in words.
std::string read_replay(const CLI::App& app, const ValueTexts& v, Options& o) {
  // count() counts only what the command line gave, not captured defaults, so only a market option
  // typed with --replay is refused.
  for (const char* market : kMarketOptions)
    if (app.get_option(market)->count() > 0) return std::string(market) + " cannot be used with --replay";
  if (v.replay.empty()) return "--replay: no file named";
  ReplayOptions r;
  r.file = v.replay;
  r.loop = v.loop;
  // Speed may be 0 to a million; 0 means as fast as the client reads.
  if (std::string error = options::read_decimal("--speed", v.speed, r.speed, {0, 1'000'000}); !error.empty())
    return error;
  // Each moment is parsed only when given, and an empty result becomes an error that names the
  // option and quotes its text.
  for (auto [text, into, name] : {std::tuple{&v.from, &r.from, "--from"}, std::tuple{&v.to, &r.to, "--to"}}) {
    if (app.get_option(name)->count() == 0) continue;
    *into = recording::parse_moment(*text);
    if (!*into)
      return std::string(name) + ": '" + *text +
             "' is neither seconds into the recording (90, 90.5) nor a time of day (10:29, 10:29:30)";
  }
  // o.replay is set only after every replay option was read.
  o.replay = std::move(r);
  return {};
}

std::string check_path(const Options& o) {
  // An empty path fails too.
  if (o.path.empty() || o.path.front() != '/') return "--path: must start with /";
  return {};
}

// Returning nullopt lets callers write return usage(...) from a function returning
// optional<Options>.
std::nullopt_t usage(const std::string& text, int& exit_status) {
  std::fprintf(stderr, "%s\nRun with --help for more information.\n", text.c_str());
  exit_status = 2;
  return std::nullopt;
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv, int& exit_status) {
  Options o;
  ValueTexts v;
  CLI::App app(kDescription, "feedsim");
  add_serving(app, o, v);
  add_replay(app, v);
  add_market(app, o, v);
  add_faults(app, o, v);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, version or error and returns 0 for help and version, so only real
    // errors exit 2.
    exit_status = app.exit(e) == 0 ? 0 : 2;
    return std::nullopt;
  }
  if (std::string error = read_numbers(v, o); !error.empty()) return usage(error, exit_status);
  // --replay given an empty name still counts, so read_replay reports that no file is named.
  const bool replaying = app.get_option("--replay")->count() > 0;
  if (std::string error = replaying ? read_replay(app, v, o) : ""; !error.empty()) return usage(error, exit_status);
  if (std::string error = check_path(o); !error.empty()) return usage(error, exit_status);
  return o;
}

}  // namespace feedsim
