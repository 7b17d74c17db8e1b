#pragma once
// The bytes of a recording file as its records come, without I/O: plain lines, or the same
// compressed with zstd. Whatever output() held after a flush() decodes to every record given
// before it, so that a file cut after any write replays up to its last whole record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recording/format.hpp"

struct ZSTD_CCtx_s;

namespace recording {

enum class Compression { kPlain, kZstd };

// zstd when the file name ends in ".zst".
Compression compression_for(std::string_view path);

class Writer {
 public:
  // A zstd frame is ended at a flush once it holds this much text, so that a reader can start
  // decoding there (seeking); shorter ones are flushed without ending.
  static constexpr size_t kFrameText = size_t{32} << 20;

  explicit Writer(Compression compression, size_t frame_text = kFrameText);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void header(const Header& header);
  void message(int64_t us, Kind kind, std::string_view data, std::string_view type);
  void close(int64_t us, std::optional<uint16_t> code, std::string_view reason);
  void end(int64_t us, EndHow how, std::string_view step, std::string_view error);
  void open(int64_t us);
  void failed(int64_t us, std::string_view step, std::string_view error);
  void stop(int64_t us, std::string_view why);

  void flush();   // what was given decodes from output()
  void finish();  // the last flush: the frame is ended

  // File bytes not yet taken: the caller writes them and clears the string.
  std::string& output() { return out_; }
  uint64_t records() const { return records_; }  // record lines given, the header not counted

 private:
  void record_added();
  void compress(int mode);

  Compression compression_;
  size_t frame_limit_;
  ZSTD_CCtx_s* zstd_ = nullptr;
  std::string lines_;  // text not yet compressed
  std::string out_;
  uint64_t records_ = 0;
  uint64_t frame_text_ = 0;  // text in the zstd frame under way
};

}  // namespace recording
