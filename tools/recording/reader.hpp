#pragma once
// Reading a recording record by record from a source of bytes (a file, or memory in tests),
// plain or zstd-compressed, never holding more than the longest line. What goes wrong is
// told with the record's number and the byte where its line starts in the text.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "recording/format.hpp"
#include "recording/writer.hpp"

struct ZSTD_DCtx_s;

namespace recording {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to into.size() bytes; 0 at the end; nothing when reading failed (error() says why).
  virtual std::optional<size_t> read(std::span<char> into) = 0;
  virtual bool seek(uint64_t offset) = 0;
  virtual uint64_t size() const = 0;
  virtual std::string error() const = 0;
};

// Where a record starts, for seek(): the point where decoding can start before it (a zstd
// frame's start; the record itself in a plain file) and the record's place in the text.
struct Position {
  uint64_t restart_file = 0;   // in the file
  uint64_t restart_text = 0;   // the same point in the text
  uint64_t text = 0;           // where the record's line starts in the text
  uint64_t record = 0;         // its number; records count from 1 after the header
  bool in_connection = false;  // whether a connection was open before it
};

struct Problem {
  enum class What {
    kCutShort,    // the text stops inside a record, or before the last record (stop; of version 1, end)
    kCorrupt,     // a record or the compressed data is damaged
    kUnreadable,  // reading the source failed
  };
  What what = What::kCorrupt;
  uint64_t record = 0;  // the record it concerns (for a cut, the last whole one)
  uint64_t byte = 0;    // where it starts in the text
  std::string text;     // in words, with the record and the byte
};

class Reader {
 public:
  // Reads the header. Nothing, with `error` set, when the source is empty, unreadable, not
  // a recording or of another version.
  static std::unique_ptr<Reader> open(std::unique_ptr<ByteSource> source, std::string& error);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const Header& header() const { return header_; }
  int version() const { return header_.version; }
  Compression compression() const { return compression_; }

  // Moves to the next record: false after the last record, or on a problem. A record out of
  // its place (a message outside a connection, a connection opened inside another) is damage.
  bool next();
  const RecordInfo& info() const { return info_; }  // of the current record
  // The current record whole; false, with the problem set, when it is damaged.
  bool record(Record& out);
  Position position() const;  // of the current record
  // next() gives the record at `p` (a position this reader gave) next.
  bool seek(const Position& p);

  const std::optional<Problem>& problem() const { return problem_; }
  bool complete() const { return ended_; }               // the last record was read
  bool in_connection() const { return in_connection_; }  // after the current record
  uint64_t record_number() const { return record_; }
  uint64_t file_offset() const { return file_offset_; }  // bytes of the file read
  uint64_t file_size() const { return source_->size(); }

 private:
  explicit Reader(std::unique_ptr<ByteSource> source);
  bool first_line(std::string& error);
  // Finds the next line in the text, reading more as needed; false at the end of the text
  // (or on a problem, which is then set).
  bool next_line();
  // More text after what is held; false at the end of the file or on a problem.
  bool fill();
  bool fill_zstd(char* into, size_t room, size_t& produced);
  void fail(Problem::What what, uint64_t record, uint64_t byte, std::string text);
  void cut_short(bool inside_record);
  // Whether the current record may stand where it does; moves in and out of connections.
  bool placed(std::string& why);

  std::unique_ptr<ByteSource> source_;
  Compression compression_ = Compression::kPlain;
  ZSTD_DCtx_s* zstd_ = nullptr;
  Header header_;
  bool header_read_ = false;
  LineDecoder decoder_;

  // The text: buf_[begin_, end_) is held, and buf_[0] is at text offset base_.
  std::unique_ptr<char[]> buf_;
  size_t capacity_ = 0, begin_ = 0, end_ = 0, scanned_ = 0;
  uint64_t base_ = 0;
  uint64_t skip_to_ = 0;  // text before this offset is dropped as it comes (after a seek)
  // The current line: buf_[line_, line_end_).
  size_t line_ = 0, line_end_ = 0;
  bool have_line_ = false;

  // The compressed input.
  std::unique_ptr<char[]> in_;
  size_t in_pos_ = 0, in_size_ = 0;
  bool source_done_ = false;
  uint64_t file_offset_ = 0;
  std::deque<std::pair<uint64_t, uint64_t>> restarts_;  // frame starts: file offset, text offset

  uint64_t record_ = 0;  // the current record's number
  RecordInfo info_;
  bool ended_ = false;
  bool in_connection_ = false;      // after the current record
  bool was_in_connection_ = false;  // before it
  std::optional<Problem> problem_;
};

}  // namespace recording
