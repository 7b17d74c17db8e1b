#include "options.hpp"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "market.hpp"

namespace feedsim {

std::optional<Options> parse_options(int argc, char** argv, int& exit_status) {
  Options o;
  CLI::App app(
      "feedsim: a scanner server for trying tickerdeck and for checking a feed against. It serves\n"
      "simulated market data over WebSocket: on each connection a snapshot of every symbol and an\n"
      "after-hours list, then updates, pings and now and then a fresh snapshot. The same --seed gives\n"
      "every connection the same sequence of messages.\n"
      "\n"
      "With --replay FILE it serves a recording made by feedcheck --record instead, to every client\n"
      "that connects, with its recorded timing: the same texts and binary payloads, pings and closing.\n"
      "--from, --to: seconds into the recording, or a time of its day (10:29, 10:29:30); from --from a\n"
      "client first gets the last snapshot and after-hours list before it and every update after them,\n"
      "as fast as it reads, then the rest in real time. The fault options work on top of a replay.\n"
      "\n"
      "Exit status: 0 stopped by SIGINT or SIGTERM; 1 cannot listen, or the recording cannot be\n"
      "replayed (missing, not a recording, another version, damaged before --from); 2 bad command line.",
      "feedsim");
  app.set_version_flag("-V,--version", "feedsim 0.1.0");
  app.add_option("--host", o.host, "address to listen on (IPv4 or IPv6 literal)")->capture_default_str();
  app.add_option("--port", o.port, "TCP port to listen on; 0 picks a free one (the address is printed)")
      ->capture_default_str();
  app.add_option("--path", o.path, "request path served; any other path is answered with 404")->capture_default_str();
  std::string replay_file, speed_text = "1", from_text, to_text;
  bool loop = false;
  auto* replay = app.add_option("--replay", replay_file,
                                "serve this recording (feedcheck --record) to every client instead of a market")
                     ->type_name("FILE");
  auto* speed = app.add_option("--speed", speed_text, "replay speed: 2 twice as fast, 0 as fast as the client reads")
                    ->type_name("X")
                    ->capture_default_str();
  auto* from = app.add_option("--from", from_text,
                              "replay from this moment: seconds into the recording, or a time of its day (10:29)")
                   ->type_name("T");
  auto* to = app.add_option("--to", to_text, "replay up to this moment (as --from)")->type_name("T");
  auto* looping = app.add_flag("--loop", loop, "start the replay over when it ends without ending the connection");
  for (auto* opt : {speed, from, to, looping}) opt->needs(replay);
  app.add_option("--symbols", o.symbols, "symbols in the market")
      ->check(CLI::Range(size_t{0}, size_t{1'000'000}))
      ->capture_default_str();
  app.add_option("--seed", o.seed, "seed of the simulated market")->capture_default_str();
  app.add_option("--rate", o.rate, "update messages per second, per client; 0 sends none")
      ->check(CLI::Range(0.0, 100'000.0))
      ->capture_default_str();
  app.add_option("--batch", o.batch, "rows per update message")
      ->check(CLI::Range(size_t{0}, size_t{1'000'000}))
      ->capture_default_str();
  app.add_option("--afterhours", o.afterhours, "rows of the after-hours gainers list")
      ->check(CLI::Range(size_t{0}, size_t{100'000}))
      ->capture_default_str();
  app.add_option("--ping-interval", o.ping_interval, "seconds between ping messages; 0 sends none")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--snapshot-interval", o.snapshot_interval,
                 "seconds between fresh snapshots (each followed by a new after-hours list); 0: only the first")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  auto* cert = app.add_option("--tls-cert", o.tls_cert, "PEM certificate chain: serve wss:// instead of ws://")
                   ->check(CLI::ExistingFile);
  auto* key = app.add_option("--tls-key", o.tls_key, "PEM private key of --tls-cert")->check(CLI::ExistingFile);
  cert->needs(key);
  key->needs(cert);
  app.add_option("--max-queue", o.max_queue, "bytes that may wait for one client; a client further behind is dropped")
      ->check(CLI::Range(size_t{1}, size_t{1} << 40))
      ->capture_default_str();
  app.add_option("--drop-every", o.drop_every,
                 "fault: end each connection this many seconds after it opened, without a closing\n"
                 "handshake (alternately a TCP close and a reset); 0: never")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--garbage-every", o.garbage_every,
                 "fault: every this many seconds send a message a client must drop (not JSON, a bad row,\n"
                 "an unknown type, binary that is not UTF-8, in turn); 0: never")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--oversize-every", o.oversize_every,
                 "fault: every this many seconds send a message of --oversize-bytes; 0: never")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--oversize-bytes", o.oversize_bytes,
                 "size of the --oversize-every message (default: one byte over tickerdeck's limit)")
      ->check(CLI::Range(size_t{32}, size_t{1} << 32))
      ->capture_default_str();
  app.add_option("--oversize-shape", o.oversize_shape,
                 "what the --oversize-every message holds: a ping padded with a list of texts, which decodes at\n"
                 "any size (ping), or with one text, an array of zeros, of empty objects, short members, escapes\n"
                 "or nested arrays, a ping behind spaces, a snapshot of the shortest rows whose last is bad")
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kOversizeShapes), std::end(kOversizeShapes))))
      ->capture_default_str();
  app.add_flag("-q,--quiet", o.quiet, "print only the listening address, not each client");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    exit_status = app.exit(e) == 0 ? 0 : 2;
    return std::nullopt;
  }
  auto usage = [&](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    exit_status = 2;
    return std::nullopt;
  };
  if (!replay_file.empty() || replay->count() > 0) {
    // The market's own options mean nothing to a replay.
    for (const char* market :
         {"--symbols", "--seed", "--rate", "--batch", "--afterhours", "--ping-interval", "--snapshot-interval"}) {
      if (app.get_option(market)->count() > 0) return usage(std::string(market) + " cannot be used with --replay");
    }
    if (replay_file.empty()) return usage("--replay: no file named");
    ReplayOptions r;
    r.file = replay_file;
    r.loop = loop;
    // Read by hand: the option parser takes "nan", "inf" and "-0" as numbers.
    char* end = nullptr;
    r.speed = std::strtod(speed_text.c_str(), &end);
    if (speed_text.empty() || *end != '\0' || !std::isfinite(r.speed) || r.speed < 0 || r.speed > 1e6 ||
        speed_text.find_first_not_of("0123456789.") != std::string::npos)
      return usage("--speed: '" + speed_text + "' is not a speed (a number from 0 to 1000000)");
    for (auto [text, into, name] : {std::tuple{&from_text, &r.from, "--from"}, std::tuple{&to_text, &r.to, "--to"}}) {
      if (text->empty() && app.get_option(name)->count() == 0) continue;
      *into = recording::parse_moment(*text);
      if (!*into)
        return usage(std::string(name) + ": '" + *text +
                     "' is neither seconds into the recording (90, 90.5) nor a time of day (10:29, 10:29:30)");
    }
    o.replay = std::move(r);
  }
  if (o.path.empty() || o.path.front() != '/') {
    std::fprintf(stderr, "--path: must start with /\n");
    exit_status = 2;
    return std::nullopt;
  }
  return o;
}

}  // namespace feedsim
