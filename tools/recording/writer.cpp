#include "recording/writer.hpp"

#include <zstd.h>

#include <stdexcept>

namespace recording {
namespace {

// Text is compressed in pieces of this size, not line by line.
constexpr size_t kCompressPiece = size_t{256} << 10;

// zstd's fastest strategy (level 1), with a window of 8 MiB and a table of 2^18 places to
// find matches in: a feed's rows repeat their member names, and each symbol its name and
// sector, far apart. Measured on feedsim's 20,000 rows/s: a file of 1/5.9 of the payload
// at about the speed of level 1, which gives 1/4.0 (level 3: 1/4.7 and a third slower).
constexpr int kLevel = 1;
constexpr int kWindowLog = 23;
constexpr int kHashLog = 18;

}  // namespace

Compression compression_for(std::string_view path) {
  constexpr std::string_view kSuffix = ".zst";
  return path.size() >= kSuffix.size() && path.substr(path.size() - kSuffix.size()) == kSuffix ? Compression::kZstd
                                                                                               : Compression::kPlain;
}

Writer::Writer(Compression compression, size_t frame_text) : compression_(compression), frame_limit_(frame_text) {
  if (compression_ != Compression::kZstd) return;
  zstd_ = ZSTD_createCCtx();
  if (zstd_ == nullptr) throw std::bad_alloc();
  ZSTD_CCtx_setParameter(zstd_, ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(zstd_, ZSTD_c_windowLog, kWindowLog);
  ZSTD_CCtx_setParameter(zstd_, ZSTD_c_hashLog, kHashLog);
  ZSTD_CCtx_setParameter(zstd_, ZSTD_c_checksumFlag, 1);  // a damaged frame is told, not decoded wrong
}

Writer::~Writer() { ZSTD_freeCCtx(zstd_); }

void Writer::header(const Header& h) {
  append_header(lines_, h);
  if (lines_.size() >= kCompressPiece) compress(ZSTD_e_continue);
}

void Writer::message(int64_t us, Kind kind, std::string_view data, std::string_view type) {
  append_message(lines_, us, kind, data, type);
  record_added();
}

void Writer::close(int64_t us, std::optional<uint16_t> code, std::string_view reason) {
  append_close(lines_, us, code, reason);
  record_added();
}

void Writer::end(int64_t us, EndHow how, std::string_view step, std::string_view error) {
  append_end(lines_, us, how, step, error);
  record_added();
}

void Writer::open(int64_t us) {
  append_open(lines_, us);
  record_added();
}

void Writer::failed(int64_t us, std::string_view step, std::string_view error) {
  append_failed(lines_, us, step, error);
  record_added();
}

void Writer::stop(int64_t us, std::string_view why) {
  append_stop(lines_, us, why);
  record_added();
}

void Writer::record_added() {
  ++records_;
  if (lines_.size() >= kCompressPiece) compress(ZSTD_e_continue);
}

void Writer::flush() { compress(frame_text_ + lines_.size() >= frame_limit_ ? ZSTD_e_end : ZSTD_e_flush); }

void Writer::finish() { compress(ZSTD_e_end); }

void Writer::compress(int mode) {
  if (compression_ == Compression::kPlain) {
    out_ += lines_;
    lines_.clear();
    return;
  }
  frame_text_ += lines_.size();
  ZSTD_inBuffer in{lines_.data(), lines_.size(), 0};
  const auto directive = ZSTD_EndDirective(mode);
  for (;;) {
    const size_t start = out_.size();
    const size_t room = ZSTD_CStreamOutSize();
    out_.resize(start + room);
    ZSTD_outBuffer out{out_.data() + start, room, 0};
    const size_t left = ZSTD_compressStream2(zstd_, &out, &in, directive);
    out_.resize(start + out.pos);
    if (ZSTD_isError(left)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(left));
    const bool done = directive == ZSTD_e_continue ? in.pos == in.size : left == 0;
    if (done) break;
  }
  lines_.clear();
  if (directive == ZSTD_e_end) frame_text_ = 0;
}

}  // namespace recording
