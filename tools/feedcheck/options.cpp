#include "options.hpp"

#include <CLI/CLI.hpp>
#include <string>

#include "main/cli.hpp"

namespace feedcheck {

std::optional<Options> parse_options(int argc, char** argv, int& exit_status) {
  Options o;
  CLI::App app(
      "feedcheck: connects to a scanner feed exactly as tickerdeck does and says what tickerdeck\n"
      "cannot: why a connection fails (the URL, each address, TLS and the certificates, the HTTP\n"
      "answer to the upgrade), each message tickerdeck would drop and why, what it takes but a\n"
      "server author most likely did not mean, and a summary when the check ends (--duration,\n"
      "--messages, the end of the connection, or Ctrl-C). It makes one attempt and never reconnects.\n"
      "\n"
      "Exit status:\n"
      "  0  clean: connected, every message taken, the connection held (warnings allowed)\n"
      "  1  with --strict: clean, but with warnings\n"
      "  2  bad command line\n"
      "  3  messages tickerdeck would drop, or the connection ended while being checked\n"
      "  4  no connection: the URL, the name lookup, the connect, TLS or the upgrade failed\n"
      "  5  --record: the file could not be created or written (the disk is full...); what was\n"
      "     written before stays readable and replays up to its last whole record",
      "feedcheck");
  app.set_version_flag("-V,--version", "feedcheck 0.1.0");
  app.add_option("-u,--url", o.url, "the feed's ws:// or wss:// URL, as given to tickerdeck")->required();
  app.add_option("-d,--duration", o.duration, "seconds to watch the open connection; 0: until it ends or Ctrl-C")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  std::string messages_text = std::to_string(o.messages);
  // Checked by hand, as tickerdeck's --max-rows is (see cli::parse_unsigned).
  app.add_option("-n,--messages", messages_text, "messages to watch; 0: no limit")
      ->type_name("UINT")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            if (cli::parse_unsigned(value)) return {};
            return "'" + value + "' is not an unsigned 64-bit integer";
          },
          "", "UINT"));
  app.add_option("--silence", o.silence,
                 "seconds without any message or ping frame that earn a warning (proxies often cut\n"
                 "connections quiet for 60 s)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--record", o.record,
                 "write every message and control frame received, with its arrival time, to FILE as\n"
                 "the check runs (a recording for feedsim --replay); zstd-compressed when FILE ends in .zst")
      ->type_name("FILE")
      ->check(CLI::Validator([](std::string& v) { return v.empty() ? std::string("no file named") : std::string(); },
                             "", ""));
  app.add_flag("--json", o.json, "one JSON object per line (JSON Lines) instead of plain lines");
  app.add_flag("--strict", o.strict, "warnings make the exit status 1");
  app.add_flag("!--no-progress", o.progress, "no live progress line, even on a terminal");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    exit_status = app.exit(e) == 0 ? 0 : kExitUsage;
    return std::nullopt;
  }
  o.messages = *cli::parse_unsigned(messages_text);
  return o;
}

}  // namespace feedcheck
