/*
 * Builds feedcheck's command line with CLI11 and turns it into Options. The URL, the record path
 * and the flags are bound straight into Options. Duration, messages and silence are taken as text,
 * with their defaults, and read afterwards by the readers in options/values.hpp. parse_options
 * parses first and then reads those texts; either failing returns no options and sets the exit
 * status.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "options/values.hpp"
#include "options/version.hpp"

namespace feedcheck {
namespace {

// Shown by --help. Its exit-status list matches the kExit constants in options.hpp, so the two
// must change together.
constexpr const char* kDescription =
    "feedcheck: connects to a scanner feed exactly as tickerdeck does and says what tickerdeck\n"
    "cannot: why a connection fails (the URL, each address, TLS and the certificates, the HTTP\n"
    "answer to the upgrade), each message tickerdeck would drop and why, what it takes but a\n"
    "server author most likely did not mean, and a summary when the check ends (--duration,\n"
    "--messages, the end of the connection, or Ctrl-C). It makes one attempt; with --reconnect it\n"
    "connects again 5 s after each end or failure, as tickerdeck does, until stopped.\n"
    "\n"
    "Exit status:\n"
    "  0  clean: connected, every message taken, the connection held (warnings allowed)\n"
    "  1  with --strict: clean, but with warnings\n"
    "  2  bad command line\n"
    "  3  messages tickerdeck would drop, a connection that ended or an attempt that failed\n"
    "     while being checked\n"
    "  4  no connection: the URL, the name lookup, the connect, TLS or the upgrade failed\n"
    "  5  --record: the file could not be created or written (the disk is full...); what was\n"
    "     written before stays readable and replays up to its last whole record";

// The texts of the options whose values are read by the project's rules, not CLI11's.
struct ValueTexts {
  // Defaults are kept as text so that capture_default_str shows them in the help and the readers
  // parse them like any given value; "0" means no limit.
  std::string duration = "0", messages = "0", silence = "30";
};

void add_options(CLI::App& app, Options& o, ValueTexts& v) {
  // CLI11 ends parsing for --version as it does for --help, through a ParseError that
  // parse_options turns into exit status 0.
  app.set_version_flag("-V,--version", options::program_version("feedcheck"));
  app.add_option("-u,--url", o.url, "the feed's ws:// or wss:// URL, as given to tickerdeck")->required();
  app.add_option("-d,--duration", v.duration,
                 "seconds to watch the open connection (with --reconnect: to run); 0: until it ends or Ctrl-C")
      ->type_name("SECONDS")
      ->capture_default_str();
  app.add_option("-n,--messages", v.messages, "messages to watch; 0: no limit")->type_name("N")->capture_default_str();
  app.add_option("--silence", v.silence,
                 "seconds without any message or ping frame that earn a warning (proxies often cut\n"
                 "connections quiet for 60 s)")
      ->type_name("SECONDS")
      ->capture_default_str();
  app.add_option("--record", o.record,
                 "write every message and control frame received, with its arrival time, to FILE as\n"
                 "the check runs (a recording for feedsim --replay); zstd-compressed when FILE ends in .zst")
      ->type_name("FILE");
  app.add_flag("--reconnect", o.reconnect,
               "connect again 5 s after a connection ends or an attempt fails, as tickerdeck does, until\n"
               "Ctrl-C, SIGTERM or --duration: with --record, a whole day in one file");
  app.add_flag("--json", o.json, "one JSON object per line (JSON Lines) instead of plain lines");
  app.add_flag("--strict", o.strict, "warnings make the exit status 1");
  // CLI11's leading '!' makes the flag store false into o.progress when given.
  app.add_flag("!--no-progress", o.progress, "no live progress line, even on a terminal");
}

// The first value that is not one, in words; empty when all are.
std::string read_values(const ValueTexts& v, bool record_given, Options& o) {
  // All three readers run while the list is built, before the loop, so each fills its field even
  // when an earlier one fails. Only the first non-empty error is returned.
  for (std::string error : {options::read_decimal("--duration", v.duration, o.duration),
                            options::read_whole("--messages", v.messages, o.messages),
                            options::read_decimal("--silence", v.silence, o.silence, {0, options::kMostSeconds, true})})
    if (!error.empty()) return error;
  // "--record ''" counts as given but names no file, which the empty path alone cannot show.
  if (o.record.empty() && record_given) return "--record: no file named";
  return {};
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv, int& exit_status) {
  Options o;
  ValueTexts texts;
  CLI::App app(kDescription, "feedcheck");
  add_options(app, o, texts);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error and returns CLI11's status. A 0 (help or
    // version) passes through, and anything else becomes kExitUsage, the documented 2.
    exit_status = app.exit(e) == 0 ? 0 : kExitUsage;
    return std::nullopt;
  }
  const bool record_given = app.get_option("--record")->count() > 0;
  if (const std::string error = read_values(texts, record_given, o); !error.empty()) {
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", error.c_str());
    exit_status = kExitUsage;
    return std::nullopt;
  }
  return o;
}

}  // namespace feedcheck
