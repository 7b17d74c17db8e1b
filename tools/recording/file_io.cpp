/*
 * Backs recordings with POSIX file descriptors. FileSource reads a file for Reader. RecordingFile
 * owns a descriptor being written and drains the Writer's output buffer into it: by size in
 * given(), by time in tick(), and fully in finish(). The first write error is kept, and after it
 * nothing more is written and buffered output is dropped. finish() then counts the records the
 * file holds whole by reading it back through the reading path.
 */
#include "recording/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace recording {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// The whole records of the recording at `path`, read back; nothing when it cannot be opened
// (its header is not whole) or read.
std::optional<uint64_t> count_records(const std::string& path) {
  std::string error;
  auto source = open_file_source(path, error);
  if (!source) return std::nullopt;
  auto reader = Reader::open(std::move(source), error);
  // A file whose header Reader::open refuses counts as holding no records, not as unreadable.
  if (!reader) return uint64_t{0};
  uint64_t records = 0;
  while (reader->next()) ++records;
  const auto& problem = reader->problem();
  if (problem && problem->what == Problem::What::kUnreadable) return std::nullopt;
  return records;
}

class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    struct stat st = {};
    // Only a regular file gets a size; for anything else size() reports 0.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
  }
  ~FileSource() override { ::close(fd_); }

  std::optional<size_t> read(std::span<char> into) override {
    for (;;) {
      const ssize_t n = ::read(fd_, into.data(), into.size());
      if (n >= 0) return size_t(n);
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      error_ = errno_text(errno);
      return std::nullopt;
    }
  }
  bool seek(uint64_t offset) override {
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) {
      error_ = errno_text(errno);
      return false;
    }
    return true;
  }
  uint64_t size() const override { return size_; }
  std::string error() const override { return error_; }

 private:
  int fd_;
  uint64_t size_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno_text(errno);
    return nullptr;
  }
  struct stat st = {};
  // A directory can be opened read-only, so it is refused here rather than at the first read. A
  // failing fstat does not refuse the file.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = "it is a directory";
    return nullptr;
  }
  return std::make_unique<FileSource>(fd);
}

std::unique_ptr<Reader> open_recording(const std::string& path, std::string& error) {
  std::string why;
  auto source = open_file_source(path, why);
  std::unique_ptr<Reader> reader = source ? Reader::open(std::move(source), why) : nullptr;
  if (!reader) error = path + ": " + why;
  return reader;
}

std::unique_ptr<RecordingFile> RecordingFile::create(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + path + ": " + errno_text(errno);
    return nullptr;
  }
  return std::unique_ptr<RecordingFile>(new RecordingFile(fd, path));
}

// path_ is declared before writer_, so it is already set when compression_for reads it.
RecordingFile::RecordingFile(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), writer_(compression_for(path_)), last_flush_(Clock::now()) {}

RecordingFile::~RecordingFile() {
  if (fd_ >= 0) ::close(fd_);
}

void RecordingFile::header(const Header& header) {
  writer_.header(header);
  write_out(true);
}

void RecordingFile::given() {
  if (failed()) writer_.output().clear();  // nothing more is written: none of it is kept
  if (writer_.output().size() >= kWriteBytes) write_out(false);
}

void RecordingFile::tick(Clock::time_point now) {
  // At most one flushed write happens per kFlushEvery, however often tick() is called.
  if (now - last_flush_ < kFlushEvery) return;
  last_flush_ = now;
  write_out(true);
}

void RecordingFile::finish() {
  // A second finish() does nothing, because the descriptor is already gone.
  if (fd_ < 0) return;
  if (!failed()) {
    writer_.finish();
    write_out(false);
  }
  // A close error is kept only when no write error came first, so error() stays the first one.
  if (::close(fd_) != 0 && !failed()) error_ = errno_text(errno);
  fd_ = -1;
  // After a failure the writer's count would include records that never reached the file, so the
  // file itself is counted.
  records_in_file_ = failed() ? count_records(path_) : std::optional<uint64_t>(writer_.records());
}

void RecordingFile::write_out(bool flush) {
  if (failed() || fd_ < 0) return;
  if (flush) writer_.flush();
  std::string& out = writer_.output();
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is a failure too, so the loop cannot spin without progress.
    if (n <= 0) {
      error_ = n < 0 ? errno_text(errno) : "nothing written";
      // The bytes written before the error still count, and the rest of the buffer is dropped.
      bytes_written_ += done;
      out.clear();
      return;
    }
    done += size_t(n);
  }
  bytes_written_ += done;
  out.clear();
}

}  // namespace recording
