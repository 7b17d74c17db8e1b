/*
 * Serves a recording held in a string through the ByteSource interface, so the Reader can be
 * tested without files; open_bytes wraps it in a Reader. Each read hands back at most `piece`
 * bytes, so a test can split the input into small pieces, such as 7 bytes, that end in the middle
 * of lines and compressed data. Reads never fail, and seeks only check the bound.
 */
#pragma once
// A recording held in memory, read as a file would be, in pieces of a chosen size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "recording/reader.hpp"

namespace rectest {

class MemorySource final : public recording::ByteSource {
 public:
  explicit MemorySource(std::string bytes, size_t piece = 1000) : bytes_(std::move(bytes)), piece_(piece) {}
  std::optional<size_t> read(std::span<char> into) override {
    // Once pos_ reaches the end of the bytes, this gives 0; nullopt is never returned.
    const size_t n = std::min({into.size(), piece_, bytes_.size() - pos_});
    std::memcpy(into.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool seek(uint64_t offset) override {
    // Seeking to exactly the size is allowed and leaves the next read empty.
    if (offset > bytes_.size()) return false;
    pos_ = size_t(offset);
    return true;
  }
  uint64_t size() const override { return bytes_.size(); }
  // Always empty, since no read or seek here sets an error.
  std::string error() const override { return {}; }

 private:
  std::string bytes_;
  size_t piece_;
  size_t pos_ = 0;
};

inline std::unique_ptr<recording::Reader> open_bytes(std::string bytes, std::string& error, size_t piece = 1000) {
  return recording::Reader::open(std::make_unique<MemorySource>(std::move(bytes), piece), error);
}

}  // namespace rectest
