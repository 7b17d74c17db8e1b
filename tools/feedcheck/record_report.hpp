#pragma once
// What feedcheck says of its recording: where it went and how much it holds, or why it
// could not be written and what of it is still good.
#include <string>

#include "output.hpp"
#include "recorder.hpp"

namespace feedcheck {

// The file could not be created, or (with `recorder`) a write failed.
void report_record_failure(Output& out, const std::string& error, const Recorder* recorder);
// At the end of the check.
void report_recording(Output& out, const Recorder& recorder);

}  // namespace feedcheck
