/*
 * Reads a recording line by line from a ByteSource. open() checks the first bytes for the zstd
 * magic, fill() and fill_zstd() append decoded text to one sliding buffer, next_line() cuts lines
 * from it, and next() checks each record's kind against the connection state through placed().
 * Text offsets count from base_, which grows as used text is moved out of the buffer. Zstd frame
 * ends are kept in restarts_, so that position() can name a point that seek() can decode from
 * again. A problem, once set, makes next() and record() return false until a seek succeeds.
 */
#include "recording/reader.hpp"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace recording {
namespace {

constexpr size_t kInPiece = size_t{256} << 10;    // compressed bytes read at a time
constexpr size_t kTextPiece = size_t{256} << 10;  // text made at a time
// The header line may be at most this long before it is read; after that, kLongestLine applies.
constexpr size_t kLongestHeader = size_t{64} << 10;
constexpr unsigned char kZstdMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};

}  // namespace

Reader::Reader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

Reader::~Reader() { ZSTD_freeDCtx(zstd_); }

std::unique_ptr<Reader> Reader::open(std::unique_ptr<ByteSource> source, std::string& error) {
  std::unique_ptr<Reader> r(new Reader(std::move(source)));
  // Allocated first so that the checked bytes land where fill() and fill_zstd() read their input.
  r->in_ = std::make_unique<char[]>(kInPiece);
  // The first bytes say whether it is compressed; they stay in the input for decoding.
  while (r->in_size_ < sizeof kZstdMagic) {
    // A short read can give fewer than four bytes, so this repeats, appending after what is held,
    // until four are in or the source ends.
    const auto n = r->source_->read({r->in_.get() + r->in_size_, kInPiece - r->in_size_});
    if (!n) {
      error = "cannot read it: " + r->source_->error();
      return nullptr;
    }
    // With one to three bytes at the end, the file is taken as plain, and first_line() then
    // reports it.
    if (*n == 0) break;
    r->in_size_ += *n;
  }
  if (r->in_size_ == 0) {
    error = "it is empty: nothing was recorded (the connection never opened?)";
    return nullptr;
  }
  // in_pos_ stays 0, so the magic bytes are decoded as the start of the first frame rather than
  // skipped.
  if (r->in_size_ >= sizeof kZstdMagic && std::memcmp(r->in_.get(), kZstdMagic, sizeof kZstdMagic) == 0) {
    r->compression_ = Compression::kZstd;
    r->zstd_ = ZSTD_createDCtx();
    if (r->zstd_ == nullptr) throw std::bad_alloc();
  }
  // The start of the file is the first restart point: file offset 0 is text offset 0.
  r->restarts_.emplace_back(0, 0);
  if (!r->first_line(error)) return nullptr;
  return r;
}

bool Reader::first_line(std::string& error) {
  // Any failure to get a whole first line ends open(); only read errors and damaged zstd data keep
  // their own message.
  if (!next_line()) {
    if (problem_ && problem_->what == Problem::What::kUnreadable) {
      error = "cannot read it: " + problem_->text;
    } else if (problem_ && problem_->what == Problem::What::kCorrupt && compression_ == Compression::kZstd) {
      error = problem_->text;
    } else {
      error = "it is not a tickerdeck feed recording (its first line is not a recording's header, or is incomplete)";
    }
    return false;
  }
  const std::string_view line(buf_.get() + line_, line_end_ - line_);
  auto header = decode_header(line, error);
  if (!header) return false;
  header_ = std::move(*header);
  header_read_ = true;
  in_connection_ = header_.version == 1;  // its one connection opened with the header
  return true;
}

void Reader::fail(Problem::What what, uint64_t record, uint64_t byte, std::string text) {
  problem_ = Problem{what, record, byte, std::move(text)};
}

void Reader::cut_short(bool inside_record) {
  const uint64_t at = base_ + begin_;
  if (inside_record) {
    fail(Problem::What::kCutShort, record_, at,
         fmt::format("the recording is cut short: record {} (line {}, byte {}) is incomplete; it holds records 1 to {}",
                     record_ + 1, record_ + 2, at, record_));
  } else if (header_.version == 1) {
    fail(Problem::What::kCutShort, record_, at,
         fmt::format("the recording is cut short after record {} (byte {}): it has no end record, so the recorder "
                     "stopped before the connection ended",
                     record_, at));
  } else {
    fail(Problem::What::kCutShort, record_, at,
         fmt::format("the recording is cut short after record {} (byte {}): it has no stop record, so the recorder "
                     "was stopped before it could end it (killed, or out of room)",
                     record_, at));
  }
}

bool Reader::next() {
  if (problem_) return false;
  if (!next_line()) return false;
  // Once the stop record (in version 1, the end record) has been read, any further line is damage,
  // not a record.
  if (ended_) {
    fail(Problem::What::kCorrupt, record_ + 1, base_ + line_,
         fmt::format("record {} (line {}, byte {}) comes after the {} record", record_ + 1, record_ + 2, base_ + line_,
                     header_.version == 1 ? "end" : "stop"));
    return false;
  }
  // Numbered before decoding, so that a problem names this record. For the pruning below: with
  // restarts at text 0, 1000 and 5000 and this line at 5000, the first two go, which leaves 5000
  // for position().
  ++record_;
  // The restart points before this line are no longer needed, but the last of them.
  const uint64_t at = base_ + line_;
  while (restarts_.size() > 1 && restarts_[1].second <= at) restarts_.pop_front();
  LineError e;
  // info() fills the summary that placed() checks; the full record is decoded separately, by
  // record().
  if (!decoder_.info(std::string_view(buf_.get() + line_, line_end_ - line_), info_, e)) {
    fail(Problem::What::kCorrupt, record_, at,
         fmt::format("record {} (line {}, byte {}) is damaged: {}", record_, record_ + 1, at, e));
    return false;
  }
  std::string why;
  if (!placed(why)) {
    fail(Problem::What::kCorrupt, record_, at,
         fmt::format("record {} (line {}, byte {}) is damaged: {}", record_, record_ + 1, at, why));
    return false;
  }
  return true;
}

bool Reader::placed(std::string& why) {
  // Kept before the state moves, so that position() can tell seek() whether a connection was open
  // before this record.
  was_in_connection_ = in_connection_;
  const Kind k = info_.kind;
  // A version 1 file holds one connection, opened by the header, and its end record closes the
  // recording.
  if (header_.version == 1) {
    if (k == Kind::kOpen || k == Kind::kFailed || k == Kind::kStop) {
      why = std::string("a version 1 recording holds no \"") + kind_name(k) + "\" record";
      return false;
    }
    if (k == Kind::kEnd) ended_ = true, in_connection_ = false;
    return true;
  }
  switch (k) {
    case Kind::kOpen:
      if (in_connection_) return why = "a connection opens before the one before it ended", false;
      in_connection_ = true;
      return true;
    // A failed attempt may only stand between connections.
    case Kind::kFailed:
      if (in_connection_) return why = "a failed attempt while a connection is open", false;
      return true;
    // A stop may come inside or outside a connection and closes any that is open.
    case Kind::kStop:
      ended_ = true;
      in_connection_ = false;
      return true;
    case Kind::kEnd:
      if (!in_connection_) return why = "an end record outside a connection", false;
      in_connection_ = false;
      return true;
    default:
      if (!in_connection_) return why = std::string("a ") + kind_name(k) + " record outside a connection", false;
      return true;
  }
}

bool Reader::record(Record& out) {
  // record_ is 0 before the first next(), while the held line is the header.
  if (problem_ || !have_line_ || record_ == 0) return false;
  LineError e;
  if (!decoder_.record(std::string_view(buf_.get() + line_, line_end_ - line_), out, e)) {
    const uint64_t at = base_ + line_;
    fail(Problem::What::kCorrupt, record_, at,
         fmt::format("record {} (line {}, byte {}) is damaged: {}", record_, record_ + 1, at, e));
    return false;
  }
  return true;
}

Position Reader::position() const {
  const uint64_t at = base_ + line_;
  // A plain file can be read from any line, so the line itself is the restart point.
  if (compression_ == Compression::kPlain) return Position{at, at, at, record_, was_in_connection_};
  // Pruning in next() keeps the front at or before the line; the loop takes the latest restart
  // that is not past it.
  auto restart = restarts_.front();
  for (const auto& r : restarts_)
    if (r.second <= at) restart = r;
  return Position{restart.first, restart.second, at, record_, was_in_connection_};
}

bool Reader::seek(const Position& p) {
  // On a failed seek only the problem is set; the held text and the counters stay as they were.
  if (!source_->seek(p.restart_file)) {
    fail(Problem::What::kUnreadable, p.record, p.text, "cannot read it: " + source_->error());
    return false;
  }
  problem_.reset();
  ended_ = have_line_ = source_done_ = false;
  begin_ = end_ = scanned_ = 0;
  base_ = p.restart_text;
  skip_to_ = p.text;
  in_pos_ = in_size_ = 0;
  file_offset_ = p.restart_file;
  // Decoding restarts at a frame boundary, so the decoder's state from the old frame has to go.
  if (zstd_ != nullptr) ZSTD_DCtx_reset(zstd_, ZSTD_reset_session_only);
  restarts_.assign(1, {p.restart_file, p.restart_text});
  // One less, because next() increments before it places the record: seeking to record 7 makes
  // next() give record 7.
  record_ = p.record > 0 ? p.record - 1 : 0;
  in_connection_ = p.in_connection;
  return true;
}

bool Reader::next_line() {
  if (have_line_) {
    // Steps past the current line's newline before looking for the next line.
    begin_ = line_end_ + 1;
    have_line_ = false;
  }
  for (;;) {
    // scanned_ marks bytes already searched, so a long line is not searched again after each fill.
    const size_t from = std::max(begin_, scanned_);
    const void* nl = end_ > from ? std::memchr(buf_.get() + from, '\n', end_ - from) : nullptr;
    if (nl != nullptr) {
      line_ = begin_;
      line_end_ = size_t(static_cast<const char*>(nl) - buf_.get());
      scanned_ = line_end_ + 1;
      have_line_ = true;
      return true;
    }
    scanned_ = end_;
    const size_t longest = header_read_ ? kLongestLine : kLongestHeader;
    // Checked before reading more, which stops a line that has no newline from growing the buffer
    // further.
    if (end_ - begin_ > longest) {
      fail(Problem::What::kCorrupt, record_ + 1, base_ + begin_,
           fmt::format("record {} (line {}, byte {}) is longer than {} bytes: not a recording's line", record_ + 1,
                       record_ + 2, base_ + begin_, longest));
      return false;
    }
    // No more text: after the last record any leftover bytes are damage; otherwise the recording
    // ends early, inside a record if bytes remain.
    if (!fill()) {
      if (problem_) return false;
      if (ended_) {
        if (end_ > begin_) {
          fail(Problem::What::kCorrupt, record_ + 1, base_ + begin_,
               fmt::format("text after the {} record, at byte {}", header_.version == 1 ? "end" : "stop",
                           base_ + begin_));
        }
        return false;
      }
      cut_short(end_ > begin_);
      return false;
    }
  }
}

bool Reader::fill() {
  // Room for a piece of text and the decoder's padding after it: what is held moves to the
  // front, and the buffer grows only for a line longer than it.
  if (capacity_ - end_ < kTextPiece + LineDecoder::kPadding) {
    if (begin_ > 0) {
      // base_ moves with the dropped bytes, so text offsets already handed out keep their values.
      std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
      base_ += begin_;
      end_ -= begin_;
      // min keeps scanned_ from wrapping below zero when it lags behind begin_.
      scanned_ -= std::min(scanned_, begin_);
      begin_ = 0;
    }
    if (capacity_ - end_ < kTextPiece + LineDecoder::kPadding) {
      // Doubling keeps growth rare; the first call, with capacity 0, allocates one piece plus
      // padding.
      const size_t grown = std::max(2 * capacity_, end_ + kTextPiece + LineDecoder::kPadding);
      auto bigger = std::make_unique<char[]>(grown);
      if (end_ > 0) std::memcpy(bigger.get(), buf_.get(), end_);  // the first buffer copies from none
      buf_ = std::move(bigger);
      capacity_ = grown;
    }
  }
  // A piece at a time, so that no one call holds up a replay for long.
  char* into = buf_.get() + end_;
  // The padding after the text is left out of the room, so the decoder may read past a line's end
  // into zeroed bytes.
  const size_t room = std::min(capacity_ - end_ - LineDecoder::kPadding, kTextPiece);
  size_t produced = 0;
  if (compression_ == Compression::kZstd) {
    if (!fill_zstd(into, room, produced)) return false;
  } else {
    // The first bytes were read to tell the kind of file: they come first.
    if (in_pos_ < in_size_) {
      produced = std::min(room, in_size_ - in_pos_);
      std::memcpy(into, in_.get() + in_pos_, produced);
      in_pos_ += produced;
    } else {
      const auto n = source_->read({into, room});
      if (!n) {
        fail(Problem::What::kUnreadable, record_, base_ + begin_, source_->error());
        return false;
      }
      produced = *n;
    }
    file_offset_ += produced;
    // For a plain file, zero bytes here means the end of the file.
    if (produced == 0) return false;
  }
  end_ += produced;
  // Zeroed after each new end, because the decoder reads these bytes.
  std::memset(buf_.get() + end_, 0, LineDecoder::kPadding);
  if (base_ + begin_ < skip_to_) {
    // Drops decoded text before the target line: with a restart at 1000, a target at 1300 and a
    // first piece of 256 KiB, begin_ becomes 300.
    begin_ = size_t(std::min<uint64_t>(end_, skip_to_ - base_));
    scanned_ = std::max(scanned_, begin_);
  }
  return true;
}

bool Reader::fill_zstd(char* into, size_t room, size_t& produced) {
  produced = 0;
  for (;;) {
    // Refills only when the input is used up; once the source has returned 0, source_done_ stops
    // further reads.
    if (in_pos_ == in_size_ && !source_done_) {
      const auto n = source_->read({in_.get(), kInPiece});
      if (!n) {
        fail(Problem::What::kUnreadable, record_, base_ + begin_, source_->error());
        return false;
      }
      in_pos_ = 0;
      in_size_ = *n;
      source_done_ = *n == 0;
    }
    ZSTD_inBuffer in{in_.get(), in_size_, in_pos_};
    ZSTD_outBuffer out{into, room, 0};
    const size_t left = ZSTD_decompressStream(zstd_, &out, &in);
    // Counts only the compressed bytes consumed, not the bytes read, so the offset matches where a
    // frame ends.
    file_offset_ += in.pos - in_pos_;
    in_pos_ = in.pos;
    if (ZSTD_isError(left)) {
      fail(Problem::What::kCorrupt, record_ + 1, base_ + begin_,
           fmt::format("record {} (line {}, byte {}) cannot be read: the compressed data is damaged at byte {} of "
                       "the file ({})",
                       record_ + 1, record_ + 2, base_ + begin_, file_offset_, ZSTD_getErrorName(left)));
      return false;
    }
    produced = out.pos;
    // end_ is not yet advanced by produced, so the text offset of the frame end is base_ + end_ +
    // produced.
    if (left == 0) restarts_.emplace_back(file_offset_, base_ + end_ + produced);  // the next frame starts here
    // Without output, input goes on being fed, since a call can consume input and give no text.
    if (produced > 0) return true;
    // Source used up and nothing produced: this is the end of the text.
    if (in_pos_ == in_size_ && source_done_) return false;
  }
}

}  // namespace recording
