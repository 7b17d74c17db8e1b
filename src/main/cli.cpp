/*
 * Builds a CLI11 parser for --url and --max-rows. Help, version and parse failures become an Exit;
 * anything else gives the parsed Args.
 */
#include "main/cli.hpp"

#include <CLI/CLI.hpp>
#include <sstream>

#include "options/values.hpp"
#include "options/version.hpp"

namespace program {

ParseOutcome parse_args(int argc, const char* const* argv) {
  CLI::App app{"Terminal UI for Ambertide market scanner"};
  app.set_version_flag("-V,--version", options::program_version("tickerdeck"));

  Args args;
  // --max-rows is taken as text so that options::read_whole judges it. For example, "-1" becomes a
  // usage error with status 2.
  std::string max_rows_text = std::to_string(kDefaultMaxRows);
  app.add_option("--url", args.url)->type_name("URL")->capture_default_str();
  app.add_option("--max-rows", max_rows_text)->type_name("MAX_ROWS")->capture_default_str();

  std::ostringstream out, err;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 writes help or version text to `out` and the failure message to `err`, and returns 0
    // for help and version.
    const int code = app.exit(e, out, err);
    // Help and version are successes; every other parse failure is a usage error.
    return Exit{code == 0 ? 0 : 2, out.str(), err.str()};
  }
  if (std::string error = options::read_whole("--max-rows", max_rows_text, args.max_rows); !error.empty())
    return Exit{2, "", error + "\nRun with --help for more information.\n"};
  return args;
}

}  // namespace program
