#pragma once
// Recordings on disk: a file read as a ByteSource, and a file written as records come, with
// what was given written out at least once a second and every write error kept.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "recording/reader.hpp"
#include "recording/writer.hpp"

namespace recording {

// The file at `path` for reading; nothing, with `error` set, when it cannot be opened.
std::unique_ptr<ByteSource> open_file_source(const std::string& path, std::string& error);

// Opens the recording at `path` and reads its header; `error` names the file.
std::unique_ptr<Reader> open_recording(const std::string& path, std::string& error);

class RecordingFile {
 public:
  using Clock = std::chrono::steady_clock;
  // What was given is written out when this much is waiting, and at a tick() a second after
  // the last time.
  static constexpr size_t kWriteBytes = size_t{1} << 20;
  static constexpr Clock::duration kFlushEvery = std::chrono::seconds(1);

  // Creates (or empties) the file; zstd when its name ends in ".zst". Nothing, with `error`
  // set, when it cannot be created.
  static std::unique_ptr<RecordingFile> create(const std::string& path, std::string& error);
  ~RecordingFile();

  // The header is written out at once, so that a file that cannot be written is known early.
  void header(const Header& header);
  Writer& writer() { return writer_; }
  // After each record given to writer(): writes when enough is waiting.
  void given();
  void tick(Clock::time_point now);  // now and then: the flush of each second
  void finish();                     // the end: everything written, the file closed

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }  // the first write error, in words
  // After finish(): the records the file holds whole. After a failed write this is the file
  // read back (what a partial write left of a line or a compressed block is not counted);
  // nothing when it cannot be read.
  std::optional<uint64_t> records_in_file() const { return records_in_file_; }
  uint64_t bytes_written() const { return bytes_written_; }
  const std::string& path() const { return path_; }

 private:
  RecordingFile(int fd, std::string path);
  void write_out(bool flush);

  int fd_;
  std::string path_;
  Writer writer_;
  Clock::time_point last_flush_;
  std::string error_;
  std::optional<uint64_t> records_in_file_;
  uint64_t bytes_written_ = 0;
};

}  // namespace recording
