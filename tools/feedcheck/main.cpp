// feedcheck: tells a feed's operator what tickerdeck, silent by design, makes of the feed.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "check_run.hpp"
#include "options.hpp"
#include "output.hpp"
#include "record_report.hpp"
#include "recorder.hpp"

// An exception out of here is a fault of the program: std::terminate's report is its end.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  int status = 0;
  const auto options = feedcheck::parse_options(argc, argv, status);
  if (!options) return status;
  std::signal(SIGPIPE, SIG_IGN);  // a closed output shows as a write error instead
  std::signal(SIGXFSZ, SIG_IGN);  // so does a recording past the file size limit

  feedcheck::Output out(stdout, options->json, options->progress && ::isatty(STDOUT_FILENO) == 1);
  std::unique_ptr<feedcheck::Recorder> recorder;
  if (!options->record.empty()) {
    std::string error;
    recorder = feedcheck::Recorder::create(options->record, options->url, error);
    if (!recorder) {
      feedcheck::report_record_failure(out, error, nullptr);
      return feedcheck::kExitRecording;
    }
  }
  feedcheck::CheckRun run(*options, out, std::move(recorder));
  return run.run();
}
