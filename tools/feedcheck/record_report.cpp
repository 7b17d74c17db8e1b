/*
 * Turns a recorder's state into report lines through Output. report_recording writes the
 * end-of-check summary, or passes to report_record_failure when the file's writes have failed. The
 * failure path then adds a hint built from how many records the file can still be read back to
 * hold.
 */
#include "record_report.hpp"

#include <fmt/format.h>

namespace feedcheck {

void report_record_failure(Output& out, const std::string& error, const Recorder* recorder) {
  const std::string text = recorder ? recorder->path() + ": " + error : error;
  out.line("FAILED", "record: " + text, Json("failed").str("step", "record").str("error", text));
  if (!recorder) return;
  // An empty optional means the file could not be read back and picks the first hint; zero and a
  // positive count pick the others, and only a count goes into the JSON hint.
  const auto records = recorder->records_in_file();
  std::string hint;
  if (!records)
    hint = recorder->path() + " cannot be read back to tell what it holds";
  else if (*records == 0)
    hint = recorder->path() + " holds no record";
  else
    hint = fmt::format(
        "what was written before stays readable: {} holds {} records and replays up to the last of them "
        "(feedsim --replay)",
        recorder->path(), *records);
  Json json("hint");
  json.str("text", hint);
  if (records) json.integer("records", int64_t(*records));
  out.line("hint", hint, json);
}

void report_recording(Output& out, const Recorder& r) {
  if (r.failed()) {
    report_record_failure(out, r.error(), &r);
    return;
  }
  // An unreadable file counts as zero records here, since a failed file was reported above
  // instead.
  const uint64_t records = r.records_in_file().value_or(0);
  out.line("record",
           fmt::format("{}: {} connection{}, {} records, {} bytes of payload in {} bytes", r.path(), r.connections(),
                       r.connections() == 1 ? "" : "s", records, r.payload_bytes(), r.bytes_written()),
           Json("record")
               .str("file", r.path())
               .integer("connections", int64_t(r.connections()))
               .integer("records", int64_t(records))
               .integer("payload_bytes", int64_t(r.payload_bytes()))
               .integer("file_bytes", int64_t(r.bytes_written())));
}

}  // namespace feedcheck
