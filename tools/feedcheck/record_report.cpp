#include "record_report.hpp"

#include <fmt/format.h>

namespace feedcheck {

void report_record_failure(Output& out, const std::string& error, const Recorder* recorder) {
  const std::string text = recorder ? recorder->path() + ": " + error : error;
  out.line("FAILED", "record: " + text, Json("failed").str("step", "record").str("error", text));
  if (!recorder) return;
  const std::string hint =
      recorder->records_written() > 0
          ? fmt::format(
                "what was written before stays readable: {} holds at least its first {} records and "
                "replays up to its last whole record (feedsim --replay)",
                recorder->path(), recorder->records_written())
          : recorder->path() + " holds no record";
  out.line("hint", hint, Json("hint").str("text", hint));
}

void report_recording(Output& out, const Recorder& r) {
  if (r.failed()) {
    report_record_failure(out, r.error(), &r);
    return;
  }
  if (!r.started()) {
    const std::string text = "nothing recorded: the connection never opened (" + r.path() + " is empty)";
    out.line("record", text, Json("record").str("file", r.path()).integer("records", 0).str("text", text));
    return;
  }
  out.line("record",
           fmt::format("{}: {} records, {} bytes of payload in {} bytes", r.path(), r.records(), r.payload_bytes(),
                       r.bytes_written()),
           Json("record")
               .str("file", r.path())
               .integer("records", int64_t(r.records()))
               .integer("payload_bytes", int64_t(r.payload_bytes()))
               .integer("file_bytes", int64_t(r.bytes_written())));
}

}  // namespace feedcheck
