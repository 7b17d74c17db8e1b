#pragma once
// feedcheck's command line and exit statuses.
#include <cstdint>
#include <optional>
#include <string>

namespace feedcheck {

// Exit statuses, worst last.
inline constexpr int kExitClean = 0;         // connected; every message taken; the connection held
inline constexpr int kExitWarnings = 1;      // --strict only: clean, but with warnings
inline constexpr int kExitUsage = 2;         // bad command line
inline constexpr int kExitFaults = 3;        // messages dropped, a connection ended or (--reconnect) an attempt failed
inline constexpr int kExitNoConnection = 4;  // the URL, the lookup, the connect, TLS or the upgrade failed
inline constexpr int kExitRecording = 5;     // --record: the file could not be created or written

struct Options {
  std::string url;
  double duration = 0;    // seconds connected (--reconnect: since the start) before the check ends; 0: no limit
  uint64_t messages = 0;  // messages before the check ends; 0: no limit
  double silence = 30;    // seconds without a message or ping frame worth a warning
  bool json = false;
  bool strict = false;
  bool progress = true;    // the live line, on a terminal only
  std::string record;      // --record: the file to record the connections to; empty: none
  bool reconnect = false;  // connect again 5 s after a connection ends or an attempt fails, as tickerdeck does
};

// On --help, --version or a usage error, the text is printed and the exit status is
// returned instead of options.
std::optional<Options> parse_options(int argc, char** argv, int& exit_status);

}  // namespace feedcheck
